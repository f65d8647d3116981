/*
 * Serves a version resource for the running program alone. The resource is built from constants
 * and build values rather than read from a file. InfoSize and Read first check that the named file
 * resolves to the same canonical path as the executable, then build the resource through Program.
 * Query and Size work on the translation table and the key-value list that Program filled.
 */
#include "core/base/VersionResource.h"

#include "core/base/ProgramLicense.h"
#include "core/state/AppPaths.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// English (United States), Western European code page.
constexpr quint16 kLanguage = 0x0409;
constexpr quint16 kCodePage = 0x04E4;

struct TVersionString {
    const char* Key;
    const char* Value; // null: taken from the build
};

// Program fills the entries whose value is null: ProductName and LegalCopyright from their own
// build functions, and every other null key (FileVersion, ProductVersion) from the file version.
const TVersionString kProgramStrings[] = {
    {"CompanyName", "OndrelSuite32 contributors"},
    {"FileDescription", "Configuration and flash tool for Ondrel_32 ESCs"},
    {"FileVersion", nullptr},
    {"InternalName", "OndrelSuite32"},
    {"LegalCopyright", nullptr},
    {"OriginalFilename", "OndrelSuite32"},
    {"ProductName", nullptr},
    {"ProductVersion", nullptr},
};

// Each number becomes four upper-case hex digits, so language 0x0409 with code page 0x04E4 gives
// "040904E4". Query answers the translation with this same text.
QString translationText(quint16 language, quint16 codePage) {
    return QString::asprintf("%.4X%.4X", unsigned(language), unsigned(codePage));
}

QString prefix(quint16 language, quint16 codePage) {
    return QStringLiteral("StringFileInfo\\") + translationText(language, codePage) + QLatin1Char('\\');
}

// Canonical paths resolve links and are empty for a file that does not exist, so a missing file,
// or an executable path that cannot be resolved, never matches.
bool isProgramFile(const QString& fileName) {
    const QString self = QFileInfo(TVersionResource::ProgramExecutable()).canonicalFilePath();
    const QString other = QFileInfo(fileName).canonicalFilePath();
    return !self.isEmpty() && self == other;
}

} // namespace

QString TVersionResource::ProgramExecutable() {
    // Without a Qt application object, the executable is found through the link /proc/self/exe.
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

TVersionResource TVersionResource::Program() {
    TVersionResource res;
    res.m_translations.append({kLanguage, kCodePage});
    const QString pre = prefix(kLanguage, kCodePage);
    for (const TVersionString& s : kProgramStrings) {
        const QString key = QLatin1String(s.Key);
        QString value = s.Value ? QString::fromLatin1(s.Value) : QString();
        if (!s.Value) {
            if (key == QLatin1String("ProductName"))
                value = ProgramProductName();
            else if (key == QLatin1String("LegalCopyright"))
                value = ProgramCopyright();
            else
                value = ProgramFileVersion();
        }
        res.m_strings.append({pre + key, value});
    }
    return res;
}

int TVersionResource::InfoSize(const QString& fileName) {
    return isProgramFile(fileName) ? Program().Size() : 0;
}

bool TVersionResource::Read(const QString& fileName, TVersionResource& out) {
    if (!isProgramFile(fileName)) return false;
    out = Program();
    return true;
}

int TVersionResource::Size() const {
    // The size of the resource as stored: header, translation table and the
    // strings as UTF-16 with terminators.
    int size = 92 + 4 * int(m_translations.size());
    // Example: one translation and one string whose path has 40 characters and whose value has 10
    // give 92 + 4 + 8 + 2 * 52 = 208.
    for (const auto& s : m_strings) size += 8 + 2 * int(s.first.size() + s.second.size() + 2);
    return size;
}

bool TVersionResource::Query(const QString& path, QString& value) const {
    QString p = path;
    // The leading backslash is optional. Keys are stored without it and matched without regard to
    // case, for both the translation path and the string paths.
    if (p.startsWith(QLatin1Char('\\'))) p.remove(0, 1);
    if (p.compare(QLatin1String("VarFileInfo\\Translation"), Qt::CaseInsensitive) == 0) {
        if (m_translations.isEmpty()) return false;
        value = translationText(m_translations.first().first, m_translations.first().second);
        return true;
    }
    for (const auto& s : m_strings)
        if (s.first.compare(p, Qt::CaseInsensitive) == 0) {
            value = s.second;
            return true;
        }
    return false;
}
