/*
 * Drives an ESC's bootloader through one TBootloader (m_boot): connecting and disconnecting the
 * ESC, keep-alive checks, reading, verifying, erasing and writing flash and the settings page, and
 * flashing firmware through RunFlashSequence. The ESC transfers here run inside a TActivityScope,
 * so listeners see the activity start and end, and most are wrapped in a TLogStep that logs their
 * outcome. The bootloader's state changes come back through StateChanged, which reports only a
 * lost connection. A port failure arrives as EAbortSilent; DisconnectEsc, EscAlive and
 * FlashFirmware catch it and count it as a plain failure.
 */
#include "devices/ODBInterface.h"

#include "devices/FVT_USBLinker.h"

#include "core/base/HexText.h"
#include "core/base/Progress.h"
#include "core/base/TextFormat.h"
#include "core/base/UpdateCheckOffer.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/FlashSequence.h"
#include "core/log/MsgLog.h"
#include "core/settings/Ondrel.h"

#include <stdexcept>

namespace {

// OnActivity(isWrite, true) now and (isWrite, false) at scope exit, also
// when an error unwinds.
class TActivityScope {
public:
    // The start notice is sent here and the end notice in the destructor, so the two stay paired
    // even when the transfer between them throws.
    TActivityScope(std::function<void(bool, bool)> notify, bool isWrite)
        : m_notify(std::move(notify)), m_isWrite(isWrite) {
        m_notify(m_isWrite, true);
    }
    ~TActivityScope() { m_notify(m_isWrite, false); }
    TActivityScope(const TActivityScope&) = delete;
    TActivityScope& operator=(const TActivityScope&) = delete;

private:
    std::function<void(bool, bool)> m_notify;
    bool m_isWrite;
};

} // namespace

// The state handler is the only path by which a lost bootloader reaches this object's listeners.
TODBInterface::TODBInterface() : m_boot(QStringLiteral("Ondrel Bootloader interface")) {
    m_boot.SetInitType(1);
    m_boot.SetKeepAliveInterval(kKeepAliveMs);
    m_boot.SetBaudRate(TBootloader::kBootBaud);
    m_boot.SetOnStateChanged([this](TBootloader::TState state) { StateChanged(state); });
}

// Handlers are cleared and the state callback removed before disconnecting, so the disconnect
// cannot call back into listeners or into this half-destroyed object. Exceptions are swallowed
// because a destructor must not throw.
TODBInterface::~TODBInterface() {
    ClearHandlers();
    m_boot.SetOnStateChanged(nullptr);
    try {
        DisconnectEsc();
        // The bootloader must not outlive its link on the FVT tool.
        if (m_fvt) m_boot.UseTransport(nullptr, false);
    } catch (...) {
    }
}

void TODBInterface::StateChanged(TBootloader::TState state) {
    if (state == TBootloader::bsLost) NotifyConnectionLost();
}

// ---------------------------------------------------------------- port

void TODBInterface::SetPortNumber(quint8 number) {
    // While the FVT tool carries the link, the serial port is left alone and only the number is
    // kept.
    if (m_useHid) {
        // The serial port takes it when the FVT tool is no longer used.
        m_portNumber = number;
        return;
    }
    // Nothing changes when the number and the port name already agree, e.g. number 3 with port
    // "COM3". Otherwise the open link is closed first so it does not stay on the old port.
    if (number == m_portNumber && PortName() == QStringLiteral("COM%1").arg(number)) return;
    DisconnectInterface();
    m_portNumber = number;
    m_boot.SetPortName(QStringLiteral("COM%1").arg(number));
}

void TODBInterface::SetPortName(const QString& name) {
    if (name == PortName()) return;
    DisconnectInterface();
    m_boot.SetPortName(name);
}

