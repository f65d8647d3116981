#pragma once

#include "core/firmware/FlashAssistantModel.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

// "Flash Assistant": picks the firmware for one ESC from the catalogue, or
// lets the user leave the list and pick a file. The lists follow
// TFlashAssistantModel; the dialog only shows them.
class TfrmFlashAssistant : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFlashAssistant(const TFirmwareCatalogue& catalogue, QWidget* parent = nullptr);
    ~TfrmFlashAssistant() override;

    // Prepares the dialog; false (after the error dialog) when the target
    // cannot be flashed.
    bool Prepare(const TFlashAssistantRequest& request);
    // The answer after the dialog closed: a catalogue index, -2 (pick a
    // file) or -1 (cancelled or closed).
    int Result() const { return m_result; }

    // The whole run: ShowFlashAssistant of the GUI.
    static int Run(const TFlashAssistantRequest& request, QWidget* parent);

    // Where the placement is kept (the main settings file unless set).
    static void SetPlacementFile(const QString& fileName);

    TFlashAssistantModel& Model() { return m_model; }
    QComboBox* LayoutList() const { return cbbSelectESC; }
    QComboBox* ModeList() const { return cbbSelectESCMode; }
    QComboBox* RevisionList() const { return cbbSelectOndrelRevision; }
    QListWidget* FileList() const { return lbBuildInHexFiles; }
    QPushButton* OkButton() const { return btnOK; }
    QPushButton* CancelButton() const { return btnCancel; }
    QPushButton* IgnoreButton() const { return btnIgnore; }
    QToolButton* ScreenshotButton() const { return btnScreenshot; }

    // Opening and closing of the layout list, as the drop-down reports them.
    void LayoutListOpened();
    void LayoutListClosed();

protected:
    void done(int r) override;

private:
    void refreshLists();
    void refreshFiles();
    void okClicked();
    void ignoreClicked();
    void screenshotClicked();
    void restorePlacement();
    void storePlacement() const;

    TFlashAssistantModel m_model;
    int m_result = FlashAssistantCancelled;
    bool m_updating = false;

    QLabel* lblCurrentESC = nullptr;
    QLabel* lblESCCurrent = nullptr;
    QLabel* lblLayout = nullptr;
    QLabel* lblType = nullptr;
    QLabel* lblRevsionStatic = nullptr;
    QLabel* lblRev = nullptr;
    QLabel* lblNewTarget = nullptr;
    QComboBox* cbbSelectESC = nullptr;
    QComboBox* cbbSelectESCMode = nullptr;
    QComboBox* cbbSelectOndrelRevision = nullptr;
    QListWidget* lbBuildInHexFiles = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnIgnore = nullptr;
    QToolButton* btnScreenshot = nullptr;
};
