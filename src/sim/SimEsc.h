#pragma once

#include <QBitArray>
#include <QByteArray>
#include <QString>
#include <QStringList>

// A simulated ESC with the Ondrel_32 bootloader on a 32 KB ARM MCU: flash of
// 1 KB pages that reads 0xFF when erased and whose bits a write can only
// clear, the bootloader area 0x0000..0x1FFF that nothing can write, the
// settings block at 0x7C00 and a 16-byte status block readable at 0xEB00.
//
// The bootloader keeps an address that every program, read and verify
// advances by its length and that an erase leaves alone. It erases every page
// it programs by itself (when a write covers the first byte of the page),
// except page 0x2000, which the host erases before a firmware write, and for
// revisions up to "e" the settings page, which the host erases before a
// settings write.
//
// Host mistakes are collected in Mistakes(): writes or erases below 0x2000,
// firmware written before page 0x2000 was erased, settings written before
// the code of a flash, settings written without the erase that revisions up
// to "e" need.
class TSimEsc {
public:
    enum class TResult { Ok, NoPower, Bounds, Verify };

    static constexpr int kFlashSize = 0x8000;
    static constexpr int kPageSize = 0x400;
    static constexpr quint32 kBootEnd = 0x2000;
    static constexpr quint32 kSettingsAddress = 0x7C00;
    static constexpr quint32 kStatusAddress = 0xEB00;
    static constexpr int kStatusSize = 16;

    struct TConfig {
        QString label = QStringLiteral("ESC");
        quint16 signature = 0x3306;
        char revision = 'f';    // bootloader revision character
        quint8 bootVersion = 1;
        quint8 bootPages = 8;   // boot size in 1 KB pages
        quint8 status = 0x30;   // status character (0x30..0x3F)
        bool powered = true;
    };

    TSimEsc();
    explicit TSimEsc(TConfig config);

    const TConfig& Config() const { return m_config; }
    QString Label() const { return m_config.label; }
    quint16 Signature() const { return m_config.signature; }
    char Revision() const { return m_config.revision; }
    void SetRevision(char revision) { m_config.revision = revision; }
    void SetSignature(quint16 signature) { m_config.signature = signature; }
    bool SettingsNeedErase() const { return quint8(m_config.revision) <= quint8('e'); }

    // Power: switching it on restarts the ESC in its bootloader.
    bool IsPowered() const { return m_powered; }
    void SetPowered(bool on);
    // The bootloader takes a boot init (false without power).
    bool EnterBootloader();
    bool InBootloader() const { return m_powered && m_inBootloader; }
    // Leaves the bootloader and starts the firmware.
    void Run();
    // Power fails after this many more programmed bytes (-1: never): the
    // flash keeps what was written up to there.
    void SetPowerLossAfterBytes(int bytes) { m_powerLossAfter = bytes; }

    // Bootloader operations at the current address.
    void SetAddress(quint32 address) { m_address = address; }
    quint32 Address() const { return m_address; }
    TResult Program(const QByteArray& data);
    TResult ErasePage();
    TResult Read(int count, QByteArray* out);
    TResult Verify(const QByteArray& data);

    // Direct access for setting up and checking (no rules applied).
    const QByteArray& Flash() const { return m_flash; }
    QByteArray FlashBytes(quint32 address, int count) const { return m_flash.mid(address, count); }
    // A whole flash image (padded with 0xFF, cut at 32 KB).
    void LoadImage(const QByteArray& image);
    // The bootloader area gets a recognisable non-erased content.
    void FillBootloaderArea();
    void SetSettingsBlock(const QByteArray& block);
    QByteArray SettingsBlock() const { return m_flash.mid(kSettingsAddress, 256); }
    void SetStatusBlock(quint8 inputProtocol, quint32 framesGood, quint32 framesBad);
    QByteArray StatusBlock() const { return m_status; }

    bool LoadFlashFile(const QString& path, QString* error);
    bool SaveFlashFile(const QString& path, QString* error) const;

    const QStringList& Mistakes() const { return m_mistakes; }
    void ClearMistakes() { m_mistakes.clear(); }

private:
    void Mistake(const QString& text);
    void EraseAt(quint32 pageStart);
    void MarkSettingsUnknown();

    TConfig m_config;
    QByteArray m_flash;
    QBitArray m_written;  // bytes written since their page was last erased
    QByteArray m_status;
    bool m_powered = true;
    bool m_inBootloader = false;
    quint32 m_address = 0;
    int m_powerLossAfter = -1;
    bool m_codeSession = false;  // page 0x2000 erased, settings not yet written
    bool m_codeWritten = false;
    QStringList m_mistakes;
};
