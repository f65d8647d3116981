// ondrel-cli --help, ondrel-cli help [COMMAND], ondrel-cli help setting-names
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include "core/settings/NamedSettings.h"

#include <QJsonObject>

namespace {

// RunHelpCommand prints this line by line when no topic is given. Because the text ends with a
// newline, split yields an empty last piece, so the output ends with one empty line; the topic
// texts chop their newline first and do not.
constexpr const char* kUsage =
    "usage: ondrel-cli [--json] [--quiet] [--verbose] COMMAND ...\n"
    "       ondrel-cli settings decode FILE\n"
    "       ondrel-cli settings encode INIFILE [--section ESC0] [--plain] -o OUT\n"
    "       ondrel-cli hex to-bin FILE.hex OUT.bin\n"
    "       ondrel-cli hex from-bin FILE.bin OUT.hex [--start ADDR] [--skip-fill]\n"
    "       ondrel-cli music encode \"SCRIPT\"\n"
    "       ondrel-cli music decode HEX96 [--numerator] [--spaces]\n"
    "       ondrel-cli music wav \"SCRIPT\" [--config HEX] [--octave-lower] -o FILE.wav\n"
    "       ondrel-cli arduino boards\n"
    "       ondrel-cli arduino identify|flash --board N --port PATH [--baud N] [FILE.hex]\n"
    "       ondrel-cli update-check [--url BASE] [--ca-file PEM] [--subject TEXT]\n"
    "       ondrel-cli ports [--paths]\n"
    "       ondrel-cli help [COMMAND]\n"
    "       ondrel-cli --interface 4way --port PATH info [--esc ESCS]\n"
    "       ondrel-cli --interface 4way --port PATH read-setup --esc ESCS\n"
    "       ondrel-cli --interface 4way --port PATH read-flash --esc N ADDR LEN -o FILE\n"
    "       ondrel-cli --interface 4way --port PATH flash --esc ESCS FILE.hex [--restore-settings\n"
    "                  [--restore-from KEPT.cfg]] [--yes]\n"
    "       ondrel-cli --interface 4way --port PATH verify --esc ESCS FILE.hex\n"
    "       ondrel-cli --interface 4way --port PATH get --esc ESCS [NAME...]\n"
    "       ondrel-cli --interface 4way --port PATH set --esc ESCS [--dry-run] NAME=VALUE...\n"
    "       ondrel-cli --interface 4way --port PATH diff --esc ESCS\n"
    "       ondrel-cli --interface bootloader --port PATH [--baud N] [--wait SECONDS] info|read-setup|\n"
    "                  read-flash ADDR LEN -o FILE|verify FILE.hex|\n"
    "                  flash FILE.hex [--restore-settings [--restore-from KEPT.cfg]] [--yes]|\n"
    "                  get|set|diff\n"
    "       ondrel-cli --interface fc --port PATH info [--esc ESCS]|read-setup --esc ESCS|...\n"
    "                  (the commands of 4way, for the ESCs behind a flight controller)\n"
    "       ondrel-cli --interface KIND --port PATH settings save|load --esc N FILE.ini\n"
    "       ondrel-cli --interface 4way|fc --port PATH settings save|load --esc ESCS|--all FILE.ixi\n"
    "\n"
    "ESCS: one ESC (2), a list (1,3), a range (1-4) or all: the ESCs the flight controller\n"
    "reports, or the channels of a 4-way box where an ESC answers. Each ESC in turn on one\n"
    "connection; a failure on one does not stop the others unless --stop-on-error is given.\n"
    "With more than one ESC a summary follows (ESC, result, state, seconds).\n"
    "--port PATH: a device path, COMn as listed by \"ports\", auto (the only USB serial port),\n"
    "hid (the EagleTree Vector (4way) or the FVT USB Link (bootloader) on USB HID), or\n"
    "A,B,C: the same command on several interfaces at once, one process per port.\n"
    "--json: one JSON document on standard output (docs/cli-json.md); human text on\n"
    "standard error. --quiet: no progress line. --verbose: the log lines of the window's log.\n"
    "--yes: flash an ESC without a settings block, whose layout cannot be checked.\n"
    "--restore-from KEPT.cfg: the kept settings to restore when several could belong to the ESC.\n"
    "\n"
    "Exit codes:\n"
    "  0  success: every ESC (and every port) did what was asked\n"
    "  1  failure: the command, an ESC or a port failed; the messages and the summary's\n"
    "     state column say what happened to each ESC and what to do next\n"
    "  2  an ESC was flashed and verified, but a later step failed (its previous settings\n"
    "     did not arrive); it runs the new firmware\n"
    "  130, 143  stopped by SIGINT or SIGTERM after the block under way; the message says\n"
    "     what the ESC holds and which command repairs it\n"
    "  With several ESCs or ports the highest code of them all.\n"
    "\n"
    "       ondrel-cli --help | --version\n";

// Pairs a help topic with its text; the topic is matched exactly and with case, so "Flash" finds
// nothing.
struct THelpEntry {
    const char* Command;
    const char* Text;
};

// Searched in this order and the first matching topic wins; this order is also the order of the
// "commands:" list in the error. The interface topics (info, flash, get, ...) are named without
// their "--interface KIND" prefix, and every text ends with a newline.
constexpr THelpEntry kHelp[] = {
    {"ports", "ondrel-cli ports [--paths]\n"
              "Lists the serial ports as the window's port box does: number (COMn), device path,\n"
              "description, and *NA for a port that cannot be opened now (busy or not permitted).\n"
              "--paths prints the device paths alone. --port auto takes the only USB serial port.\n"},
    {"info", "ondrel-cli --interface KIND --port PATH info [--esc ESCS]\n"
             "Prints the interface (and the flight controller) and, with --esc, each ESC's identity\n"
             "(device, signature, bootloader revision, flash size).\n"},
    {"read-setup", "ondrel-cli --interface KIND --port PATH read-setup --esc ESCS\n"
                   "Prints each ESC's settings as \"settings decode\" does, by the names of the setup files.\n"},
    {"read-flash", "ondrel-cli --interface KIND --port PATH read-flash --esc N ADDR LEN -o FILE\n"
                   "Reads LEN bytes of one ESC's flash from ADDR into FILE.\n"},
    {"flash", "ondrel-cli --interface KIND --port PATH flash --esc ESCS FILE.hex [--restore-settings]\n"
              "                [--restore-from KEPT.cfg] [--yes] [--stop-on-error]\n"
              "Flashes FILE.hex onto each ESC in turn with the checks of the window, verifies it and,\n"
              "with --restore-settings, writes each ESC's own previous settings back. Through a flight\n"
              "controller pass-through is entered once for all ESCs.\n"},
    {"verify", "ondrel-cli --interface KIND --port PATH verify --esc ESCS FILE.hex\n"
               "Compares each ESC's flash with FILE.hex.\n"},
    {"get", "ondrel-cli --interface KIND --port PATH get --esc ESCS [NAME...]\n"
            "Prints settings as NAME=VALUE by the names read-setup and the setup files use; all of\n"
            "them without names. Names are case-insensitive.\n"},
    {"set", "ondrel-cli --interface KIND --port PATH set --esc ESCS [--dry-run] NAME=VALUE...\n"
            "Writes settings with the write of the window (checks, read back and compare). Values\n"
            "in the form read-setup prints; each is checked against the ESC's layout and revision,\n"
            "and an error names the allowed range or choices (nothing is written then).\n"
            "--dry-run prints what would change and writes nothing.\n"},
    {"diff", "ondrel-cli --interface KIND --port PATH diff --esc ESCS\n"
             "Prints the settings that differ from the defaults of the ESC's layout and revision as\n"
             "NAME=VALUE lines that set accepts: \"set $(ondrel-cli ... diff --esc 1)\" replays them onto\n"
             "another ESC. The name and the music are not part of it.\n"},
    {"settings", "ondrel-cli --interface KIND --port PATH settings save|load --esc N FILE.ini\n"
                 "ondrel-cli --interface 4way|fc --port PATH settings save|load --esc ESCS|--all FILE.ixi\n"
                 "ondrel-cli settings decode FILE | encode INIFILE [--section ESC0] [--plain] -o OUT\n"
                 "Setup files from and to the ESCs; decode and encode of settings blocks.\n"},
    {"hex", "ondrel-cli hex to-bin FILE.hex OUT.bin | from-bin FILE.bin OUT.hex [--start ADDR] [--skip-fill]\n"},
    {"music", "ondrel-cli music encode \"SCRIPT\" | decode HEX96 [--numerator] [--spaces] |\n"
              "                 wav \"SCRIPT\" [--config HEX] [--octave-lower] -o FILE.wav\n"},
    {"arduino", "ondrel-cli arduino boards | identify|flash --board N --port PATH [--baud N] [FILE.hex]\n"},
    {"update-check", "ondrel-cli update-check [--url BASE] [--ca-file PEM] [--subject TEXT]\n"},
    {"help", "ondrel-cli help [COMMAND]: this help; help setting-names: the names get and set take.\n"},
};

} // namespace

