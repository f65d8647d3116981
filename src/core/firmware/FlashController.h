#pragma once

#include "core/settings/Ondrel.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <map>

class IFlashHost;

// What a flash of one ESC came to (the numbers are those of the log's
// summary and of older callers).
enum class TFlashResult {
    ReadFailed = -2,   // the ESC's settings could not be read first
    NotAttempted = -1, // refused, cancelled, or not connected: nothing written
    Failed = 0,        // refused after the checks, or the flash failed
    Flashed = 1,
};
class TFirmwareCatalogue;

// Firmware flashing and verifying of the main window: the flash of all
// member ESCs, of the selected ESC with its read verdict, the checks of an
// image against the ESC, the write with its journal entry, the restore of
// the previous settings, and "Verify flash memory".
//
// Nothing is written to an ESC before every check has passed, and a flash
// (or verify) never starts while another one runs: such a call answers "not
// attempted" at once.
class TFlashController {
public:
    explicit TFlashController(IFlashHost& host);

    // The catalogue the assistant offers (the program's one unless set).
    void SetCatalogue(const TFirmwareCatalogue* catalogue) { m_catalogue = catalogue; }

    // True when the last ESC was not a failure and all members were flashed.
    bool FlashEscs(bool fromFile);
    TFlashResult FlashSelectedEsc(bool fromFile);
    // Flashed or Failed; aborts (EAbortSilent) where the checks say so.
    TFlashResult FlashImage(const QByteArray& image, const QString& fileName);
    TFlashResult FlashHexFile(const QString& fileName);
    bool WriteFirmware(const QByteArray& image, const TOndrel& esc);
    bool EraseFlashPage(quint32 address);
    void VerifyFlashMemory();
    bool VerifyMemory(const QByteArray& data, quint32 address, int skip);

    // The outcome of the last VerifyFlashMemory.
    enum TVerifyOutcome { voFailed, voIdentical, voParametersDiffer };
    TVerifyOutcome LastVerifyOutcome() const { return m_lastVerify; }
    // Compares an image with the connected ESC as VerifyFlashMemory does
    // after the firmware was chosen (the ESC read just before); shows the
    // outcome.
    TVerifyOutcome VerifyAgainstImage(const QByteArray& image, bool valid, const QByteArray& stored);

    bool Busy() const { return m_busy; }
    // The backup taken before the last flash (empty when none was taken), and
    // whether that flash failed.
    QString LastBackupFile() const { return m_lastBackup; }
    bool LastFlashFailed() const { return m_lastFlashFailed; }

    // What the last flash of one ESC did to it.
    enum class TFlashOutcome {
        None,          // no flash was attempted (refused, cancelled, not connected)
        Unchanged,     // the flash failed before anything was written: the ESC is unchanged
        Damaged,       // the flash failed after writing began: the ESC needs a new flash
        Flashed,       // the image is written, verified and read back
        FlashedButLaterStepFailed, // the image is written and verified; the read-back,
                                   // its check or the write of the previous settings failed
    };
    TFlashOutcome LastFlashOutcome() const { return m_outcome; }
    // One paragraph on a flash that did not end well (empty otherwise): what
    // happened, what the ESC now holds and what to do.
    QString LastFlashReport() const { return m_report; }
    // The settings the last flash offered to write back (what the ESC had
    // before, or what it had before an earlier failed flash); ReadStatus 4
    // when there were none.
    const TOndrel& LastPreviousSettings() const { return m_previous; }

    // Whether the values of before that exist in both firmwares arrived on
    // now: an upgrade that adds or drops parameters passes when they did.
    // The name counts unless before carries a mark.
    static bool SettingsArrived(const TOndrel& now, const TOndrel& before);

    // The texts of the flows that other front ends repeat.
    static QString TooNewText(const QString& revisionText);
    static QString VerifyOutcomeText(TVerifyOutcome outcome);

private:
    class TBusyGuard;
    TFlashResult flashSelectedEsc(bool fromFile);
    TFlashResult chooseAndFlash(bool fromFile);
    TFlashResult pickFileAndFlash();
    TFlashResult flashHexFile(const QString& fileName);
    TFlashResult flashImage(const QByteArray& image, const QString& fileName);
    bool refuseWhileBusy() const;
    bool reconnect(bool afterErase);
    void reportFailedWrite(const TOndrel& esc);
    void laterStepFailed(const QString& step, const QString& state);
    // Settings kept from before a flash that did not end with them on the
    // ESC, for the next flash of the same slot.
    bool takeRescue(int slot, const TOndrel& esc, const TOndrel& file, TOndrel& previous);
    void keepRescue(int slot, const TOndrel& previous);
    void dropRescue(int slot);
    void backupBeforeFlash(const TOndrel& esc);
    bool settingsFromFailedFlashBackup(const TOndrel& now, TOndrel& previous, QString& file);

    IFlashHost& m_host;
    const TFirmwareCatalogue* m_catalogue = nullptr;
    bool m_busy = false;
    TVerifyOutcome m_lastVerify = voFailed;
    TFlashOutcome m_outcome = TFlashOutcome::None;
    QString m_report;
    TOndrel m_previous;
    std::map<int, TOndrel> m_rescue;
    QString m_lastBackup;
    bool m_lastFlashFailed = false;
    // Per slot: the backup taken before a flash of it that failed.
    QMap<int, QString> m_failedFlashBackups;
};
