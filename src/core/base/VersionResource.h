#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The version resource of a file: a translation table and string values under
// "StringFileInfo\<language><code page>\<key>". On this platform only the
// program's own executable carries one; its data are compiled into the build.
class TVersionResource {
public:
    // Size of the version resource of a file; 0 when it has none.
    static int InfoSize(const QString& fileName);
    // Reads the version resource of a file; false when it has none.
    static bool Read(const QString& fileName, TVersionResource& out);
    // The version resource of this program.
    static TVersionResource Program();
    // The path of the running executable.
    static QString ProgramExecutable();

    // Looks up a value: "\VarFileInfo\Translation" answers the translation
    // table as text "%.4x%.4x" of the first entry; "StringFileInfo\....\Key"
    // (with or without a leading "\") answers the string.
    bool Query(const QString& path, QString& value) const;
    // Translation entries (language, code page).
    const QList<QPair<quint16, quint16>>& Translations() const { return m_translations; }
    int Size() const;

private:
    QList<QPair<quint16, quint16>> m_translations;
    QList<QPair<QString, QString>> m_strings; // full path without leading "\" -> value
};
