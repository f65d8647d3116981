/*
 * Parses INI text into an ordered list of sections that keep their raw lines, so Text() gives back
 * the file with only the changed key lines rewritten. Slot 0 of m_sections is always the unnamed
 * part before the first header, and every search starts at slot 1. Lookups take the first
 * case-insensitive match. Writes change lines in place or append new sections at the end, and
 * UpdateFile puts the whole text on disk through WriteFileSafely.
 */
#include "core/base/IniFile.h"
#include "core/base/SafeFileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TIniFile::TIniFile() {
    m_sections.push_back({});
}

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName) {
    m_sections.push_back({});
    QFile file(fileName);
    // A missing file leaves an empty INI with LoadedOk true; only a failed open sets it false.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_loadedOk = false;
        return;
    }
    SetText(QString::fromUtf8(file.readAll()));
}

void TIniFile::SetText(const QString& text) {
    m_sections.clear();
    m_sections.push_back({});
    QString all = text;
    // Drops a BOM and makes every line end LF; the empty piece after a final newline is removed,
    // so "a=1\n" gives one line, not two.
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = all.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QString& raw : lines) {
        const QString t = raw.trimmed();
        // Headers are found on trimmed text and their names trimmed, e.g. "[ ESC0 ]" is section
        // "ESC0"; the raw header is kept for Text().
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            m_sections.push_back({t.mid(1, t.size() - 2).trimmed(), raw, {}});
            continue;
        }
        TLine line{raw, {}, {}};
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // eq > 0 means a line starting with '=' is no key; ';' and '#' lines are kept only as raw
        // text.
        if (eq > 0 && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'))) {
            line.Key = t.left(eq).trimmed();
            line.Value = t.mid(eq + 1).trimmed();
        }
        m_sections.back().Lines.push_back(line);
    }
}

QString TIniFile::Text() const {
    QString out;
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        const TSection& section = m_sections[s];
        // Slot 0 has no header; each line ends with LF, so CRLF input comes back with LF.
        if (s > 0) out += section.Header + QLatin1Char('\n');
        for (const TLine& line : section.Lines)
            out += line.Raw + QLatin1Char('\n');
    }
    return out;
}

TIniFile::TSection* TIniFile::findSection(const QString& section) {
    for (std::size_t s = 1; s < m_sections.size(); ++s)
        if (sameName(m_sections[s].Name, section)) return &m_sections[s];
    return nullptr;
}

const TIniFile::TSection* TIniFile::findSection(const QString& section) const {
    // Reuses the non-const search, which changes nothing.
    return const_cast<TIniFile*>(this)->findSection(section);
}

const TIniFile::TLine* TIniFile::findKey(const QString& section, const QString& key) const {
    const TSection* s = findSection(section);
    if (!s) return nullptr;
    for (const TLine& line : s->Lines)
        if (!line.Key.isEmpty() && sameName(line.Key, key)) return &line;
    return nullptr;
}

bool TIniFile::SectionExists(const QString& section) const {
    return findSection(section) != nullptr;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    return findKey(section, key) != nullptr;
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (std::size_t s = 1; s < m_sections.size(); ++s)
        out << m_sections[s].Name;
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    QStringList out;
    if (const TSection* s = findSection(section))
        for (const TLine& line : s->Lines)
            if (!line.Key.isEmpty()) out << line.Key;
    return out;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const TLine* line = findKey(section, key);
    return line ? line->Value : defaultValue;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    const TLine* line = findKey(section, key);
    if (!line) return defaultValue;
    QString t = line->Value;
    bool ok = false;
    int value = 0;
    bool negative = false;
    // The sign is taken off first, then "$" or "0x" picks hex and a leading digit picks decimal:
    // "-$10" gives -16, "0x1F" gives 31, and "abc" or a lone "+" give the default.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    if (t.startsWith(QLatin1Char('$')))
        value = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toInt(&ok, 16);
    else if (!t.isEmpty() && t[0].isDigit())
        value = t.toInt(&ok, 10);
    if (!ok) return defaultValue;
    return negative ? -value : value;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    const TLine* line = findKey(section, key);
    if (!line) return defaultValue;
    // Compared in upper case, so "yes" and "Yes" both read as true.
    const QString t = line->Value.toUpper();
    if (t == QLatin1String("TRUE") || t == QLatin1String("YES") || t == QLatin1String("Y") ||
        t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("FALSE") || t == QLatin1String("NO") || t == QLatin1String("N") ||
        t == QLatin1String("0"))
        return false;
    return defaultValue;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    // Keep the file one line per value.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Line breaks become blanks, e.g. "a\nb" is stored as "a b".
    v = v.trimmed();
    TSection* s = findSection(section);
    if (!s) {
        // A new section goes at the end of the file.
        m_sections.push_back({section, QLatin1Char('[') + section + QLatin1Char(']'), {}});
        s = &m_sections.back();
    }
    for (TLine& line : s->Lines) {
        if (!line.Key.isEmpty() && sameName(line.Key, key)) {
            line.Value = v;
            // The rewritten line keeps the key's spelling from the file but loses its original
            // spacing.
            line.Raw = line.Key + QLatin1Char('=') + v;
            return;
        }
    }
    // New keys go after the last key line, before trailing blank lines.
    std::size_t at = s->Lines.size();
    // E.g. lines "a=1", "", "" get the new key at index 1, with both blank lines after it.
    while (at > 0 && s->Lines[at - 1].Raw.trimmed().isEmpty())
        --at;
    s->Lines.insert(s->Lines.begin() + qsizetype(at), TLine{key + QLatin1Char('=') + v, key, v});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::DeleteKey(const QString& section, const QString& key) {
    TSection* s = findSection(section);
    if (!s) return;
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it) {
        if (!it->Key.isEmpty() && sameName(it->Key, key)) {
            // Only the first matching key is removed.
            s->Lines.erase(it);
            return;
        }
    }
}

void TIniFile::EraseSection(const QString& section) {
    // Starting at 1 keeps the unnamed leading part from ever being erased.
    for (std::size_t s = 1; s < m_sections.size(); ++s) {
        if (sameName(m_sections[s].Name, section)) {
            m_sections.erase(m_sections.begin() + qsizetype(s));
            return;
        }
    }
}

bool TIniFile::UpdateFile(QString* error) const {
    auto fail = [&](const QString& why) {
        if (error) *error = QStringLiteral("Cannot write \"%1\": %2").arg(m_fileName, why);
        return false;
    };
    if (m_fileName.isEmpty()) return fail(QStringLiteral("no file name"));
    const QFileInfo info(m_fileName);
    // Creates the missing parent folders before the write.
    if (!QDir().mkpath(info.absolutePath())) return fail(QStringLiteral("cannot create its folder"));
    QString why;
    if (!WriteFileSafely(m_fileName, Text().toUtf8(), &why)) return fail(why);
    return true;
}
