/*
 * A table of member pointers maps the program's numeric fields to ini keys, so Store and Restore
 * walk the same keys in the same order. The eight motor flags follow as Motor1..Motor8. Store and
 * Erase open the file, change one section and write it back through UpdateFile; the other methods
 * only read.
 */
#include "core/settings/AltSpeedTestProgram.h"

#include "core/base/IniFile.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

// The numeric keys in file order with the member and limits of each.
struct TNumberKey {
    const char* Key;
    int TAltSpeedTestProgram::*Member;
    TAltSpeedTestProgram::TLimits Limits;
};

// Row order sets the order of keys written by Store; Restore clamps each value to the row's
// limits.
constexpr TNumberKey kNumberKeys[] = {
    {"WaitBeforeStart", &TAltSpeedTestProgram::WaitBeforeStart, TAltSpeedTestProgram::WaitBeforeStartLimits},
    {"RampToPPM", &TAltSpeedTestProgram::RampToPPM, TAltSpeedTestProgram::PpmLimits},
    {"WaitAtRamp", &TAltSpeedTestProgram::WaitAtRamp, TAltSpeedTestProgram::SettleLimits},
    {"Step1ToPPM", &TAltSpeedTestProgram::Step1ToPPM, TAltSpeedTestProgram::PpmLimits},
    {"Step1SettleTime", &TAltSpeedTestProgram::Step1SettleTime, TAltSpeedTestProgram::SettleLimits},
    {"Step2ToPPM", &TAltSpeedTestProgram::Step2ToPPM, TAltSpeedTestProgram::PpmLimits},
    {"Step2SettleTime", &TAltSpeedTestProgram::Step2SettleTime, TAltSpeedTestProgram::SettleLimits},
    {"LoopCount", &TAltSpeedTestProgram::LoopCount, TAltSpeedTestProgram::LoopCountLimits},
};

QString MotorKey(int index) {
    // Index 0 gives "Motor1".
    return QStringLiteral("Motor%1").arg(index + 1);
}

// A floating-point value as the file holds it ("2", "2.5", "1E3"); a
// number with a decimal comma is accepted too.
bool ParseFloat(QString text, double& value) {
    // "2,5" is read as 2.5; infinities and NaN are rejected so they never reach the clamp.
    text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = text.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

TAltSpeedTestProgram TAltSpeedTestProgram::Defaults(int start, const std::array<bool, 8>& motors) {
    TAltSpeedTestProgram p;
    // Only the three speeds and the motors change; the other fields keep their struct defaults.
    p.RampToPPM = p.Step1ToPPM = p.Step2ToPPM = start;
    p.Motor = motors;
    return p;
}

QString TAltSpeedTestSets::FileName(const QString& folder, bool mode3D) {
    return QDir(folder).filePath(mode3D ? QStringLiteral("AltSpeedTest3D.cfg")
                                        : QStringLiteral("AltSpeedTest.cfg"));
}

TAltSpeedTestSets::TAltSpeedTestSets(const QString& fileName) : m_fileName(fileName) {}

const QString& TAltSpeedTestSets::FileName() const {
    return m_fileName;
}

QStringList TAltSpeedTestSets::Names() const {
    QStringList names = TIniFile(m_fileName).ReadSections();
    // Empty section names are left out of the list.
    names.removeAll(QString());
    return names;
}

bool TAltSpeedTestSets::Exists(const QString& name) const {
    return !name.isEmpty() && TIniFile(m_fileName).SectionExists(name);
}

bool TAltSpeedTestSets::Store(const QString& name, const TAltSpeedTestProgram& program, QString* error) {
    TIniFile ini(m_fileName);
    // Nothing is written over a file that could not be read; the error names the path.
    if (!ini.LoadedOk()) {
        if (error) *error = QStringLiteral("Cannot read %1").arg(m_fileName);
        return false;
    }
    // Erasing first drops any old keys, so the section holds exactly the keys written below.
    ini.EraseSection(name);
    for (const TNumberKey& k : kNumberKeys)
        ini.WriteString(name, QLatin1String(k.Key), QString::number(double(program.*(k.Member)), 'g', 15));
    for (int i = 0; i < 8; ++i)
        ini.WriteString(name, MotorKey(i),
                        program.Motor[size_t(i)] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    return ini.UpdateFile(error);
}

bool TAltSpeedTestSets::Restore(const QString& name, TAltSpeedTestProgram& program) const {
    const TIniFile ini(m_fileName);
    if (name.isEmpty() || !ini.SectionExists(name)) return false;
    for (const TNumberKey& k : kNumberKeys) {
        double value = 0;
        if (!ParseFloat(ini.ReadString(name, QLatin1String(k.Key), QString()), value)) continue;
        // Round, then clamp: "2600.4" for a speed gives 2600, then 2500 by PpmLimits; "0" for a
        // settle time becomes 1.
        const double clamped = std::clamp(std::round(value), double(k.Limits.Min), double(k.Limits.Max));
        program.*(k.Member) = int(clamped);
    }
    for (int i = 0; i < 8; ++i)
        program.Motor[size_t(i)] = ini.ReadBool(name, MotorKey(i), program.Motor[size_t(i)]);
    return true;
}

bool TAltSpeedTestSets::Erase(const QString& name, QString* error) {
    TIniFile ini(m_fileName);
    // Erasing an absent set succeeds without writing the file.
    if (!ini.SectionExists(name)) return true;
    ini.EraseSection(name);
    return ini.UpdateFile(error);
}
