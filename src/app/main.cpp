/*
 * Starts the program. It answers --version and --help without a window, then sets up the
 * application, the prompts and the progress window, and checks the user folders and the avrdude
 * installation. It then builds the main window with its firmware, setup-file and music-editor
 * flows and runs the event loop. The prompt and the progress-view factory are reset before
 * returning, so neither is left pointing at destroyed objects.
 */
#include "app/GuiPrompt.h"
#include "app/InstallMusicEditor.h"
#include "app/MainFlashHost.h"
#include "app/MainWindow.h"
#include "app/ProgressWindow.h"
#include "app/QuitSignals.h"
#include "app/SetupFileFlows.h"
#include "core/base/ProgramLicense.h"
#include "core/base/UserPrompt.h"
#include "core/state/AppPaths.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[]) {
    // Answered before the window system is contacted: works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(qPrintable(ProgramVersionText(QStringLiteral("OndrelSuite32"))), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: OndrelSuite32 [OPTION]...\n"
                        "Configures and flashes Ondrel32 ESCs through interface boxes, flight controllers\n"
                        "and bootloader links.\n\n"
                        "Options:\n"
                        "  --quit-after-start  start, show the main window and end (checks an installation)\n"
                        "  --help              show this help and end\n"
                        "  --version           show the version and end\n\n"
                        "Qt options such as -platform offscreen are accepted as well.\n");
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OndrelSuite32"));
    // The prompt lives in this stack frame; SetUserPrompt(nullptr) at the end clears it before it
    // is destroyed.
    TGuiPrompt prompt;
    SetUserPrompt(&prompt);
    // Called here without a window, then again once the window exists.
    InstallProgressWindow();
    TQuitSignals quitSignals;
    int result = 0;
    QString folderError;
    if (!PrepareUserFolders(&folderError)) {
        ShowError(folderError);
        result = 1;
    } else if (TfrmOndrelSuiteMain::CheckAvrdudeInstallation()) {
        TfrmOndrelSuiteMain window;
        InstallProgressWindow(&window);
        const TFlashController& flash = InstallFirmwareFlows(window);
        // Needs the flash controller returned just above, so the firmware flows must be installed
        // first.
        InstallSetupFileFlows(window, &flash);
        InstallMusicEditor(window);
        window.show();
        // Starts, shows the window, does the first idle step and ends: for
        // checks of an installation and for timing the start.
        if (QApplication::arguments().contains(QStringLiteral("--quit-after-start")))
            QTimer::singleShot(0, &window, [&window] { window.close(); });
        result = QApplication::exec();
    } else {
        result = 1;
    }
    SetProgressViewFactory({});
    SetUserPrompt(nullptr);
    return result;
}
