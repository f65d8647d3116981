/*
 * Keeps an ESC's settings image on disk as an INI file and finds it again for a later flash of the
 * same ESC. Store writes one file per interface kind, port and ESC number. That file holds the
 * identity keys, the image's decoded layout and name, and the image as hex, and Store then deletes
 * the older-style file of that port. Find looks first at this port's own file, then at any file in
 * the folder whose kind, ESC number, signature and layout match, then at the older file by port
 * name. Take asks the user when several fit, and Drop removes the files once the settings are
 * written back.
 */
#include "core/state/FlashRescueStore.h"

#include "core/base/IniFile.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("Rescue");
const QString kImage = QStringLiteral("Image");
const QString kKind = QStringLiteral("Kind");
const QString kEsc = QStringLiteral("Esc");
const QString kSignature = QStringLiteral("Signature");
const QString kLayout = QStringLiteral("Layout");
const QString kName = QStringLiteral("Name");
const QString kPort = QStringLiteral("Port");
const QString kSaved = QStringLiteral("Saved");

// Every character that is not a letter or digit becomes "_", so "/dev/ttyUSB0" gives
// "_dev_ttyUSB0" and a port name never adds folders to the path.
QString fileSafe(QString text) {
    for (QChar& c : text)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    return text;
}

// The tags follow the kind numbers of InterfaceKind.h; any other kind still gets its own tag, such
// as "kind15", so files of different kinds never share a name.
QString kindTag(quint8 kind) {
    switch (kind) {
    case 12:
        return QStringLiteral("4way");
    case 13:
        return QStringLiteral("boot");
    case 14:
        return QStringLiteral("fc");
    default:
        return QStringLiteral("kind%1").arg(kind);
    }
}

// Upper-case hex padded to at least four digits: 0xE8B gives "0E8B", 0x1F06 gives "1F06". Store
// and Find both build the text here, so the stored form and the compared form agree.
QString signatureText(quint32 signature) {
    return QString::number(signature, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

// The image's own layout and name (empty when it does not decode).
bool decodeImage(const QByteArray& image, QString& layout, QString& name) {
    TOndrel o;
    // An empty image is refused before decoding; on false, layout and name are left as they were.
    if (image.isEmpty() || o.LoadFromImage(image) != TReadStatus::Valid) return false;
    layout = o.LayoutName();
    name = o.NameText().trimmed();
    return true;
}

} // namespace

// An empty folder falls back to "FlashRescue/" in the settings folder; the trailing "/" lets
// FileFor and LegacyFileFor append a bare file name.
TFlashRescueStore::TFlashRescueStore(QString folder) : m_folder(std::move(folder)) {
    if (m_folder.isEmpty()) m_folder = SettingsFolder() + QStringLiteral("FlashRescue/");
    if (!m_folder.endsWith(QLatin1Char('/'))) m_folder += QLatin1Char('/');
}

QString TFlashRescueStore::FileFor(const TIdentity& id) const {
    // Kind 12, port "/dev/ttyUSB0" and ESC 3 give "4way__dev_ttyUSB0_ESC3.cfg". The two-argument
    // arg fills %1 and %2, then the last arg fills %3 with the ESC number.
    return m_folder + QStringLiteral("%1_%2_ESC%3.cfg").arg(kindTag(id.Kind), fileSafe(id.Port)).arg(id.Esc);
}

QString TFlashRescueStore::LegacyFileFor(const TIdentity& id) const {
    // The same port and ESC without the kind tag: "_dev_ttyUSB0_ESC3.cfg" for the example above.
    return m_folder + QStringLiteral("%1_ESC%2.cfg").arg(fileSafe(id.Port)).arg(id.Esc);
}

bool TFlashRescueStore::Store(const TIdentity& id, const QByteArray& image, QString* error) {
    QString layout, name;
    // The result is not checked, so an image that does not decode is still written, with an empty
    // layout and name.
    decodeImage(image, layout, name);
    TIniFile ini(FileFor(id));
    ini.WriteInteger(kSection, kKind, id.Kind);
    ini.WriteInteger(kSection, kEsc, id.Esc);
    ini.WriteString(kSection, kSignature, signatureText(id.Signature));
    ini.WriteString(kSection, kLayout, layout);
    ini.WriteString(kSection, kName, name);
    ini.WriteString(kSection, kPort, id.Port);
    ini.WriteString(kSection, kSaved, QDateTime::currentDateTime().toString(Qt::ISODate));
    // The image is stored as hex text in the same section; Load turns it back with fromHex.
    ini.WriteString(kSection, kImage, QString::fromLatin1(image.toHex()));
    // When the write fails, the legacy file is left in place, so its settings can still be found
    // by port name.
    if (!ini.UpdateFile(error)) return false;
    // The same settings are now in the new file: an older one of this port
    // would only be found again later.
    const QString legacy = LegacyFileFor(id);
    if (QFileInfo::exists(legacy)) QFile::remove(legacy);
    return true;
}

void TFlashRescueStore::Drop(const TIdentity& id, const QString& usedFile) {
    // usedFile may equal one of the other two names or be empty; the empty and existence checks
    // let all three be tried in turn.
    for (const QString& file : {FileFor(id), LegacyFileFor(id), usedFile})
        if (!file.isEmpty() && QFileInfo::exists(file)) QFile::remove(file);
}

// Load checks only that the file exists, parses and decodes; matching kind, ESC number and
// signature is left to Find.
bool TFlashRescueStore::Load(const QString& file, TEntry& entry, QString* error) {
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!QFileInfo(file).isFile()) return fail(QStringLiteral("no such file: %1").arg(file));
    const TIniFile ini(file);
    if (!ini.LoadedOk()) return fail(QStringLiteral("%1 cannot be read").arg(file));
    // entry is reset first so nothing from an earlier use survives; when the image then fails to
    // decode, entry still holds File and Image.
    entry = TEntry();
    entry.File = QFileInfo(file).absoluteFilePath();
    // A missing Image key gives an empty array, which decodeImage refuses.
    entry.Image = QByteArray::fromHex(ini.ReadString(kSection, kImage, QString()).toLatin1());
    QString layout, name;
    if (!decodeImage(entry.Image, layout, name))
        return fail(QStringLiteral("%1 holds no kept ESC settings").arg(file));
    // Layout and Name come from the image itself, not from the keys Store wrote beside it.
    entry.Layout = layout;
    entry.Name = name;
    entry.Port = ini.ReadString(kSection, kPort, QString());
    entry.Saved = ini.ReadString(kSection, kSaved, QString());
    return true;
}

