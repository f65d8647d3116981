/*
 * A fake IFlashHost for the flash-flow tests: it keeps the slots' setups, the edit buffer and
 * flags as plain public fields, and it simulates one ESC memory per slot. Arrays are indexed by
 * slot 1..8, so index 0 is unused. Selected decides which slot every read, write and flash call
 * reaches. TFakeFlash is bound to the host and writes the selected ESC's Flash bytes, so a test
 * can inspect memory after a flow. Calls records notable operations in order, so tests can check
 * sequences; DuringFlash lets a test act partway through a flash.
 */
#pragma once

#include "core/firmware/FirmwareFixtures.h"
#include "core/firmware/FlashHost.h"
#include "core/settings/Ondrel.h"
#include "core/settings/SetupCipher.h"
#include "core/state/ReadVerdict.h"

#include <QByteArray>
#include <QStringList>

#include <array>
#include <functional>

// One simulated ESC behind the fake host: its flash memory, written the way
// the 4-way driver writes a firmware (the stored name marked first, the code,
// the image's settings page last).
struct TFakeEsc {
    // Starts as 32 KiB filled with 0xFF, which is how a blank flash reads here.
    QByteArray Flash = QByteArray(0x8000, char(0xFF));
    quint32 Signature = 0x3306;
    // The count grows by one per stored settings block, write or erased page, and by two after a
    // full flash.
    int Writes = 0;                // erase and write transfers seen
    // A one-shot flag: FlashFirmware clears it when it fires.
    bool LosePowerInFlash = false; // the next flash stops after half the code

    // The 256-byte settings block at 0x7C00, as it is stored in flash, enciphered where it was
    // written through StoreSettings.
    QByteArray Stored() const { return Flash.mid(0x7C00, 256); }
    // The block is enciphered for address 0x7C00 before it replaces the stored bytes. Reads
    // therefore see the form the device would hold.
    void StoreSettings(const TOndrel& settings) {
        QByteArray block = settings.SaveToImage();
        EncipherSetup(block, 0x7C00);
        Flash.replace(0x7C00, block.size(), block);
        ++Writes;
    }
    // An ESC that runs the given firmware with its default settings.
    void Load(const QByteArray& image) { Flash.replace(0x2000, image.size() - 0x2000, image.mid(0x2000)); }
};

// The main window and its driver as the flash flows see them, over up to
// eight simulated ESCs.
class TFakeFlashHost : public IFlashHost {
public:
    std::array<TFakeEsc, 9> Escs{};  // 1..8
    std::array<TOndrel, 9> Setups{}; // the slots' objects, 1..8
    // Membership per slot. MemberCount only counts slots 1..Channels.
    std::array<bool, 9> Members{};
    std::array<QString, 9> SlotStatus{};
    TOndrel Edit;
    QByteArray Raw;
    int Selected = 1;
    int Master = 1;
    bool Multi = false;
    bool Checked = true;
    int Channels = 1;
    quint8 Kind = 12;
    bool Open = true;
    QString Status;
    QString Folder = QStringLiteral("/tmp/");
    QStringList Journal;
    QStringList Calls;                 // notable host calls in order
    std::function<void()> DuringFlash; // runs inside FlashFirmware

    // --- connection and reading
    bool EnsureInterface(bool) override {
        // "open" is logged only when the interface was closed, so a test sees each reopen once.
        if (!Open) Calls << QStringLiteral("open");
        Open = true;
        return true;
    }
    bool EnsureEsc(bool) override { return Open; }
    // Clearing every slot's setup means anything read before the close has to be read again.
    bool CloseInterface() override {
        Calls << QStringLiteral("close");
        Open = false;
        for (TOndrel& s : Setups)
            s.Reset();
        return true;
    }
    quint8 InterfaceKind() const override { return Kind; }
    // Always succeeds: the selected ESC's stored block is copied into Raw and decoded into that
    // slot's setup.
    bool DeviceReadSetup(bool) override {
        Raw = Escs[Selected].Stored();
        CurrentEsc().LoadFromImage(Raw);
        return true;
    }
    QByteArray RawSettings() const override { return Raw; }
    quint8 EvaluateReadVerdict() override { return ::EvaluateReadVerdict(Setups[Selected]); }
    // Writes the edit buffer's values (the groups given) over the
    // ESC's own settings, as a write of the master does.
    bool WriteSetupOfSelected(TSyncGroups groups, bool) override {
        Calls << QStringLiteral("write setup");
        DeviceReadSetup(true);
        TOndrel merged = CurrentEsc();
        merged.MergeFromMaster(Edit, groups, false);
        Escs[Selected].StoreSettings(merged);
        DeviceReadSetup(true);
        if (Selected == Master) CurrentEsc().CopyTo(&Edit, true);
        return CurrentEsc().IsSameSetup(&merged, groups);
    }
    void AppendErrorsFile(const QString& message, const TOndrel& esc) override {
        Journal << message + QStringLiteral(" | ") + esc.Title();
    }
    QString ErrorsFilePath() const override { return QStringLiteral("/prog/Errors.txt"); }

