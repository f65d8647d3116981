/*
 * Implements the Flash Assistant dialog as a view over TFlashAssistantModel: the model holds the
 * choices and texts, and the dialog copies them into three drop-down lists and a list of firmware
 * files. Run builds the dialog from a catalogue, calls Prepare to open the model and fill the
 * widgets, and runs the dialog modally. The button handlers and done store a result code, which
 * Run returns. A shared m_updating flag keeps the dialog's own refills of the lists from being fed
 * back into the model as user choices, and the window's size, place and state are read from an INI
 * section on opening and written back on every close.
 */
#include "app/FormFlashAssistant.h"

#include "core/base/IniFile.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/state/AppPaths.h"
#include "widgets/Screenshot.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The INI section that holds the window's size, place and state.
const QString kSection = QStringLiteral("frmFlashAssistant");
// Set by SetPlacementFile; while it is empty, MainSettingsFile() is used.
QString g_placementFile;

// Hints show for two seconds while the assistant is open.
constexpr int kHintMs = 2000;

// A drop-down list that reports when its list opens and closes.
class TDropDown : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Either callback may stay unset; Detach clears both.
    std::function<void()> OnOpen;
    std::function<void()> OnClose;
    void showPopup() override {
        // The open callback runs before the list is shown, so the model and the lists can be
        // refreshed first.
        if (OnOpen) OnOpen();
        m_open = true;
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        // Only a list that was opened reports its closing (Qt also hides the
        // list while the window goes away).
        if (!m_open) return;
        m_open = false;
        if (OnClose) OnClose();
    }
    void Detach() {
        OnOpen = nullptr;
        OnClose = nullptr;
    }

private:
    bool m_open = false;
};

// The text colour and the bold weight go into one style sheet, which is set only when either of
// them is asked for.
QLabel* makeLabel(const QString& text, QWidget* parent, const char* color = nullptr, bool bold = false) {
    auto* label = new QLabel(text, parent);
    QString style;
    if (color) style += QStringLiteral("color: %1;").arg(QLatin1String(color));
    if (bold) style += QStringLiteral("font-weight: bold;");
    if (!style.isEmpty()) label->setStyleSheet(style);
    return label;
}

// Colour of the target mode text: modes 0, 1 and 2 each get their own colour, and any other mode
// gets black.
const char* modeColor(int mode) {
    switch (mode) {
    case 0:
        return "teal";
    case 1:
        return "red";
    case 2:
        return "blue";
    default:
        return "black";
    }
}

} // namespace

void TfrmFlashAssistant::SetPlacementFile(const QString& fileName) {
    g_placementFile = fileName;
}

