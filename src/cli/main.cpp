#include "cli/CliCommands.h"

#include "cli/CliPrompt.h"
#include "core/base/ProgramLicense.h"
#include "core/base/UserPrompt.h"
#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {
constexpr const char* kUsage =
        "usage: ondrel-cli settings decode FILE\n"
        "       ondrel-cli settings encode INIFILE [--section ESC0] [--plain] -o OUT\n"
        "       ondrel-cli hex to-bin FILE.hex OUT.bin\n"
        "       ondrel-cli hex from-bin FILE.bin OUT.hex [--start ADDR] [--skip-fill]\n"
        "       ondrel-cli music encode \"SCRIPT\"\n"
        "       ondrel-cli music decode HEX96 [--numerator] [--spaces]\n"
        "       ondrel-cli music wav \"SCRIPT\" [--config HEX] [--octave-lower] -o FILE.wav\n"
        "       ondrel-cli arduino boards\n"
        "       ondrel-cli arduino identify|flash --board N --port PATH [--baud N] [FILE.hex]\n"
        "       ondrel-cli update-check [--url BASE] [--ca-file PEM] [--subject TEXT]\n"
        "       ondrel-cli --interface 4way --port PATH info [--esc N]\n"
        "       ondrel-cli --interface 4way --port PATH read-setup --esc N\n"
        "       ondrel-cli --interface 4way --port PATH read-flash --esc N ADDR LEN -o FILE\n"
        "       ondrel-cli --interface 4way --port PATH flash --esc N FILE.hex [--restore-settings\n"
        "                  [--restore-from KEPT.cfg]] [--yes]\n"
        "       ondrel-cli --interface 4way --port PATH verify --esc N FILE.hex\n"
        "       ondrel-cli --interface bootloader --port PATH [--baud N] [--wait SECONDS] info|read-setup|\n"
        "                  read-flash ADDR LEN -o FILE|verify FILE.hex|\n"
        "                  flash FILE.hex [--restore-settings [--restore-from KEPT.cfg]] [--yes]\n"
        "       ondrel-cli --interface fc --port PATH info [--esc N]|read-setup --esc N|...\n"
        "                  (the commands of 4way, for the ESCs behind a flight controller)\n"
        "       ondrel-cli --interface KIND --port PATH settings save|load --esc N FILE.ini\n"
        "       ondrel-cli --interface 4way|fc --port PATH settings save|load --all FILE.ixi\n"
        "       (--port hid: the EagleTree Vector (4way) or the FVT USB Link (bootloader) on USB HID)\n"
        "       (--yes: flash an ESC without a settings block, whose layout cannot be checked;\n"
        "        SIGINT/SIGTERM stop a device command after the block under way, exit 130/143)\n"
        "       ondrel-cli --help | --version\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 1;
}
} // namespace

int CliFail(const QString& message) {
    QString line = message;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "ondrel-cli: %s\n", line.toLocal8Bit().constData());
    return 1;
}

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) return usage();
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        std::printf("ondrel-cli: command-line tools of %s: setup files, HEX files, music, avrdude and\n"
                    "ESC access through the interfaces.\n\n%s",
                    qPrintable(ProgramProductName()), kUsage);
        return 0;
    }
    if (args.first() == QLatin1String("--version")) {
        std::fputs(qPrintable(ProgramVersionText(QStringLiteral("ondrel-cli"))), stdout);
        return 0;
    }
    QString folderError;
    if (!PrepareUserFolders(&folderError)) return CliFail(folderError);
    const QString group = args.first();
    const QStringList rest = args.mid(1);
    // Messages are collected, never shown; questions get the safe answer.
    SetUserPrompt(&TCliPrompt::Instance());
    try {
        if (group == QLatin1String("settings")) return RunSettingsCommand(rest);
        if (group == QLatin1String("hex")) return RunHexCommand(rest);
        if (group == QLatin1String("music")) return RunMusicCommand(rest);
        if (group == QLatin1String("arduino")) return RunArduinoCommand(rest);
        if (group == QLatin1String("update-check")) return RunUpdateCheckCommand(rest);
        if (group == QLatin1String("--interface") || group == QLatin1String("--port")) return RunDeviceCommand(args);
    } catch (const EAbortSilent& e) {
        const TCliPrompt& prompt = TCliPrompt::Instance();
        return CliFail(prompt.HasMessage() ? prompt.LastMessageLine() : e.message());
    } catch (const std::exception& e) {
        return CliFail(QString::fromLocal8Bit(e.what()));
    }
    return usage();
}
