/*
 * Implements the progress view that the shared progress state drives. Open sets up either a gauge
 * or an endless sweep bar, places the window over its owner and shows it. SetPosition and SetText
 * repaint at once instead of waiting for the event loop. Cancel, and any close attempt while
 * Cancel is offered, call ProgressCancel. Release ends the window's life: it allows closing, stops
 * the sweep and schedules deletion, and InstallProgressWindow's factory builds a fresh window for
 * each progress.
 */
#include "app/ProgressWindow.h"

#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kWaitBarHeight = 18;
constexpr int kSweepWidth = 50;
constexpr int kSweepStep = 5;
// The sweep block moves kSweepStep pixels every kSweepIntervalMs, for example 5 px per 30 ms,
// which is about 167 px per second.
constexpr int kSweepIntervalMs = 30;

// Carriage-return/newline pairs become single newlines for the plain-text label.
QString shownText(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

} // namespace

TfrmInfo::TfrmInfo(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(tr("Info"));
    setMinimumSize(360, 150);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    outer->addWidget(pnlMain);

    auto* main = new QVBoxLayout(pnlMain);
    Memo = new QLabel(pnlMain);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Memo->setWordWrap(true);
    Memo->setTextFormat(Qt::PlainText);
    Memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Memo->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    main->addWidget(Memo, 1);

    gauInfo = new QProgressBar(pnlMain);
    gauInfo->setObjectName(QStringLiteral("gauInfo"));
    gauInfo->setTextVisible(false);
    gauInfo->setStyleSheet(QStringLiteral("QProgressBar { background: silver; border: 1px solid gray; }"
                                          "QProgressBar::chunk { background: blue; }"));
    main->addWidget(gauInfo);

    barWait = new QFrame(pnlMain);
    barWait->setObjectName(QStringLiteral("barWait"));
    barWait->setFixedHeight(kWaitBarHeight);
    barWait->setStyleSheet(QStringLiteral("#barWait { background: silver; }"));
    // The block is a child of barWait outside any layout, so StepSweep can place it freely and
    // barWait clips it at its edges.
    sweepWait = new QWidget(barWait);
    sweepWait->setObjectName(QStringLiteral("sweepWait"));
    sweepWait->setStyleSheet(QStringLiteral("background: blue;"));
    sweepWait->setGeometry(0, 0, kSweepWidth, kWaitBarHeight);
    main->addWidget(barWait);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->addStretch(1);
    btnCancel = new QPushButton(tr("Cancel"), pnlBottom);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnCancel);
    bottom->addStretch(1);
    outer->addWidget(pnlBottom);

    m_sweepTimer = new QTimer(this);
    m_sweepTimer->setInterval(kSweepIntervalMs);
    connect(m_sweepTimer, &QTimer::timeout, this, [this] { StepSweep(); });
    connect(btnCancel, &QPushButton::clicked, this, [] { ProgressCancel(); });
}

void TfrmInfo::Open(TMode mode, int total, bool cancelVisible, const QString& text) {
    const bool waiting = mode == TMode::Wait;
    gauInfo->setVisible(!waiting);
    // A negative total becomes 0, and a 0..0 range makes QProgressBar show its busy indicator.
    gauInfo->setRange(0, qMax(0, total));
    gauInfo->setValue(0);
    barWait->setVisible(waiting);
    if (waiting) {
        // Each wait starts the block again at the left edge.
        m_sweepX = 0;
        m_sweepTimer->start();
    }
    pnlBottom->setVisible(cancelVisible);
    Memo->setText(shownText(text));
    placeOverOwner();
    show();
}

void TfrmInfo::placeOverOwner() {
    // Over the middle of the window that owns it, within that screen.
    adjustSize();
    // The owner is the top-level window of the parent; with no parent the window centres on the
    // primary screen.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    QRect r(QPoint(0, 0), size());
    if (owner && owner->isVisible())
        r.moveCenter(owner->frameGeometry().center());
    else if (screen)
        r.moveCenter(screen->availableGeometry().center());
    // The centred rectangle goes through FitOnScreen for that screen before the window is moved.
    move(FitOnScreen(r, screen).topLeft());
}

void TfrmInfo::SetTitle(const QString& title) {
    setWindowTitle(title.isEmpty() ? tr("Info") : title);
}

void TfrmInfo::SetPosition(int position) {
    gauInfo->setValue(position);
    gauInfo->repaint();
}

void TfrmInfo::SetText(const QString& text) {
    Memo->setText(shownText(text));
    // repaint paints immediately, so the new text shows even when the caller does not return to
    // the event loop.
    Memo->repaint();
}

void TfrmInfo::ProcessMessages() {
    QApplication::processEvents();
}

void TfrmInfo::closeEvent(QCloseEvent* event) {
    // The window shows work that goes on: it closes with its operation, not
    // before. Where the operation can be cancelled, closing it cancels it.
    if (m_released) {
        event->accept();
        return;
    }
    // Until Release every close is refused.
    event->ignore();
    if (pnlBottom->isVisible()) ProgressCancel();
}

void TfrmInfo::Release() {
    // After this any close is accepted; deleteLater defers destruction until control is back in
    // the event loop.
    m_released = true;
    m_sweepTimer->stop();
    hide();
    deleteLater();
}

void TfrmInfo::StepSweep() {
    // qMax keeps the width at least kSweepWidth before the layout has sized the bar.
    const int width = qMax(barWait->width(), kSweepWidth);
    m_sweepX += kSweepStep;
    // With a bar 300 px wide, x runs 295, 300, then 305 exceeds 300 and x becomes -50, so the
    // block slides in again from the left.
    if (m_sweepX > width) m_sweepX = -kSweepWidth;
    sweepWait->move(m_sweepX, 0);
}

void InstallProgressWindow(QWidget* parent) {
    // QPointer makes the factory create a parentless window once the owner has been destroyed.
    QPointer<QWidget> owner(parent);
    SetProgressViewFactory([owner]() -> IProgressView* { return new TfrmInfo(owner.data()); });
}
