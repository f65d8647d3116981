// The program's waits on a shortened clock: the scale shortens the long
// durations, never below 100 ms, and leaves short waits and the special
// forms alone.
#include "core/base/WaitClock.h"
#include "core/base/PlatformInfo.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>

// At a scale of 0.05, 2000 ms becomes 100 ms and 25000 ms becomes 1250 ms. 300 ms would be 15 ms
// and is raised to the 100 ms floor, as is 101 ms. Waits of 100 ms or less, zero and -1 pass
// through unchanged.
TEST(WaitClock, ScaleShortensDurationsButKeepsSpecialForms) {
    EXPECT_EQ(WaitClock::Ms(2000), 2000) << "the program waits the full time";
    // TScopedScale puts back the previous scale when it goes out of scope, as the next test
    // checks.
    WaitClock::TScopedScale scale(0.05);
    struct TCase {
        qint64 ms;
        qint64 scaled;
    };
    const TCase cases[] = {{2000, 100}, {25000, 1250}, {300, 100}, {101, 100},
                           {100, 100},  {50, 50},      {0, 0},     {-1, -1}};
    for (const TCase& c : cases)
        EXPECT_EQ(WaitClock::Ms(c.ms), c.scaled) << c.ms;
}

TEST(WaitClock, ScopedScaleIsUndoneAndBadScalesAreRefused) {
    {
        WaitClock::TScopedScale scale(0.1);
        EXPECT_DOUBLE_EQ(WaitClock::Scale(), 0.1);
        // Zero, negative and above-one scales are refused, and the current scale stays as it was.
        for (const double bad : {0.0, -1.0, 1.5})
            EXPECT_FALSE(WaitClock::SetScale(bad)) << bad;
        EXPECT_DOUBLE_EQ(WaitClock::Scale(), 0.1);
    }
    EXPECT_DOUBLE_EQ(WaitClock::Scale(), 1.0);
}

TEST(WaitClock, EnvironmentSetsTheScaleOrNamesTheBadValue) {
    // The current scale is set to 1.0 here, and the scoped object puts the previous scale back
    // when the test ends. The environment variable set below is removed again before the test
    // ends.
    WaitClock::TScopedScale restore(1.0);
    const char* name = WaitClock::EnvironmentName();
    ::setenv(name, "0.25", 1);
    EXPECT_TRUE(WaitClock::SetScaleFromEnvironment().isEmpty());
    EXPECT_DOUBLE_EQ(WaitClock::Scale(), 0.25);
    ::setenv(name, "fast", 1);
    const QString error = WaitClock::SetScaleFromEnvironment();
    // A value that cannot be used comes back as an error naming the variable and its text, and the
    // earlier scale of 0.25 stays.
    EXPECT_TRUE(error.contains(QStringLiteral("ONDREL_TIME_SCALE=fast"))) << error.toStdString();
    EXPECT_DOUBLE_EQ(WaitClock::Scale(), 0.25);
    ::unsetenv(name);
    EXPECT_TRUE(WaitClock::SetScaleFromEnvironment().isEmpty());
}

// The program's own pause follows the scale: a 2 s pause at 1/100.
TEST(WaitClock, PauseOfTheProgramFollowsTheScale) {
    WaitClock::TScopedScale scale(0.01);
    QElapsedTimer clock;
    clock.start();
    // 2000 ms at 0.01 is 20 ms, which the floor raises to 100 ms. The pause therefore lasts at
    // least 100 ms and far less than the full 2 s.
    WaitMs(2000);
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_LT(clock.elapsed(), 1000);
}
