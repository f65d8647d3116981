/*
 * Drives the progress window through free functions: ShowProgress and ShowWait open it,
 * ProgressAdd, ProgressSet and ProgressText update it, and CloseProgress ends it. The tests then
 * read the resulting TfrmInfo widgets. Every test installs the window's factory in SetUp. TearDown
 * closes any window left open, restores the previous factory and deletes widgets whose deletion
 * was deferred, so OpenWindow never finds one test's window in the next.
 */
#include "app/ProgressWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

namespace {

// The window open now, if any.
TfrmInfo* OpenWindow() {
    // Hidden windows are skipped, so a closed window awaiting deletion does not count.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* info = qobject_cast<TfrmInfo*>(w); info && info->isVisible()) return info;
    return nullptr;
}

class ProgressWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = SetProgressViewFactory({});
        InstallProgressWindow();
    }
    void TearDown() override {
        CloseProgress(true);
        SetProgressViewFactory(m_previous);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TProgressViewFactory m_previous;
};

TEST_F(ProgressWindowTest, ProgressWindowShowsTheGauge) {
    ASSERT_TRUE(ShowProgress(20, true, false));
    TfrmInfo* form = OpenWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Info"));
    EXPECT_TRUE(form->gauInfo->isVisible());
    EXPECT_FALSE(form->barWait->isVisible());
    EXPECT_FALSE(form->pnlBottom->isVisible());
    EXPECT_EQ(form->gauInfo->maximum(), 20);
    // Adds accumulate and stop at the maximum: 7 then 30 would make 37, and the gauge shows 20.
    // ProgressSet then replaces the value outright.
    ProgressAdd(7);
    ProgressAdd(30);
    EXPECT_EQ(form->gauInfo->value(), 20);
    ProgressSet(5);
    EXPECT_EQ(form->gauInfo->value(), 5);
    ProgressText(QStringLiteral("Flashing ESC 1"));
    EXPECT_EQ(form->Memo->text(), QStringLiteral("\nFlashing ESC 1"));
    CloseProgress(true);
    EXPECT_EQ(OpenWindow(), nullptr);
}

TEST_F(ProgressWindowTest, WaitWindowRunsItsBarAndCancels) {
    int calls = 0;
    ASSERT_TRUE(ShowWait(QStringLiteral("Power up the ESC"), true, [&calls] { ++calls; }));
    TfrmInfo* form = OpenWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->gauInfo->isVisible());
    ASSERT_TRUE(form->barWait->isVisible());
    EXPECT_EQ(form->barWait->height(), 18);
    EXPECT_EQ(form->sweepWait->width(), 50);
    EXPECT_EQ(form->Memo->text(), QStringLiteral("\nPower up the ESC"));
    const int startX = form->sweepWait->x();
    QElapsedTimer clock;
    clock.start();
    // The sweep moves through the event loop, so this polls in 20 ms rounds, for up to a second,
    // until it leaves its start.
    while (form->sweepWait->x() == startX && clock.elapsed() < 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_NE(form->sweepWait->x(), startX);
    ASSERT_TRUE(form->btnCancel->isVisible());
    EXPECT_EQ(form->btnCancel->text(), QStringLiteral("Cancel"));
    form->btnCancel->click();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ProgressCancelled());
}

TEST_F(ProgressWindowTest, CancelCallbackMayCloseTheWindow) {
    // The callback closes the progress from inside the Cancel click, and the window must end up
    // gone without a second close.
    ASSERT_TRUE(ShowProgress(4, true, true, [] { CloseProgress(true); }));
    TfrmInfo* form = OpenWindow();
    ASSERT_NE(form, nullptr);
    form->btnCancel->click();
    EXPECT_FALSE(ProgressOpen());
    EXPECT_EQ(OpenWindow(), nullptr);
}

// The close box of a running operation's window: without Cancel offered the
// window stays (the work goes on and shows); with Cancel offered, closing it
// cancels, and the window stays until its operation has ended.
TEST_F(ProgressWindowTest, ClosingTheWindowOfARunningOperationKeepsItOrCancels) {
    // Without Cancel offered, the close is refused and nothing is cancelled.
    ASSERT_TRUE(ShowProgress(10, true, false));
    TfrmInfo* form = OpenWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(form->close());
    EXPECT_EQ(OpenWindow(), form);
    EXPECT_FALSE(ProgressCancelled());
    CloseProgress(true);
    EXPECT_EQ(OpenWindow(), nullptr);

    int calls = 0;
    ASSERT_TRUE(ShowWait(QStringLiteral("Power up the ESC"), true, [&calls] { ++calls; }));
    form = OpenWindow();
    ASSERT_NE(form, nullptr);
    // With Cancel offered, the close is still refused, but it runs the cancel callback once and
    // marks the progress cancelled.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ProgressCancelled());
    EXPECT_EQ(OpenWindow(), form);
}

} // namespace
