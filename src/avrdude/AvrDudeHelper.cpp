/*
 * Finds the avrdude executable and its configuration, reads the programmer catalogue from an INI
 * file into a list kept for the whole program, and keeps a list of recently used programmer ids
 * that is read from and written back to a settings file. InitAvrdude must run first: it checks
 * that avrdude is there, loads the catalogue, then reads the recently used list.
 * AvrdudeProgrammers and AvrdudeFavourites hand out references to that shared state. DoneAvrdude
 * empties the catalogue and writes the recently used list back.
 */
#include "avrdude/AvrDudeHelper.h"

#include "core/base/IniFile.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/state/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// Replaced by each InitAvrdude that gets past the availability check, and emptied by DoneAvrdude;
// callers holding the reference from AvrdudeProgrammers see those changes.
TAVRDudeProgArray g_programmers;
// Callers edit this list in place through AvrdudeFavourites, and DoneAvrdude saves whatever it
// holds at that point.
QStringList g_favourites;

// Surrounding blanks and case are ignored, so " USB " gives 3; any other text, empty included,
// gives 0 (none).
quint8 connectionCode(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("parallel")) return 1;
    if (t == QLatin1String("serial")) return 2;
    if (t == QLatin1String("usb")) return 3;
    return 0;
}
} // namespace

// The files in the program's avrdude folder come first; an installed program
// without them uses the system's avrdude on PATH and its configuration.
QString AvrdudeExecutable() {
    const QString own = AvrDudeFolder() + QStringLiteral("avrdude");
    // A program that is not installed always uses its own path, even when the file is missing, so
    // AvrdudeAvailable reports it missing instead of falling back to a system copy.
    if (!IsInstalled() || QFileInfo::exists(own)) return own;
    const QString system = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
    // When PATH has no avrdude either, the program's own path is returned so that the error
    // message names it.
    return system.isEmpty() ? own : system;
}
QString AvrdudeConfig() {
    const QString own = AvrDudeFolder() + QStringLiteral("avrdude.conf");
    if (!IsInstalled() || QFileInfo::exists(own)) return own;
    // The candidates are tried in this order and the first that exists wins; the executable and
    // the configuration are chosen independently of each other.
    for (const QString& system : {QStringLiteral("/etc/avrdude.conf"), QStringLiteral("/usr/local/etc/avrdude.conf"),
                                  QStringLiteral("/usr/share/avrdude/avrdude.conf")})
        if (QFileInfo::exists(system)) return system;
    return own;
}
QString AvrdudeCatalogueFile() {
    return AvrDudeFolder() + QStringLiteral("AVRDudeProg.ini");
}
QString AvrdudeFavouritesFile() {
    return SettingsFolder() + QStringLiteral("AVRDudeFav.cfg");
}

bool AvrdudeAvailable(bool showMessage) {
    // exists() follows links: a dangling link to a removed avrdude counts as
    // missing; a file that cannot be run counts as missing too.
    const QFileInfo exe(AvrdudeExecutable());
    if (exe.exists() && exe.isFile() && exe.isExecutable() && QFileInfo::exists(AvrdudeConfig())) return true;
    if (showMessage)
        ShowError(FormatText(QStringLiteral("AVRDude not available (%s)"), {AvrdudeExecutable()}));
    return false;
}

TAVRDudeProgArray LoadAvrdudeCatalogue(const QString& fileName) {
    TAVRDudeProgArray list;
    // A missing file gives an empty list without opening anything, and InitAvrdude treats that as
    // a failure.
    if (!QFileInfo::exists(fileName)) return list;
    const TIniFile ini(fileName);
    for (const QString& id : ini.ReadSections()) {
        if (id.isEmpty()) continue;
        TAVRDudeProg p;
        p.Id = id;
        p.Name = ini.ReadString(id, QStringLiteral("name"), QString());
        p.Description = ini.ReadString(id, QStringLiteral("decription"), QString());
        p.Type = ini.ReadString(id, QStringLiteral("type"), QString());
        p.Connection = connectionCode(ini.ReadString(id, QStringLiteral("connection"), QString()));
        p.Baudrate = ini.ReadInteger(id, QStringLiteral("baudrate"), 0);
        // Written for avrdude's -B, so a value such as "1,5" becomes "1.5".
        p.Bitclock = ini.ReadString(id, QStringLiteral("bitclock"), QString())
                         .replace(QLatin1Char(','), QLatin1Char('.'));
        list.append(p);
    }
    return list;
}

bool InitAvrdude(bool showMessage) {
    if (!AvrdudeAvailable(showMessage)) return false;
    g_programmers = LoadAvrdudeCatalogue(AvrdudeCatalogueFile());
    // On this path g_programmers already holds the empty list, and the recently used list from any
    // earlier init is left as it was.
    if (g_programmers.isEmpty()) return false;
    // Cleared first so that a repeated init does not append the ids twice.
    g_favourites.clear();
    QFile fav(AvrdudeFavouritesFile());
    if (fav.open(QIODevice::ReadOnly)) {
        // Trimming removes the '\r' of CRLF lines; blank lines are skipped and duplicate ids are
        // kept.
        for (const QString& line : QString::fromUtf8(fav.readAll()).split(QLatin1Char('\n'))) {
            const QString id = line.trimmed();
            if (!id.isEmpty()) g_favourites.append(id);
        }
    }
    return true;
}

void DoneAvrdude() {
    g_programmers.clear();
    // With an empty list nothing is written, so any existing file is left as it is.
    if (g_favourites.isEmpty()) return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old list in place.
    QSaveFile out(AvrdudeFavouritesFile());
    if (out.open(QIODevice::WriteOnly)) {
        out.write((g_favourites.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        out.commit();
    }
}

const TAVRDudeProgArray& AvrdudeProgrammers() {
    return g_programmers;
}
QStringList& AvrdudeFavourites() {
    return g_favourites;
}
