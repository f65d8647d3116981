// The 4-way driver: block reads and writes, verify, page erase, the settings
// block and the firmware flash.
#include "devices/UniSerialInterface.h"

#include "core/firmware/FlashSequence.h"
#include "core/log/MsgLog.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/base/HexText.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/settings/SetupCipher.h"

#include <stdexcept>

namespace {

// Shared label for every log line, error text and repeat name in this file, so all of them say the
// same memory kind.
const QString kFlash = QStringLiteral("Flash");

// Closes a progress window this step opened (also when an error unwinds).
class TProgressOwner {
public:
    // Holds whether ShowProgress reported that this step opened the window. The destructor calls
    // Close, so an early return or a thrown exception still reaches CloseProgress. Close clears
    // the flag, so the destructor's later call passes false.
    explicit TProgressOwner(bool owner) : m_owner(owner) {}
    ~TProgressOwner() { Close(); }
    void Close() {
        CloseProgress(m_owner);
        m_owner = false;
    }
    TProgressOwner(const TProgressOwner&) = delete;
    TProgressOwner& operator=(const TProgressOwner&) = delete;

private:
    bool m_owner;
};

} // namespace

// Called only after Transact returned false, and reads the m_lastAck that Transact left. A closed
// transport fails at once. Incomplete, missing or badly checked replies, and a good reply to
// another command, are judged repeatable. Any other ACK ends the repeats.
TBlockRepeat::TTry TUniSerialInterface::RepeatVerdict(QString& reason) const {
    // A port that went away (a vanished adapter) does not come back by
    // sending again.
    if (!TransportOpen()) return TBlockRepeat::TTry::Failed;
    switch (m_lastAck) {
    case ACK_COM_READ_ERROR:    // reply incomplete
    case ACK_COM_TIMEOUT_ERROR: // no reply, or no valid header
    case ACK_LOCAL_CRC_ERROR:   // reply checksum wrong
        reason = FourWayAckText(m_lastAck, m_mode);
        return TBlockRepeat::TTry::Repeatable;
    case ACK_OK: // a good reply to another request: the line is out of step
        reason = QStringLiteral("CMD_ID match failed");
        return TBlockRepeat::TTry::Repeatable;
    default:
        return TBlockRepeat::TTry::Failed;
    }
}

// The length travels in one byte, so 256 is sent as 0. For example, 256 goes out as 0 and 100 goes
// out as 100. A reply whose size differs from the length asked for is repeated, not accepted.
bool TUniSerialInterface::ReadBlock(QByteArray& data, quint32 address, int length) {
    return TBlockRepeat::Run(kFlash + QStringLiteral(" read"), address, [&](int, QString& reason) {
        if (!Transact(cmd_DeviceRead, QByteArray(1, char(length == 256 ? 0 : length)), quint16(address)))
            return RepeatVerdict(reason);
        if (m_replyParams.size() != length) {
            // A reply of another size would shift everything after it.
            reason = QStringLiteral("%1 bytes instead of %2").arg(m_replyParams.size()).arg(length);
            return TBlockRepeat::TTry::Repeatable;
        }
        // The data is replaced only when a reply is accepted, so a failed read leaves the caller's
        // buffer as it was.
        data = m_replyParams;
        return TBlockRepeat::TTry::Done;
    });
}

// The number is the attempt count: the first try writes at once. Later tries verify first, so a
// block the ESC already programmed is not written twice.
bool TUniSerialInterface::WriteBlock(const QByteArray& block, quint32 address) {
    return TBlockRepeat::Run(kFlash + QStringLiteral(" write"), address, [&](int number, QString& reason) {
        if (number > 1) {
            // The reply of the last send may have been lost after the ESC
            // programmed the block; flash that holds data cannot take the
            // same bytes again before an erase, so look first.
            if (Transact(cmd_DeviceVerify, block, quint16(address))) return TBlockRepeat::TTry::Done;
            // Only a verify mismatch shows the block is still unwritten and leads to a new write.
            // A damaged or missing verify reply is judged like any other failed request, without
            // writing.
            if (m_lastAck != ACK_I_VERIFY_ERROR) return RepeatVerdict(reason);
        }
        if (Transact(cmd_DeviceWrite, block, quint16(address))) return TBlockRepeat::TTry::Done;
        return RepeatVerdict(reason);
    });
}

