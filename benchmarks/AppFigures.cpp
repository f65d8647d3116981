// The figures of the program as a whole: the firmware catalogue scan, the
// start to the shown main window, and how long the window's event loop
// stands still during a flash in the window.
#include "BenchmarkFigures.h"

#include "app/MainFlashHost.h"
#include "app/MainWindow.h"
#include "app/MainWindowUi.h"
#include "app/ProgressWindow.h"
#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/firmware/FlashAssistantModel.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "core/state/AppPaths.h"
#include "core/state/MainSettings.h"
#include "devices/SerialPorts.h"
#include "sim/DemoFirmware.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr double kStartGoalMs = 1000;
constexpr double kCatalogueGoalMs = 1000;
constexpr double kPauseGoalMs = 100;
constexpr int kCatalogueFiles = 500;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Answers every question as a user who goes ahead would: Yes, else OK; the
// flash assistant with the chosen catalogue entry.
class TBenchPrompt : public IUserPrompt {
public:
    TBenchPrompt() { m_previous = SetUserPrompt(this); }
    ~TBenchPrompt() override { SetUserPrompt(m_previous); }
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        Texts << text;
        if (kind == TMsgKind::Error) Errors << text;
        for (TMsgButton b : {mbYes, mbOK, mbRetry, mbCancel})
            if (buttons & b) return b;
        return mbCancel;
    }
    int FlashAssistant(const TFlashAssistantRequest&) override { return AssistantAnswer; }

    QStringList Texts;
    QStringList Errors;
    int AssistantAnswer = FlashAssistantCancelled;

private:
    IUserPrompt* m_previous = nullptr;
};

} // namespace

TBenchFigure CatalogueScanFigure(int runs) {
    TBenchFigure figure;
    figure.Unit = QStringLiteral("ms");
    figure.Goal = kCatalogueGoalMs;
    QTemporaryDir dir;
    QString error;
    // The demo set again and again in subfolders, as a collection of
    // firmware releases grows.
    int files = 0;
    for (int set = 0; files < kCatalogueFiles; ++set) {
        const QString folder = dir.filePath(QStringLiteral("Release%1").arg(set, 3, 10, QLatin1Char('0')));
        QStringList written;
        if (!WriteDemoFirmware(folder, &written, &error)) {
            figure.Error = error;
            return figure;
        }
        if (written.isEmpty()) break;
        files += int(written.size());
    }
    // Exactly 500 HEX files: remove the overshoot.
    QStringList all;
    std::function<void(const QString&)> collect = [&](const QString& path) {
        const QDir d(path);
        for (const QFileInfo& f :
             d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (f.isDir())
                collect(f.filePath());
            else if (f.suffix().compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0)
                all << f.filePath();
    };
    collect(dir.path());
    while (all.size() > kCatalogueFiles)
        QFile::remove(all.takeLast());
    qint64 bytes = 0;
    for (const QString& f : all)
        bytes += QFileInfo(f).size();
    std::vector<double> times;
    int entries = 0;
    for (int r = 0; r < qMax(runs, 3); ++r) {
        TFirmwareCatalogue catalogue;
        QElapsedTimer clock;
        clock.start();
        catalogue.Load(dir.path() + QLatin1Char('/'));
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        entries = catalogue.Count();
    }
    figure.Value = median(times);
    figure.Details = QStringLiteral("%1 HEX files, %2 MB, %3 entries (median of %4 scans, first %5 ms)")
                         .arg(all.size())
                         .arg(double(bytes) / 1e6, 0, 'f', 1)
                         .arg(entries)
                         .arg(times.size())
                         .arg(times.front(), 0, 'f', 0);
    if (all.size() != kCatalogueFiles)
        figure.Error = QStringLiteral("only %1 HEX files could be made").arg(all.size());
    return figure;
}

TBenchFigure ColdStartFigure(int runs, const QString& program) {
    TBenchFigure figure;
    figure.Unit = QStringLiteral("ms");
    figure.Goal = kStartGoalMs;
    if (!QFileInfo(program).isExecutable()) {
        figure.Error = QStringLiteral("no program at %1").arg(program);
        return figure;
    }
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        p.start(program, {QStringLiteral("--quit-after-start")});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(5000);
            figure.Error =
                QStringLiteral("the program did not start and end cleanly (exit code %1)").arg(p.exitCode());
            return figure;
        }
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    figure.Value = median(times);
    figure.Details =
        QStringLiteral("process start to the shown main window and its end, offscreen (median of %1, "
                       "first %2 ms, best %3 ms)")
            .arg(runs)
            .arg(times.front(), 0, 'f', 0)
            .arg(*std::min_element(times.begin(), times.end()), 0, 'f', 0);
    return figure;
}

