#pragma once

#include "core/settings/OndrelCatalogue.h"

#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class IEscSlotSource;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QToolButton;
class TColorLed;
class TOndrel;

// The ESC setup page: one box per parameter of the edit copy, laid out on a
// fixed grid, each with its value text, a scroll bar (or a check box, the
// name edit, LED toggles or the music editor), Undo (back to the value read
// from the ESC) and Default (the factory value). Every change goes straight
// into the edit copy.
//
// The controls are wired by their object names: a group box "grb_Eep_" + a
// parameter name belongs to that parameter, its children are recognised by
// the prefixes "scb_", "lbl_", "sbtnUNDO" and "sbtnDEFAULT", and all of them
// carry the parameter id in their "Tag" property, so that one handler serves
// every control.
class TfraESCCombos : public QWidget {
    Q_OBJECT
public:
    // Opens the music editor; true when the music settings changed.
    using TMusicCallback = std::function<bool()>;

    static constexpr int BoxWidth = 185;
    static constexpr int BoxHeight = 56;

    explicit TfraESCCombos(QWidget* parent = nullptr);

    // Called once by the main window: the edit copy, the slots (their
    // settings as read are the read copies), the music editor and the ESC
    // number. Performs the name wiring. Returns true.
    bool BindSettings(TOndrel* editSetup, const IEscSlotSource* slotSource, TMusicCallback editMusic,
                      int escNumber);
    // 0 is taken as 1; refreshes the page.
    void SetEscNumber(int escNumber);
    int EscNumber() const { return m_escNumber; }
    void RefreshPage();

    // The help context number of a control on the page; 0 when it has none.
    static int HelpContext(const QWidget* control);
    // The top-left corner of the grid cell in column 0..3, row 0..6.
    static QPoint GridPosition(int column, int row);

    // Handlers of the form (also reached through the name wiring).
    void ApplyControlChange(QObject* control);
    void edt_Eep_NameChange();
    // What the name field can hold, as its hint and its refusal say.
    static QString NameLimitText();
    // The last refusal the name field said (empty: none yet).
    QString LastNameRefusal() const { return m_lastNameRefusal; }
    void cbx_Eep_Pgm_Enable_Throttle_CalClick();
    void grb_Eep_Note_ConfigClick();
    void grb_Eep_Note_ConfigDblClick();
    void btnShowMusicEditorClick();
    void sbtnUNDO_Click(QObject* button);
    void sbtnDEFAULT_Click(QObject* button);

private:
    void nameInputRejected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TParamControls {
        QGroupBox* Box = nullptr;
        QLabel* Label = nullptr;
        QScrollBar* ScrollBar = nullptr;
        QToolButton* Undo = nullptr;
        QToolButton* Default = nullptr;
    };

    // --- form (FrameESCCombosForm.cpp)
    void createForm();
    QGroupBox* createBox(const char* name, int helpContext);
    void addUndoDefault(QGroupBox* box, const QString& suffix);
    void createParamBox(QGroupBox* box, const QString& paramName);
    void createNameBox(QGroupBox* box);
    void createDescriptionBox(QGroupBox* box);
    void createMiscBox(QGroupBox* box);
    void createLedBox(QGroupBox* box);
    void createMusicBox(QGroupBox* box);
    void placeBoxes();
    void fitToVisibleBoxes();
    void updateTabOrder();

    // --- behaviour (FrameESCCombos.cpp)
    void wireByNames();
    TOndrel* edit() const { return m_editSetup; }
    TOndrel* readCopy() const;
    void refreshDescription();
    QString descriptionHint() const;
    void refreshParameter(quint8 id);
    void refreshLeds();
    void updateChangeButtons();
    void updateActiveLook();
    bool validateMinMaxThrottle();
    bool validateCenterThrottle();
    int scrollPosition(quint8 id) const;
    void runMusicEditor();
    void setButtonEnabled(QToolButton* button, bool enabled);

    TOndrel* m_editSetup = nullptr;
    const IEscSlotSource* m_slots = nullptr;
    TMusicCallback m_editMusic;
    int m_escNumber = 1;
    bool m_updating = false;
    bool m_wired = false;

    std::array<TParamControls, ParamCount> m_controls{};
    QGroupBox* grb_Eep_Name = nullptr;
    QLineEdit* edt_Eep_Name = nullptr;
    QToolButton* sbtnUNDO_Eep_Name = nullptr;
    QToolButton* sbtnDEFAULT_Eep_Name = nullptr;
    QGroupBox* grb_ESC_Description = nullptr;
    QLabel* lblConfigAs = nullptr;
    QLabel* lblESCMode = nullptr;
    QLabel* lblMotors = nullptr;
    QLabel* lblOndrel_header = nullptr;
    QLabel* lblOndrel_Revsion = nullptr;
    QLabel* lblFirmwareRevision = nullptr;
    QGroupBox* grb_Misc = nullptr;
    QCheckBox* cbx_Eep_Pgm_Enable_Throttle_Cal = nullptr;
    QToolButton* sbtnUNDO_Misc = nullptr;
    QToolButton* sbtnDEFAULT_Misc = nullptr;
    std::array<TColorLed*, 4> m_leds{};
    std::array<QLabel*, 4> m_ledLabels{};
    QPushButton* btnShowMusicEditor = nullptr;
    QString m_lastNameRefusal;
};
