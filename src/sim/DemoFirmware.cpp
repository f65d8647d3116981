#include "sim/DemoFirmware.h"

#include "core/firmware/HexFile.h"
#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>

namespace {

constexpr quint8 kVolt28 = 28; // stored form of a 2.8 V cut-off

const QVector<TDemoFirmware> kDemoFiles = {
    {"DemoCopter_35A_32.6.hex",
     "DemoCopter_35A",
     "STM32F051x6",
     60,
     42,
     kVolt28,
     100,
     {0, 0, 0, 0},
     false,
     22 * 1024},
    {"DemoCopter_35A_32.4.hex",
     "DemoCopter_35A",
     "STM32F051x6",
     40,
     41,
     kVolt28,
     100,
     {0, 0, 0, 0},
     false,
     21 * 1024 + 300},
    {"DemoCopter_35A_32.66.hex",
     "DemoCopter_35A",
     "STM32F051x6",
     66,
     42,
     kVolt28,
     100,
     {0, 0, 0, 0},
     false,
     22 * 1024 + 77},
    {"FrESC_80A_32.6.hex",
     "FrESC_80A",
     "STM32F031x6",
     60,
     42,
     kVolt28,
     150,
     {1, 2, 3, 0},
     false,
     23 * 1024 + 512},
    {"Empire_GD_32.6.hex", "Empire_GD", "GD32F150x6", 60, 42, 255, 255, {0, 0, 0, 0}, false, 20 * 1024 + 900},
    {"Wraith_50A_32.4.hex",
     "Wraith_50A",
     "GD32F350x6",
     40,
     42,
     kVolt28,
     200,
     {4, 0, 0, 0},
     false,
     24 * 1024 - 40},
    // Newer than this program supports: the catalogue skips it.
    {"DemoCopter_35A_32.7.hex",
     "DemoCopter_35A",
     "STM32F051x6",
     70,
     42,
     kVolt28,
     100,
     {0, 0, 0, 0},
     false,
     22 * 1024},
    // A revision disabled for flashing.
    {"DemoCopter_35A_32.5.hex",
     "DemoCopter_35A",
     "STM32F051x6",
     50,
     42,
     kVolt28,
     100,
     {0, 0, 0, 0},
     false,
     22 * 1024},
    // A prototype sample (its settings open only with key B).
    {"Wraith_50A_32.61_sample.hex",
     "Wraith_50A",
     "GD32F350x6",
     61,
     42,
     kVolt28,
     200,
     {4, 0, 0, 0},
     true,
     23 * 1024},
    // The same firmware once more in a subfolder.
    {"Older/DemoCopter_35A_32.6.hex",
     "DemoCopter_35A",
     "STM32F051x6",
     60,
     42,
     kVolt28,
     100,
     {0, 0, 0, 0},
     false,
     22 * 1024},
};

} // namespace

TSimSettings TDemoFirmware::Settings() const {
    TSimSettings s;
    s.layout = QString::fromLatin1(layout);
    s.mcu = QString::fromLatin1(mcu);
    s.subRevision = subRevision;
    s.layoutRevision = layoutRevision;
    s.voltageSense = voltageSense;
    s.currentSense = currentSense;
    for (int i = 0; i < 4; ++i)
        s.leds[size_t(i)] = leds[i];
    s.prototype = prototype;
    return s;
}

const QVector<TDemoFirmware>& DemoFirmwareTable() {
    return kDemoFiles;
}

QByteArray DemoFirmwareImage(const TSimSettings& settings, int codeSize) {
    QByteArray image(0x8000, char(0xFF));
    // Code that looks like code: a vector table, then bytes from a simple
    // generator seeded by the layout and revision; never a run of 0xFF.
    quint32 state = qHash(settings.layout) ^ (quint32(settings.subRevision) << 16) ^ 0x9E3779B9u;
    for (int i = 0; i < codeSize; ++i) {
        state = state * 1664525u + 1013904223u;
        quint8 b = quint8(state >> 24);
        if (b == 0xFF) b = 0xFE;
        image[0x2000 + i] = char(b);
    }
    image.replace(0x7C00, 256, settings.StoredBlock());
    return image;
}

QByteArray DemoBootloaderImage() {
    QByteArray image(0x2000, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 0x11) & 0xFF);
    return image;
}

bool WriteDemoFirmware(const QString& folder, QStringList* written, QString* error) {
    QDir dir(folder);
    // Firmware files hold 0x2000..0x7FFF in full (the 0xFF after the code
    // included); the bootloader file holds 0x0000..0x1FFF.
    auto save = [&](const QString& relative, const QByteArray& image) {
        const QString path = dir.filePath(relative);
        const quint32 start = image.size() > 0x2000 ? 0x2000 : 0;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
            !SaveHexImage(image.mid(start), start, path, false)) {
            if (error) *error = QStringLiteral("Cannot write the demo firmware file %1").arg(path);
            return false;
        }
        if (written) written->append(path);
        return true;
    };
    for (const TDemoFirmware& f : kDemoFiles)
        if (!save(QString::fromLatin1(f.fileName), DemoFirmwareImage(f.Settings(), f.codeSize))) return false;
    return save(QStringLiteral("DemoCopter_35A_BOOT.hex"), DemoBootloaderImage());
}

