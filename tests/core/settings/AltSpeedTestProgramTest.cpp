/*
 * Tests storing alternate speed test programs as named sections of a settings file and reading
 * them back. TAltSpeedTestSets writes one section with every key per program and replaces a
 * section stored again under the same name. It matches names without regard to case and removes
 * sections on Erase. Restore changes only the fields whose keys it can read, rounding and clamping
 * them, and keeps the current value for bad ones. SampleProgram sets fields to values of its own,
 * so a round trip shows each of them.
 */
#include "core/base/IniFile.h"
#include "core/settings/AltSpeedTestProgram.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TAltSpeedTestProgram SampleProgram() {
    // Defaults takes the ramp target and the eight motor flags; motors 1, 3 and 4 are on.
    TAltSpeedTestProgram p =
        TAltSpeedTestProgram::Defaults(1100, {true, false, true, true, false, false, false, false});
    p.WaitBeforeStart = 3;
    p.WaitAtRamp = 750;
    p.Step1ToPPM = 1300;
    p.Step1SettleTime = 120;
    p.Step2ToPPM = 1150;
    p.Step2SettleTime = 90;
    p.LoopCount = 7;
    return p;
}

TEST(AltSpeedTestSets, FileNameFollowsTheMode) {
    // The file name follows the 3D flag, and a folder with a trailing slash gives no double slash.
    EXPECT_EQ(TAltSpeedTestSets::FileName(QStringLiteral("/x/Settings"), false),
              QStringLiteral("/x/Settings/AltSpeedTest.cfg"));
    EXPECT_EQ(TAltSpeedTestSets::FileName(QStringLiteral("/x/Settings/"), true),
              QStringLiteral("/x/Settings/AltSpeedTest3D.cfg"));
}

TEST(AltSpeedTestSets, StoreWritesEveryKeyAndRestoreReadsItBack) {
    QTemporaryDir dir;
    TAltSpeedTestSets sets(TAltSpeedTestSets::FileName(dir.path(), false));
    // No file yet, so no names.
    EXPECT_TRUE(sets.Names().isEmpty());
    const TAltSpeedTestProgram stored = SampleProgram();
    QString error;
    ASSERT_TRUE(sets.Store(QStringLiteral("Fast steps"), stored, &error)) << error.toStdString();
    ASSERT_TRUE(sets.Store(QStringLiteral("Slow"), TAltSpeedTestProgram::Defaults(1000, {}), &error));
    EXPECT_EQ(sets.Names(), QStringList({QStringLiteral("Fast steps"), QStringLiteral("Slow")}));

    const TIniFile ini(sets.FileName());
    // Keys are written in this fixed order, and all eight motor flags are written even when off.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("Fast steps")),
              QStringList({"WaitBeforeStart", "RampToPPM", "WaitAtRamp", "Step1ToPPM", "Step1SettleTime",
                           "Step2ToPPM", "Step2SettleTime", "LoopCount", "Motor1", "Motor2", "Motor3",
                           "Motor4", "Motor5", "Motor6", "Motor7", "Motor8"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Fast steps"), QStringLiteral("RampToPPM"), QString()), "1100");
    EXPECT_TRUE(ini.ReadBool(QStringLiteral("Fast steps"), QStringLiteral("Motor4"), false));
    EXPECT_FALSE(ini.ReadBool(QStringLiteral("Fast steps"), QStringLiteral("Motor5"), true));

    TAltSpeedTestProgram restored = TAltSpeedTestProgram::Defaults(1000, {});
    ASSERT_TRUE(sets.Restore(QStringLiteral("fast STEPS"), restored)); // names compare without case
    // Every field, the motor flags included, survives the round trip.
    EXPECT_EQ(restored, stored);

    // Storing again replaces the set instead of adding a second one.
    TAltSpeedTestProgram changed = stored;
    changed.LoopCount = 2;
    ASSERT_TRUE(sets.Store(QStringLiteral("Fast steps"), changed));
    EXPECT_EQ(sets.Names().size(), 2);
    ASSERT_TRUE(sets.Restore(QStringLiteral("Fast steps"), restored));
    EXPECT_EQ(restored.LoopCount, 2);

    ASSERT_TRUE(sets.Erase(QStringLiteral("Fast steps")));
    EXPECT_EQ(sets.Names(), QStringList{QStringLiteral("Slow")});
    EXPECT_FALSE(sets.Exists(QStringLiteral("Fast steps")));
}

TEST(AltSpeedTestSets, RestoreOfAMissingSetChangesNothing) {
    QTemporaryDir dir;
    TAltSpeedTestSets sets(TAltSpeedTestSets::FileName(dir.path(), true));
    TAltSpeedTestProgram program = SampleProgram();
    EXPECT_FALSE(sets.Restore(QStringLiteral("none"), program));
    // An empty name finds nothing either.
    EXPECT_FALSE(sets.Restore(QString(), program));
    EXPECT_EQ(program, SampleProgram());
    // Erasing a set that is not there still succeeds and creates no file.
    EXPECT_TRUE(sets.Erase(QStringLiteral("none")));
    EXPECT_FALSE(QFile::exists(sets.FileName()));
}

// Hand-edited or foreign files: floating-point values, bad numbers, values
// out of range and missing keys.
TEST(AltSpeedTestSets, RestoreKeepsToLimitsAndKeepsCurrentValuesForBadOnes) {
    QTemporaryDir dir;
    const QString file = TAltSpeedTestSets::FileName(dir.path(), false);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line tries one kind of bad value. Step2SettleTime and Motor4 are left out to test
    // missing keys.
    f.write("[Edited]\n"
            "WaitBeforeStart=2.6\n"
            "RampToPPM=1,25E3\n"
            "WaitAtRamp=0\n"
            "Step1ToPPM=abc\n"
            "Step1SettleTime=1e9\n"
            "Step2ToPPM=-40\n"
            "LoopCount=nan\n"
            "Motor1=Y\n"
            "Motor2=maybe\n"
            "Motor3=NO\n");
    f.close();
    TAltSpeedTestSets sets(file);
    // Starts from the sample program, so kept values can be seen.
    TAltSpeedTestProgram program = SampleProgram();
    ASSERT_TRUE(sets.Restore(QStringLiteral("Edited"), program));
    EXPECT_EQ(program.WaitBeforeStart, 3);      // rounded
    EXPECT_EQ(program.RampToPPM, 1250);         // decimal comma
    EXPECT_EQ(program.WaitAtRamp, 1);           // raised to the minimum
    EXPECT_EQ(program.Step1ToPPM, 1300);        // not a number: kept
    EXPECT_EQ(program.Step1SettleTime, 100000); // cut to the maximum
    // A negative value is raised to 0, this field's minimum.
    EXPECT_EQ(program.Step2ToPPM, 0);
    EXPECT_EQ(program.Step2SettleTime, 90); // missing: kept
    EXPECT_EQ(program.LoopCount, 7);        // nan: kept
    // "Y" reads as true.
    EXPECT_TRUE(program.Motor[0]);
    EXPECT_FALSE(program.Motor[1]); // unreadable: kept (was off)
    // "NO" reads as false.
    EXPECT_FALSE(program.Motor[2]);
    EXPECT_TRUE(program.Motor[3]); // missing: kept
}

} // namespace
