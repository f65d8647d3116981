#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVarLengthArray>

#include <exception>

// Intel HEX files and flat memory images.
//
// A memory image is a byte array indexed by flash offset; bytes no record
// wrote are 0xFF. An image whose first data record lies in the 64 KB page
// 0x0800 (the 0x08000000 flash base of STM32-type chips) is shifted down by
// 0x08000000, every other image starts at address 0.
//
// Reading errors are shown through the prompt seam (AbortWithError, which
// ends the running action with EAbortSilent); a missing end record is the one
// error the user may ignore.

// Data bytes of one record: up to 32 bytes (the usual 16- and 32-byte
// records) are held inline, so that reading a large file does not allocate
// per record; longer records (up to 255 bytes) go to the heap.
using THexRecordData = QVarLengthArray<quint8, 32>;

struct THexFileRecord {
    quint8 ByteCount = 0;  // number of data bytes (0..255)
    quint16 Address = 0;   // load offset
    quint8 RecordType = 0; // 0 data, 1 end, 2 ext. segment, 4 ext. linear (3 and 5 kept, no effect)
    // The data bytes; holds ByteCount bytes for every record read completely
    // or built by this module (kept at its real length, not a fixed 256).
    THexRecordData Data;
    quint8 Checksum = 0; // two's complement of the low byte of the sum of all fields
};
using THexFileRecords = QList<THexFileRecord>;

enum THexRecordType : quint8 {
    hrtData = 0,
    hrtEndOfFile = 1,
    hrtExtSegmentAddress = 2,
    hrtStartSegmentAddress = 3,
    hrtExtLinearAddress = 4,
    hrtStartLinearAddress = 5,
};

// A file that cannot be opened; carries the system's reason.
class EFOpenError : public std::exception {
public:
    explicit EFOpenError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Images larger than this are refused as damaged input: no flash this program
// handles comes near it, and a stray extended address must not make it fill
// gigabytes.
constexpr qint64 MaxHexImageSize = 64 * 1024 * 1024;

// The whole file; throws EFOpenError when it cannot be opened or read.
QByteArray LoadFileBytes(const QString& path);

// Records in file order. Errors abort through AbortWithError; a missing end
// record asks (Cancel / Ignore) and, on Ignore, returns what was read plus an
// end record. Empty input gives an empty list.
THexFileRecords ParseHexText(const QByteArray& bytes);

// LoadFileBytes then ParseHexText.
THexFileRecords LoadHexRecords(const QString& path);

// The memory image of the records; empty when there is no data.
QByteArray HexRecordsToImage(const THexFileRecords& records);

// LoadHexRecords then HexRecordsToImage.
QByteArray LoadHexImage(const QString& path);

// Records for an image whose first byte loads at startAddress: data records
// of at most 16 bytes, an end record last. With skipFill, runs of 0xFF are
// left out.
THexFileRecords ImageToHexRecords(const QByteArray& image, quint32 startAddress, bool skipFill);

// Writes the records as HEX text (upper-case digits, CR LF) when there is
// more than the end record; false otherwise or when the file cannot be
// written. The file is replaced as a whole: a failed write leaves no partial
// file behind.
bool WriteHexRecords(const THexFileRecords& records, const QString& path);

// ImageToHexRecords then WriteHexRecords.
bool SaveHexImage(const QByteArray& image, quint32 startAddress, const QString& path, bool skipFill);

// Computes and stores the record's checksum.
void RecordChecksum(THexFileRecord& record);

// The HEX text of the records, as WriteHexRecords writes it.
QByteArray HexRecordsToText(const THexFileRecords& records);