quint32 TODBInterface::Signature() const {
    if (!EscConnected()) return 0;
    // Silabs keeps only bits 8 to 15, so a signature of 0x123456 gives 0x34. Modes not listed
    // report 0.
    switch (m_boot.Mode()) {
    case bmArm:
    case bmAtmel:
        return m_boot.Signature();
    case bmSilabs:
        return (m_boot.Signature() >> 8) & 0xFF;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------- the ESC

bool TODBInterface::ConnectEsc(bool showErrors) {
    if (EscConnected()) return true;
    TLogStep step(QStringLiteral("ODB Connect to ESC:"));
    {
        // The scope sits in its own block, so the activity ends before any of the error dialogs
        // below appear.
        TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, false);
        m_boot.Connect(false, true, false, QStringLiteral("Please connect ESC and power up (cycle power)"));
    }
    const bool connected = EscConnected();
    // A user cancel shows nothing. Otherwise the first matching case picks the message, with a
    // port failure text winning on a serial link or after a refused USB permission.
    if (!connected && !m_boot.Cancelled() && showErrors) {
        if (!m_boot.PortFailureText().isEmpty() && (!m_boot.OverUsbLink() || UsbPermissionDenied()))
            ShowError(FormatText(QStringLiteral("Connection to Ondrel Bootloader at %s failed!\\n\\nError: "
                                                "\"%s\"\\n\\nPlease check usb/serial port settings!"),
                                 {PortName(), m_boot.PortFailureText()}));
        else if (m_boot.OverUsbLink())
            ShowError(FormatText(QStringLiteral(
                "Connection to ESC failed!\\nPlease check all connections to the ESC.\\n\\nDisconnect and "
                "reconnect the FVT-USB-Tool\\nto the USB port before next try!")));
        else if (m_boot.UnknownSignature() != 0)
            ShowOfferingUpdateCheck(UnknownMcuText(QStringLiteral("ESC"), m_boot.UnknownSignature()));
        else if (m_boot.RepliesDamaged())
            // Something answers: the wiring is there, the line spoils the replies.
            ShowError(FormatText(QStringLiteral(
                "Connection to ESC failed!\\nThe ESC answered, but its replies arrived damaged (no readable "
                "boot info).\\nThe line is noisy or too long, or the baud rate is wrong: check the adapter's "
                "cable and the signal wire, then try again.")));
        else if (m_boot.NoEcho())
            ShowError(FormatText(QStringLiteral(
                "Connection to ESC failed!\\nNo echo of the sent bytes came back: the bootloader link needs "
                "a 1-wire connection (TX and RX of the adapter joined on the ESC's signal wire).\\n\\nPlease "
                "check the wiring of the usb/serial adapter!")));
        else
            ShowError(
                FormatText(QStringLiteral("Connection to ESC failed!\\nPlease check usb/serial Port- und "
                                          "power-connections to the Interface!")));
    }
    step.Succeeded(connected);
    return connected;
}

bool TODBInterface::DisconnectEsc() {
    // Even when no ESC answers, Disconnect still runs so the port is released. This case always
    // counts as closed.
    if (!EscConnected()) {
        m_boot.Disconnect();
        return true;
    }
    TLogStep step(QStringLiteral("ODB Disconnect ESC:"));
    try {
        TLogStep restart(QStringLiteral("cmd_DeviceRestartApp:"));
        TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, false);
        // Run(false) restarts the ESC's application. A port failure during it is caught so the
        // disconnect below still runs.
        restart.Succeeded(m_boot.Run(false));
    } catch (const EAbortSilent&) {
        // The port failed and closed itself: nothing is left to release.
    }
    const bool closed = m_boot.Disconnect();
    step.Succeeded(closed);
    return closed;
}

bool TODBInterface::EscAlive() {
    if (!EscConnected()) return false;
    TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, false);
    try {
        // A port failure here counts as a dead ESC, and the link is dropped.
        return m_boot.KeepAlive();
    } catch (const EAbortSilent&) {
        m_boot.Disconnect();
        return false;
    }
}

// ---------------------------------------------------------------- memory

bool TODBInterface::ReadingSupported() const {
    // Atmel reads only when the boot info is exactly 4 bytes, "Q7K" plus a fourth byte above 'b':
    // "Q7Kc" reads, "Q7Kb" does not.
    if (m_boot.Mode() == bmArm || m_boot.Mode() == bmSilabs) return true;
    const QByteArray& info = m_boot.BootInfo().infoText;
    return m_boot.Mode() == bmAtmel && info.size() == 4 && info.startsWith("Q7K") &&
           quint8(info[3]) > quint8('b');
}

bool TODBInterface::VerifyingSupported() const {
    if (m_boot.Mode() == bmArm) return true;
    const QByteArray& info = m_boot.BootInfo().infoText;
    // Atmel verifies when the fourth boot-info byte is above 'a', whatever the first three are.
    return m_boot.Mode() == bmAtmel && info.size() > 3 && quint8(info[3]) > quint8('a');
}

bool TODBInterface::ReadSetup(QByteArray& image) {
    image.clear();
    // The settings page is read as 256 bytes from kSetupAddress into an emptied image.
    return ReadFlash(image, kSetupAddress, 256);
}

// The bytes are appended to data, and only when exactly length bytes came back. A mode that cannot
// read throws instead of returning false.
bool TODBInterface::ReadFlash(QByteArray& data, quint32 address, int length) {
    if (!EscConnected() || length <= 0) return false;
    if (!ReadingSupported())
        throw std::runtime_error("Bootloader version does not support reading of flash memory!");
    TLogStep step(QStringLiteral("cmd_DeviceReadFlash:"));
    QByteArray read;
    {
        TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, false);
        m_boot.ReadFlash(address, length, read);
    }
    const bool ok = read.size() == length;
    if (ok) data.append(read);
    step.Succeeded(ok);
    return ok;
}

