/*
 * Carries out the setup file work of the main window: saving and reading one ESC setup (section 0)
 * or every member slot (sections by slot number), dropping a single .ini file, and copy and paste
 * through an in-program clipboard setup. Each flow asks for a file name through the shared
 * dialogs, which remember the last folder used. Files are checked before any value is taken, and
 * results are reported in the status bar and in message dialogs. InstallSetupFileFlows creates the
 * object as a child of the window and routes the window's action callbacks to it.
 */
#include "app/SetupFileFlows.h"

#include "app/MainWindow.h"
#include "core/base/IniFile.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/FlashController.h"
#include "core/settings/SetupFile.h"
#include "core/state/AppPaths.h"
#include "core/state/SetupBackups.h"

#include <QAction>
#include <QDate>
#include <QFileInfo>
#include <QGroupBox>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString text(const char* format, const QVariantList& args = {}) {
    // Formats come as UTF-8 C strings and are filled by FormatText with the listed arguments.
    return FormatText(QString::fromUtf8(format), args);
}

// The notes of a check as the lines under a report.
QString notesText(const TSetupSectionCheck& check, const QString& indent) {
    // Each note starts with CRLF and the indent, so the result begins with a line break and is
    // empty when there are no notes.
    QString out;
    for (const QString& note : check.Notes)
        out += kCrLf + indent + note;
    return out;
}

} // namespace

TSetupFileFlows::TSetupFileFlows(TfrmOndrelSuiteMain& window)
    : QObject(&window), m_window(window), m_ctl(window.Controller()) {}

// ---------------------------------------------------------------- dialogs

QString TSetupFileFlows::startFolder() const {
    // Setup files live in the settings folder until the user picks another.
    return m_lastFolder.isEmpty() ? SettingsFolder() : m_lastFolder;
}

QString TSetupFileFlows::AskSaveFileName(const TOndrel& setup, bool multiple) {
    // Only a setup whose read status is Valid may be saved.
    if (setup.ReadStatus() != TReadStatus::Valid)
        AbortWithError(QStringLiteral("Settings are not initialized and cannnot be saved."));
    TFileDialogRequest request;
    request.Title = QStringLiteral("Save As");
    request.Filter = SetupFileSaveFilter(multiple);
    request.DefaultExt = SetupFileExtension(multiple);
    request.InitialDir = startFolder();
    request.FileName = ProposedSetupFileName(setup, QDate::currentDate());
    request.OverwritePrompt = true;
    // Cancel or an empty name returns an empty string, which every caller treats as "do nothing".
    if (!PromptSaveFile(request) || request.FileName.isEmpty()) return QString();
    m_lastFolder = QFileInfo(request.FileName).absolutePath();
    // The old file is replaced as a whole when the new one is written.
    return request.FileName;
}

QString TSetupFileFlows::AskOpenFileName(bool multiple) {
    TFileDialogRequest request;
    request.Title = QStringLiteral("Open");
    request.Filter = SetupFileOpenFilter(multiple);
    request.DefaultExt = SetupFileExtension(multiple);
    // For single reads, PreferredOpenFolder can override the start folder, for example the backup
    // folder after a failed flash; an empty answer falls back to startFolder.
    const QString preferred = !multiple && PreferredOpenFolder ? PreferredOpenFolder() : QString();
    request.InitialDir = preferred.isEmpty() ? startFolder() : preferred;
    request.PathMustExist = true;
    request.FileMustExist = true;
    if (!PromptOpenFile(request) || request.FileName.isEmpty()) return QString();
    m_lastFolder = QFileInfo(request.FileName).absolutePath();
    return request.FileName;
}

// ---------------------------------------------------------------- one ESC

void TSetupFileFlows::SaveSingleSetup() {
    const QString f = AskSaveFileName(m_ctl.EditSetup, false);
    if (f.isEmpty()) return;
    TIniFile ini;
    ini.SetFileName(f);
    QString error;
    // The single setup is written as section 0.
    if (SaveEscToIni(ini, m_ctl.EditSetup, 0, &error)) {
        m_window.SetStatus(text("Saved Setup to \"%s\"", {f}));
        ShowInfo(text("Saved Setup to \"%s\"", {f}));
    } else {
        m_window.SetStatus(text("Saving Setup to \"%s\" failed", {f}));
        ShowError(text("Saving Setup to \"%s\" failed", {f}) + kCrLf + kCrLf + error);
    }
}