// m_model is built from the catalogue; the widgets are filled later by Prepare, not here.
TfrmFlashAssistant::TfrmFlashAssistant(const TFirmwareCatalogue& catalogue, QWidget* parent)
    : QDialog(parent), m_model(catalogue) {
    setObjectName(QStringLiteral("frmFlashAssistant"));
    setWindowTitle(QStringLiteral("Flash Assistant"));
    setSizeGripEnabled(true);

    lblCurrentESC = makeLabel(QString(), this, nullptr, true);
    lblESCCurrent = makeLabel(QStringLiteral("Current:"), this);
    lblLayout = makeLabel(QString(), this, "blue", true);
    lblType = makeLabel(QString(), this, nullptr, true);
    lblRevsionStatic = makeLabel(QStringLiteral("Firmware Rev.:"), this);
    lblRev = makeLabel(QString(), this, "blue", true);
    lblNewTarget = makeLabel(QStringLiteral("Flash to:"), this);

    auto* layoutList = new TDropDown(this);
    auto* modeList = new TDropDown(this);
    auto* revisionList = new TDropDown(this);
    // Only the layout list has a close callback; the mode and revision lists react to opening
    // only.
    cbbSelectESC = layoutList;
    cbbSelectESCMode = modeList;
    cbbSelectOndrelRevision = revisionList;
    layoutList->OnOpen = [this] { LayoutListOpened(); };
    layoutList->OnClose = [this] { LayoutListClosed(); };
    // Opening the mode or revision list tells the model first, then refills all lists from it
    // before the popup appears.
    modeList->OnOpen = [this] {
        m_model.ModeListOpened();
        refreshLists();
    };
    revisionList->OnOpen = [this] {
        m_model.RevisionListOpened();
        refreshLists();
    };
    cbbSelectESCMode->setMinimumWidth(140);
    cbbSelectOndrelRevision->setMinimumWidth(250);
    cbbSelectESC->setMinimumWidth(160);

    lbBuildInHexFiles = new QListWidget(this);
    // Items run top to bottom and wrap into new columns as the list is resized.
    lbBuildInHexFiles->setFlow(QListView::TopToBottom);
    lbBuildInHexFiles->setWrapping(true);
    lbBuildInHexFiles->setResizeMode(QListView::Adjust);
    lbBuildInHexFiles->setStyleSheet(
        QStringLiteral("QListWidget { background: #FFFBF0; color: blue; font-weight: bold; }"
                       "QListWidget::item { padding-left: 2px; }"
                       "QListWidget::item:disabled { color: gray; font-weight: normal; }"));
    lbBuildInHexFiles->setToolTip(QStringLiteral(" LEFT to select a specific firmware."));
    lbBuildInHexFiles->setMinimumSize(520, 180);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnIgnore = new QPushButton(QStringLiteral("&Ignore the list, pick a file..."), this);
    btnScreenshot = new QToolButton(this);
    btnScreenshot->setObjectName(QStringLiteral("btnScreenshot"));
    btnScreenshot->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton, nullptr, this));
    btnScreenshot->setIconSize(QSize(14, 14));
    btnScreenshot->setToolTip(QStringLiteral("Save screenshot to file..."));

    auto* top = new QGridLayout;
    top->addWidget(lblCurrentESC, 0, 0, 1, 4);
    top->addWidget(lblESCCurrent, 1, 0);
    top->addWidget(lblLayout, 1, 1);
    top->addWidget(lblType, 1, 2);
    top->addWidget(lblRevsionStatic, 2, 0);
    top->addWidget(lblRev, 2, 1);
    top->addWidget(lblNewTarget, 3, 0);
    top->addWidget(cbbSelectESC, 3, 1);
    top->addWidget(cbbSelectESCMode, 3, 2);
    top->addWidget(cbbSelectOndrelRevision, 3, 3);
    top->setColumnStretch(3, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(btnScreenshot);
    bottom->addStretch(1);
    bottom->addWidget(btnIgnore);
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(lbBuildInHexFiles, 1);
    main->addLayout(bottom);

    // Every child widget created above, lists and buttons alike, gets the short hint time.
    for (QWidget* w : findChildren<QWidget*>())
        w->setToolTipDuration(kHintMs);

    // The layout list uses activated, which fires only on a user's choice; the lists are then
    // refilled when the popup closes, through LayoutListClosed.
    connect(cbbSelectESC, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (!m_updating) m_model.SetLayoutIndex(index);
    });
    // Mode and revision react to any index change, so m_updating screens out the changes made by
    // refreshLists; a change by the user also rebuilds the file list.
    connect(cbbSelectESCMode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (m_updating) return;
        m_model.SetModeListIndex(index);
        refreshFiles();
    });
    connect(cbbSelectOndrelRevision, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                if (m_updating) return;
                m_model.SetRevisionIndex(index);
                refreshFiles();
            });
    connect(lbBuildInHexFiles, &QListWidget::itemDoubleClicked, this, [this] { okClicked(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { okClicked(); });
    // Cancel stores the cancelled result before rejecting, and done keeps it.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        m_result = FlashAssistantCancelled;
        reject();
    });
    connect(btnIgnore, &QPushButton::clicked, this, [this] { ignoreClicked(); });
    connect(btnScreenshot, &QToolButton::clicked, this, [this] { screenshotClicked(); });
}

// All three lists are created as TDropDown in the constructor, so the casts hold; Detach keeps a
// hide during teardown from calling into the destroyed model.
TfrmFlashAssistant::~TfrmFlashAssistant() {
    // The lists outlive this object's fields: no callback may reach them.
    for (QComboBox* list : {cbbSelectESC, cbbSelectESCMode, cbbSelectOndrelRevision})
        static_cast<TDropDown*>(list)->Detach();
}

// Returns false, leaving the widgets unfilled, when the model cannot open the request; in either
// case the placement is restored first and the result starts as cancelled.
bool TfrmFlashAssistant::Prepare(const TFlashAssistantRequest& request) {
    restorePlacement();
    m_result = FlashAssistantCancelled;
    if (!m_model.Open(request)) return false;
    setWindowTitle(m_model.Caption());
    lblCurrentESC->setText(m_model.TargetLabel());
    lblLayout->setText(m_model.LayoutText());
    lblRev->setText(m_model.RevisionText());
    lblType->setText(m_model.TargetModeText());
    lblType->setStyleSheet(
        QStringLiteral("font-weight: bold; color: %1;").arg(QLatin1String(modeColor(m_model.TargetMode()))));
    refreshLists();
    lbBuildInHexFiles->setFocus();
    return true;
}

int TfrmFlashAssistant::Run(const TFlashAssistantRequest& request, QWidget* parent) {
    // A request without its own catalogue uses the one FirmwareCatalogue() returns.
    const TFirmwareCatalogue& catalogue = request.Catalogue ? *request.Catalogue : FirmwareCatalogue();
    TfrmFlashAssistant dialog(catalogue, parent);
    // A request the model refuses returns cancelled without showing the dialog.
    if (!dialog.Prepare(request)) return FlashAssistantCancelled;
    dialog.exec();
    return dialog.Result();
}

void TfrmFlashAssistant::refreshLists() {
    // m_updating is raised around the refill, so clearing and filling the lists does not reach the
    // model; the file list is rebuilt once at the end.
    m_updating = true;
    cbbSelectESC->clear();
    cbbSelectESC->addItems(m_model.Layouts());
    cbbSelectESC->setCurrentIndex(m_model.LayoutIndex());
    // The mode items never change, so they are added on the first refill only.
    if (cbbSelectESCMode->count() == 0) cbbSelectESCMode->addItems(TFlashAssistantModel::ModeItems());
    cbbSelectESCMode->setCurrentIndex(m_model.ModeListIndex());
    cbbSelectOndrelRevision->clear();
    cbbSelectOndrelRevision->addItems(m_model.RevisionListTexts());
    cbbSelectOndrelRevision->setCurrentIndex(m_model.RevisionIndex());
    m_updating = false;
    refreshFiles();
}

