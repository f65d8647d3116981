#include "core/firmware/HexFile.h"

#include "core/base/SafeFileWrite.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"

#include <QBitArray>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr qint64 Stm32FlashBase = 0x08000000;

// Value of each character as a hex digit, -1 for every other character.
constexpr std::array<qint8, 256> makeHexDigitTable() {
    std::array<qint8, 256> table{};
    for (int i = 0; i < 256; ++i) table[i] = -1;
    for (int i = 0; i < 10; ++i) table['0' + i] = qint8(i);
    for (int i = 0; i < 6; ++i) {
        table['A' + i] = qint8(10 + i);
        table['a' + i] = qint8(10 + i);
    }
    return table;
}
constexpr std::array<qint8, 256> HexDigit = makeHexDigitTable();
constexpr char UpperHex[] = "0123456789ABCDEF";

QString readErrorText(const char* detail) {
    return ConvertLineBreaks(QStringLiteral("Hex File Read Error.\\n\\n") + QLatin1String(detail));
}

enum class TParseStop { EndRecord, EndOfInput, ChecksumError };

// Reads the input character by character. Taking a character past the last
// byte stops the parse with TParseStop::EndOfInput.
class THexTextReader {
public:
    explicit THexTextReader(const QByteArray& bytes)
        : m_p(reinterpret_cast<const uchar*>(bytes.constData())), m_size(bytes.size()) {}

    // Skips everything up to and including the next ':'.
    bool SkipToRecordMark() {
        if (m_pos >= m_size) return false;
        const void* mark = std::memchr(m_p + m_pos, ':', size_t(m_size - m_pos));
        if (!mark) {
            m_pos = m_size;
            return false;
        }
        m_pos = static_cast<const uchar*>(mark) - m_p + 1;
        return true;
    }

    // Reads `digits` characters as one hex number; -1 when any of them is not
    // a hex digit. False when the input ends first.
    // Where the reader stands (the byte after the last one taken).
    qsizetype Pos() const { return m_pos; }