// Returns true only after values were loaded. It checks in turn that the file reads, that section
// [ESC0] exists and that the check does not refuse it. Each failure is reported, and EditSetup is
// left unchanged by it.
bool TSetupFileFlows::loadSingle(const QString& fileName) {
    TIniFile ini;
    QString error;
    if (!ReadSetupFile(fileName, ini, error)) {
        ShowError(error + kCrLf + kCrLf + QStringLiteral("Nothing was changed."));
        return false;
    }
    const TSetupSectionCheck check = CheckSetupSection(ini, 0, m_ctl.EditSetup);
    if (!check.SectionFound) {
        ShowError(text("Setup file \"%s\" holds no single-ESC setup (section [ESC0]).", {fileName}) + kCrLf +
                  kCrLf + QStringLiteral("Nothing was changed."));
        return false;
    }
    if (check.Refused()) {
        ShowError(SetupRefusalText(fileName, 0, check) + kCrLf + kCrLf +
                  QStringLiteral("Nothing was changed."));
        return false;
    }
    bool found = false;
    // A failed load returns here without a message of its own.
    if (!LoadEscFromIni(ini, m_ctl.EditSetup, found, 0)) return false;
    // With no ESC connected, the loaded values are also copied into the current ESC record.
    if (!m_ctl.DriverEscConnected()) m_ctl.EditSetup.CopyTo(&m_ctl.CurrentEsc(), false);
    m_window.RefreshSetupView();
    m_window.UpdateControls();
    UpdateCopyPaste();
    m_window.SetStatus(text("Setup read from \"%s\"", {fileName}));
    if (!check.Notes.isEmpty())
        ShowWarning(text("Setup read from \"%s\" with remarks:", {fileName}) +
                    notesText(check, QStringLiteral("- ")) + kCrLf + kCrLf +
                    QStringLiteral("The values reach the ESC only by \"Write Setup\"."));
    return true;
}

void TSetupFileFlows::ReadSingleSetup() {
    // The file is merged into the setup read from the ESC, so without a valid one nothing happens.
    if (m_ctl.EditSetup.ReadStatus() != TReadStatus::Valid) return;
    const QString f = AskOpenFileName(false);
    if (!f.isEmpty()) loadSingle(f);
}

void TSetupFileFlows::FilesDropped(const QStringList& files) {
    // Exactly one file is accepted; zero or several give an error.
    if (files.size() != 1) {
        const QString message = QStringLiteral("Drag and drop is only allowed for a single file.");
        m_window.SetStatus(message);
        ShowError(message);
        return;
    }
    const QString file = files.first();
    const QFileInfo info(file);
    // Only an existing file with an INI suffix in any case passes; anything else gets only a
    // status message.
    if (!info.exists() || info.suffix().toUpper() != QLatin1String("INI")) {
        m_window.SetStatus(QStringLiteral("Only a single-ESC setup file (*.ini) can be dropped here."));
        return;
    }
    // Unlike the menu path, a drop without a valid setup explains why it is refused.
    if (m_ctl.EditSetup.ReadStatus() != TReadStatus::Valid) {
        ShowWarning(
            QStringLiteral("Please read the ESC's setup first: a setup file is merged into the setup read "
                           "from the ESC."));
        return;
    }
    if (ShowMessageDialog(text("Import settings from file \"%s\"?", {file}), TMsgKind::Confirmation,
                          mbYes | mbNo) != mbYes)
        return;
    loadSingle(file);
}

// ---------------------------------------------------------------- all members

QString TSetupFileFlows::lineHead(int slot, const QString& name) const {
    const QString tab = QStringLiteral("\t");
    // For example, slot 3 named "Tail" gives ESC# 3 "Tail": followed by a line break and a tab.
    return name.isEmpty() ? text("ESC# %d :\\n%s", {slot, tab})
                          : text("ESC# %d \"%s\":\\n%s", {slot, name, tab});
}

void TSetupFileFlows::SaveMultipleSetups() {
    // In multi-ESC mode the slots are checked first if not done yet, so the Member flags below are
    // current.
    if (m_ctl.MultiEscMode() && !m_ctl.MultiChecked) m_ctl.CheckMultipleEsc(1, m_ctl.ChannelCount(), true);
    const QString f = AskSaveFileName(m_ctl.EditSetup, true);
    if (f.isEmpty()) return;
    TIniFile ini;
    ini.SetFileName(f);
    QString lines;
    QString lastError;
    // Slots run from 1 to ChannelCount, and non-members get no line in the report.
    for (int i = 1; i <= m_ctl.ChannelCount(); ++i) {
        if (!m_ctl.Slots.Slot(i).Member) continue;
        const TOndrel& esc = m_ctl.Slots.Setup(i);
        QString result;
        if (esc.ReadStatus() != TReadStatus::Valid) {
            result = QStringLiteral("No data to save.");
        } else if (SaveEscToIni(ini, esc, i, &lastError)) {
            result = QStringLiteral("Saved successfully.");
        } else {
            result = QStringLiteral("Save failed.");
        }
        lines += text("%s%s\\n\\n", {lineHead(i, esc.NameText()), result});
    }
    // Only the last save error is kept, and it is appended after all slot lines.
    if (!lastError.isEmpty()) lines += lastError;
    m_window.SetStatus(text("Saved Setup to \"%s\"", {f}));
    ShowInfo(text("Saved Setup to \"%s\"\\n\\n%s", {f, lines.trimmed()}));
}