void TfrmFlashAssistant::refreshFiles() {
    lbBuildInHexFiles->clear();
    for (const auto& line : m_model.Files()) {
        auto* item = new QListWidgetItem(line.Text, lbBuildInHexFiles);
        // The catalogue index travels with the item under Qt::UserRole.
        item->setData(Qt::UserRole, line.CatalogueIndex);
        item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        if (!line.Refusal.isEmpty()) {
            // Listed, so that the user sees the revision exists, with the
            // reason it cannot be chosen.
            item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            item->setToolTip(QStringLiteral("Not selectable: ") + line.Refusal);
        }
    }
}

// Only the current index is set here, under m_updating; the list items stay as they are until the
// list closes.
void TfrmFlashAssistant::LayoutListOpened() {
    m_model.LayoutListOpened();
    m_updating = true;
    cbbSelectESC->setCurrentIndex(m_model.LayoutIndex());
    m_updating = false;
}

// Closing the layout list tells the model first, then refills every list and the file list.
void TfrmFlashAssistant::LayoutListClosed() {
    m_model.LayoutListClosed();
    refreshLists();
}

void TfrmFlashAssistant::okClicked() {
    int result = FlashAssistantCancelled;
    // With a single file, that file is chosen even when the user selected nothing.
    if (m_model.Files().size() == 1) lbBuildInHexFiles->setCurrentRow(0);
    const QList<QListWidgetItem*> selected = lbBuildInHexFiles->selectedItems();
    // The row is -1 when nothing is selected.
    const int row = selected.isEmpty() ? -1 : lbBuildInHexFiles->row(selected.first());
    // When the model refuses, the dialog stays open and the stored result is unchanged.
    if (!m_model.Accept(row, result)) return;
    m_result = result;
    accept();
}

void TfrmFlashAssistant::ignoreClicked() {
    // Leaves with the pick-file result; the list selection is not looked at.
    m_result = FlashAssistantPickFile;
    accept();
}

void TfrmFlashAssistant::screenshotClicked() {
    SaveScreenshot(this, QStringLiteral("FlashAssistant"), QString());
}

void TfrmFlashAssistant::done(int r) {
    // Escape and the window's close button also arrive here as a rejection: a non-negative result
    // becomes cancelled, and a negative one stays. The placement is written on every way out.
    if (r == QDialog::Rejected && m_result >= 0) m_result = FlashAssistantCancelled;
    storePlacement();
    QDialog::done(r);
}

void TfrmFlashAssistant::restorePlacement() {
    const TIniFile ini(g_placementFile.isEmpty() ? MainSettingsFile() : g_placementFile);
    // Without a saved section, the dialog keeps its current size and place.
    if (!ini.SectionExists(kSection)) return;
    const int w = ini.ReadInteger(kSection, QStringLiteral("Width"), width());
    const int h = ini.ReadInteger(kSection, QStringLiteral("Height"), height());
    const int left = ini.ReadInteger(kSection, QStringLiteral("Left"), x());
    const int top = ini.ReadInteger(kSection, QStringLiteral("Top"), y());
    // Saved sizes below 200x150 are raised to that minimum.
    resize(qMax(w, 200), qMax(h, 150));
    // Left and Top are the frame's corner; a place off every screen comes
    // back onto one.
    move(PositionOnScreen(QPoint(left, top), frameGeometry().size()));
    // A stored state of 2 reopens the dialog maximised; any other value leaves it normal.
    if (ini.ReadInteger(kSection, QStringLiteral("WindowState"), 0) == 2) setWindowState(Qt::WindowMaximized);
}

void TfrmFlashAssistant::storePlacement() const {
    TIniFile ini(g_placementFile.isEmpty() ? MainSettingsFile() : g_placementFile);
    // The client size, and the corner of the frame (which move() places on
    // the next opening; the client's corner would move it down by the title
    // bar each time).
    const QRect r = isMaximized() ? normalGeometry() : geometry();
    // Example: a client area at (100, 130) inside a frame at (92, 100) gives an offset of (8, 30),
    // so Left and Top are stored as 92 and 100.
    const QPoint corner = r.topLeft() - (geometry().topLeft() - frameGeometry().topLeft());
    ini.WriteInteger(kSection, QStringLiteral("Width"), r.width());
    ini.WriteInteger(kSection, QStringLiteral("Height"), r.height());
    ini.WriteInteger(kSection, QStringLiteral("Left"), corner.x());
    ini.WriteInteger(kSection, QStringLiteral("Top"), corner.y());
    // The state is stored as 2 for maximised and 0 otherwise, the values restorePlacement reads.
    ini.WriteInteger(kSection, QStringLiteral("WindowState"), isMaximized() ? 2 : 0);
    ini.UpdateFile();
}