    bool Group(int digits, int& value) {
        if (m_size - m_pos < digits) {
            m_pos = m_size;
            return false;
        }
        int v = 0;
        bool valid = true;
        for (int i = 0; i < digits; ++i) {
            const int d = HexDigit[m_p[m_pos++]];
            valid = valid && d >= 0;
            v = (v << 4) | (d & 0x0F);
        }
        value = valid ? v : -1;
        return true;
    }

private:
    const uchar* m_p;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Parses records until the end record, the end of the input or a checksum
// error. A record cut off by the end of the input is not kept: its fields
// were never confirmed by a checksum.
// lastMark is the offset of the last record mark taken (-1: none).
TParseStop parseRecords(const QByteArray& bytes, THexFileRecords& records, qsizetype& lastMark) {
    THexTextReader reader(bytes);
    records.reserve(bytes.size() / 44 + 1); // 16-byte records with CR LF take 45 characters
    lastMark = -1;
    for (;;) {
        if (!reader.SkipToRecordMark()) return TParseStop::EndOfInput;
        lastMark = reader.Pos() - 1;
        THexFileRecord record;
        int value = 0;
        if (!reader.Group(2, value)) return TParseStop::EndOfInput;
        record.ByteCount = value < 0 ? 0xFF : quint8(value);
        if (!reader.Group(4, value)) return TParseStop::EndOfInput;
        record.Address = value < 0 ? 0xFFFF : quint16(value);
        if (!reader.Group(2, value)) return TParseStop::EndOfInput;
        record.RecordType = value < 0 ? 0xFF : quint8(value);
        record.Data.resize(record.ByteCount);
        quint8* data = record.Data.data();
        for (int i = 0; i < record.ByteCount; ++i) {
            if (!reader.Group(2, value)) return TParseStop::EndOfInput;
            data[i] = quint8(value < 0 ? 0xFF : value);
        }
        int fileChecksum = 0;
        if (!reader.Group(2, fileChecksum)) return TParseStop::EndOfInput;
        RecordChecksum(record);
        if (fileChecksum != record.Checksum) return TParseStop::ChecksumError;
        const bool end = record.RecordType == hrtEndOfFile;
        records.append(std::move(record));
        if (end) return TParseStop::EndRecord;
    }
}

// The 1-based line of the file that holds offset.
int lineAt(const QByteArray& bytes, qsizetype offset) {
    return int(std::count(bytes.cbegin(), bytes.cbegin() + std::clamp<qsizetype>(offset, 0, bytes.size()), '\n')) + 1;
}

// The offset of the last character that is not a line end or blank.
qsizetype lastTextAt(const QByteArray& bytes) {
    qsizetype at = bytes.size() - 1;
    while (at > 0 && (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ' || bytes[at] == '\t'))
        --at;
    return at;
}

// The message of a read error: the text of the error, then the line of the
// file it was found in and what it means for the user.
QString readErrorAt(const char* detail, const QString& meaning) {
    return readErrorText(detail) + QStringLiteral("\r\n\r\n") + meaning;
}

THexFileRecord endRecord() {
    THexFileRecord record;
    record.RecordType = hrtEndOfFile;
    RecordChecksum(record);
    return record;
}

THexFileRecord addressRecord(quint8 type, quint16 upper) {
    THexFileRecord record;
    record.RecordType = type;
    record.ByteCount = 2;
    record.Data = {quint8(upper >> 8), quint8(upper & 0xFF)};
    RecordChecksum(record);
    return record;
}

// The 16-bit value of an address record (its first two data bytes).
qint64 addressWord(const THexFileRecord& record) {
    const auto byteAt = [&](int i) { return i < record.Data.size() ? record.Data[i] : 0; };
    return qint64(byteAt(0)) * 256 + byteAt(1);
}

} // namespace

QByteArray LoadFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(FormatText(QStringLiteral("Cannot open file \"%s\". %s"), {path, file.errorString()}));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(FormatText(QStringLiteral("Cannot read file \"%s\". %s"), {path, file.errorString()}));
    return bytes;
}

void RecordChecksum(THexFileRecord& record) {
    unsigned sum = record.ByteCount + (record.Address >> 8) + (record.Address & 0xFF) + record.RecordType;
    const quint8* data = record.Data.constData();
    const qsizetype count = std::min<qsizetype>(record.ByteCount, record.Data.size());
    for (qsizetype i = 0; i < count; ++i) sum += data[i];
    record.Checksum = quint8(0x100 - (sum & 0xFF));
}

THexFileRecords ParseHexText(const QByteArray& bytes) {
    THexFileRecords records;
    if (bytes.isEmpty()) return records;
    if (bytes.front() != ':')
        AbortWithError(readErrorAt("Missing RECORD_MARK at file start error.",
                                   QStringLiteral("Line 1 does not begin with \":\": this is not an Intel HEX "
                                                  "file. Choose the firmware's .hex file.")));

    qsizetype lastMark = -1;
    switch (parseRecords(bytes, records, lastMark)) {
    case TParseStop::EndRecord:
        return records;
    case TParseStop::ChecksumError:
        records.clear();
        AbortWithError(readErrorAt("Checksum error.",
                                   QStringLiteral("Line %1: the record's checksum does not match its bytes, so "
                                                  "the file is damaged. Get the file again.")
                                       .arg(lineAt(bytes, lastMark))));
    case TParseStop::EndOfInput:
        break;
    }
    if (bytes.back() != '\n') {
        records.clear();
        AbortWithError(readErrorAt("Unexpected end of file error.",
                                   QStringLiteral("Line %1: the file ends inside this record, so it is "
                                                  "incomplete. Get the file again.")
                                       .arg(lineAt(bytes, lastMark))));
    }
    const QString missingEnd =
        readErrorAt("Missing End Record.",
                    QStringLiteral("The file ends after line %1 without its end record, so it may be "
                                   "incomplete. Ignore uses the records read so far; Cancel stops.")
                        .arg(lineAt(bytes, lastTextAt(bytes))));
    if (ShowMessageDialog(missingEnd, TMsgKind::Error, mbCancel | mbIgnore) != mbIgnore) {
        records.clear();
        AbortSilently();
    }
    records.append(endRecord());
    return records;
}

THexFileRecords LoadHexRecords(const QString& path) { return ParseHexText(LoadFileBytes(path)); }

QByteArray HexRecordsToImage(const THexFileRecords& records) {
    // First pass: the size of the image and whether it sits on the STM32
    // flash base.
    qint64 c = 0;
    qint64 size = 0;
    qint64 shift = 0;
    bool firstData = true;
    for (const THexFileRecord& record : records) {
        switch (record.RecordType) {
        case hrtExtSegmentAddress: {
            const qint64 e = addressWord(record) * 16;
            if (e >= c) c = e;
            break;
        }
        case hrtExtLinearAddress: {
            const qint64 e = addressWord(record) * 65536;
            if (e < c) AbortWithError(QStringLiteral("Unsupported descending Extended Linear Address Record (RECTYP = $04)"));
            c = e;
            break;
        }
        case hrtData:
            if (firstData) {
                shift = c == Stm32FlashBase ? Stm32FlashBase : 0;
                firstData = false;
            }
            size = std::max(size, c + record.Address + record.ByteCount);
            break;
        default:
            break;
        }
    }
    size -= shift;
    if (size <= 0) return {};
    if (size > MaxHexImageSize)
        AbortWithError(FormatText(QStringLiteral("Hex File Read Error.\\n\\nThe addresses exceed the largest "
                                                 "supported memory image (%d MB)."),
                                  {MaxHexImageSize / (1024 * 1024)}));

    QByteArray image(size, char(0xFF));
    char* out = image.data();
    QBitArray written(size);
    // Second pass: copy the data. A record that would land outside the image
    // (a segment address lower than an earlier linear address makes that
    // possible) is reported instead of being dropped or written elsewhere:
    // silently losing firmware bytes is worse than refusing the file.
    qint64 g = 0;
    for (const THexFileRecord& record : records) {
        switch (record.RecordType) {
        case hrtExtSegmentAddress:
            g = addressWord(record) * 16;
            break;
        case hrtExtLinearAddress:
            g = addressWord(record) * 65536;
            break;
        case hrtData: {
            const qint64 index = g - shift >= 0 ? record.Address + g - shift : record.Address + g;
            const qint64 count = std::min<qint64>(record.ByteCount, record.Data.size());
            if (index + count > size)
                AbortWithError(FormatText(QStringLiteral("Hex File Read Error.\\n\\nData record at address $%.4x "
                                                         "lies outside the memory image."),
                                          {int(record.Address)}));
            // Records may overlap when they agree; a byte given twice with
            // different values means a damaged or wrongly merged file, and
            // flashing either value would be a guess.
            const uchar* data = record.Data.constData();
            for (qint64 i = 0; i < count; ++i) {
                const qint64 at = index + i;
                if (written.testBit(at) && uchar(out[at]) != data[i])
                    AbortWithError(FormatText(QStringLiteral("Hex File Read Error.\\n\\nData records overlap with "
                                                             "different data at address $%.8x."),
                                              {qlonglong(at + shift)}));
                written.setBit(at);
                out[at] = char(data[i]);
            }
            break;
        }
        default:
            break;
        }
    }
    return image;
}

QByteArray LoadHexImage(const QString& path) {
    const THexFileRecords records = LoadHexRecords(path);
    if (records.isEmpty()) return {};
    return HexRecordsToImage(records);
}

THexFileRecords ImageToHexRecords(const QByteArray& image, quint32 startAddress, bool skipFill) {
    // The image is cut into 64 KB pages of the address space; before each
    // page whose upper address differs from the previous one an address
    // record is written. For a start of 0 (pages up to 1 MB) these are
    // extended segment address records; for a start on the STM32 flash base
    // the file begins with the extended linear address 0x0800. When a
    // segment address cannot reach every page (beyond 1 MB, or after a linear
    // address) all pages get extended linear address records instead, so
    // that every byte is read back where it came from.
    THexFileRecords records;
    const uchar* bytes = reinterpret_cast<const uchar*>(image.constData());
    const qint64 size = image.size();
    // Segment and linear addresses are never mixed: some readers add the two.
    const bool linear = (startAddress >> 16) != 0 || qint64(startAddress) + size > 0x100000;
    if ((startAddress >> 16) != 0) records.append(addressRecord(hrtExtLinearAddress, quint16(startAddress >> 16)));

    qint64 pageStart = 0;
    while (pageStart < size) {
        const qint64 absolute = qint64(startAddress) + pageStart;
        const quint16 upper = quint16(absolute >> 16);
        if (pageStart > 0) {
            if (linear)
                records.append(addressRecord(hrtExtLinearAddress, upper));
            else
                records.append(addressRecord(hrtExtSegmentAddress, quint16(upper << 12)));
        }
        const qint64 pageEnd = std::min(size, pageStart + (0x10000 - (absolute & 0xFFFF)));
        qint64 i = pageStart;
        while (i < pageEnd) {
            if (skipFill) {
                while (i < pageEnd && bytes[i] == 0xFF) ++i;
                if (i >= pageEnd) break;
            }
            const qint64 first = i;
            qint64 held = 0;
            qint64 fillRun = 0; // trailing 0xFF bytes held
            while (held < 16 && i < pageEnd) {
                const bool fill = bytes[i] == 0xFF;
                ++held;
                ++i;
                if (skipFill) {
                    fillRun = fill ? fillRun + 1 : 0;
                    if (fillRun > 16 - held) { // the run does not pay off: close the record without it
                        held -= fillRun;
                        break;
                    }
                }
            }
            THexFileRecord record;
            record.RecordType = hrtData;
            record.Address = quint16((absolute + (first - pageStart)) & 0xFFFF);
            record.ByteCount = quint8(held);
            record.Data.append(bytes + first, held);
            RecordChecksum(record);
            records.append(std::move(record));
        }
        pageStart = pageEnd;
    }
    records.append(endRecord());
    return records;
}

QByteArray HexRecordsToText(const THexFileRecords& records) {
    qsizetype length = 0;
    for (const THexFileRecord& record : records) length += 13 + 2 * record.ByteCount;
    QByteArray text(length, Qt::Uninitialized);
    char* out = text.data();
    const auto put = [&out](unsigned value) {
        *out++ = UpperHex[(value >> 4) & 0x0F];
        *out++ = UpperHex[value & 0x0F];
    };
    for (const THexFileRecord& record : records) {
        *out++ = ':';
        put(record.ByteCount);
        put(record.Address >> 8);
        put(record.Address & 0xFF);
        put(record.RecordType);
        const quint8* data = record.Data.constData();
        for (int i = 0; i < record.ByteCount; ++i) put(i < record.Data.size() ? data[i] : 0);
        put(record.Checksum);
        *out++ = '\r';
        *out++ = '\n';
    }
    return text;
}

bool WriteHexRecords(const THexFileRecords& records, const QString& path) {
    if (records.size() <= 1) return false;
    return WriteFileSafely(path, HexRecordsToText(records));
}

bool SaveHexImage(const QByteArray& image, quint32 startAddress, const QString& path, bool skipFill) {
    return WriteHexRecords(ImageToHexRecords(image, startAddress, skipFill), path);
}
