#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// An INI file held in memory: "[Section]" lines and "Key=Value" lines.
// Section and key names compare case-insensitively; lines that are neither
// (comments, blank lines, anything unknown) are kept as they are. Changes
// reach the disk only through UpdateFile, which writes the whole file at
// once (LF line ends, UTF-8) so that a failed write never leaves half a file.
class TIniFile {
public:
    // Reads the file when it exists; a missing file is an empty INI.
    explicit TIniFile(const QString& fileName);
    TIniFile();

    const QString& FileName() const { return m_fileName; }
    // Where UpdateFile writes (the content stays as it is).
    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    // Replaces the content by the given text (also for tests and in-memory use).
    void SetText(const QString& text);
    QString Text() const;

    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Section names in file order.
    QStringList ReadSections() const;
    // Keys of a section in file order.
    QStringList ReadSection(const QString& section) const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal, or hexadecimal with "0x" or "$"; the default for anything else.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // TRUE/YES/Y/1 and FALSE/NO/N/0 (any case); the default for anything else.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    // Writes "1" or "0".
    void WriteBool(const QString& section, const QString& key, bool value);

    void DeleteKey(const QString& section, const QString& key);
    void EraseSection(const QString& section);

    // Writes the content to FileName (creating its folder); false with a
    // message when that fails.
    bool UpdateFile(QString* error = nullptr) const;
    // True when the file could be read (or did not exist).
    bool LoadedOk() const { return m_loadedOk; }

private:
    struct TLine {
        QString Raw; // the line as read (kept for unknown lines)
        QString Key; // empty for non-key lines
        QString Value;
    };
    struct TSection {
        QString Name;   // empty for the lines before the first section
        QString Header; // the header line as read
        std::vector<TLine> Lines;
    };

    TSection* findSection(const QString& section);
    const TSection* findSection(const QString& section) const;
    const TLine* findKey(const QString& section, const QString& key) const;

    QString m_fileName;
    std::vector<TSection> m_sections;
    bool m_loadedOk = true;
};
