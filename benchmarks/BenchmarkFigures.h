#pragma once

#include <QString>

// One measured figure of the benchmark program: a name, the value with its
// unit, the goal and whether the goal was kept. A figure that could not be
// measured carries the reason instead.
struct TBenchFigure {
    QString Name;
    double Value = 0;
    QString Unit;    // "" for a ratio, "ms"
    double Goal = 0; // at most this
    QString Details; // what was measured, for the reader
    QString Error;   // not empty: the run failed

    bool Kept() const { return Error.isEmpty() && Value <= Goal; }
    // "name  value (goal <= g): kept|MISSED  details"
    QString Line() const;
};

// Flash with verify of a 23 KB image against the bench with wire-time
// emulation: the time divided by the wire time of the bytes on the line.
TBenchFigure FourWayFlashFigure(int runs);
TBenchFigure BootloaderFlashFigure(int runs, int linkBaud); // 19200: no switch
TBenchFigure FlightControllerFlashFigure(int runs);
// A whole "ondrel-cli --interface fc ... flash --esc 2 FILE --restore-settings"
// against a board with recent firmware (no reply to 245 on leaving the
// pass-through): connect, identification, pass-through, reading, the flash
// with verify, the settings written back and read again, leaving; over the
// wire time of every byte on the line (MSP and 4-way) at 115200 baud.
TBenchFigure CliFlightControllerFlashFigure(int runs);
// The same through the project's own 4-way firmware on a simulated Arduino
// Nano: over the wire time of both of its links (38400 and 19200 baud).
TBenchFigure AvrFourWayFlashFigure(int runs);

// The firmware catalogue scan of a folder of 500 HEX files.
TBenchFigure CatalogueScanFigure(int runs);
// The program started offscreen until its main window is shown (and it has
// ended again): the best of the runs.
TBenchFigure ColdStartFigure(int runs, const QString& program);
// The longest time the main window's event loop did not run during flashes
// in the window at wire speed, on one road: the worst of the runs.
enum class TWindowRoad { FourWay, Bootloader, FlightController };
TBenchFigure WindowPauseFigure(TWindowRoad road, int runs);
// ondrel-cli --port A,B,C flashing three flight controllers at once: its
// wall time over that of one port (cli: the ondrel-cli program).
TBenchFigure CliPortsFigure(int runs, const QString& cli);
