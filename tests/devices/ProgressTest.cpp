/*
 * Tests the global progress state: the first opener owns the window, the position is clamped to
 * the gauge, text goes on its own line, cancellation stays flagged until a new window opens, an
 * unfinished gauge is logged on close, and TProgressGuard closes only what it opened.
 */
#include "support/LogCapture.h"

#include "core/base/Progress.h"

#include <gtest/gtest.h>

namespace {

// Without an installed window the state is kept all the same.
class ProgressTest : public ::testing::Test {
protected:
    // An empty factory means no window is built; TearDown forces a close so no state reaches the
    // next test, then restores the previous factory.
    void SetUp() override { m_previous = SetProgressViewFactory({}); }
    void TearDown() override {
        CloseProgress(true);
        SetProgressViewFactory(m_previous);
    }
    TProgressViewFactory m_previous;
};

TEST_F(ProgressTest, OnlyTheFirstOpenerOwnsTheWindow) {
    EXPECT_FALSE(ShowProgress(10, false)); // create false: nothing opens
    EXPECT_FALSE(ProgressOpen());
    ASSERT_TRUE(ShowProgress(10));
    EXPECT_FALSE(ShowProgress(20));
    EXPECT_FALSE(ShowWait(QStringLiteral("busy")));
    EXPECT_EQ(ProgressMaximum(), 10);
    CloseProgress(false); // not the owner: stays open
    EXPECT_TRUE(ProgressOpen());
    CloseProgress(true);
    EXPECT_FALSE(ProgressOpen());
    EXPECT_EQ(ProgressPosition(), 0);
}

TEST_F(ProgressTest, PositionStaysWithinTheGauge) {
    ASSERT_TRUE(ShowProgress(10));
    // With a maximum of 10: 8 + 5 clamps to 10, 3 - 7 clamps to 0, and sets of 11 and -1 clamp to
    // 10 and 0.
    const struct {
        bool Add;
        int Value;
        int Expected;
    } steps[] = {{true, 4, 4},  {true, 4, 8},    {true, 5, 10}, {false, 3, 3},
                 {true, -7, 0}, {false, 11, 10}, {false, -1, 0}};
    for (const auto& step : steps) {
        if (step.Add)
            ProgressAdd(step.Value);
        else
            ProgressSet(step.Value);
        EXPECT_EQ(ProgressPosition(), step.Expected) << (step.Add ? "add " : "set ") << step.Value;
    }
}

TEST_F(ProgressTest, TextIsShownOnItsOwnLine) {
    ASSERT_TRUE(ShowWait(QStringLiteral("Waiting for ESC")));
    EXPECT_EQ(ProgressShownText(), QStringLiteral("\r\nWaiting for ESC"));
    ProgressText(QStringLiteral("Writing"));
    EXPECT_EQ(ProgressShownText(), QStringLiteral("\r\nWriting"));
}

TEST_F(ProgressTest, CancelCallsBackAndSetsTheFlagUntilTheNextWindow) {
    int calls = 0;
    ASSERT_TRUE(ShowProgress(5, true, true, [&calls] { ++calls; }));
    EXPECT_FALSE(ProgressCancelled());
    ProgressCancel();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ProgressCancelled());
    CloseProgress(true);
    EXPECT_TRUE(ProgressCancelled());
    ProgressCancel(); // no window: nothing
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(ShowProgress(5));
    EXPECT_FALSE(ProgressCancelled());
}

TEST_F(ProgressTest, ClosingAnUnfinishedGaugeIsLogged) {
    // Only a gauge closed below its maximum is logged: 3 of 10 gives one line, while 10 of 10 and
    // a wait window give none.
    const struct {
        bool Wait;
        int Position;
        bool Logged;
    } cases[] = {{false, 3, true}, {false, 10, false}, {true, 0, false}};
    for (const auto& c : cases) {
        TLogCapture log;
        ASSERT_TRUE(c.Wait ? ShowWait(QStringLiteral("x")) : ShowProgress(10));
        ProgressSet(c.Position);
        CloseProgress(true);
        EXPECT_EQ(log.Contains(QStringLiteral("Progress %1 of 10").arg(c.Position)), c.Logged) << c.Position;
        EXPECT_EQ(log.Lines().size(), c.Logged ? 1 : 0);
    }
}

TEST_F(ProgressTest, GuardClosesOnlyWhatItOpened) {
    {
        // The inner guard finds the window open, so it does not own it, and its end leaves the
        // outer gauge of 8 in place.
        TProgressGuard outer(8);
        EXPECT_TRUE(outer.Owner());
        {
            TProgressGuard inner(3);
            EXPECT_FALSE(inner.Owner());
        }
        EXPECT_TRUE(ProgressOpen());
        EXPECT_EQ(ProgressMaximum(), 8);
    }
    EXPECT_FALSE(ProgressOpen());
}

} // namespace