    // --- slots
    TOndrel& CurrentEsc() override { return Setups[Selected]; }
    TOndrel& EditSetup() override { return Edit; }
    const TOndrel& SlotSetup(int slot) override { return Setups[slot]; }
    QString EscLabel() const override { return QStringLiteral("ESC#%1").arg(Selected); }
    int SelectedEsc() const override { return Selected; }
    int MasterIndex() const override { return Master; }
    bool MultiEscMode() const override { return Multi; }
    bool MultiChecked() const override { return Checked; }
    int ChannelCount() const override { return Channels; }
    int MemberCount() const override {
        int n = 0;
        for (int i = 1; i <= Channels; ++i)
            n += Members[i] ? 1 : 0;
        return n;
    }
    bool IsMember(int slot) const override { return Members[slot]; }
    // With load set, the slot's setup is copied into the edit buffer, so later edits start from
    // that ESC.
    void SelectSlot(int slot, bool load) override {
        Selected = slot;
        if (load) CurrentEsc().CopyTo(&Edit, true);
    }
    // Each slot is read by switching Selected for a moment, and the previous selection is put back
    // afterwards.
    bool CheckMultipleEsc(int first, int last, bool) override {
        Calls << QStringLiteral("check %1-%2").arg(first).arg(last);
        const int keep = Selected;
        for (int i = first; i <= last; ++i) {
            Selected = i;
            DeviceReadSetup(false);
        }
        Selected = keep;
        Checked = true;
        return true;
    }
    void SelectSingleMember(int slot) override { Calls << QStringLiteral("single %1").arg(slot); }
    void CheckMultiEscAction() override { CheckMultipleEsc(1, Channels, true); }
    void ClearSlotStatusLines() override { SlotStatus.fill(QString()); }
    void SetStatus(const QString& text) override { Status = text; }
    QString StatusLine() const override { return Status; }
    void SetSlotStatusLine(const QString& text) override { SlotStatus[Selected] = text; }
    // Nothing actually waits: the wait is only logged, so tests run at full speed and can still
    // check the delays asked for.
    void WaitMs(int ms) override { Calls << QStringLiteral("wait %1").arg(ms); }
    void StartUpdateCheck() override { Calls << QStringLiteral("update check"); }
    QString FlashFolder() const override { return Folder; }
    void SetFlashFolder(const QString& folder) override { Folder = folder; }

    // --- driver
    IFlashMemory* Flash() override { return &m_flash; }

private:
    // The selected simulated ESC's flash, written as the 4-way driver writes
    // a firmware.
    class TFakeFlash : public IFlashMemory {
    public:
        explicit TFakeFlash(TFakeFlashHost& host) : m_host(host) {}
        quint32 Signature() const override { return m_host.Escs[m_host.Selected].Signature; }
        int FlashSize() const override { return 0x8000; }
        // The space above the first 0x2000 bytes, the region that Load and FlashFirmware write.
        int AvailableFlash() const override { return 0x8000 - 0x2000; }
        int PageSize() const override { return 0x400; }
        bool ReadSetup(QByteArray& image) override {
            image = m_host.Escs[m_host.Selected].Stored();
            return true;
        }
        // Unlike StoreSettings, no enciphering happens here: the block is placed exactly as the
        // caller passes it.
        bool WriteSetup(const QByteArray& image, bool) override {
            TFakeEsc& esc = m_host.Escs[m_host.Selected];
            esc.Flash.replace(0x7C00, image.size(), image);
            ++esc.Writes;
            return true;
        }
        bool WriteFlash(const QByteArray& data, quint32 address, bool) override {
            TFakeEsc& esc = m_host.Escs[m_host.Selected];
            esc.Flash.replace(address, data.size(), data);
            ++esc.Writes;
            return true;
        }
        // Writes in the driver's order: first a settings block carrying the name
        // "**FLASH*FAILED**", then the code, then the image's own page at 0x7C00. If the flash
        // stops early, that name stays behind. With a 0x8000-byte image, the end is 0x7C00 and the
        // code is 0x5C00 bytes; a power loss writes only the first 0x2E00 of them and returns
        // false.
        bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool) override {
            TFakeEsc& esc = m_host.Escs[m_host.Selected];
            m_host.Calls << QStringLiteral("flash");
            if (m_host.DuringFlash) m_host.DuringFlash();
            TOndrel marked = settings;
            marked.SetName(QStringLiteral("**FLASH*FAILED**"));
            esc.StoreSettings(marked);
            const int end = int(qMin<qsizetype>(image.size(), 0x7C00));
            if (esc.LosePowerInFlash) {
                esc.LosePowerInFlash = false;
                esc.Flash.replace(0x2000, (end - 0x2000) / 2, image.mid(0x2000, (end - 0x2000) / 2));
                ++esc.Writes;
                return false;
            }
            esc.Flash.replace(0x2000, end - 0x2000, image.mid(0x2000, end - 0x2000));
            esc.Flash.replace(0x7C00, image.size() - 0x7C00, image.mid(0x7C00));
            esc.Writes += 2;
            return true;
        }
        // The first skip bytes are left out of the comparison at both ends.
        bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override {
            m_host.Calls << QStringLiteral("verify");
            return m_host.Escs[m_host.Selected].Flash.mid(address + skip, data.size() - skip) == data.mid(skip);
        }
        // The address is rounded down to its 1 KiB page: 0x7C10 clears 0x7C00 to 0x7FFF and is
        // logged as "erase 7c00".
        bool ErasePage(quint32 address) override {
            m_host.Calls << QStringLiteral("erase %1").arg(address, 0, 16);
            TFakeEsc& esc = m_host.Escs[m_host.Selected];
            esc.Flash.replace(address & ~0x3FFu, 0x400, QByteArray(0x400, char(0xFF)));
            ++esc.Writes;
            return true;
        }

    private:
        TFakeFlashHost& m_host;
    };
    TFakeFlash m_flash{*this};
};
