/*
 * Builds the main window's widget tree, actions and menus, and maps interface kinds to their
 * actions and captions. Setup creates every action first through makeAction, which parents it to
 * the window and appends it to aclMain. It then stacks the tab pages, the button row, the port row
 * and the status bar in one column, and builds the menus last. The order matters: the bottom
 * buttons copy text and tooltips from actions that must already exist, and the menus reuse those
 * same actions and the interface group. The kKinds table drives both the interface actions and
 * InterfaceCaption.
 */
#include "app/MainWindowUi.h"

#include "app/EscButton.h"
#include "app/StatusLabel.h"
#include "core/base/TextFormat.h"
#include "core/state/AppPaths.h"
#include "maker/FrameMakeInterfaces.h"
#include "motortest/MotorsPage.h"
#include "pages/ColorLed.h"
#include "pages/FrameESCCombos.h"
#include "pages/FrameESCTable.h"
#include "widgets/DropDownCombo.h"

#include <QAction>
#include <QActionGroup>
#include <QColor>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Colours are packed with red in the low byte, green in the next and blue in the third, as fromBgr
// unpacks them.
constexpr quint32 kLedOff = 0x00DEE2E4;
constexpr quint32 kLime = 0x0000FF00;
constexpr quint32 kRed = 0x000000FF;

// Example: kRed 0x000000FF gives red 255, green 0, blue 0; kLime 0x0000FF00 gives red 0, green
// 255, blue 0.
QColor fromBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The interface kinds: code, action name, caption.
struct TKindRow {
    // The kind number that InterfaceAction switches on and that the action carries as its data.
    quint8 Code;
    const char* Action;
    const char* Caption;
    // Stored on the action as the "imageIndex" property.
    int ImageIndex;
};
// Row order sets the order of the interface actions in grpInterfaces and in their menu. Setup's
// at(0..2) lookups depend on this order.
const TKindRow kKinds[] = {
    {12, "act_K_Ondrel32_ODB_4wif_Intf", "Ondrel32 Bootloader (4way-if)", 35},
    {13, "act_L_Ondrel32_ODB_Com_Intf", "Ondrel32 Bootloader (USB/Com)", 36},
    {14, "act_M_Ondrel32_ODB_CF_Intf", "Ondrel32 Bootloader (Betaflight/Cleanflight)", 37},
};

// Wraps a page frame in a zero-margin sheet widget with the given object name and appends it as a
// tab. Tab indexes follow call order. The layout reparents the frame to the sheet.
QWidget* page(QTabWidget* tabs, const char* name, const QString& caption, QWidget* frame) {
    auto* sheet = new QWidget;
    sheet->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    tabs->addTab(sheet, caption);
    return sheet;
}
} // namespace

// Linear search of kKinds; a kind outside 12..14 gives an empty string.
QString TMainWindowUi::InterfaceCaption(quint8 kind) {
    for (const TKindRow& row : kKinds)
        if (row.Code == kind) return QLatin1String(row.Caption);
    return QString();
}

// Must agree with kKinds: each case returns the action Setup built from the row with that code.
QAction* TMainWindowUi::InterfaceAction(quint8 kind) const {
    switch (kind) {
    case 12:
        return act_K_Ondrel32_ODB_4wif_Intf;
    case 13:
        return act_L_Ondrel32_ODB_Com_Intf;
    case 14:
        return act_M_Ondrel32_ODB_CF_Intf;
    default:
        return nullptr;
    }
}

// A non-empty hint becomes both tooltip and status-bar tip; an empty hint sets neither. Every
// action made here lands in aclMain, so aclMain lists all of Setup's actions in creation order.
// This includes the three interface actions.
QAction* TMainWindowUi::makeAction(QMainWindow* window, const char* name, const QString& caption,
                                   const QString& hint, bool checkable) {
    auto* action = new QAction(caption, window);
    action->setObjectName(QLatin1String(name));
    if (!hint.isEmpty()) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
    }
    action->setCheckable(checkable);
    aclMain.append(action);
    return action;
}

