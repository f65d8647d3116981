// Comparison of ESCs with a master and the merge of a master's settings.
#include "core/settings/Ondrel.h"

namespace {

struct TSyncGroups {
    bool Direction;
    bool Throttles;
    bool LedAlways;
    bool CurrentSenseCal;
    bool Music;
};

// Whether the groups (and the LED capabilities) let an id take part.
bool takesPart(quint8 id, const TSyncGroups& g, bool sameLeds) {
    switch (id) {
    case Eep_Pgm_Direction:
        return g.Direction;
    case Eep_Pgm_Ppm_Min_Throttle:
    case Eep_Pgm_Ppm_Center_Throttle:
    case Eep_Pgm_Ppm_Max_Throttle:
        return g.Throttles;
    case Eep_Pgm_LED_Control:
        return g.LedAlways || sameLeds;
    case Eep_Pgm_Curr_Sense_Cal:
        return g.CurrentSenseCal;
    case Eep_Note_Config:
        return g.Music;
    default:
        return true;
    }
}

} // namespace

bool TOndrel::IsSameSetup(const TOndrel* other, bool withName, bool withDirection, bool withThrottles,
                          bool withLedAlways, bool withCurrentSenseCal, bool withMusic) const {
    if (!other) return false;
    if (withName && m_escName != other->m_escName) return false;
    if (withMusic && IsAvailable(Eep_Note_Config) && other->IsAvailable(Eep_Note_Config)) {
        if (GetValue(Eep_Note_Config) != other->GetValue(Eep_Note_Config)) return false;
        if (m_noteArray != other->m_noteArray) return false;
    }
    const TSyncGroups groups{withDirection, withThrottles, withLedAlways, withCurrentSenseCal, withMusic};
    const bool sameLeds = SameLedCapabilities(*other);
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        if (!IsAvailable(id)) continue;
        if (!other->IsAvailable(id)) return false;
        if (takesPart(id, groups, sameLeds) && GetValue(id) != other->GetValue(id)) return false;
    }
    return true;
}

int TOndrel::MergeFromMaster(const TOndrel& master, bool withName, bool withDirection, bool withThrottles,
                             bool withLedAlways, bool withCurrentSenseCal, bool withMusic, bool dryRun) {
    int status = 0;
    if (ModeIndex() != master.ModeIndex()) return 3;
    if (withName && NameText() != master.NameText()) {
        status = 1;
        if (!dryRun) SetName(master.NameText());
    }
    if (withMusic && IsAvailable(Eep_Note_Config) && master.IsAvailable(Eep_Note_Config)) {
        status = 1;
        if (!dryRun) m_noteArray = master.m_noteArray;
    }
    const TSyncGroups groups{withDirection, withThrottles, withLedAlways, withCurrentSenseCal, withMusic};
    const bool sameLeds = SameLedCapabilities(master);
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        if (!takesPart(id, groups, sameLeds)) continue;
        if (!IsAvailable(id) || !master.IsAvailable(id)) continue;
        quint16 v = master.GetValue(id);
        if (id == Eep_Pgm_Direction && LayoutRevision() < 42 && master.LayoutRevision() >= 42 &&
            (v == 5 || v == 6)) {
            v = quint16(v - 2);
            status = 2;
        }
        if (id == Eep_Pgm_Brake_On_Stop && IsNonDampedCapable() != master.IsNonDampedCapable()) {
            if (IsNonDampedCapable()) {
                if (v > master.MinValue(id)) v = MaxValue(id);
            } else {
                v = v == master.MaxValue(id) ? MaxValue(id) : MinValue(id);
            }
            status = 2;
        }
        if (v != GetValue(id)) {
            if (!dryRun) SetValue(id, v);
            if (status == 0) status = 1;
        }
    }
    return status;
}
