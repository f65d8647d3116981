#include "devices/EscFlashHost.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/SettingsSectionWrite.h"
#include "core/log/MsgLog.h"
#include "core/settings/SetupCipher.h"
#include "core/state/AppPaths.h"
#include "core/state/ErrorJournal.h"
#include "core/state/ReadVerdict.h"
#include "core/state/SetupBackups.h"
#include "devices/EscInterface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr quint32 kSetupAddress = 0x7C00;

} // namespace

TEscFlashHost::TEscFlashHost(IEscInterface& driver, quint8 kind, int escNumber)
    : m_driver(driver), m_kind(kind), m_escNumber(escNumber) {
    m_folder = HexFilesFolder();
}

QString TEscFlashHost::EscLabel() const {
    return QStringLiteral("ESC#") + QString::number(m_escNumber);
}

bool TEscFlashHost::EnsureInterface(bool showErrors) {
    if (m_driver.InterfaceConnected()) return true;
    m_current.Reset();
    if (!m_driver.ConnectInterface(showErrors)) return false;
    if (AfterConnect && !AfterConnect()) {
        m_driver.DisconnectInterface();
        return false;
    }
    return true;
}

bool TEscFlashHost::EnsureEsc(bool showErrors) {
    if (m_driver.EscConnected() && m_driver.EscNumber() == m_escNumber) return true;
    m_driver.SelectEsc(quint8(m_escNumber));
    if (!m_driver.EscConnected()) m_driver.ConnectEsc(showErrors);
    return m_driver.EscConnected();
}

bool TEscFlashHost::CloseInterface() {
    m_current.Reset();
    if (m_driver.EscConnected()) m_driver.DisconnectEsc();
    m_driver.DisconnectInterface();
    return !m_driver.InterfaceConnected();
}

bool TEscFlashHost::DeviceReadSetup(bool showErrors) {
    m_raw.clear();
    TLogStep step(QStringLiteral("DeviceReadSetup:"));
    const bool read = EnsureEsc(true) && m_driver.ReadSetup(m_raw);
    if (!read) {
        m_current.Invalidate();
        return false;
    }
    if (m_current.LoadFromImage(m_raw, showErrors) > 3) m_current.Invalidate();
    step.Succeeded();
    return true;
}

quint8 TEscFlashHost::EvaluateReadVerdict() {
    return ::EvaluateReadVerdict(m_current);
}

void TEscFlashHost::SelectSlot(int, bool load) {
    if (load) m_current.CopyTo(&m_edit, true);
}

void TEscFlashHost::WaitMs(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// The write of one ESC: its own settings with the edited values merged in,
// written only when something differs, then read back and compared.
bool TEscFlashHost::WriteSetupOfSelected(bool copyName, bool direction, bool showFailure, bool music,
                                         bool currentSense, bool led, bool throttle) {
    m_status = QStringLiteral("Write Failed.");
    TLogStep step(QStringLiteral("Writing Setup for ") + EscLabel(), LogColor::Blue);
    bool ok = false;
    if (EnsureInterface(true) && EnsureEsc(true) && DeviceReadSetup(true) && m_current.ReadStatus() == 0) {
        TOndrel target = m_current;
        if (m_current.IsPrototype()) {
            m_status = FormatText(QStringLiteral("The current ESC is a prototype sample, made for testing "
                                                 "only.\\nIt may not be upgraded with a release revision"));
        } else if (m_current.IsFlashFailedMarked() || m_current.IsInvalidMarked()) {
            m_status = FormatText(QStringLiteral("Prior atempt to flash the ESC failed\\nWriting settings is "
                                                 "prohibited.\\n\\nPlease retry the flash procedure first"));
        } else if (m_current.IsSameSetup(&m_edit, copyName, direction, throttle, led, currentSense, music)) {
            m_status = QStringLiteral("Nothing to write. ESC already updated.");
            ok = true;
        } else if (target.MergeFromMaster(m_edit, copyName, direction, throttle, led, currentSense, music,
                                          false) > 2) {
            m_status = QStringLiteral("Failed to apply parameter settings.");
        } else if (m_current.IsSameSetup(&target, copyName, direction, throttle, led, currentSense, music)) {
            m_status = QStringLiteral("Nothing to write. ESC already matches with the parameters.");
            ok = true;
        } else if (writeSettingsSection(target.SaveToImage(), m_current) && DeviceReadSetup(true) &&
                   m_current.ReadStatus() == 0 &&
                   m_current.IsSameSetup(&target, copyName, direction, throttle, led, currentSense, music)) {
            m_current.CopyTo(&m_edit, true);
            m_status = QStringLiteral("Write OK.");
            ok = true;
        }
    }
    step.Succeeded(ok);
    m_slotStatus = m_status;
    if (!ok && showFailure) ShowWarning(m_status.trimmed());
    return ok;
}

bool TEscFlashHost::writeSettingsSection(const QByteArray& image, const TOndrel& esc) {
    return WriteSettingsSection(image, esc, kSetupAddress, [this](const QByteArray& block) {
        return m_driver.WriteSetup(block, false);
    });
}

QString TEscFlashHost::BackupSetup(const TOndrel& esc, QString& error) {
    return WriteSetupBackup(esc, EscLabel(), QDateTime::currentDateTime(), &error);
}

QString TEscFlashHost::ErrorsFilePath() const {
    return ErrorsFileName();
}

void TEscFlashHost::AppendErrorsFile(const QString& message, const TOndrel& esc) {
    JournalFailure(message, esc.Title());
}

quint32 TEscFlashHost::Signature() const {
    return m_driver.Signature();
}

int TEscFlashHost::FlashSize() const {
    return m_driver.FlashSize();
}

int TEscFlashHost::AvailableFlash() const {
    return m_driver.AvailableFlash();
}

bool TEscFlashHost::FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) {
    return m_driver.FlashFirmware(image, settings, verify);
}

bool TEscFlashHost::VerifyFlash(const QByteArray& data, quint32 address, int skip) {
    return m_driver.VerifyFlash(data, address, skip);
}

bool TEscFlashHost::ErasePage(quint32 address) {
    return m_driver.ErasePage(address);
}