// Call once, before anything reads the pointers; they stay null until then.
void TMainWindowUi::Setup(QMainWindow* window) {
    window->setObjectName(QStringLiteral("frmOndrelSuiteMain"));
    actConnect = makeAction(window, "actConnect", QStringLiteral("Connect"),
                            QStringLiteral("Connect or disconnect Interface/Traget/ESC here"));
    actReadSetup = makeAction(window, "actReadSetup", QStringLiteral("Read Setup"),
                              QStringLiteral("Get/Load Setup values from ESC."));
    actWriteSetup = makeAction(window, "actWriteSetup", QStringLiteral("Write Setup"),
                               QStringLiteral("Write/save the current setup values to ESC."));
    actFlashOndrel =
        makeAction(window, "actFlashOndrel", QStringLiteral("Flash Ondrel"),
                   QStringLiteral("Flash current ESC with Ondrel Hex file either choosen from build-in "
                                  "ressources or from file system..."));
    actCheckMultiESC = makeAction(window, "actCheckMultiESC", QStringLiteral("Check"));
    actCopyOndrel = makeAction(window, "actCopyOndrel", QStringLiteral("Copy"));
    actPasteOndrel = makeAction(window, "actPasteOndrel", QStringLiteral("Paste"));
    actSaveSetupToIniFile =
        makeAction(window, "actSaveSetupToIniFile", QStringLiteral("Save Setup to ini file"));
    actReadSetupFromIniFile =
        makeAction(window, "actReadSetupFromIniFile", QStringLiteral("Read Setup from ini file"));
    actSaveMultipleESCSetupToIniFile = makeAction(window, "actSaveMultipleESCSetupToIniFile",
                                                  QStringLiteral("Save MultipleESC Setup to ini file"));
    actReadMultipleESCSetupFromIniFile = makeAction(window, "actReadMultipleESCSetupFromIniFile",
                                                    QStringLiteral("Read MultipleESC Setup from ini file"));
    actVerifyFlashMemory = makeAction(window, "actVerifyFlashMemory", QStringLiteral("Verify flash memory"));
    // ExclusiveOptional lets at most one interface be checked while still allowing none: clicking
    // the checked one unchecks it.
    grpInterfaces = new QActionGroup(window);
    grpInterfaces->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (const TKindRow& row : kKinds) {
        // Each interface action is checkable. Its data holds the kind code (12, 13 or 14), so a
        // handler can read the kind from the triggered action.
        QAction* a = makeAction(window, row.Action, QLatin1String(row.Caption), QString(), true);
        a->setData(int(row.Code));
        a->setProperty("imageIndex", row.ImageIndex);
        grpInterfaces->addAction(a);
    }
    // actions() returns actions in the order they were added, so index 0 is the kind-12 row, 1 is
    // kind 13 and 2 is kind 14.
    act_K_Ondrel32_ODB_4wif_Intf = grpInterfaces->actions().at(0);
    act_L_Ondrel32_ODB_Com_Intf = grpInterfaces->actions().at(1);
    act_M_Ondrel32_ODB_CF_Intf = grpInterfaces->actions().at(2);
    actShowSuccessMsg =
        makeAction(window, "actShowSuccessMsg", QStringLiteral("Show Success Infos"), QString(), true);
    actLogOn = makeAction(window, "actLogOn", QStringLiteral("Enable log"), QString(), true);
    actLogStayOnTop =
        makeAction(window, "actLogStayOnTop", QStringLiteral("Log stay on top"), QString(), true);
    actExpertMode = makeAction(window, "actExpertMode", QStringLiteral("Expert Mode"), QString(), true);
    actMergeMotorDir = makeAction(window, "actMergeMotorDir",
                                  QStringLiteral("Sync motor direction to Multiple ESC"), QString(), true);
    actMergeThrottle =
        makeAction(window, "actMergeThrottle", QStringLiteral("Sync Min/Center/Max throttle to Multiple ESC"),
                   QString(), true);
    actMergeLED = makeAction(window, "actMergeLED", QStringLiteral("Sync LED settings to Multiple ESC"),
                             QString(), true);
    actMergeCurrentSenseCalibration =
        makeAction(window, "actMergeCurrentSenseCalibration",
                   QStringLiteral("Sync Current Sense Calibration to Multiple ESC"), QString(), true);
    actMergeMusic = makeAction(window, "actMergeMusic", QStringLiteral("Sync Startup Music to Multiple ESC"),
                               QString(), true);
    actShowAbout = makeAction(window, "actShowAbout", QStringLiteral("About..."));
    actCheckForUpdate = makeAction(window, "actCheckForUpdate",
                                   FormatText(QStringLiteral("Check for %s update"), {ProgramProductName()}));
    actLinkToOndrel32_32pdf = makeAction(window, "actLinkToOndrel32_32pdf",
                                         QStringLiteral("\"Operation Manual for Ondrel_32 Rev32.x\" (pdf)"));
    actScreenshot = makeAction(window, "actScreenshot", QStringLiteral("Save Screenshot"));
    actShowUserGuide = makeAction(window, "actShowUserGuide",
                                  FormatText(QStringLiteral("%s User Guide"), {ProgramProductName()}),
                                  QStringLiteral("F1 over a control opens the guide at its topic"));
    // Initial checked states: success infos and throttle sync are on; every other checkable action
    // starts unchecked.
    actShowSuccessMsg->setChecked(true);
    actMergeThrottle->setChecked(true);

    // The central column has no margins or spacing. The page area gets stretch 1 and takes any
    // extra height; the two bottom panels keep their natural height below it.
    auto* central = new QWidget(window);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    window->setCentralWidget(central);
    // The pages must exist before pnlMain can be added to the column; the same holds for
    // setupBottom and its two panels.
    setupPages(window);
    column->addWidget(pnlMain, 1);
    setupBottom(window);
    column->addWidget(pnlBottomButtons);
    column->addWidget(pnlBottom);
    stbMain = new QStatusBar(window);
    stbMain->setObjectName(QStringLiteral("stbMain"));
    // The single status panel has stretch 1 and fills the whole status bar.
    stbPanel0 = new TStatusLabel(stbMain);
    stbMain->addWidget(stbPanel0, 1);
    window->setStatusBar(stbMain);
    // Menus come last because they reuse the actions and grpInterfaces built above.
    setupMenus(window);
}

