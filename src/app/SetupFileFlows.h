#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class TfrmOndrelSuiteMain;
class TMainController;
class TOndrel;
class TFlashController;

// The setup files of the main window (save and read one ESC's ".ini" or all
// members' ".ixi", a dropped ".ini"), and Copy and Paste between the ESCs of
// one multi-ESC interface through the controller's ClipboardSetup. A child
// of the window; InstallSetupFileFlows plugs it into the window's actions.
class TSetupFileFlows : public QObject {
public:
    explicit TSetupFileFlows(TfrmOndrelSuiteMain& window);

    // The folder the open dialog of a single setup starts in instead of the
    // last one (the backups after a failed flash); empty for none.
    std::function<QString()> PreferredOpenFolder;

    // The save dialog; aborts while setup holds no valid settings. Empty
    // when cancelled.
    QString AskSaveFileName(const TOndrel& setup, bool multiple);
    QString AskOpenFileName(bool multiple);

    void SaveSingleSetup();
    void ReadSingleSetup();
    void SaveMultipleSetups();
    void ReadMultipleSetups();
    void FilesDropped(const QStringList& files);
    void Copy();
    void Paste();
    // Visibility, colour and hints of Copy and Paste.
    void UpdateCopyPaste();

private:
    // Loads a single-ESC file into the edit buffer, with its messages.
    bool loadSingle(const QString& fileName);
    QString lineHead(int slot, const QString& name) const;

    TfrmOndrelSuiteMain& m_window;
    TMainController& m_ctl;
    QString startFolder() const;
    QString m_lastFolder;
};

// Creates the flows and connects the window's setup-file actions, Copy,
// Paste, dropped files and the copy/paste refresh to them. With the flash
// flows given, reading a single setup starts in the backups folder while the
// last flash failed.
TSetupFileFlows& InstallSetupFileFlows(TfrmOndrelSuiteMain& window, const TFlashController* flash = nullptr);
