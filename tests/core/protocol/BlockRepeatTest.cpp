/*
 * Drives TBlockRepeat::Run with a callback that answers each try from a scripted list and records
 * the try number it was given. Each case checks the overall result, that tries are numbered 1, 2,
 * 3 and so on without gaps, and that one "Repeat" log line appears per repeat, up to kMaxRepeats.
 * Only Repeatable answers lead to another try, while Failed ends the run at once.
 */
#include "core/protocol/BlockRepeat.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using TTry = TBlockRepeat::TTry;

struct RepeatCase {
    const char* name;
    // The list is read by try number minus one, and .at throws if Run makes more tries than are
    // scripted.
    std::vector<TTry> tries; // what each try answers
    bool result;
    int sends;               // tries made
};

class BlockRepeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(BlockRepeat, RepeatsOnlyDamagedRepliesAndAtMostThreeTimes) {
    const RepeatCase& c = GetParam();
    TLogCapture log;
    std::vector<int> numbers;
    const bool ok = TBlockRepeat::Run(QStringLiteral("Flash write"), 0x2100, [&](int number, QString& reason) {
        numbers.push_back(number);
        reason = QStringLiteral("Local CRC Error");
        return c.tries.at(size_t(number - 1));
    });
    EXPECT_EQ(ok, c.result);
    ASSERT_EQ(int(numbers.size()), c.sends);
    for (int i = 0; i < c.sends; ++i)
        EXPECT_EQ(numbers[size_t(i)], i + 1);
    // One log line per repeat, with what, where and why.
    int repeats = 0;
    for (const QString& line : log.Lines())
        if (line.startsWith(QStringLiteral("Repeat "))) ++repeats;
    // Only Repeatable answers among the tries actually made are counted, capped at kMaxRepeats. In
    // GivesUpAfterThreeRepeats, four tries answer Repeatable but only three repeats are logged.
    const int repeatable = int(std::count(c.tries.begin(), c.tries.begin() + c.sends, TTry::Repeatable));
    EXPECT_EQ(repeats, std::min(repeatable, TBlockRepeat::kMaxRepeats));
    if (repeatable > 0) {
        // The first repeat line carries the label, the address in $ hex (0x2100 becomes $2100) and
        // the reason set by the callback.
        EXPECT_TRUE(log.Contains(QStringLiteral("Repeat 1/3 of Flash write at $2100 (Local CRC Error)")));
    }
}

// Three repeats followed by Done on try 4 succeed. A fourth Repeatable answer ends the run false
// after 4 tries, so the scripted fifth entry is never used.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockRepeat,
    ::testing::Values(RepeatCase{"FirstTryDone", {TTry::Done}, true, 1},
                      RepeatCase{"RefusedIsNotRepeated", {TTry::Failed, TTry::Done}, false, 1},
                      RepeatCase{"DoneOnTheLastRepeat",
                                 {TTry::Repeatable, TTry::Repeatable, TTry::Repeatable, TTry::Done},
                                 true,
                                 4},
                      RepeatCase{"GivesUpAfterThreeRepeats",
                                 {TTry::Repeatable, TTry::Repeatable, TTry::Repeatable, TTry::Repeatable,
                                  TTry::Done},
                                 false,
                                 4},
                      RepeatCase{"RefusedAfterARepeat", {TTry::Repeatable, TTry::Failed}, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
