// ondrel-benchmark: the speed figures of the program, one line each.
//
//   ondrel-benchmark [--runs N] [--program PATH] [FIGURE ...]
//
// Figures: flash-4way, flash-boot-19200, flash-boot-115200, flash-fc, cli-flash-fc, flash-avr-4way,
// catalogue, start, window-pause (-4way, -boot, -fc), cli-ports (default: all). Each line gives the value,
// its goal and "kept" or "MISSED". Exit code 0 when every goal was kept, 1
// when one was missed, 2 when a figure could not be measured.
#include "BenchmarkFigures.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

QString TBenchFigure::Line() const {
    if (!Error.isEmpty()) return QStringLiteral("%1  FAILED: %2").arg(Name, -20).arg(Error);
    const QString value = Unit.isEmpty() ? QString::number(Value, 'f', 3)
                                         : QString::number(Value, 'f', 0) + QLatin1Char(' ') + Unit;
    const QString goal = Unit.isEmpty() ? QString::number(Goal, 'f', 2)
                                        : QString::number(Goal, 'f', 0) + QLatin1Char(' ') + Unit;
    return QStringLiteral("%1  %2 (goal <= %3): %4  %5")
        .arg(Name, -20)
        .arg(value, 9)
        .arg(goal, Kept() ? QStringLiteral("kept  ") : QStringLiteral("MISSED"), Details);
}

int main(int argc, char* argv[]) {
    // The window figures need no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int runs = 3;
    bool runsGiven = false;
    QString program = QStringLiteral(ONDREL_PROGRAM_PATH);
    QStringList wanted;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qBound(1, args[++i].toInt(), 50);
            runsGiven = true;
        } else if (args[i] == QLatin1String("--program") && i + 1 < args.size())
            program = args[++i];
        else if (args[i].startsWith(QLatin1String("-"))) {
            std::fprintf(stderr, "usage: ondrel-benchmark [--runs N] [--program PATH] [FIGURE ...]\n");
            return 2;
        } else
            wanted << args[i];
    }
    // The window's pauses: the worst of ten flashes on each road unless told.
    const int pauseRuns = runsGiven ? runs : 10;
    const std::vector<std::pair<QString, std::function<TBenchFigure()>>> figures = {
        {QStringLiteral("flash-4way"), [&] { return FourWayFlashFigure(runs); }},
        {QStringLiteral("flash-boot-19200"), [&] { return BootloaderFlashFigure(runs, 19200); }},
        {QStringLiteral("flash-boot-115200"), [&] { return BootloaderFlashFigure(runs, 115200); }},
        {QStringLiteral("flash-fc"), [&] { return FlightControllerFlashFigure(runs); }},
        {QStringLiteral("cli-flash-fc"), [&] { return CliFlightControllerFlashFigure(runs); }},
        {QStringLiteral("flash-avr-4way"), [&] { return AvrFourWayFlashFigure(runs); }},
        {QStringLiteral("catalogue"), [&] { return CatalogueScanFigure(runs); }},
        {QStringLiteral("start"), [&] { return ColdStartFigure(qMax(runs, 5), program); }},
        {QStringLiteral("window-pause-4way"),
         [&] { return WindowPauseFigure(TWindowRoad::FourWay, pauseRuns); }},
        {QStringLiteral("window-pause-boot"),
         [&] { return WindowPauseFigure(TWindowRoad::Bootloader, pauseRuns); }},
        {QStringLiteral("window-pause-fc"),
         [&] { return WindowPauseFigure(TWindowRoad::FlightController, pauseRuns); }},
        {QStringLiteral("cli-ports"), [&] { return CliPortsFigure(runs, QStringLiteral(ONDREL_CLI_PATH)); }},
    };
    // A name selects its figure, or the group of figures named after it
    // ("window-pause": window-pause-4way, -boot and -fc).
    const auto selects = [](const QString& w, const QString& name) {
        return name == w || name.startsWith(w + QLatin1Char('-'));
    };
    for (const QString& w : wanted) {
        bool known = false;
        for (const auto& f : figures)
            known = known || selects(w, f.first);
        if (!known) {
            std::fprintf(stderr, "ondrel-benchmark: no figure %s\n", qPrintable(w));
            return 2;
        }
    }
    int exitCode = 0;
    for (const auto& f : figures) {
        if (!wanted.isEmpty() &&
            std::none_of(wanted.begin(), wanted.end(), [&](const QString& w) { return selects(w, f.first); }))
            continue;
        TBenchFigure figure = f.second();
        figure.Name = f.first;
        std::printf("%s\n", qPrintable(figure.Line()));
        std::fflush(stdout);
        if (!figure.Error.isEmpty())
            exitCode = 2;
        else if (!figure.Kept() && exitCode == 0)
            exitCode = 1;
    }
    return exitCode;
}
