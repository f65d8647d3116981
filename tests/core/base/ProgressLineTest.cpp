#include "core/base/ProgressLine.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressLine, BarPercentAmountRateAndTimeLeft) {
    struct TCase {
        qint64 position, total, elapsedMs;
        const char* line;
    };
    const TCase cases[] = {
        // Nothing done yet: no rate, no time left.
        {0, 23000, 0, "Flashing ESC#2 [----------]   0%  0.0/23.0 kB"},
        // 11.6 kB in 2 s: 5.8 kB/s, 2 s left.
        {11600, 23000, 2000, "Flashing ESC#2 [#####-----]  50%  11.6/23.0 kB  5.8 kB/s  0:02 left"},
        // 1 kB of 100 kB in 1 s: 99 s left.
        {1000, 100000, 1000, "Flashing ESC#2 [----------]   1%  1.0/100.0 kB  1.0 kB/s  1:39 left"},
        {23000, 23000, 4600, "Flashing ESC#2 [##########] 100%  23.0/23.0 kB  5.0 kB/s  0:00 left"},
        // A position past the end counts as the end.
        {30000, 23000, 4600, "Flashing ESC#2 [##########] 100%  23.0/23.0 kB  5.0 kB/s  0:00 left"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ProgressLineText(QStringLiteral("Flashing ESC#2"), c.position, c.total, c.elapsedMs, 10),
                  QString::fromLatin1(c.line));
}

TEST(ProgressLine, WaitingLineCountsSeconds) {
    EXPECT_EQ(WaitLineText(QStringLiteral("ESC 1 of 4"), QStringLiteral("\r\nPlease connect ESC and power up"), 12500),
              QStringLiteral("ESC 1 of 4: Please connect ESC and power up (12 s)"));
}

} // namespace
