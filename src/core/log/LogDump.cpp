// Composite log writers: hex dumps, written/verified blocks, version
// resources and the header of a cleared log.
#include "core/base/PlatformInfo.h"
#include "core/base/VersionResource.h"
#include "core/log/MsgLog.h"

#include <QDateTime>
#include <QLocale>

namespace {

QString hexByte(quint8 b) { return QString::asprintf("%.2X ", unsigned(b)); }

// A byte shown in the character row; control characters would break the
// line, so they show as ".".
QChar byteChar(quint8 b) { return (b < 0x20 || b == 0x7F) ? QLatin1Char('.') : QChar(QLatin1Char(char(b))); }

const char* const kVersionKeys[] = {"CompanyName",    "FileDescription",  "FileVersion", "InternalName",
                                    "LegalCopyright", "LegalTradeMarks",  "OriginalFilename",
                                    "ProductName",    "ProductVersion",   "Comments"};

} // namespace

void LogHexDump(const QByteArray& data, bool showBytes, int maxBytes) {
    if (!LogActive()) return;
    if (data.isEmpty()) {
        LogWriteLnNavy(QStringLiteral("[]"));
        return;
    }
    if (!showBytes) {
        LogWriteLnNavy(QStringLiteral("[...]"));
        return;
    }
    int n = int(data.size());
    if (maxBytes > 0 && maxBytes < n) n = maxBytes;
    const bool truncated = n < data.size();
    const QString more = QStringLiteral("..+%1").arg(data.size() - n);
    const bool chars = LogLevel() > 2;
    QString hexRow, charRow;
    for (int i = 0; i < n; ++i) {
        const quint8 b = quint8(data[i]);
        hexRow += hexByte(b);
        if (chars) charRow += byteChar(b) + QLatin1String("  ");
        if ((i + 1) % 16 == 0 || i == n - 1) {
            LogWriteNavy(QStringLiteral("$["));
            LogWriteBlue(hexRow.chopped(1));
            LogWriteNavy(QStringLiteral("]"));
            if (truncated) LogWriteFuchsia(more);
            LogEndLine();
            if (chars) {
                LogWriteNavy(QStringLiteral(" ["));
                LogWriteBlue(charRow.chopped(1));
                LogWriteNavy(QStringLiteral("]"));
                if (truncated) LogWriteFuchsia(more);
                LogEndLine();
            }
            hexRow.clear();
            charRow.clear();
        }
    }
}

void LogWrittenVerified(const QByteArray& written, const QByteArray& verified, bool showVerified, bool enable) {
    if (!enable || !LogActive()) return;
    if (!showVerified && LogLevel() <= 1) return;
    LogWriteLnGreen(QStringLiteral("Written (hex):"));
    LogIndent(1);
    for (int i = 0; i < written.size(); ++i) {
        LogWriteBlack(hexByte(quint8(written[i])));
        if ((i + 1) % 16 == 0) LogEndLine();
    }
    LogEndLine();
    LogOutdent(1);
    if (!showVerified) return;
    LogWriteLnRed(QStringLiteral("Verified (hex):"));
    LogIndent(1);
    for (int i = 0; i < written.size(); ++i) {
        if (i >= verified.size())
            LogWriteRed(QStringLiteral("NA "));
        else if (verified[i] == written[i])
            LogWriteBlack(hexByte(quint8(verified[i])));
        else
            LogWriteRed(hexByte(quint8(verified[i])));
        if ((i + 1) % 16 == 0) LogEndLine();
    }
    LogEndLine();
    LogOutdent(1);
}

void LogFileVersionInfo(const QString& fileName) {
    if (!LogActive()) return;
    const int size = TVersionResource::InfoSize(fileName);
    if (size == 0) {
        LogWriteRed(QStringLiteral("No FileVersionInfo found for "));
        LogWriteLnGreen(fileName);
        return;
    }
    TVersionResource res;
    if (!TVersionResource::Read(fileName, res)) {
        LogWriteLnRed(QStringLiteral("No FileVersionInfo found for "));
        LogWriteLnGreen(fileName);
        return;
    }
    LogEndLine();
    LogWriteLnFuchsia(QStringLiteral("FileVersionInfo"));
    LogIndent(1);
    LogWriteBlack(QStringLiteral("File: "));
    LogWriteLnGreen(fileName);
    LogWriteBlack(QStringLiteral("FileVersionInfoSize = "));
    LogWriteLnGreen(QString::number(size));
    QString productName, fileVersion;
    if (!res.Translations().isEmpty()) {
        const auto& tr = res.Translations().first();
        const QString prefix =
            QString::asprintf("StringFileInfo\\%.4X%.4X\\", unsigned(tr.first), unsigned(tr.second));
        for (const char* key : kVersionKeys) {
            QString value;
            if (!res.Query(prefix + QLatin1String(key), value)) continue;
            LogWriteBlack(QLatin1String(key) + QLatin1String(" = "));
            LogWriteLnGreen(value);
            if (qstrcmp(key, "ProductName") == 0) productName = value;
            if (qstrcmp(key, "FileVersion") == 0) fileVersion = value;
        }
    }
    LogOutdent(1);
    if (!productName.isEmpty()) LogReplaceLine(LogIndentLevel(), productName);
    if (!fileVersion.isEmpty()) LogAppend(LogIndentLevel(), fileVersion, LogColor::Blue);
}

void LogWriteHeader() {
    if (!LogActive()) return;
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    LogWriteLnBlack(locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                    locale.toString(now.time(), QLocale::LongFormat));
    LogWriteBlue(OsProductName());
    if (Is64BitOs())
        LogWriteLnFuchsia(QStringLiteral(" 64"));
    else
        LogWriteLnGreen(QStringLiteral(" 32"));
    QString kernel = OsKernelText();
    if (IsRunningOnWine()) kernel += QStringLiteral(" (Wine") + WineVersion() + QLatin1Char(')');
    LogWriteLnBlue(kernel);
    LogFileVersionInfo(TVersionResource::ProgramExecutable());
}
