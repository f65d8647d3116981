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
#include "sim/BootLink.h"
#include "sim/DemoFirmware.h"
#include "sim/FcDevice.h"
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

// Goals in milliseconds; a figure is kept when its value is at most its goal, so the pause goal
// bounds the longest stall of the event loop in any one flash.
constexpr double kStartGoalMs = 1000;
constexpr double kCatalogueGoalMs = 1000;
constexpr double kPauseGoalMs = 50;
constexpr int kCatalogueFiles = 500;

// Sorts its own copy and takes the upper middle element for even sizes: {5, 1, 3, 2} sorts to {1,
// 2, 3, 5}, and index 4 / 2 = 2 gives 3; an empty list gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Answers every question as a user who goes ahead would: Yes, else OK; the
// flash assistant with the chosen catalogue entry.
class TBenchPrompt : public IUserPrompt {
public:
    // Installs itself as the prompt and puts the previous one back when destroyed, so prompts must
    // be destroyed in the reverse order of their creation.
    TBenchPrompt() { m_previous = SetUserPrompt(this); }
    ~TBenchPrompt() override { SetUserPrompt(m_previous); }
    // Records every text, errors also apart, then returns the first offered button in the order
    // Yes, OK, Retry, Cancel: Yes|No gives Yes, OK|Cancel gives OK, and a set with none of the
    // four gives Cancel.
    TMsgButton MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) override {
        Texts << text;
        if (kind == TMsgKind::Error) Errors << text;
        for (TMsgButton b : {mbYes, mbOK, mbRetry, mbCancel})
            if (buttons & b) return b;
        return mbCancel;
    }
    int FlashAssistant(const TFlashAssistantRequest&) override { return AssistantAnswer; }

    // Cleared before each flash, so its first entry is the first message that flash raised.
    QStringList Texts;
    QStringList Errors;
    // Stays FlashAssistantCancelled until a catalogue index is found for the flash target.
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
    // Writes whole demo sets into Release000, Release001 and so on (set 7 gives "Release007")
    // until at least 500 files exist; a set that writes nothing ends the loop, so it cannot run
    // forever.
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
    // Walks the tree in name order and keeps only .hex files, in any letter case, so takeLast
    // below removes the files whose paths sort last; with 12 files a set, 42 sets give 504 and
    // four are removed.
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
    // The byte total only feeds the details text.
    qint64 bytes = 0;
    for (const QString& f : all)
        bytes += QFileInfo(f).size();
    std::vector<double> times;
    int entries = 0;
    // At least three scans even when fewer runs are asked for; each scan uses a fresh catalogue so
    // none reuses the last one's entries, and nanoseconds become milliseconds.
    for (int r = 0; r < qMax(runs, 3); ++r) {
        TFirmwareCatalogue catalogue;
        QElapsedTimer clock;
        clock.start();
        catalogue.Load(dir.path() + QLatin1Char('/'));
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
        entries = catalogue.Count();
    }
    // The median is the value; the first scan is shown apart in the details because it can differ
    // from the rest.
    figure.Value = median(times);
    figure.Details = QStringLiteral("%1 HEX files, %2 MB, %3 entries (median of %4 scans, first %5 ms)")
                         .arg(all.size())
                         .arg(double(bytes) / 1e6, 0, 'f', 1)
                         .arg(entries)
                         .arg(times.size())
                         .arg(times.front(), 0, 'f', 0);
    // Fewer than 500 files still yield a measured value, but the figure is marked failed.
    if (all.size() != kCatalogueFiles)
        figure.Error = QStringLiteral("only %1 HEX files could be made").arg(all.size());
    return figure;
}

// Times each run from process start until the program, started with --quit-after-start, has ended;
// the value is the median of the runs.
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
        // The offscreen platform lets the window be shown without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        // The child's error output goes straight to this program's error output.
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        p.start(program, {QStringLiteral("--quit-after-start")});
        // A run that takes over 30 s, crashes or ends with a nonzero code stops the figure with no
        // value; the process is killed and waited for so it does not outlive the figure.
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

