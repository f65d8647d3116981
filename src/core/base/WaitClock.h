#pragma once

#include <QString>
#include <QtGlobal>

// How long the program's waits and time-outs last. Every wait of the drivers
// and flows (reply time-outs, power and reboot windows, keep-alive periods,
// pauses between tries) asks Ms(duration) instead of using the duration
// itself. In the program that is the duration; the tests and the virtual
// bench may run the same order of events on a shortened clock (a scale
// below 1), so that a test of a 10 s window takes a fraction of a second.
namespace WaitClock {

// The duration to wait for a wait of ms milliseconds: ms times the scale,
// but not below 100 ms; waits of up to 100 ms keep their length. Zero and
// negative values (the special "no wait" and "wait forever" forms) are
// returned unchanged.
qint64 Ms(qint64 ms);
inline int Ms(int ms) {
    return int(Ms(qint64(ms)));
}

// The current scale, 1 in the program.
double Scale();
// 0 < scale <= 1; false (and no change) otherwise.
bool SetScale(double scale);

// The environment variable the command-line tool reads the scale from
// ("ONDREL_TIME_SCALE", for the tests against the virtual bench).
const char* EnvironmentName();
// Takes the scale from the environment when the variable is set; an empty
// result when it is absent or valid, else the text of the error.
QString SetScaleFromEnvironment();

// Sets a scale for the lifetime of the object (tests).
class TScopedScale {
public:
    explicit TScopedScale(double scale);
    ~TScopedScale();
    TScopedScale(const TScopedScale&) = delete;
    TScopedScale& operator=(const TScopedScale&) = delete;

private:
    double m_saved;
};

} // namespace WaitClock