// Creates the tab widget and the four page frames; the window argument is unused here.
void TMainWindowUi::setupPages(QMainWindow*) {
    pnlMain = new QWidget;
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto* layout = new QVBoxLayout(pnlMain);
    layout->setContentsMargins(0, 0, 0, 0);
    pgcMain = new QTabWidget(pnlMain);
    pgcMain->setObjectName(QStringLiteral("pgcMain"));
    layout->addWidget(pgcMain);
    // Frames are created without a parent; page() reparents each one when it adds it to a tab
    // sheet's layout.
    fraESCCombos1 = new TfraESCCombos;
    fraESCCombos1->setObjectName(QStringLiteral("fraESCCombos1"));
    fraESCTable1 = new TfraESCTable;
    fraESCTable1->setObjectName(QStringLiteral("fraESCTable1"));
    fraCFMotorTest1 = new TfraCFMotorTest;
    fraCFMotorTest1->setObjectName(QStringLiteral("fraCFMotorTest1"));
    fraMakeInterfaces1 = new TfraMakeInterfaces;
    fraMakeInterfaces1->setObjectName(QStringLiteral("fraMakeInterfaces1"));
    // Resulting tab indexes: ESC setup 0, ESC overview 1, Motors 2, Make interfaces 3.
    tbsESCSetup = page(pgcMain, "tbsESCSetup", QStringLiteral("ESC setup"), fraESCCombos1);
    tbsESCTable = page(pgcMain, "tbsESCTable", QStringLiteral("ESC overview"), fraESCTable1);
    tbsCFMotors = page(pgcMain, "tbsCFMotors", QStringLiteral("Motors"), fraCFMotorTest1);
    tbsMakeInterfaces =
        page(pgcMain, "tbsMakeInterfaces", QStringLiteral("Make interfaces"), fraMakeInterfaces1);
}

