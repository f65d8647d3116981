/*
 * Holds plain pointers to every widget, action and menu of the main window, all null until Setup
 * runs with the window. Setup parents the actions to the window and the widgets to its central
 * widget and status bar, so the window owns them and this class deletes nothing. The window reads
 * and connects these members; this class adds only the kind-to-action and kind-to-caption lookups.
 */
#pragma once

#include <QList>
#include <QString>

#include <array>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;
class QPushButton;
class TfraMakeInterfaces;
class QStatusBar;
class QTabWidget;
class QWidget;
class TDropDownCombo;
class TEscButton;
class TfraESCCombos;
class TfraESCTable;
class TfraCFMotorTest;
class TColorLed;
class TStatusLabel;

// The components of the main window: pages, bottom panels, status bar,
// actions and menus, with their captions and hints. Behaviour lives in the
// window; this only builds and names things.
class TMainWindowUi {
public:
    void Setup(QMainWindow* window);

    // content
    QWidget* pnlMain = nullptr;
    // Tab widget holding the four page sheets below.
    QTabWidget* pgcMain = nullptr;
    QWidget* tbsESCSetup = nullptr;
    QWidget* tbsESCTable = nullptr;
    QWidget* tbsCFMotors = nullptr;
    QWidget* tbsMakeInterfaces = nullptr;
    TfraESCCombos* fraESCCombos1 = nullptr;
    TfraESCTable* fraESCTable1 = nullptr;
    TfraCFMotorTest* fraCFMotorTest1 = nullptr;
    TfraMakeInterfaces* fraMakeInterfaces1 = nullptr;
    // bottom
    QWidget* pnlBottomButtons = nullptr;
    QWidget* pnlBottomButtonsInner = nullptr;
    QPushButton* btnReadSetup = nullptr;
    QPushButton* btnWriteSetup = nullptr;
    QPushButton* btnFlashOndrelHexFile = nullptr;
    TColorLed* Led_Read = nullptr;
    TColorLed* Led_Write = nullptr;
    QWidget* pnlBottom = nullptr;
    QWidget* pnlBottomInner = nullptr;
    QLabel* lblComPort = nullptr;
    // Its width is fixed for port names; the widened list-open state is restored from its
    // "closedWidth" property.
    TDropDownCombo* cbxComPorts = nullptr;
    QLabel* lblSeriallBaud = nullptr;
    TDropDownCombo* cbxSerialBaudrate = nullptr;
    QWidget* pnlBottomConnect = nullptr;
    QPushButton* btnConnect = nullptr;
    QGroupBox* grb_MultipleESC = nullptr;
    // Index n - 1 holds the button for ESC n (1..8).
    std::array<TEscButton*, 8> sbtnESC{};
    QPushButton* btnCopyOndrel = nullptr;
    QPushButton* btnPasteOndrel = nullptr;
    QPushButton* btnCheckMultiESC = nullptr;
    QStatusBar* stbMain = nullptr;
    TStatusLabel* stbPanel0 = nullptr;

    // actions (aclMain)
    QAction* actConnect = nullptr;
    QAction* actReadSetup = nullptr;
    QAction* actWriteSetup = nullptr;
    QAction* actFlashOndrel = nullptr;
    QAction* actCheckMultiESC = nullptr;
    QAction* actCopyOndrel = nullptr;
    QAction* actPasteOndrel = nullptr;
    QAction* actSaveSetupToIniFile = nullptr;
    QAction* actReadSetupFromIniFile = nullptr;
    QAction* actSaveMultipleESCSetupToIniFile = nullptr;
    QAction* actReadMultipleESCSetupFromIniFile = nullptr;
    QAction* actVerifyFlashMemory = nullptr;
    // These three point into grpInterfaces, at indexes 0, 1 and 2.
    QAction* act_K_Ondrel32_ODB_4wif_Intf = nullptr;
    QAction* act_L_Ondrel32_ODB_Com_Intf = nullptr;
    QAction* act_M_Ondrel32_ODB_CF_Intf = nullptr;
    QActionGroup* grpInterfaces = nullptr;
    QAction* actShowSuccessMsg = nullptr;
    QAction* actLogOn = nullptr;
    QAction* actLogStayOnTop = nullptr;
    QAction* actExpertMode = nullptr;
    QAction* actMergeMotorDir = nullptr;
    QAction* actMergeThrottle = nullptr;
    QAction* actMergeLED = nullptr;
    QAction* actMergeCurrentSenseCalibration = nullptr;
    QAction* actMergeMusic = nullptr;
    QAction* actShowAbout = nullptr;
    QAction* actCheckForUpdate = nullptr;
    QAction* actLinkToOndrel32_32pdf = nullptr;
    QAction* actShowUserGuide = nullptr;
    QAction* actScreenshot = nullptr;
    // Every action made by makeAction, in creation order, including the interface actions.
    QList<QAction*> aclMain;

    QMenu* mniESCSetup = nullptr;
    QMenu* mniESCTools = nullptr;
    QMenu* mniSelectInterface = nullptr;
    QMenu* mniOptions = nullptr;
    QMenu* mniHelp = nullptr;
    QMenu* mniInfo = nullptr;

    // The action of an interface kind (12..14), else null.
    QAction* InterfaceAction(quint8 kind) const;
    // Empty for any kind other than 12..14.
    static QString InterfaceCaption(quint8 kind);

private:
    // Parents the action to the window and records it in aclMain.
    QAction* makeAction(QMainWindow* window, const char* name, const QString& caption,
                        const QString& hint = QString(), bool checkable = false);
    void setupPages(QMainWindow* window);
    void setupBottom(QMainWindow* window);
    void setupMenus(QMainWindow* window);
};
