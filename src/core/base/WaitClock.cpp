#include "core/base/WaitClock.h"

#include <QByteArray>

#include <atomic>
#include <cmath>

namespace WaitClock {

namespace {
std::atomic<double> g_scale{1.0};
// Short waits (a byte's time, a slice of a poll, the drain after a damaged
// reply) keep their length: they cost little, and a scaled one could be
// shorter than a thread switch on a busy machine.
constexpr qint64 kShortestScaledMs = 100;
} // namespace

qint64 Ms(qint64 ms) {
    const double scale = g_scale.load(std::memory_order_relaxed);
    if (ms <= kShortestScaledMs || scale >= 1.0) return ms;
    return qMax<qint64>(kShortestScaledMs, qint64(std::llround(double(ms) * scale)));
}

double Scale() {
    return g_scale.load(std::memory_order_relaxed);
}

bool SetScale(double scale) {
    if (!(scale > 0.0 && scale <= 1.0)) return false;
    g_scale.store(scale, std::memory_order_relaxed);
    return true;
}

const char* EnvironmentName() {
    return "ONDREL_TIME_SCALE";
}

QString SetScaleFromEnvironment() {
    const QByteArray text = qgetenv(EnvironmentName());
    if (text.isEmpty()) return QString();
    bool ok = false;
    const double scale = text.toDouble(&ok);
    if (ok && SetScale(scale)) return QString();
    return QStringLiteral("%1=%2 is not a time scale above 0 and at most 1")
        .arg(QLatin1String(EnvironmentName()), QString::fromLocal8Bit(text));
}

TScopedScale::TScopedScale(double scale) : m_saved(Scale()) {
    SetScale(scale);
}

TScopedScale::~TScopedScale() {
    SetScale(m_saved);
}

} // namespace WaitClock