namespace {

// A road to the ESCs as the window takes it: the interface kind, the port
// setting it keeps, the bench device at the end of the port, the ESC the
// figure flashes and the line speed the bench keeps to.
struct TPauseRoad {
    const char* Title;
    // Written to the main settings as the "Interface" value.
    quint8 Kind;
    // The section of the serial port settings file that receives the bench link's port number.
    const char* PortSection;
    int Baud; // the line speed the window sets (0: none)
    int FlashedEsc;
    bool MultiEsc; // the window checks several ESCs before the flash
};

// Indexed by the integer value of TWindowRoad, so the rows must stay in its enumerator order:
// FourWay, Bootloader, FlightController.
constexpr TPauseRoad kPauseRoads[] = {
    {"4-way box at 38400 baud", 12, "Ondrel32_4wif", 0, 2, true},
    {"bootloader cable", 13, "Ondrel32_ODB", 0, 1, false},
    {"flight controller at 115200 baud", 14, "FC-4wif", 115200, 2, true},
};

const TPauseRoad& pauseRoad(TWindowRoad road) {
    return kPauseRoads[int(road)];
}

// A bench ESC running the demo firmware with settings of its own.
std::shared_ptr<TSimEsc> pauseEsc(const TDemoFirmware& demo, int number) {
    TSimEsc::TConfig config;
    config.label = QStringLiteral("ESC%1").arg(number);
    config.signature = demo.Settings().Signature();
    auto esc = std::make_shared<TSimEsc>(config);
    esc->LoadImage(DemoFirmwareImage(demo.Settings(), demo.codeSize));
    esc->FillBootloaderArea();
    TOndrel own;
    own.LoadFromImage(demo.Settings().StoredBlock());
    own.SetName(QStringLiteral("Quad %1").arg(number));
    QByteArray block = own.SaveToImage();
    EncipherSetup(block, 0x7C00);
    esc->SetSettingsBlock(block);
    return esc;
}

// The device at the end of the road's port, served by the bench with wire
// time: a 4-way box with two ESCs, one ESC's bootloader link, or a flight
// controller with two ESCs behind its pass-through.
class TPauseBench {
public:
    // Each case sets m_server and m_mistakes; the flight controller case may get no server, and
    // then Error() reports m_error. The lambdas refer to the box or link held by the bench, so
    // they are valid while the bench lives.
    TPauseBench(TWindowRoad road, const TDemoFirmware& demo) {
        switch (road) {
        case TWindowRoad::FourWay: {
            auto& box = m_bench.Add<TFourWayBox>(QStringLiteral("road"),
                                                 TFourWayBox::TEscList{pauseEsc(demo, 1), pauseEsc(demo, 2)});
            m_server = &m_bench.Server(QStringLiteral("road"));
            m_server->SetWireBaud(38400);
            m_mistakes = [&box] { return box.Mistakes(); };
            break;
        }
        case TWindowRoad::Bootloader: {
            auto& link = m_bench.Add<TBootLink>(QStringLiteral("road"), pauseEsc(demo, 1));
            m_server = &m_bench.Server(QStringLiteral("road"));
            // The bootloader road keeps to the link's own speed instead of a fixed baud rate.
            m_server->SetWireTime(true); // at the link's own speed, switches included
            m_mistakes = [&link] { return link.Mistakes(); };
            break;
        }
        case TWindowRoad::FlightController: {
            TFcConfig config;
            config.escCount = 2;
            config.recentFirmware = true;
            m_fc = std::make_unique<TFcDevice>(config);
            m_fc->SetPassThroughDevice(
                std::make_unique<TFourWayBox>(TFourWayBox::TEscList{pauseEsc(demo, 1), pauseEsc(demo, 2)}));
            m_server = m_bench.Serve(*m_fc, QStringLiteral("road"), &m_error);
            if (m_server) m_server->SetWireBaud(115200);
            TFcDevice* fc = m_fc.get();
            // The pass-through device is the TFourWayBox set just above, so the cast holds; the
            // board's and the box's mistakes are joined.
            m_mistakes = [fc] {
                return fc->Mistakes() + static_cast<TFourWayBox&>(*fc->PassThroughDevice()).Mistakes();
            };
            break;
        }
        }
    }
    // Stops the served devices before any member is destroyed; m_bench is destroyed before m_fc
    // because members go in reverse order of declaration.
    ~TPauseBench() { m_bench.StopAll(); }