bool TODBInterface::VerifyFlash(const QByteArray& data, quint32 address, int skip) {
    if (!EscConnected()) return false;
    if (!VerifyingSupported())
        throw std::runtime_error("Bootloader version does not support verifying of flash memory!");
    TLogStep step(QStringLiteral("cmd_DeviceVerify:"));
    TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, false);
    const bool ok = m_boot.VerifyFlash(address, data, skip);
    step.Succeeded(ok);
    return ok;
}

bool TODBInterface::WriteFlash(const QByteArray& data, quint32 address, bool verify) {
    const int length = int(data.size());
    if (address + quint32(length) > kFlashAddressLimit)
        throw std::out_of_range("Buffer size exeeds allowed flash address");
    // The bootloader's own 8 KB are never written.
    const int skip = address < 8192 ? qMin(length, int(8192 - address)) : 0;
    QString failure;
    {
        TLogStep step(QStringLiteral("cmd_DeviceWrite:"));
        bool written = false;
        // Only ARM mode writes here. Any other mode, or no ESC, ends in "Write failed".
        if (EscConnected() && m_boot.Mode() == bmArm) {
            TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, true);
            written = m_boot.WriteFlash(address, data, skip);
        }
        if (!written) failure = QStringLiteral("Write failed");
        // Only the bytes past the skipped part are read back and compared. When the mode cannot
        // read, no verify runs and a successful write stands.
        if (written && verify && skip < length) {
            if (ReadingSupported()) {
                QByteArray back;
                if (!ReadFlash(back, address + quint32(skip), length - skip) || back != data.mid(skip))
                    failure = QStringLiteral("Verify failed");
            }
        }
        step.Succeeded(failure.isEmpty());
    }
    // The dialog comes after the log step has closed, so the log records the result before the
    // user is asked anything.
    if (!failure.isEmpty())
        ShowError(FormatText(QStringLiteral("Failed to write Flash!\\n(\"%s\" error)"), {failure}));
    return failure.isEmpty();
}

bool TODBInterface::ErasePage(quint32 address) {
    if (!EscConnected()) return false;
    TLogStep step(QStringLiteral("cmd_DevicePageErase (%1)").arg(HexAddressText(address)));
    bool ok = false;
    {
        TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, true);
        ProgressText(QStringLiteral("Erasing Flash ..."));
        ok = m_boot.ErasePageAt(address);
        // The progress weight is added whether the erase succeeded or not, so the progress total
        // stays the same.
        ProgressAdd(kEraseWeight);
    }
    step.Succeeded(ok);
    return ok;
}

bool TODBInterface::WriteSetup(const QByteArray& image, bool verify) {
    if (!EscConnected()) return false;
    bool ok = false;
    {
        TActivityScope activity([this](bool w, bool on) { NotifyActivity(w, on); }, true);
        // Bootloader revisions above 'e' take the settings page in one write at kSetupAddress.
        if (quint8(m_boot.Revision()) > quint8('e'))
            ok = m_boot.WriteFlash(kSetupAddress, image, 0);
        else
            // Older bootloaders program the settings page only after the
            // host erased it; the write goes on at the address the erase set.
            ok = ErasePage(kSetupAddress) && m_boot.WriteFlash(TBootloader::kKeepAddress, image, 0);
    }
    // A failed verify throws instead of returning false.
    if (ok && verify && !VerifyFlash(image, kSetupAddress, 0))
        throw std::runtime_error("Flash verify failed.");
    return ok;
}

bool TODBInterface::FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) {
    // The stage is reset before any check, so a caller that is refused here reads NothingWritten.
    m_flashStage = TFlashStage::NothingWritten;
    if (!EscConnected() || m_boot.Mode() != bmArm) return false;
    TFlashSequenceRules rules;
    rules.EraseWeight = kEraseWeight;
    rules.SkipMarkerForPrototype = true;
    try {
        // The interface itself is passed as the target, so the sequence's erases and writes run
        // through this class's own methods.
        return RunFlashSequence(*this, image, settings, verify, rules, m_flashStage);
    } catch (const EAbortSilent&) {
        // The port failed (cable pulled) and closed itself after saying so:
        // a failed flash like any other, which the caller reports with the
        // stage reached, the journal entry and the backup of the settings.
        if (LogActive()) LogWriteLnRed(QStringLiteral("Port failed during the flash."));
        return false;
    }
}