TBenchFigure WindowPauseFigure() {
    TBenchFigure figure;
    figure.Unit = QStringLiteral("ms");
    figure.Goal = kPauseGoalMs;
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    QDir().mkpath(SettingsFolder());
    QString error;
    if (!WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) {
        figure.Error = error;
        SetProgramFolder(QString());
        return figure;
    }
    // Two ESCs on a 4-way box with the demo firmware; ESC 2 is flashed.
    const TDemoFirmware* demo = nullptr;
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == "DemoCopter_35A_32.4.hex") demo = &d;
    if (!demo) {
        figure.Error = QStringLiteral("the demo firmware DemoCopter_35A_32.4.hex is missing");
        SetProgramFolder(QString());
        return figure;
    }
    TFourWayBox::TEscList escs;
    for (int n = 1; n <= 2; ++n) {
        TSimEsc::TConfig config;
        config.label = QStringLiteral("ESC%1").arg(n);
        config.signature = demo->Settings().Signature();
        auto esc = std::make_shared<TSimEsc>(config);
        esc->LoadImage(DemoFirmwareImage(demo->Settings(), demo->codeSize));
        esc->FillBootloaderArea();
        TOndrel own;
        own.LoadFromImage(demo->Settings().StoredBlock());
        own.SetName(QStringLiteral("Quad %1").arg(n));
        QByteArray block = own.SaveToImage();
        EncipherSetup(block, 0x7C00);
        esc->SetSettingsBlock(block);
        escs.push_back(esc);
    }
    TSimBench bench;
    auto& box = bench.Add<TFourWayBox>(QStringLiteral("box"), escs);
    TPtyServer& server = bench.Server(QStringLiteral("box"));
    server.SetWireBaud(38400);
    const int port = SerialPortNumber(bench.Link(QStringLiteral("box")));
    {
        TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
        ports.WriteInteger(QStringLiteral("Ondrel32_4wif"), QStringLiteral("ComPort"), port);
        ports.UpdateFile();
        TIniFile main(MainSettingsFile());
        main.WriteInteger(TMainSettings::Section(), QStringLiteral("Interface"), 12);
        main.UpdateFile();
    }
    TBenchPrompt prompt;
    double longest = 0;
    double flashMs = 0;
    int ticks = 0;
    {
        auto window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*window);
        const TProgressViewFactory previous = SetProgressViewFactory(nullptr);
        InstallProgressWindow(window.get());
        window->FirstIdle();
        window->show();
        TMainWindowUi& ui = window->Ui();
        ui.actConnect->trigger();
        ui.actCheckMultiESC->trigger();
        window->Controller().EscButtonClicked(2, true, false);
        for (int i = 0; i < CatalogueCount(); ++i)
            if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
                CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
                prompt.AssistantAnswer = i;
        if (!window->Controller().InterfaceOpen() || window->Controller().MemberCount() != 1 ||
            prompt.AssistantAnswer < 0) {
            figure.Error =
                QStringLiteral("the window did not connect the box and ESC 2, or found no firmware");
        } else {
            // A timer that wants to run all the time: the gaps between its
            // runs are the times the event loop stood still.
            QElapsedTimer clock;
            QTimer ticker;
            ticker.setInterval(0);
            qint64 last = 0;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                longest = qMax(longest, double(now - last) / 1e6);
                last = now;
                ++ticks;
            });
            prompt.Texts.clear();
            clock.start();
            ticker.start();
            ui.actFlashOndrel->trigger();
            ticker.stop();
            flashMs = double(clock.nsecsElapsed()) / 1e6;
            const bool flashed = !prompt.Texts.isEmpty() &&
                                 prompt.Texts.first().startsWith(QStringLiteral("ESC#2: Flashed File"));
            if (!flashed)
                figure.Error = QStringLiteral("the flash in the window did not succeed: ") +
                               (prompt.Texts.isEmpty() ? QStringLiteral("no message") : prompt.Texts.first());
        }
        window->Controller().CloseAll();
        SetProgressViewFactory(previous);
        window.reset();
        ClearFirmwareCatalogue();
    }
    server.SetWireTime(false);
    const QStringList mistakes = server.WithDevice([&](TSimDevice&) { return box.Mistakes(); });
    if (figure.Error.isEmpty() && !mistakes.isEmpty())
        figure.Error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
    bench.StopAll();
    SetProgramFolder(QString());
    figure.Value = longest;
    figure.Details =
        QStringLiteral("flash of ESC#2 through the 4-way box at 38400 baud in the window: %1 ms, %2 turns "
                       "of the event loop")
            .arg(flashMs, 0, 'f', 0)
            .arg(ticks);
    return figure;
}
