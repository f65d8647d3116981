/*
 * Installs the main window's music callback on its controller. Each call copies the controller's
 * eight music working records into editor records and shows the editor with the window's display
 * options. Those options are always written back. The records go back to the controller only when
 * the editor was applied.
 */
#include "app/InstallMusicEditor.h"

#include "app/MainController.h"
#include "app/MainWindow.h"
#include "music/FormMusicEditor.h"

void InstallMusicEditor(TfrmOndrelSuiteMain& window) {
    TMainController& ctl = window.Controller();
    // The lambda holds references to the window and its controller. It is only valid while the
    // window lives.
    ctl.MusicEditorHook = [&window, &ctl](bool individual) {
        TMusicRecords records;
        for (int n = 1; n <= 8; ++n) {
            records[size_t(n - 1)].NoteConfig = ctl.MusicWork[size_t(n - 1)].NoteConfig;
            records[size_t(n - 1)].Notes = ctl.MusicWork[size_t(n - 1)].Notes;
        }
        TMusicOptions options{window.MusicShowNumerator(), window.MusicShowSpaces(),
                              window.MusicMinusOneOctave()};
        const bool applied = ShowMusicEditor(&window, ctl.Slots, ctl.EditSetup, options, individual, records);
        // The display options are stored even when the editor was cancelled.
        window.MusicShowNumerator() = options.ShowNumerator;
        window.MusicShowSpaces() = options.ShowSpaces;
        window.MusicMinusOneOctave() = options.PlayLower;
        if (!applied) return false;
        for (int n = 1; n <= 8; ++n) {
            ctl.MusicWork[size_t(n - 1)].NoteConfig = records[size_t(n - 1)].NoteConfig;
            ctl.MusicWork[size_t(n - 1)].Notes = records[size_t(n - 1)].Notes;
        }
        return true;
    };
}