void TMainWindowUi::setupBottom(QMainWindow*) {
    // Makes a push button that mirrors an action: a click triggers the action. At creation only
    // the text and tooltip are copied; the enabled state is copied each time the action emits
    // changed.
    const auto button = [](QWidget* parent, QAction* action, const char* name) {
        auto* b = new QPushButton(action->text(), parent);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(action->toolTip());
        QObject::connect(b, &QPushButton::clicked, action, &QAction::trigger);
        // Because of this link, disabling or renaming an action updates its bottom button as well.
        QObject::connect(action, &QAction::changed, b, [b, action] {
            b->setText(action->text());
            b->setEnabled(action->isEnabled());
            b->setToolTip(action->toolTip());
        });
        return b;
    };

    // Two stacked bottom panels, each with an inner widget holding the row: first the read, write
    // and flash buttons with the two LEDs, then the port, baud, connect and Multiple ESC controls.
    pnlBottomButtons = new QWidget;
    pnlBottomButtons->setObjectName(QStringLiteral("pnlBottomButtons"));
    auto* outer1 = new QVBoxLayout(pnlBottomButtons);
    outer1->setContentsMargins(0, 0, 0, 0);
    pnlBottomButtonsInner = new QWidget(pnlBottomButtons);
    outer1->addWidget(pnlBottomButtonsInner);
    auto* row1 = new QHBoxLayout(pnlBottomButtonsInner);
    row1->setContentsMargins(4, 4, 4, 2);
    btnReadSetup = button(pnlBottomButtonsInner, actReadSetup, "btnReadSetup");
    btnWriteSetup = button(pnlBottomButtonsInner, actWriteSetup, "btnWriteSetup");
    btnFlashOndrelHexFile = button(pnlBottomButtonsInner, actFlashOndrel, "btnFlashOndrelHexFile");
    // The read LED shows green when on, the write LED shows red; both use the same off colour.
    Led_Read = new TColorLed(pnlBottomButtonsInner);
    Led_Read->SetOnColor(fromBgr(kLime));
    Led_Read->SetOffColor(fromBgr(kLedOff));
    Led_Read->setObjectName(QStringLiteral("Led_Read"));
    Led_Write = new TColorLed(pnlBottomButtonsInner);
    Led_Write->SetOnColor(fromBgr(kRed));
    Led_Write->SetOffColor(fromBgr(kLedOff));
    Led_Write->setObjectName(QStringLiteral("Led_Write"));
    row1->addWidget(btnReadSetup);
    row1->addWidget(btnWriteSetup);
    row1->addWidget(btnFlashOndrelHexFile);
    row1->addWidget(Led_Read);
    row1->addWidget(Led_Write);
    row1->addStretch(1);

    pnlBottom = new QWidget;
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto* outer2 = new QVBoxLayout(pnlBottom);
    outer2->setContentsMargins(0, 0, 0, 0);
    pnlBottomInner = new QWidget(pnlBottom);
    outer2->addWidget(pnlBottomInner);
    auto* row2 = new QHBoxLayout(pnlBottomInner);
    row2->setContentsMargins(4, 2, 4, 4);
    lblComPort = new QLabel(QStringLiteral("Port:"), pnlBottomInner);
    cbxComPorts = new TDropDownCombo(pnlBottomInner);
    cbxComPorts->setObjectName(QStringLiteral("cbxComPorts"));
    cbxComPorts->setToolTip(QStringLiteral("Choose available serial port here"));
    // Wide enough for the longest port name ("COM 255": HID entries) in the
    // font in use, beside the drop-down arrow; the box widens while its list
    // is open and returns to this width when it closes.
    const int portBoxWidth = qMax(70, cbxComPorts->fontMetrics().horizontalAdvance(QStringLiteral("COM 255")) + 40);
    // Example: if "COM 255" measures 50 pixels, the width is 50 + 40 = 90; if it measures 25, 65
    // is raised to the floor of 70.
    cbxComPorts->setProperty("closedWidth", portBoxWidth);
    cbxComPorts->setFixedWidth(portBoxWidth);
    lblSeriallBaud = new QLabel(QStringLiteral("Baud:"), pnlBottomInner);
    lblSeriallBaud->setObjectName(QStringLiteral("lblSeriallBaud"));
    cbxSerialBaudrate = new TDropDownCombo(pnlBottomInner);
    cbxSerialBaudrate->setObjectName(QStringLiteral("cbxSerialBaudrate"));
    cbxSerialBaudrate->setToolTip(QStringLiteral("Choose appropriate baud rate here"));
    // Editable, so the user can type a rate that is not in the list.
    cbxSerialBaudrate->setEditable(true);
    cbxSerialBaudrate->setFixedWidth(80);
    pnlBottomConnect = new QWidget(pnlBottomInner);
    pnlBottomConnect->setObjectName(QStringLiteral("pnlBottomConnect"));
    auto* connectRow = new QHBoxLayout(pnlBottomConnect);
    connectRow->setContentsMargins(0, 0, 0, 0);
    // The connect button sits in its own zero-margin panel, so it can be handled as a unit
    // separate from the port and baud boxes.
    btnConnect = button(pnlBottomConnect, actConnect, "btnConnect");
    connectRow->addWidget(btnConnect);
    grb_MultipleESC = new QGroupBox(QStringLiteral("Multiple ESC"), pnlBottomInner);
    grb_MultipleESC->setObjectName(QStringLiteral("grb_MultipleESC"));
    grb_MultipleESC->setProperty("helpContext", 2000);
    auto* groupRow = new QHBoxLayout(grb_MultipleESC);
    groupRow->setContentsMargins(4, 2, 4, 2);
    groupRow->setSpacing(2);
    // Buttons are numbered 1..8 for the ESCs and stored at index n - 1.
    for (int n = 1; n <= 8; ++n) {
        sbtnESC[n - 1] = new TEscButton(n, grb_MultipleESC);
        groupRow->addWidget(sbtnESC[n - 1]);
    }
    // Copy, paste and check follow the eight ESC buttons inside the same group box.
    btnCopyOndrel = button(grb_MultipleESC, actCopyOndrel, "btnCopyOndrel");
    btnPasteOndrel = button(grb_MultipleESC, actPasteOndrel, "btnPasteOndrel");
    btnCheckMultiESC = button(grb_MultipleESC, actCheckMultiESC, "btnCheckMultiESC");
    groupRow->addWidget(btnCopyOndrel);
    groupRow->addWidget(btnPasteOndrel);
    groupRow->addWidget(btnCheckMultiESC);
    row2->addWidget(lblComPort);
    row2->addWidget(cbxComPorts);
    row2->addWidget(lblSeriallBaud);
    row2->addWidget(cbxSerialBaudrate);
    row2->addWidget(pnlBottomConnect);
    row2->addSpacing(1);
    row2->addWidget(grb_MultipleESC);
    row2->addStretch(1);
}

