#pragma once

#include <QString>
#include <QStringList>

#include <array>

class TIniFile;

// One program of the alternate speed test: the motors ramp to a speed and
// then step between two speeds for a number of loops. Times in ms (the start
// wait in seconds), speeds as flight-controller motor output values.
struct TAltSpeedTestProgram {
    int WaitBeforeStart = 2;
    int RampToPPM = 1000;
    int WaitAtRamp = 500;
    int Step1ToPPM = 1000;
    int Step1SettleTime = 250;
    int Step2ToPPM = 1000;
    int Step2SettleTime = 250;
    int LoopCount = 5;
    std::array<bool, 8> Motor{}; // motors 1..8 taking part

    // Limits of every value; the spin edits use them and loading keeps to them.
    struct TLimits {
        int Min, Max, Step;
    };
    static constexpr TLimits WaitBeforeStartLimits{0, 100, 1};
    static constexpr TLimits PpmLimits{0, 2500, 10};
    static constexpr TLimits SettleLimits{1, 100000, 10};
    static constexpr TLimits LoopCountLimits{1, 100000, 1};

    // The defaults of a test, with every speed at start (the average of the
    // motors' outputs) and the given motors taking part.
    static TAltSpeedTestProgram Defaults(int start, const std::array<bool, 8>& motors);

    bool operator==(const TAltSpeedTestProgram&) const = default;
};

// The named programs in "AltSpeedTest.cfg" ("AltSpeedTest3D.cfg" in 3D mode):
// one section per name, the numbers written as floating-point values and
// the motors as booleans. Changes reach the disk at once.
class TAltSpeedTestSets {
public:
    // The file in folder for the mode.
    static QString FileName(const QString& folder, bool mode3D);

    explicit TAltSpeedTestSets(const QString& fileName);

    const QString& FileName() const;
    QStringList Names() const;
    bool Exists(const QString& name) const;
    // Writes every key of the set (replacing an older one); false with error.
    bool Store(const QString& name, const TAltSpeedTestProgram& program, QString* error = nullptr);
    // Reads every key with current's value as the default; values that are
    // not numbers keep current's, numbers are kept within the limits. False
    // when the set does not exist (program unchanged).
    bool Restore(const QString& name, TAltSpeedTestProgram& program) const;
    bool Erase(const QString& name, QString* error = nullptr);

private:
    QString m_fileName;
};
