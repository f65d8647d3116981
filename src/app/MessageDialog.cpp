/*
 * Shows a modal, stay-on-top message box with a kind icon, plain text and the requested buttons in
 * a fixed order. It records which button ended it. Keys follow the button set: Escape picks the
 * cancel button if there is one, Enter clicks the focused button or the default, and Copy puts the
 * title, text and button captions on the clipboard. A small screenshot button copies that text and
 * saves a screenshot named from it. When shown, the box centres itself on the main window.
 */
#include "app/MessageDialog.h"

#include "core/base/TextFormat.h"
#include "core/state/ScreenshotNaming.h"
#include "widgets/Screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Buttons are laid out in this order regardless of how the caller combined them; only those
// present in the set are shown.
constexpr TMsgButton kRowOrder[] = {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore};

QStyle::StandardPixmap kindIcon(TMsgKind kind) {
    switch (kind) {
    case TMsgKind::Warning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgKind::Error:
        return QStyle::SP_MessageBoxCritical;
    case TMsgKind::Information:
        return QStyle::SP_MessageBoxInformation;
    case TMsgKind::Confirmation:
        return QStyle::SP_MessageBoxQuestion;
    }
    return QStyle::SP_MessageBoxInformation;
}

// The window the dialog centres on: the main window when there is one.
QWidget* mainWindow() {
    // Matches the object name Setup gives the main window and takes it only while visible.
    // Otherwise it falls back to the active window, which can be null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible() && w->objectName() == QLatin1String("frmOndrelSuiteMain"))
            return w;
    return QApplication::activeWindow();
}

} // namespace

TMessageDialog::TMessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons, QWidget* parent)
    : QDialog(parent), m_text(text), m_kind(kind), m_buttons(buttons) {
    setWindowTitle(MsgKindTitle(kind));
    // Stay-on-top keeps the box above the main window and its floating log.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(true);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(kindIcon(kind), nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("lblMessage"));
    // Plain text, so markup-like characters in a message are shown as typed.
    message->setTextFormat(Qt::PlainText);
    message->setTextInteractionFlags(Qt::NoTextInteraction);
    message->setMinimumWidth(200);

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addWidget(message, 1);

    m_screenshot = new QToolButton(this);
    m_screenshot->setObjectName(QStringLiteral("btnScreenshot"));
    m_screenshot->setFixedSize(20, 20);
    m_screenshot->setFocusPolicy(Qt::NoFocus);
    // With the symbol font the caption is a glyph; the clipboard text lists the same
    // ScreenshotCaption after the button captions.
    if (QFontDatabase::hasFamily(QStringLiteral("Wingdings"))) {
        m_screenshot->setText(ScreenshotCaption());
        m_screenshot->setFont(QFont(QStringLiteral("Wingdings")));
    } else { // no symbol font here: the diskette comes from the style
        m_screenshot->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton, nullptr, this));
        m_screenshot->setIconSize(QSize(14, 14));
    }
    m_screenshot->setToolTip(
        ConvertLineBreaks(QStringLiteral("Click here to save screenshot and text to file\\n...and copy text to clipboard as well.")));
    connect(m_screenshot, &QToolButton::clicked, this, &TMessageDialog::SaveScreenshotWithText);

    auto* row = new QHBoxLayout;
    row->addWidget(m_screenshot, 0, Qt::AlignLeft | Qt::AlignBottom);
    row->addStretch(1);
    const TMsgButton def = DefaultButton(buttons);
    for (TMsgButton b : kRowOrder) {
        if (!(buttons & b)) continue;
        auto* button = new QPushButton(MsgButtonCaption(b), this);
        // Auto-default is off, so only the button chosen by DefaultButton reacts to Enter as
        // default, and focus moving does not change that.
        button->setAutoDefault(false);
        button->setDefault(b == def);
        connect(button, &QPushButton::clicked, this, [this, b] { finish(b); });
        row->addWidget(button);
        m_row.append({b, button});
    }
    // The default button also takes the initial focus, so Enter clicks it through keyPressEvent.
    if (def != mbNone) Button(def)->setFocus();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addSpacing(8);
    layout->addLayout(row);
    // The box is sized to its contents and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton* TMessageDialog::Button(TMsgButton button) const {
    for (const auto& entry : m_row)
        if (entry.first == button) return entry.second;
    return nullptr;
}

// The dialog result only tells Cancel apart from everything else; No, Abort and the rest all give
// Accepted. The chosen button itself is kept in m_answer.
void TMessageDialog::finish(TMsgButton button) {
    m_answer = button;
    done(button == mbCancel ? QDialog::Rejected : QDialog::Accepted);
}

// Routes every reject path through finish, so m_answer is Cancel.
void TMessageDialog::reject() { finish(mbCancel); }

void TMessageDialog::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopyTextToClipboard();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        const TMsgButton cancel = CancelButton(m_buttons);
        if (cancel != mbNone) finish(cancel); // without a cancel button Escape does nothing
        return;
    }
    // A focused push button wins over the default; for example, if the user tabbed to No, Enter
    // answers No even when Yes is the default.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        const TMsgButton def = DefaultButton(m_buttons);
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget())) {
            focused->click();
            return;
        }
        if (def != mbNone) finish(def);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMessageDialog::closeEvent(QCloseEvent* event) {
    m_answer = mbCancel; // the close box answers Cancel
    QDialog::closeEvent(event);
}

// Centres after the base show, when the frame geometry is final: the dialog's frame centre is
// moved onto the main window's frame centre.
void TMessageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (QWidget* main = mainWindow(); main && main != this) {
        QRect frame = frameGeometry();
        frame.moveCenter(main->frameGeometry().center());
        move(frame.topLeft());
    }
}

// The beep confirms the copy. The captions list the buttons in row order, followed by the
// screenshot caption.
void TMessageDialog::CopyTextToClipboard() {
    QApplication::beep();
    QStringList captions;
    for (const auto& entry : m_row) captions << MsgButtonCaption(entry.first);
    captions << ScreenshotCaption();
    QApplication::clipboard()->setText(MessageDialogCopyText(windowTitle(), m_text, captions));
}

void TMessageDialog::SaveScreenshotWithText() {
    CopyTextToClipboard();
    // Lets the clipboard change settle before the text is read back to name and fill the
    // screenshot file.
    QApplication::processEvents();
    const QString text = QApplication::clipboard()->text(); // empty when unreadable
    SaveScreenshot(this, ScreenshotNameFromText(text), text);
}