void TMainWindowUi::setupMenus(QMainWindow* window) {
    QMenuBar* bar = window->menuBar();
    // Menu items are the same action objects as the bottom buttons, so checked and enabled states
    // are shared.
    mniESCSetup = bar->addMenu(QStringLiteral("ESC setup"));
    mniESCSetup->addActions({actSaveSetupToIniFile, actReadSetupFromIniFile, actSaveMultipleESCSetupToIniFile,
                             actReadMultipleESCSetupFromIniFile});
    mniESCTools = bar->addMenu(QStringLiteral("ESC tools"));
    mniESCTools->addAction(actVerifyFlashMemory);
    mniSelectInterface = bar->addMenu(QStringLiteral("Select Ondrel_32 Interface"));
    // Lists the interface actions in kKinds order.
    mniSelectInterface->addActions(grpInterfaces->actions());
    mniOptions = bar->addMenu(QStringLiteral("Options"));
    mniOptions->addActions({actShowSuccessMsg, actLogOn, actLogStayOnTop, actExpertMode});
    mniOptions->addSeparator();
    mniOptions->addActions(
        {actMergeMotorDir, actMergeThrottle, actMergeLED, actMergeCurrentSenseCalibration, actMergeMusic});
    mniHelp = bar->addMenu(QStringLiteral("?"));
    mniHelp->addActions({actShowUserGuide, actShowAbout, actCheckForUpdate});
    mniInfo = bar->addMenu(QStringLiteral("Ondrel_32 info"));
    mniInfo->addAction(actLinkToOndrel32_32pdf);
    // Screenshot is a top-level action on the menu bar itself, not inside a menu.
    bar->addAction(actScreenshot);
}