void TSetupFileFlows::ReadMultipleSetups() {
    if (m_ctl.MultiEscMode() && !m_ctl.MultiChecked) m_ctl.CheckMultipleEsc(1, m_ctl.ChannelCount(), true);
    const QString f = AskOpenFileName(true);
    if (f.isEmpty()) return;
    TIniFile ini;
    QString error;
    if (!ReadSetupFile(f, ini, error)) {
        ShowError(error + kCrLf + kCrLf + QStringLiteral("Nothing was changed."));
        return;
    }
    // Every section is checked before any ESC takes a value.
    QString refusals;
    QList<TSetupSectionCheck> checks;
    // checks gets one entry for every slot, member or not, so checks[i - 1] below belongs to slot
    // i.
    for (int i = 1; i <= m_ctl.ChannelCount(); ++i) {
        checks.append(CheckSetupSection(ini, i, m_ctl.Slots.Setup(i)));
        // Only refusals of member slots count, and any one of them stops the whole read.
        if (m_ctl.Slots.Slot(i).Member && checks.last().Refused())
            refusals += SetupRefusalText(f, i, checks.last()) + kCrLf + kCrLf;
    }
    if (!refusals.isEmpty()) {
        ShowError(refusals + QStringLiteral("Nothing was changed."));
        return;
    }
    bool ok = true;
    int n = 0;
    QString lines;
    for (int i = 1; i <= m_ctl.ChannelCount(); ++i) {
        if (!m_ctl.Slots.Slot(i).Member) continue;
        TOndrel& esc = m_ctl.Slots.Setup(i);
        bool found = false;
        // Slots are loaded one by one, so a failure leaves the earlier slots already changed.
        if (LoadEscFromIni(ini, esc, found, i)) {
            ++n;
            lines += text("%s%s\\n\\n", {lineHead(i, esc.NameText()),
                                         QStringLiteral("Read successfully.") +
                                             notesText(checks[i - 1], QStringLiteral("\t- "))});
        } else {
            // A section that exists but fails to load clears ok; a missing section only gets its
            // line.
            if (found) ok = false;
            lines += text("%s%s\\n\\n",
                          {lineHead(i, QString()), found ? QStringLiteral("Read failed.")
                                                         : QStringLiteral("No data available to read.")});
        }
    }
    lines = lines.trimmed();
    // Writing is offered only when no found section failed and at least one loaded, e.g. two
    // loaded and one missing still offers it, while one failed gives only the OK dialog.
    if (ok && n > 0) {
        const QString q = text(
            "Read Setups from \"%s\"\\n\\n%s\\n\\nDo you want to write the paramters now to each individual "
            "ESCs?\\n\\nNote: the application is now in a special mode, with the ability to handle the ESCs "
            "individually.\\nRight after the write operation (Yes) or closing this dialog (no) the "
            "application "
            "will fall back into the normal Master/Slave mode.\\nIn Master/Slave mode, the paramters loaded "
            "from "
            "the ini can be reviewed and/or written individually, if each ESC is selected in single mode "
            "(right "
            "mouse button).",
            {f, lines});
        if (ShowMessageDialog(q, TMsgKind::Confirmation, mbYes | mbNo) == mbYes) m_ctl.WriteSetups(false);
    } else {
        ShowMessageDialog(text("Read Setups from \"%s\"\\n\\n%s\\n\\n", {f, lines}), TMsgKind::Confirmation,
                          mbOK);
    }
    // Whatever the answer, the master slot is selected again at the end.
    m_ctl.SelectSlot(m_ctl.MasterIndex(), true);
    m_ctl.UpdateEscButtons();
    m_window.UpdateControls();
}

// ---------------------------------------------------------------- copy and paste

void TSetupFileFlows::Copy() {
    // The copy goes to ClipboardSetup inside the program, not to the system clipboard.
    m_ctl.EditSetup.CopyTo(&m_ctl.ClipboardSetup, false);
    UpdateCopyPaste();
}

