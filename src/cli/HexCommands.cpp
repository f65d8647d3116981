/*
 * Implements the "hex" subcommands, which convert between Intel HEX files and flat binary images.
 * RunHexCommand picks the subcommand from the first argument. to-bin loads a HEX file's memory
 * image and writes it out. from-bin reads raw bytes, turns them into HEX records placed at a start
 * address and writes their text. Both write through WriteFileSafely and report every failure
 * through CliFail.
 */
#include "cli/CliCommands.h"

#include "core/base/SafeFileWrite.h"
#include "core/firmware/HexFile.h"


namespace {

// 2^32, one past the highest 32-bit address; it bounds both the start address and start plus image
// size.
constexpr qint64 AddressSpace = qint64(1) << 32;

bool parseAddress(const QString& text, quint32& address) {
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 0); // 0x... hex, else decimal
    // Values of 0x100000000 and above are refused, so the quint32 cast below cannot truncate;
    // "4294967295" is the largest accepted.
    if (!ok || value >= qulonglong(AddressSpace)) return false;
    address = quint32(value);
    return true;
}

int toBin(const QStringList& args) {
    // Exactly two arguments, neither starting with "--", so an option is never taken as a file
    // name.
    if (args.size() != 2 || args[0].startsWith(QLatin1String("--")) || args[1].startsWith(QLatin1String("--")))
        return CliFail(QStringLiteral("usage: hex to-bin FILE.hex OUT.bin"));
    const QByteArray image = LoadHexImage(args[0]);
    // An empty image is reported as a file without data records.
    if (image.isEmpty()) return CliFail(args[0] + QStringLiteral(": no data records"));
    QString error;
    if (!WriteFileSafely(args[1], image, &error)) return CliFail(error);
    return 0;
}

int fromBin(const QStringList& args) {
    QStringList files;
    quint32 start = 0;
    bool skipFill = false;
    // Options may stand anywhere among the two file names.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--skip-fill")) {
            skipFill = true;
        } else if (a == QLatin1String("--start")) {
            if (i + 1 >= args.size() || !parseAddress(args[i + 1], start))
                return CliFail(QStringLiteral("--start needs an address below 0x100000000 (hex with 0x, or decimal)"));
            // Skips the address value consumed above.
            ++i;
        } else if (a.startsWith(QLatin1String("--"))) {
            return CliFail(QStringLiteral("unknown option ") + a);
        } else {
            files.append(a);
        }
    }
    if (files.size() != 2)
        return CliFail(QStringLiteral("usage: hex from-bin FILE.bin OUT.hex [--start ADDR] [--skip-fill]"));
    const QByteArray image = LoadFileBytes(files[0]);
    if (image.isEmpty()) return CliFail(files[0] + QStringLiteral(": empty file"));
    // The sum is taken in 64 bits; start 0xFFFFFF00 with 0x100 bytes reaches exactly AddressSpace
    // and passes, while 0x101 bytes is refused.
    if (start + qint64(image.size()) > AddressSpace)
        return CliFail(QStringLiteral("the image does not fit below 4 GB at the given start address"));
    const THexFileRecords records = ImageToHexRecords(image, start, skipFill);
    // A result of at most one record counts as nothing to write.
    if (records.size() <= 1) return CliFail(files[0] + QStringLiteral(": nothing to write (only 0xFF bytes)"));
    QString error;
    if (!WriteFileSafely(files[1], HexRecordsToText(records), &error)) return CliFail(error);
    return 0;
}

} // namespace

// args.value(0) yields an empty string for no arguments, which ends in the unknown-command
// message.
int RunHexCommand(const QStringList& args) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("to-bin")) return toBin(args.mid(1));
    if (sub == QLatin1String("from-bin")) return fromBin(args.mid(1));
    return CliFail(QStringLiteral("unknown hex command \"%1\" (to-bin, from-bin)").arg(sub));
}