bool TUniSerialInterface::VerifyBlock(const QByteArray& block, quint32 address) {
    return TBlockRepeat::Run(kFlash + QStringLiteral(" verify"), address, [&](int, QString& reason) {
        if (Transact(cmd_DeviceVerify, block, quint16(address))) return TBlockRepeat::TTry::Done;
        return RepeatVerdict(reason);
    });
}

// Appends to the data and does not clear it, which is why the log dump takes data.right(done). A
// length of zero or less returns true with nothing read. For example, 600 bytes with a 256-byte
// read block size go out as blocks of 256, 256 and 88.
bool TUniSerialInterface::ReadFlash(QByteArray& data, quint32 address, int length) {
    if (length <= 0) return true;
    TProgressOwner progress(ShowProgress(length, length > 256, false, {}));
    ProgressText(FormatText(QStringLiteral("Reading %s ..."), {kFlash}));
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(FormatText(QStringLiteral("Send_cmd_DeviceRead_Gen[%s]:"), {kFlash}));
        LogIndent(1);
    }
    bool ok = true;
    int done = 0;
    while (done < length) {
        const int block = qMin(m_readBlockSize, length - done);
        QByteArray part;
        if (!ReadBlock(part, address + quint32(done), block)) {
            m_errorText = kFlash + QStringLiteral(" reading Block failed");
            ok = false;
            break;
        }
        data.append(part);
        ProgressAdd(block);
        done += block;
    }
    // The closing lines are written only when logging was on at the start and still is.
    if (logged && LogActive()) {
        LogWriteLnBlack(QStringLiteral("(%1 Bytes)").arg(done));
        if (LogLevel() > 1) LogHexDump(data.right(done), true, 2048);
        LogOutdent(1);
        LogResult(ok);
    }
    return ok;
}

// Compares data[skip..] with the flash at the matching addresses, in write-block-sized pieces, so
// the pieces match what WriteFlash sent. Returns false without a message when no ESC is connected.
bool TUniSerialInterface::VerifyFlash(const QByteArray& data, quint32 address, int skip) {
    if (!m_escConnected) return false;
    const int count = int(data.size()) - skip;
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("cmd_DeviceVerify[") + kFlash + QStringLiteral("]:"));
        LogIndent(1);
    }
    bool ok = true;
    {
        TProgressOwner progress(ShowProgress(qMax(0, count), count > 256, false, {}));
        ProgressText(FormatText(QStringLiteral("Verifying %s ..."), {kFlash}));
        for (int offset = skip; offset < data.size(); offset += m_writeBlockSize) {
            const int block = qMin(m_writeBlockSize, int(data.size()) - offset);
            if (!VerifyBlock(data.mid(offset, block), address + quint32(offset))) {
                m_errorText = kFlash + QStringLiteral(" verifying Block failed");
                ok = false;
                break;
            }
            ProgressAdd(block);
        }
    }
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(ok);
    }
    if (!ok)
        ShowError(FormatText(QStringLiteral("Failed to verify %s!\\n(\"%s\" error)"), {kFlash, m_errorText}));
    return ok;
}

