#include "app/FormInfo.h"
#include "app/GuiPrompt.h"
#include "app/MainFlashHost.h"
#include "app/MainWindow.h"
#include "app/QuitSignals.h"
#include "app/SetupFileFlows.h"
#include "core/base/UserPrompt.h"
#include "music/FormMusicEditor.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OndrelSuite32"));
    TGuiPrompt prompt;
    SetUserPrompt(&prompt);
    InstallProgressWindow();
    TQuitSignals quitSignals;
    int result = 0;
    if (TfrmOndrelSuiteMain::CheckAvrdudeInstallation()) {
        TfrmOndrelSuiteMain window;
        InstallProgressWindow(&window);
        const TFlashController& flash = InstallFirmwareFlows(window);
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