    QString Error() const { return m_server ? QString() : m_error; }
    QString Link() const { return m_bench.Link(QStringLiteral("road")); }
    // What the host did wrong on the line (read with the wire time off).
    QStringList Mistakes() {
        m_server->SetWireTime(false);
        return m_server->WithDevice([&](TSimDevice&) { return m_mistakes(); });
    }

private:
    std::unique_ptr<TFcDevice> m_fc; // outlives the bench that serves it
    TSimBench m_bench;
    TPtyServer* m_server = nullptr;
    std::function<QStringList()> m_mistakes;
    QString m_error = QStringLiteral("the device could not be served");
};

} // namespace

// Works in a temporary program folder, so the settings and HEX files written here are what the
// window reads; every return resets the folder.
TBenchFigure WindowPauseFigure(TWindowRoad road, int runs) {
    const TPauseRoad& r = pauseRoad(road);
    TBenchFigure figure;
    figure.Unit = QStringLiteral("ms");
    figure.Goal = kPauseGoalMs;
    QTemporaryDir folder;
    SetProgramFolder(folder.path());
    QDir().mkpath(SettingsFolder());
    // Records the error, resets the program folder and returns a copy of the figure.
    const auto fail = [&](const QString& error) {
        figure.Error = error;
        SetProgramFolder(QString());
        return figure;
    };
    QString error;
    // The demo HEX files go where the window's catalogue looks for them.
    if (!WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) return fail(error);
    const TDemoFirmware* demo = nullptr;
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == "DemoCopter_35A_32.4.hex") demo = &d;
    if (!demo) return fail(QStringLiteral("the demo firmware DemoCopter_35A_32.4.hex is missing"));
    TPauseBench bench(road, *demo);
    if (!bench.Error().isEmpty()) return fail(bench.Error());
    {
        // The settings files are written before the window is built, inside a block so both files
        // are written and closed first.
        TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
        const QString section = QLatin1String(r.PortSection);
        ports.WriteInteger(section, QStringLiteral("ComPort"), SerialPortNumber(bench.Link()));
        if (r.Baud > 0) ports.WriteInteger(section, QStringLiteral("Baudrate"), r.Baud);
        ports.UpdateFile();
        TIniFile main(MainSettingsFile());
        main.WriteInteger(TMainSettings::Section(), QStringLiteral("Interface"), r.Kind);
        main.UpdateFile();
    }
    // Installed before the window so every dialog of the window is answered, and destroyed after
    // the window's block ends.
    TBenchPrompt prompt;
    std::vector<double> longest; // of each run
    double flashMs = 0;
    qint64 ticks = 0;
    {
        // The window lives in its own block, so it is gone before the bench's mistakes are read.
        auto window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*window);
        // The previous progress view factory is kept and put back after the flashes.
        const TProgressViewFactory previous = SetProgressViewFactory(nullptr);
        InstallProgressWindow(window.get());
        window->FirstIdle();
        window->show();
        TMainWindowUi& ui = window->Ui();
        // Connecting must come before the check of several ESCs and the selection.
        ui.actConnect->trigger();
        // A check finds the ESCs; a right click makes the flashed one the
        // only member, before each flash (a flash ends with the first ESC
        // selected again).
        const auto select = [&] {
            if (r.MultiEsc) window->Controller().EscButtonClicked(r.FlashedEsc, true, false);
        };
        if (r.MultiEsc) ui.actCheckMultiESC->trigger();
        select();
        // The last entry with layout DemoCopter_35A and revision 32.6 wins; the check below treats
        // a negative answer as no entry found.
        for (int i = 0; i < CatalogueCount(); ++i)
            if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
                CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
                prompt.AssistantAnswer = i;
        // The message a successful flash starts with, such as "ESC#2: Flashed File" when ESC 2 is
        // flashed.
        const QString flashed = QStringLiteral("ESC#%1: Flashed File").arg(r.FlashedEsc);
        // With several ESCs the selection must hold exactly one member, so only the flashed ESC is
        // written.
        if (!window->Controller().InterfaceOpen() ||
            (r.MultiEsc && window->Controller().MemberCount() != 1) || prompt.AssistantAnswer < 0) {
            figure.Error =
                QStringLiteral("the window did not connect ESC %1, or found no firmware").arg(r.FlashedEsc);
        }
        // The loop ends at the first error, so a failed run is the last one measured.
        for (int run = 0; run < runs && figure.Error.isEmpty(); ++run) {
            // A timer that wants to run all the time: the gaps between its
            // runs are the times the event loop stood still.
            QElapsedTimer clock;
            // An interval of 0 fires on each turn of the event loop; since trigger runs the whole
            // flash before it returns, ticks happen only where the flash lets the loop run, and
            // the largest gap between ticks is the stall. Ticks at 2, 5 and 45 ms give a gap of 40
            // ms, the first gap counted from the clock's start.
            QTimer ticker;
            ticker.setInterval(0);
            qint64 last = 0;
            double gap = 0;
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                const qint64 now = clock.nsecsElapsed();
                gap = qMax(gap, double(now - last) / 1e6);
                last = now;
                ++ticks;
            });
            // A flash leaves the first ESC selected, so each later run selects the flashed ESC
            // again.
            if (run > 0) select();
            prompt.Texts.clear();
            clock.start();
            ticker.start();
            ui.actFlashOndrel->trigger();
            ticker.stop();
            flashMs += double(clock.nsecsElapsed()) / 1e6;
            longest.push_back(gap);
            // Success means the first message starts with the expected prefix; otherwise the error
            // names the run, counted from 1, and that message.
            if (prompt.Texts.isEmpty() || !prompt.Texts.first().startsWith(flashed))
                figure.Error =
                    QStringLiteral("flash %1 in the window did not succeed: %2")
                        .arg(run + 1)
                        .arg(prompt.Texts.isEmpty() ? QStringLiteral("no message") : prompt.Texts.first());
        }
        // Everything is closed, the factory restored, the window destroyed and the catalogue
        // cleared before the bench's mistakes are read.
        window->Controller().CloseAll();
        SetProgressViewFactory(previous);
        window.reset();
        ClearFirmwareCatalogue();
    }
    const QStringList mistakes = bench.Mistakes();
    // Host mistakes are reported only when nothing failed before them.
    if (figure.Error.isEmpty() && !mistakes.isEmpty())
        figure.Error = QStringLiteral("host mistakes: ") + mistakes.join(QStringLiteral("; "));
    SetProgramFolder(QString());
    // With no measured run the figure has no value and no details.
    if (longest.empty()) return figure;
    // The value is the worst pause of all runs; the details give the mean flash time, so flashes
    // of 1800 and 2200 ms show 2000 ms, and the ticks counted over all runs.
    figure.Value = *std::max_element(longest.begin(), longest.end());
    QStringList each;
    for (double ms : longest)
        each << QString::number(ms, 'f', 0);
    figure.Details =
        QStringLiteral("the longest of %1 flashes of ESC#%2 through the %3 in the window "
                       "(a flash %4 ms; the longest pause of each: %5 ms; %6 turns of the event loop)")
            .arg(longest.size())
            .arg(r.FlashedEsc)
            .arg(QLatin1String(r.Title))
            .arg(flashMs / double(longest.size()), 0, 'f', 0)
            .arg(each.join(QStringLiteral(", ")))
            .arg(ticks);
    return figure;
}
