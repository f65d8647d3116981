// Comparison of ESCs with a master and the merge of a master's settings.
#include "core/settings/Ondrel.h"

namespace {


// Whether the groups (and the LED capabilities) let an id take part.
bool takesPart(quint8 id, TSyncGroups g, bool sameLeds) {
    // Ids not listed always take part. LED control also takes part without LedAlways when both
    // ESCs report the same LED capabilities.
    switch (id) {
    case Eep_Pgm_Direction:
        return g.testFlag(TSyncGroup::Direction);
    case Eep_Pgm_Ppm_Min_Throttle:
    case Eep_Pgm_Ppm_Center_Throttle:
    case Eep_Pgm_Ppm_Max_Throttle:
        return g.testFlag(TSyncGroup::Throttles);
    case Eep_Pgm_LED_Control:
        return g.testFlag(TSyncGroup::LedAlways) || sameLeds;
    case Eep_Pgm_Curr_Sense_Cal:
        return g.testFlag(TSyncGroup::CurrentSenseCal);
    case Eep_Note_Config:
        return g.testFlag(TSyncGroup::Music);
    default:
        return true;
    }
}

} // namespace

// The name and the music are checked first, then ids 4..27. An id this ESC lacks is skipped. An id
// it has but the other lacks counts as a difference, even when that id's group is off.
bool TOndrel::IsSameSetup(const TOndrel* other, TSyncGroups groups) const {
    if (!other) return false;
    if (groups.testFlag(TSyncGroup::Name) && m_escName != other->m_escName) return false;
    if (groups.testFlag(TSyncGroup::Music) && IsAvailable(Eep_Note_Config) && other->IsAvailable(Eep_Note_Config)) {
        if (GetValue(Eep_Note_Config) != other->GetValue(Eep_Note_Config)) return false;
        if (m_noteArray != other->m_noteArray) return false;
    }
    const bool sameLeds = SameLedCapabilities(*other);
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        if (!IsAvailable(id)) continue;
        if (!other->IsAvailable(id)) return false;
        if (takesPart(id, groups, sameLeds) && GetValue(id) != other->GetValue(id)) return false;
    }
    return true;
}

TOndrel::TMerge TOndrel::MergeFromMaster(const TOndrel& master, TSyncGroups groups, bool dryRun) {
    TMerge status = TMerge::InStep;
    if (ModeIndex() != master.ModeIndex()) return TMerge::ModesDiffer;
    // Name and music set Copied directly. The value loop raises only InStep to Copied, so an
    // Adapted status stays once set.
    if (groups.testFlag(TSyncGroup::Name) && NameText() != master.NameText()) {
        status = TMerge::Copied;
        if (!dryRun) SetName(master.NameText());
    }
    if (groups.testFlag(TSyncGroup::Music) && IsAvailable(Eep_Note_Config) && master.IsAvailable(Eep_Note_Config)) {
        // The note array is copied without comparing, so a dry run with Music, when both sides
        // have id 25, reports at least Copied.
        status = TMerge::Copied;
        if (!dryRun) m_noteArray = master.m_noteArray;
    }
    const bool sameLeds = SameLedCapabilities(master);
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        if (!takesPart(id, groups, sameLeds)) continue;
        if (!IsAvailable(id) || !master.IsAvailable(id)) continue;
        quint16 v = master.GetValue(id);
        // A target below layout 42 takes master direction 5 or 6 as 3 or 4. For example,
        // Bidirectional Soft Rev. (6) becomes Bidirectional 3D Rev. (4).
        if (id == Eep_Pgm_Direction && LayoutRevision() < 42 && master.LayoutRevision() >= 42 &&
            (v == 5 || v == 6)) {
            v = quint16(v - 2);
            status = TMerge::Adapted;
        }
        // If only this ESC is non-damped capable, a master value above the master's minimum
        // becomes this ESC's maximum. If only the master is, the master's maximum maps to this
        // maximum and every other value to this minimum.
        if (id == Eep_Pgm_Brake_On_Stop && IsNonDampedCapable() != master.IsNonDampedCapable()) {
            if (IsNonDampedCapable()) {
                if (v > master.MinValue(id)) v = MaxValue(id);
            } else {
                v = v == master.MaxValue(id) ? MaxValue(id) : MinValue(id);
            }
            status = TMerge::Adapted;
        }
        // The comparison comes after adaptation, so an adapted value that already matches is not
        // written, even though the status is Adapted.
        if (v != GetValue(id)) {
            if (!dryRun) SetValue(id, v);
            if (status == TMerge::InStep) status = TMerge::Copied;
        }
    }
    return status;
}