// The usage text is plain ASCII, so the Latin-1 conversion keeps it as written.
QString CliUsageText() {
    return QString::fromLatin1(kUsage);
}

int RunHelpCommand(const QStringList& args) {
    // No topic prints the whole usage and succeeds.
    if (args.isEmpty()) {
        for (const QString& line : CliUsageText().split(QLatin1Char('\n'))) CliOut(line);
        return 0;
    }
    // Two or more topics are a usage error, e.g. "help flash verify".
    if (args.size() != 1) return CliFailCode(QStringLiteral("usage"), QStringLiteral("usage: help [COMMAND]"));
    // Checked before the table and absent from kHelp, so it is not named in the "commands:" list
    // of the error.
    if (args.first() == QLatin1String("setting-names")) {
        for (const QString& name : SettableSettingNames()) CliOut(name);
        return 0;
    }
    // Collects topic names only for the error message; after a miss it holds every topic, in table
    // order.
    QStringList known;
    for (const THelpEntry& e : kHelp) {
        known << QString::fromLatin1(e.Command);
        if (args.first() != QLatin1String(e.Command)) continue;
        QString text = QString::fromLatin1(e.Text);
        // The trailing newline is chopped so that no empty line follows; e.g. the four-line
        // "ports" text prints exactly four lines.
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        for (const QString& line : text.split(QLatin1Char('\n'))) CliOut(line);
        return 0;
    }
    // E.g. "help foo" gives "no help for foo; commands: ports, info, read-setup, ..., help".
    return CliFailCode(QStringLiteral("usage"), QStringLiteral("no help for %1; commands: %2")
                                                    .arg(args.first(), known.join(QStringLiteral(", "))));
}