void TSetupFileFlows::Paste() {
    const TSyncOptions g = m_window.SyncOptions();
    TOndrel& edit = m_ctl.EditSetup;
    const TOndrel& clip = m_ctl.ClipboardSetup;
    // Nothing to do when both already match within the synchronised groups and the name.
    if (edit.IsSameSetup(&clip, g.Groups() | TSyncGroup::Name)) return;
    // The result of the call with true decides: Adapted needs the user's Yes and ModesDiffer ends
    // with an error; otherwise the call with false follows.
    const TOndrel::TMerge r = edit.MergeFromMaster(clip, g.Groups(), true);
    if (r == TOndrel::TMerge::Adapted) {
        const QString q = edit.TransformQuestion(clip);
        if (ShowMessageDialog(q, TMsgKind::Confirmation, mbYes | mbNo) != mbYes) return;
    } else if (r == TOndrel::TMerge::ModesDiffer) {
        AbortWithError(
            QStringLiteral("Cannot apply settings: ESC mode (MAIN - TAIL - MULTI) does not match."));
    }
    edit.MergeFromMaster(clip, g.Groups(), false);
    m_window.RefreshSetupView();
    UpdateCopyPaste();
}

void TSetupFileFlows::UpdateCopyPaste() {
    // Outside multi-ESC mode the buttons are left as they are.
    if (!m_ctl.MultiEscMode()) return;
    TMainWindowUi& ui = m_window.Ui();
    const auto show = [](QAction* action, QPushButton* button, bool visible) {
        action->setVisible(visible);
        button->setVisible(visible);
    };
    // Copy and Paste show only while exactly one slot is a member.
    if (m_ctl.MemberCount() != 1) {
        show(ui.actCopyOndrel, ui.btnCopyOndrel, false);
        show(ui.actPasteOndrel, ui.btnPasteOndrel, false);
        return;
    }
    const TSyncOptions g = m_window.SyncOptions();
    const TOndrel& edit = m_ctl.EditSetup;
    const TOndrel& clip = m_ctl.ClipboardSetup;
    const bool bothValid = clip.IsValid() && edit.IsValid();
    const bool sameAsClip =
        bothValid && clip.IsSameSetup(&edit, g.Groups());
    // Paste needs both setups valid, an edit setup that is not a prototype or marked failed or
    // invalid, the same mode index, and a clipboard that differs within the synchronised groups.
    const bool paste = bothValid && !edit.IsPrototype() && !edit.IsFlashFailedMarked() &&
                       !edit.IsInvalidMarked() && clip.ModeIndex() == edit.ModeIndex() && !sameAsClip;
    show(ui.actPasteOndrel, ui.btnPasteOndrel, paste);
    if (paste) ui.actPasteOndrel->setToolTip(QStringLiteral("Paste:") + kCrLf + clip.Description());

    const bool copy = edit.IsValid();
    show(ui.actCopyOndrel, ui.btnCopyOndrel, copy);
    if (!copy) return;
    QPalette palette = ui.btnCopyOndrel->palette();
    const QColor windowText = m_window.palette().color(QPalette::WindowText);
    if (clip.ReadStatus() != TReadStatus::Valid) {
        palette.setColor(QPalette::ButtonText, windowText);
        ui.actCopyOndrel->setToolTip(QStringLiteral("Copy current Ondrel paramter values to clipboard"));
    } else {
        // Dark green button text tells the user the clipboard already equals the edit setup.
        palette.setColor(QPalette::ButtonText, sameAsClip ? QColor(Qt::darkGreen) : windowText);
        ui.actCopyOndrel->setToolTip(QStringLiteral("Clipboard:") + kCrLf + clip.Description());
    }
    ui.btnCopyOndrel->setPalette(palette);
}

// ---------------------------------------------------------------- install

TSetupFileFlows& InstallSetupFileFlows(TfrmOndrelSuiteMain& window, const TFlashController* flash) {
    auto* flows = new TSetupFileFlows(window);
    // Without a flash controller PreferredOpenFolder stays unset and reads always start in the
    // remembered folder.
    if (flash)
        flows->PreferredOpenFolder = [flash] {
            return flash->LastFlashFailed() ? SetupBackupFolder() : QString();
        };
    TMainWindowUi& ui = window.Ui();
    // One callback serves the four file actions by comparing the action pointer with each menu
    // action.
    window.SetupFileAction = [flows, &ui](QAction* action) {
        if (action == ui.actSaveSetupToIniFile) flows->SaveSingleSetup();
        if (action == ui.actReadSetupFromIniFile) flows->ReadSingleSetup();
        if (action == ui.actSaveMultipleESCSetupToIniFile) flows->SaveMultipleSetups();
        if (action == ui.actReadMultipleESCSetupFromIniFile) flows->ReadMultipleSetups();
    };
    window.CopyAction = [flows] { flows->Copy(); };
    window.PasteAction = [flows] { flows->Paste(); };
    window.FilesDropped = [flows](const QStringList& files) { flows->FilesDropped(files); };
    window.CopyPasteRefresh = [flows] { flows->UpdateCopyPaste(); };
    // The first refresh makes Copy and Paste match the state at start.
    flows->UpdateCopyPaste();
    return *flows;
}