QList<TFlashRescueStore::TEntry> TFlashRescueStore::Find(const TIdentity& id, const QString& layout) const {
    const auto fits = [&](const QString& file, TEntry& entry) {
        const TIniFile ini(file);
        // The cheap keys are compared before Load decodes the image. A missing Kind or Esc reads
        // as -1, which no quint8 kind equals, so files without these keys, such as those of older
        // releases, never fit here.
        if (ini.ReadInteger(kSection, kKind, -1) != id.Kind ||
            ini.ReadInteger(kSection, kEsc, -1) != id.Esc ||
            ini.ReadString(kSection, kSignature, QString()) != signatureText(id.Signature))
            return false;
        return Load(file, entry) && entry.Layout == layout;
    };
    QList<TEntry> found;
    TEntry own;
    // This port's own file, when it fits, is returned alone without scanning the folder.
    if (fits(FileFor(id), own)) return {own};
    const QDir dir(m_folder);
    const QString ownName = QFileInfo(FileFor(id)).fileName();
    // The other files are scanned in name order; the own file is skipped because it has just been
    // tested.
    for (const QString& name : dir.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::Name)) {
        if (name == ownName) continue;
        TEntry entry;
        if (fits(dir.filePath(name), entry)) found.append(entry);
    }
    if (!found.isEmpty()) return found;
    TEntry legacy;
    // Only when no identified file fits: the older file of this port, matched by its name and
    // layout alone.
    if (Load(LegacyFileFor(id), legacy) && legacy.Layout == layout) {
        legacy.ByPortName = true;
        // Port is set to the current port, so Describe shows where the entry is being used.
        legacy.Port = id.Port;
        found.append(legacy);
    }
    return found;
}

// The layout is always listed, even when empty; name, port and time only when present, e.g.
// "/f/x.cfg (name "Quad", L1, read on COM3)".
QString TFlashRescueStore::Describe(const TEntry& entry) {
    QString line = entry.File;
    QStringList facts;
    if (!entry.Name.isEmpty()) facts << QStringLiteral("name \"%1\"").arg(entry.Name);
    facts << entry.Layout;
    if (!entry.Port.isEmpty()) facts << QStringLiteral("read on %1").arg(entry.Port);
    if (!entry.Saved.isEmpty()) facts << QStringLiteral("kept %1").arg(entry.Saved);
    return line + QStringLiteral(" (") + facts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QByteArray TFlashRescueStore::Take(const TIdentity& id, const QString& layout, const QString& namedFile,
                                   const QString& escLabel, const QString& advice, QString& usedFile) const {
    usedFile.clear();
    QList<TEntry> found;
    // A named file skips the search; if it does not load, or its layout differs from the
    // firmware's, the flow stops through AbortWithError.
    if (!namedFile.isEmpty()) {
        TEntry entry;
        QString error;
        if (!Load(namedFile, entry, &error)) AbortWithError(error);
        if (entry.Layout != layout)
            AbortWithError(
                QStringLiteral("The kept settings in %1 are for the layout %2, the firmware is for %3.")
                    .arg(namedFile, entry.Layout, layout));
        found.append(entry);
    } else {
        found = Find(id, layout);
    }
    if (found.isEmpty()) return {};
    // With several candidates the user picks a file in a dialog opened at the store's folder. The
    // pick may be any .cfg there, but it must load and have the same layout, otherwise the flow
    // stops with the list of candidates and the advice.
    if (found.size() > 1) {
        QString list;
        for (const TEntry& e : found)
            list += QStringLiteral("\r\n  ") + Describe(e);
        TFileDialogRequest ask;
        ask.Title = QStringLiteral("Several kept settings could belong to %1: which ones to write back?")
                        .arg(escLabel);
        ask.Filter = QStringLiteral("Kept settings (*.cfg)|*.cfg");
        ask.InitialDir = m_folder;
        ask.FileMustExist = true;
        TEntry chosen;
        QString error;
        if (PromptOpenFile(ask) && Load(ask.FileName, chosen, &error) && chosen.Layout == layout) {
            found = {chosen};
        } else {
            QString text =
                QStringLiteral("Several kept settings could belong to %1 (left by flashes that failed):")
                    .arg(escLabel) +
                list + QStringLiteral("\r\nNothing was written, the ESC is unchanged.");
            if (!advice.isEmpty()) text += QStringLiteral("\r\n") + advice;
            AbortWithError(text);
        }
    }
    // Exactly one entry is left here; usedFile lets the caller hand it to Drop after the settings
    // are written back.
    const TEntry& e = found.first();
    usedFile = e.File;
    if (LogActive()) LogWriteLnFuchsia(QStringLiteral("Kept settings: ") + Describe(e));
    return e.Image;
}