namespace {

struct TDemoInterfaceFile {
    const char* folder; // below "Interfaces/"
    const char* name;
};

// Nano and Uno (ATmega328P, 16 MHz) with several 4-way options, the Mega 2560
// and the Leonardo with one each, and the 1-wire bridge for the same boards.
constexpr TDemoInterfaceFile kDemoInterfaceFiles[] = {
    {"Arduino4w-if", "4wArduino_Nano_16_demo.hex"},     {"Arduino4w-if", "4wArduino_m328p_16_demo.hex"},
    {"Arduino4w-if", "4wsArduino_m328p_16_demo.hex"},   {"Arduino4w-if", "2_Arduino_m328p_16_demo.hex"},
    {"Arduino4w-if", "4wArduino_m2560_16_demo.hex"},    {"Arduino4w-if", "4wArduino_m32u4_16_demo.hex"},
    {"Arduino1Wire", "Arduino1Wire_Nano_328.hex"},      {"Arduino1Wire", "Arduino1Wire_Uno.hex"},
    {"Arduino1Wire", "Arduino1Wire_Mega_2560_ADK.hex"}, {"Arduino1Wire", "Arduino1Wire_Leonardo.hex"},
};

} // namespace

QByteArray DemoInterfaceImage(const QString& fileName) {
    // rjmp . (0xCFFF): the processor stays at the reset vector.
    QByteArray image("\xFF\xCF", 2);
    image += QByteArrayLiteral("ONDREL DEMO INTERFACE IMAGE - not a working interface: ");
    image += fileName.toLatin1();
    image.append(char(0));
    if (image.size() % 2) image.append(char(0));
    // Some code-sized filler so that flashing takes a few pages.
    for (int i = 0; image.size() < 1024; ++i)
        image.append(char((i * 37 + fileName.size()) & 0xFF));
    return image;
}

QString ShippedInterfaceFolder() {
    QStringList candidates;
    if (QCoreApplication::instance()) candidates << QCoreApplication::applicationDirPath();
    if (IsInstalled()) candidates << SharedDataFolder();
    for (const QString& folder : candidates) {
        const QDir interfaces(QDir(folder).filePath(QStringLiteral("Interfaces")));
        if (!interfaces.entryList({QStringLiteral("*.hex")}, QDir::Files).isEmpty() ||
            !QDir(interfaces.filePath(QStringLiteral("Arduino4w-if"))).entryList({QStringLiteral("*.hex")}, QDir::Files).isEmpty())
            return interfaces.path();
    }
    return QString();
}

namespace {
// A demo file stands for a real one of the same board and option: the same
// name up to the version (4-way) or the same name (1-wire).
bool RealFileCovers(const QStringList& realNames, const QString& demoName) {
    const QString stem = demoName.endsWith(QLatin1String("_demo.hex")) ? demoName.left(demoName.size() - 8) : demoName;
    for (const QString& real : realNames)
        if (real == demoName || real.startsWith(stem)) return true;
    return false;
}
}  // namespace

bool WriteDemoInterfaceFirmware(const QString& programFolder, QStringList* written, QString* error) {
    const QDir root(programFolder);
    // The real interface firmware first: copied from where the build (or
    // the package) put it, unless that is this very folder.
    QStringList realNames;
    const QString shipped = ShippedInterfaceFolder();
    for (const char* sub : {"Arduino4w-if", "Arduino1Wire"}) {
        if (shipped.isEmpty()) break;
        const QDir from(QDir(shipped).filePath(QLatin1String(sub)));
        const QString folder = root.filePath(QStringLiteral("Interfaces/") + QLatin1String(sub));
        for (const QString& name : from.entryList({QStringLiteral("*.hex")}, QDir::Files)) {
            realNames << name;
            const QString source = from.filePath(name);
            const QString target = QDir(folder).filePath(name);
            if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath()) continue;
            QFile::remove(target);
            if (!QDir().mkpath(folder) || !QFile::copy(source, target)) {
                if (error) *error = QStringLiteral("Cannot copy %1 to %2").arg(source, target);
                return false;
            }
            if (written) written->append(target);
        }
    }
    // Demo images only where no real build exists (the ATmega32U4 boards and
    // the options the project's firmware does not offer).
    for (const TDemoInterfaceFile& f : kDemoInterfaceFiles) {
        if (RealFileCovers(realNames, QLatin1String(f.name))) continue;
        const QString folder = root.filePath(QStringLiteral("Interfaces/") + QLatin1String(f.folder));
        const QString path = QDir(folder).filePath(QLatin1String(f.name));
        if (!QDir().mkpath(folder) ||
            !SaveHexImage(DemoInterfaceImage(QLatin1String(f.name)), 0, path, false)) {
            if (error) *error = QStringLiteral("Cannot write %1").arg(path);
            return false;
        }
        if (written) written->append(path);
    }
    return true;
}