// Blocks below kFirmwareAddress are skipped. For example, data starting 0x100 bytes below it with
// length 0x300 gives skip 0x100, and only the 0x200 bytes from kFirmwareAddress on are written. A
// range wholly below it writes nothing.
bool TUniSerialInterface::WriteFlash(const QByteArray& data, quint32 address, bool verify) {
    const int length = int(data.size());
    if (address + quint32(length) > kFlashAddressLimit)
        throw std::out_of_range("Buffer size exeeds allowed flash address");
    // The first 8 KB (the bootloader) are never written through this driver.
    const int skip = address < kFirmwareAddress ? qMin(length, int(kFirmwareAddress - address)) : 0;
    // Each attempt resets the progress to this start, so a second attempt does not run past the
    // range.
    const int startPosition = ProgressPosition();
    bool ok = false;
    bool writeFailed = false;
    // At most two attempts. A failed block write sets writeFailed and stops the loop, because
    // WriteBlock has already repeated it, so only a failed verify leads to a second pass.
    for (int attempt = 1; attempt <= 2 && !ok && !writeFailed; ++attempt) {
        const bool logged = LogActive();
        if (logged) {
            LogWriteLnBlack(attempt == 1
                                ? QStringLiteral("cmd_DeviceWrite_Gen[") + kFlash + QStringLiteral("]:")
                                : QStringLiteral("cmd_DeviceWrite_Gen[") + kFlash +
                                      QStringLiteral("](#%1):").arg(attempt));
            LogIndent(1);
        }
        m_errorText.clear();
        {
            TProgressOwner progress(
                ShowProgress((length - skip) * (verify ? 2 : 1), length > 256, false, {}));
            ProgressText(attempt == 1
                             ? FormatText(QStringLiteral("Writing %s ..."), {kFlash})
                             : FormatText(QStringLiteral("Writing %s (Try #%d)..."), {kFlash, attempt}));
            ProgressSet(startPosition);
            bool written = true;
            for (int offset = skip; offset < length; offset += m_writeBlockSize) {
                const int block = qMin(m_writeBlockSize, length - offset);
                if (!WriteBlock(data.mid(offset, block), address + quint32(offset))) {
                    m_errorText = kFlash + QStringLiteral(" writing Block failed");
                    written = false;
                    writeFailed = true;
                    break;
                }
                ProgressAdd(block);
            }
            if (written && verify) {
                // VerifyFlash shows its own error first. Its m_errorText is then replaced with
                // this text, which the final message and the log use.
                ok = VerifyFlash(data, address, skip);
                if (!ok) m_errorText = kFlash + QStringLiteral(" verify failed");
            } else {
                ok = written;
            }
        }
        if (logged && LogActive()) {
            if (LogLevel() > 1) LogHexDump(data.mid(skip), true, 2048);
            if (!m_errorText.isEmpty()) LogWriteLnRed(m_errorText);
            LogWriteLnBlack(QStringLiteral("(%1 Bytes)").arg(length - skip));
            LogOutdent(1);
            LogResult(ok);
        }
    }
    if (!ok)
        ShowError(FormatText(QStringLiteral("Failed to write %s!\\n(\"%s\" error)"), {kFlash, m_errorText}));
    return ok;
}

// The page index is the address divided by the page size. For example, page size 1024 and address
// 0x7C00 give page 31, sent as one byte. Outside imARM_BLB mode nothing is sent and the result is
// false. The progress still moves by m_eraseWeight either way.
bool TUniSerialInterface::ErasePage(quint32 address) {
    if (PageSize() <= 0) return false;
    const int page = int(address / quint32(PageSize()));
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlack(QStringLiteral("cmd_DevicePageErase (") + HexAddressText(address) + QStringLiteral(")"));
        LogIndent(1);
    }
    const int position = ProgressPosition();
    ProgressText(FormatText(QStringLiteral("Erasing Flash ...")));
    NotifyActivity(true, true);
    // Erasing a page again does no harm: a lost reply is repeated like a block's.
    const bool ok = m_mode == imARM_BLB &&
                    TBlockRepeat::Run(kFlash + QStringLiteral(" page erase"), address, [&](int, QString& reason) {
                        if (Transact(cmd_DevicePageErase, QByteArray(1, char(page))))
                            return TBlockRepeat::TTry::Done;
                        return RepeatVerdict(reason);
                    });
    NotifyActivity(true, false);
    ProgressSet(position + m_eraseWeight);
    if (logged && LogActive()) {
        LogOutdent(1);
        LogResult(ok);
    }
    return ok;
}

// The image is cleared because ReadFlash appends, so a good read leaves exactly 256 bytes. Outside
// imARM_BLB mode the result is false and the image stays empty.
bool TUniSerialInterface::ReadSetup(QByteArray& image) {
    image.clear();
    if (m_mode != imARM_BLB) return false;
    return ReadFlash(image, kSetupAddress, 256);
}

bool TUniSerialInterface::WriteSetup(const QByteArray& image, bool verify) {
    if (m_mode != imARM_BLB) return false;
    // Bootloaders up to revision "e" program the settings page only after
    // the host erased it.
    if (quint8(m_bootloaderRevision) <= quint8('e') && !ErasePage(kSetupAddress)) return false;
    return WriteFlash(image, kSetupAddress, verify);
}

// The stage is reset before the mode check, so a refused call still reports that nothing was
// written. The whole sequence runs through RunFlashSequence on this driver, which is given the
// erase weight.
bool TUniSerialInterface::FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) {
    m_flashStage = TFlashStage::NothingWritten;
    if (m_mode != imARM_BLB) return false;
    TFlashSequenceRules rules;
    rules.EraseWeight = m_eraseWeight;
    return RunFlashSequence(*this, image, settings, verify, rules, m_flashStage);
}
