#pragma once

#include "core/settings/SyncGroups.h"
#include "core/state/EscSlot.h"
#include "core/settings/Ondrel.h"

#include <QString>

#include <array>

// Colours of the ESC buttons (0x00BBGGRR).
namespace EscButtonColor {
constexpr quint32 Grey = 0x808080;
constexpr quint32 Blue = 0xFF0000;
constexpr quint32 Green = 0x008000;
constexpr quint32 Orange = 0x004080FF;
constexpr quint32 Purple = 0x009D009D;
} // namespace EscButtonColor

// The groups of values that slaves take from the master.
struct TSyncOptions {
    bool Direction = false;
    bool Throttle = true;
    bool Led = false;
    bool CurrentSense = false;
    bool Music = false;

    // The groups chosen, without the name.
    TSyncGroups Groups() const {
        TSyncGroups g;
        g.setFlag(TSyncGroup::Direction, Direction);
        g.setFlag(TSyncGroup::Throttles, Throttle);
        g.setFlag(TSyncGroup::LedAlways, Led);
        g.setFlag(TSyncGroup::CurrentSenseCal, CurrentSense);
        g.setFlag(TSyncGroup::Music, Music);
        return g;
    }
};

// The eight ESC slots with one settings object each, and the rules of the
// Multiple ESC configuration: members, master, comparison with the master,
// the buttons' captions, colours and hints, the summary and the mouse.
// Slots are numbered 1..8 as the user sees them.
class TEscSlots {
public:
    static constexpr int Count = 8;

    TEscSlots();

    TEscSlot& Slot(int n) { return m_slots[index(n)]; }
    const TEscSlot& Slot(int n) const { return m_slots[index(n)]; }
    TOndrel& Setup(int n) { return m_setups[index(n)]; }
    const TOndrel& Setup(int n) const { return m_setups[index(n)]; }

    // First member, else first present slot, else 1.
    int MasterIndex() const;
    int MemberCount() const;
    // 0 when there is no member.
    int FirstMember() const;

    // Resets the slot and its settings object.
    void Clear(int n);
    // Valid for membership: read status 0, neither prototype nor flash-failed
    // marked nor too new, and (withModeTest) the mode equals the master's.
    bool ValidForMembership(int n, bool withModeTest) const;
    void SelectSingleMember(int n);

    void CompareWithMaster(const TSyncOptions& sync);
    // Captions, colours, info texts and hints of all buttons (compares first).
    void RefreshButtons(const TSyncOptions& sync);
    // "Single ESC#%d", "Multiple ESC" or "Multiple ESC / Master#%d".
    QString GroupCaption() const;

    // The summary of the check over 1..channelCount; rewrites the slots'
    // status lines. True when every present ESC is valid and unmarked.
    bool Summary(int channelCount, QString& text);

    // A click on button n (steps that change membership); returns the master
    // from before the click.
    int Click(int n, bool rightButton, bool shift, const TSyncOptions& sync);

private:
    static int index(int n);
    QString buttonText(int n, int master) const;

    std::array<TEscSlot, Count> m_slots;
    std::array<TOndrel, Count> m_setups;
};
