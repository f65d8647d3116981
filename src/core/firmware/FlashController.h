#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class IFlashHost;
class TFirmwareCatalogue;
class TOndrel;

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
    // 1 flashed, 0 failed or refused after the checks, -1 not attempted.
    int FlashSelectedEsc(bool fromFile);
    // 0 or 1; aborts (EAbortSilent) where the checks say so.
    int FlashImage(const QByteArray& image, const QString& fileName);
    int FlashHexFile(const QString& fileName);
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

    // The texts of the flows that other front ends repeat.
    static QString TooNewText(const QString& revisionText);
    static QString VerifyOutcomeText(TVerifyOutcome outcome);

private:
    class TBusyGuard;
    int flashSelectedEsc(bool fromFile);
    int chooseAndFlash(bool fromFile);
    int pickFileAndFlash();
    int flashHexFile(const QString& fileName);
    int flashImage(const QByteArray& image, const QString& fileName);
    bool refuseWhileBusy() const;
    bool reconnect(bool afterErase);
    void backupBeforeFlash(const TOndrel& esc);
    bool settingsFromFailedFlashBackup(const TOndrel& now, TOndrel& previous, QString& file);

    IFlashHost& m_host;
    const TFirmwareCatalogue* m_catalogue = nullptr;
    bool m_busy = false;
    TVerifyOutcome m_lastVerify = voFailed;
    QString m_lastBackup;
    bool m_lastFlashFailed = false;
    // Per slot: the backup taken before a flash of it that failed.
    QMap<int, QString> m_failedFlashBackups;
};
