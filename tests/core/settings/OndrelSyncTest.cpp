/*
 * Checks how decoded ESC images are compared and merged for syncing. IsSameSetup compares one
 * TOndrel with another under a set of sync groups, and MergeFromMaster copies or adapts the
 * master's values into an ESC and returns a status. Test images are the standard image with single
 * bytes or words changed, and TGroups turns readable flags into TSyncGroups. Tests cover which
 * groups reveal a difference, LED and current-sense cases, and adapting direction and brake
 * between capabilities. They also cover copying name and music only on request, and a dry run that
 * must give the real merge's status while changing nothing.
 */
#include "core/settings/OndrelTestImages.h"
#include "support/CaseName.h"
#include "support/DecodedSettings.h"
#include <ostream>

#include "core/settings/Ondrel.h"

#include <gtest/gtest.h>

namespace {

// The defaults match the usual sync: every group on except name and music.
struct TGroups {
    bool name = false, direction = true, throttles = true, ledAlways = true, currentCal = true, music = false;
};

TSyncGroups Flags(const TGroups& g) {
    TSyncGroups f;
    f.setFlag(TSyncGroup::Name, g.name);
    f.setFlag(TSyncGroup::Direction, g.direction);
    f.setFlag(TSyncGroup::Throttles, g.throttles);
    f.setFlag(TSyncGroup::LedAlways, g.ledAlways);
    f.setFlag(TSyncGroup::CurrentSenseCal, g.currentCal);
    f.setFlag(TSyncGroup::Music, g.music);
    return f;
}

// Compares a against b; the order matters because the comparison follows a's parameters, as the
// missing-parameter test shows.
bool Same(const TOndrel& a, const TOndrel& b, const TGroups& g) {
    return a.IsSameSetup(&b, Flags(g));
}

// The merge's outcome as its number (0 in step, 1 copied, 2 adapted, 3 modes differ).
int Merge(TOndrel& esc, const TOndrel& master, const TGroups& g, bool dryRun) {
    return int(esc.MergeFromMaster(master, Flags(g), dryRun));
}

TEST(OndrelSync, NoOtherIsNotTheSame) {
    const TOndrel esc = ExpectDecoded(TTestImage::Standard());
    EXPECT_FALSE(esc.IsSameSetup(nullptr, AllSyncGroups()));
    EXPECT_TRUE(Same(esc, esc, TGroups{}));
}

// One parameter differs; which option sets make the two different.
struct DiffCase {
    const char* what;
    int offset;
    quint8 value;
    bool differsByDefault; // with every group on except name and music
    TGroups without;       // a group set under which the difference is ignored
};

class Differences : public ::testing::TestWithParam<DiffCase> {};

// With name and music included every change shows; with the default groups only some do; and
// clearing the group in without hides the change again.
TEST_P(Differences, AreSeenOnlyWithTheirGroup) {
    const DiffCase& c = GetParam();
    const TOndrel master = ExpectDecoded(TTestImage::Standard());
    const TOndrel esc = ExpectDecoded(TTestImage::Standard().Byte(c.offset, c.value));
    TGroups all;
    all.name = true;
    all.music = true;
    EXPECT_FALSE(Same(esc, master, all)) << c.what;
    EXPECT_EQ(!Same(esc, master, TGroups{}), c.differsByDefault) << c.what;
    EXPECT_TRUE(Same(esc, master, c.without)) << c.what;
}

// Starts from the defaults and clears one flag through a pointer to member, so each case names
// just the group that should hide its byte.
TGroups Without(bool TGroups::*member) {
    TGroups g;
    g.*member = false;
    return g;
}

// Name, note config and music bytes count only when name and music are included, so their without
// set is simply the defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, Differences,
    ::testing::Values(DiffCase{"name", 128, 'X', false, TGroups{}},
                      DiffCase{"direction", 3, 1, true, Without(&TGroups::direction)},
                      DiffCase{"min throttle", 8, 0x20, true, Without(&TGroups::throttles)},
                      DiffCase{"center throttle", 10, 0xD0, true, Without(&TGroups::throttles)},
                      DiffCase{"current calibration", 27, 110, true, Without(&TGroups::currentCal)},
                      DiffCase{"note config", 28, 0x44, false, TGroups{}},
                      DiffCase{"music bytes", 150, 0x22, false, TGroups{}}),
    CaseName());

// Changing byte 24 alone is seen even without the LED group; once byte 50 also differs, the same
// change is seen only with that group.
TEST(OndrelSync, LedControlComparedWithSameCapabilitiesOrLedAlways) {
    const TOndrel master = ExpectDecoded(TTestImage::Standard());
    TGroups noLed;
    noLed.ledAlways = false;
    // Same LED capabilities: always compared.
    EXPECT_FALSE(Same(ExpectDecoded(TTestImage::Standard().Byte(24, 0x0F)), master, noLed));
    // Different capabilities: only with the LED option.
    const TOndrel otherLeds = ExpectDecoded(TTestImage::Standard().Byte(50, 3).Byte(24, 0x0F));
    EXPECT_TRUE(Same(otherLeds, master, noLed));
    EXPECT_FALSE(Same(otherLeds, master, TGroups{}));
}

TEST(OndrelSync, MissingParameterOnTheOtherSide) {
    const TOndrel master = ExpectDecoded(TTestImage::Standard());
    // Byte 49 set to 255 gives an image lacking current protection, so the two comparison
    // directions give different answers.
    const TOndrel noCurrent = ExpectDecoded(TTestImage::Standard().Byte(49, 255));
    EXPECT_FALSE(Same(master, noCurrent, TGroups{})) << "the master walks its current protection";
    EXPECT_TRUE(Same(noCurrent, master, TGroups{})) << "the ESC does not look at current protection";
}

