/*
 * Reads and writes the settings of one ESC, chosen by number, through an IEscInterface driver.
 * EnsureInterface and EnsureEsc bring up the interface and select and connect the ESC, and each
 * operation calls them before it touches the device. DeviceReadSetup reads the raw image and
 * decodes it into m_current. WriteSetupOfSelected merges the edited copy m_edit into it through
 * RunSetupWrite, which reads back and judges the result with the verdict steps given to it.
 * Backups, the error journal and the rescue store for settings kept across a flash go to their
 * helpers, with rescue entries keyed by the identity from rescueIdentity.
 */
#include "devices/EscFlashHost.h"

#include "core/base/IniFile.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/base/WaitClock.h"
#include "core/firmware/SetupWriteFlow.h"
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
#include <QFile>
#include <QFileInfo>
#include <QThread>

TEscFlashHost::TEscFlashHost(IEscInterface& driver, quint8 kind, int escNumber)
    : m_driver(driver), m_kind(kind), m_escNumber(escNumber) {
    m_folder = HexFilesFolder();
}

QString TEscFlashHost::EscLabel() const {
    return QStringLiteral("ESC#") + QString::number(m_escNumber);
}

bool TEscFlashHost::EnsureInterface(bool showErrors) {
    if (m_driver.InterfaceConnected()) return true;
    // A new interface connection makes the decoded settings stale, so they are reset before the
    // connect is even tried.
    m_current.Reset();
    if (!m_driver.ConnectInterface(showErrors)) return false;
    // The optional AfterConnect hook can veto the connection. The interface is then closed again
    // so it is not left half set up.
    if (AfterConnect && !AfterConnect()) {
        m_driver.DisconnectInterface();
        return false;
    }
    return true;
}

bool TEscFlashHost::EnsureEsc(bool showErrors) {
    // Nothing is done when the right ESC is already connected. Otherwise the number is selected
    // first, and a connect follows only if the selection alone did not connect it.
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
    // The ESC is connected with errors shown whatever showErrors says. That flag only governs the
    // decode message below.
    const bool read = EnsureEsc(true) && m_driver.ReadSetup(m_raw);
    if (!read) {
        m_current.Invalidate();
        return false;
    }
    // A failed decode still returns true because the bytes were read: m_raw holds them and
    // m_current is marked invalid, while false means nothing was read.
    if (QString failure; !HoldsDecodedValues(m_current.LoadFromImage(m_raw, &failure))) {
        if (showErrors) ShowError(failure);
        m_current.Invalidate();
    }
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
    QDeadlineTimer deadline(WaitClock::Ms(qint64(ms)));
    // Keeps the event loop running in 5 ms steps until the deadline passes, so the window stays
    // responsive during the wait.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

// The write of one ESC: its own settings with the edited values merged in,
// written only when something differs, then read back and compared.
bool TEscFlashHost::WriteSetupOfSelected(TSyncGroups groups, bool showFailure) {
    m_status = QStringLiteral("Write Failed.");
    TLogStep step(QStringLiteral("Writing Setup for ") + EscLabel(), LogColor::Blue);
    bool ok = false;
    m_lastWrite = TSetupWriteOutcome::ReadFailed;
    if (EnsureInterface(true) && EnsureEsc(true)) {
        quint8 verdict = rvGood;
        TSetupWriteSteps steps;
        steps.ReadBack = [this] { return DeviceReadSetup(true); };
        // The verdict is captured by reference, so the value set by the last read-back is still
        // available after RunSetupWrite for the message below.
        steps.VerdictGood = [&] {
            verdict = EvaluateReadVerdict();
            return verdict == rvGood;
        };
        steps.WriteBlock = [this](const QByteArray& block) { return m_driver.WriteSetup(block, false); };
        steps.EscLabel = EscLabel();
        const TSetupWriteResult w = RunSetupWrite(m_current, m_edit, groups, steps);
        m_status = w.Status;
        m_lastWrite = w.Outcome;
        if (w.Outcome == TSetupWriteOutcome::VerdictNeedsUser) {
            // No one to ask here: the window's message says what the ESC needs.
            const TReadVerdictMessage m = ReadVerdictMessage(verdict, EscLabel(), m_current, ProgramProductName());
            if (m.Show) m_status = m.Text;
        }
        // After a real write the edit copy is refreshed from the device's settings as read back,
        // so the next edit starts from what the ESC holds.
        if (w.Outcome == TSetupWriteOutcome::Written) m_current.CopyTo(&m_edit, true);
        ok = w.Succeeded();
    }
    step.Succeeded(ok);
    // The slot status always mirrors the final status, whether the write succeeded or failed.
    m_slotStatus = m_status;
    if (!ok && showFailure) ShowWarning(m_status.trimmed());
    return ok;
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

TFlashRescueStore::TIdentity TEscFlashHost::rescueIdentity() {
    // A failed flash may have ended the connection: the ESC is the one that
    // was connected when its settings were kept.
    const quint32 signature = m_driver.EscConnected() ? m_driver.Signature() : 0;
    // The stored identity is replaced only when an ESC signature is known now or none was kept
    // yet. When the connection is gone (signature 0), the earlier identity stays, so store and
    // take still find the same entry.
    if (signature != 0 || m_identity.Signature == 0) {
        m_identity.Kind = m_kind;
        m_identity.Esc = m_escNumber;
        m_identity.Signature = signature;
        m_identity.Port = m_driver.PortName();
    }
    return m_identity;
}

void TEscFlashHost::StoreRescueSettings(int, const QByteArray& image) {
    TFlashRescueStore store;
    const TFlashRescueStore::TIdentity id = rescueIdentity();
    // An empty image removes the stored rescue entry for this identity rather than storing
    // nothing.
    if (image.isEmpty()) {
        store.Drop(id, m_rescueUsed);
        return;
    }
    QString error;
    if (!store.Store(id, image, &error) && LogActive()) LogWriteLnRed(error);
}

QByteArray TEscFlashHost::LoadRescueSettings(int, const QString& layout) {
    return TFlashRescueStore().Take(rescueIdentity(), layout, m_rescueFile, EscLabel(), m_severalAdvice,
                                    m_rescueUsed);
}