// The image changed by Rev(32, 60, 41) takes master direction 5 as 3 and 6 as 4, and the merge
// reports 2, adapted.
TEST(OndrelSync, MergeDirectionSoftIntoLayout41) {
    const TOndrel master = ExpectDecoded(TTestImage::Standard().Byte(3, 5));
    TOndrel esc = ExpectDecoded(TTestImage::Standard().Rev(32, 60, 41));
    EXPECT_EQ(Merge(esc, master, TGroups{}, false), 2);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Direction), 3);
    const TOndrel reversed = ExpectDecoded(TTestImage::Standard().Byte(3, 6));
    EXPECT_EQ(Merge(esc, reversed, TGroups{}, false), 2);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Direction), 4);
}

struct BrakeCase {
    bool masterCapable;
    quint8 masterBrake;
    quint8 escBrake;
    quint16 expected;
};

// Gives gtest a readable form of each brake case for its output.
void PrintTo(const BrakeCase& c, std::ostream* os) {
    *os << "master_" << (c.masterCapable ? "capable_" : "plain_") << int(c.masterBrake) << "_esc_"
        << int(c.escBrake);
}

class BrakeMerge : public ::testing::TestWithParam<BrakeCase> {};

// The ESC always has the opposite capability from the master at byte 63, so each value is adapted.
// From a capable master, 100 becomes 1 and 60 or 0 become 0; from a plain master, 1 becomes 100
// and 0 stays 0.
TEST_P(BrakeMerge, AdaptsBetweenNonDampedCapabilities) {
    const BrakeCase& c = GetParam();
    const TOndrel master =
        ExpectDecoded(TTestImage::Standard().Byte(63, c.masterCapable ? 1 : 0).Byte(19, c.masterBrake));
    TOndrel esc =
        ExpectDecoded(TTestImage::Standard().Byte(63, c.masterCapable ? 0 : 1).Byte(19, c.escBrake));
    EXPECT_EQ(Merge(esc, master, TGroups{}, false), 2);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Brake_On_Stop), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrakeMerge,
                         ::testing::Values(BrakeCase{true, 60, 0, 0}, BrakeCase{true, 100, 0, 1},
                                           BrakeCase{true, 0, 1, 0}, BrakeCase{false, 1, 0, 100},
                                           BrakeCase{false, 0, 50, 0}),
                         CaseName());

// Identical images are in step without music, yet with music the merge reports a copy. With a
// different tune, the note bytes and the note config become the master's, 0x35.
TEST(OndrelSync, MusicOptionAlwaysCopies) {
    const TOndrel master = ExpectDecoded(TTestImage::Standard());
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    TGroups music;
    music.music = true;
    EXPECT_EQ(Merge(esc, master, TGroups{}, false), 0);
    EXPECT_EQ(Merge(esc, master, music, false), 1);
    TOndrel differentTune = ExpectDecoded(TTestImage::Standard().Byte(144, 0x30).Byte(28, 0x11));
    EXPECT_EQ(Merge(differentTune, master, music, false), 1);
    EXPECT_EQ(differentTune.NoteArray(), master.NoteArray());
    EXPECT_EQ(differentTune.GetValue(Eep_Note_Config), 0x35);
}

// The master's name differs, yet the default merge reports 0 and keeps Front Left; only the name
// group copies it.
TEST(OndrelSync, NameOnlyWithTheNameOption) {
    const TOndrel master = ExpectDecoded(TTestImage::Standard().Name("Master"));
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    EXPECT_EQ(Merge(esc, master, TGroups{}, false), 0);
    EXPECT_EQ(esc.NameText(), QStringLiteral("Front Left"));
    TGroups withName;
    withName.name = true;
    EXPECT_EQ(Merge(esc, master, withName, false), 1);
    EXPECT_EQ(esc.NameText(), QStringLiteral("Master"));
}

// The master differs in direction, min throttle, current calibration and timing. With those three
// groups off only the timing is copied, the ESC keeps its standard values, and the two then match
// under the same groups.
TEST(OndrelSync, SkippedGroupsAreNotCopied) {
    const TOndrel master =
        ExpectDecoded(TTestImage::Standard().Byte(3, 1).Word(8, 1100).Byte(27, 120).Byte(6, 5));
    TOndrel esc = ExpectDecoded(TTestImage::Standard());
    TGroups none;
    none.direction = none.throttles = none.currentCal = false;
    EXPECT_EQ(Merge(esc, master, none, false), 1);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Comm_Timing), 5);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Direction), 2);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Ppm_Min_Throttle), 1040);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Curr_Sense_Cal), 105);
    EXPECT_TRUE(Same(esc, master, none));
}

// A dry run on a copy must leave that copy and the master byte-identical yet return 2. That is the
// same status as the real merge on another copy, which does change its image.
TEST(OndrelSync, DryRunChangesNothingAndAnswersTheSame) {
    const TOndrel master = ExpectDecoded(TTestImage::Standard().Byte(3, 5).Byte(6, 5).Name("Master"));
    const TOndrel original = ExpectDecoded(TTestImage::Standard().Rev(32, 60, 41));
    TGroups g;
    g.name = true;
    g.music = true;
    TOndrel dry = original;
    const QByteArray masterBefore = master.SaveToImage();
    const int dryStatus = Merge(dry, master, g, true);
    EXPECT_EQ(dry.SaveToImage(), original.SaveToImage());
    EXPECT_EQ(master.SaveToImage(), masterBefore);
    TOndrel real = original;
    EXPECT_EQ(Merge(real, master, g, false), dryStatus);
    EXPECT_EQ(dryStatus, 2);
    EXPECT_NE(real.SaveToImage(), original.SaveToImage());
}

} // namespace
