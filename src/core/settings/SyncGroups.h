#pragma once

#include <QFlags>

// The groups of settings that a comparison or a merge of two ESCs' settings
// takes in; values outside every group always take part (the LED control
// also when both ESCs have the same LED capabilities).
enum class TSyncGroup {
    Name = 0x01,
    Direction = 0x02,
    Throttles = 0x04,
    LedAlways = 0x08,
    CurrentSenseCal = 0x10,
    Music = 0x20,
};
Q_DECLARE_FLAGS(TSyncGroups, TSyncGroup)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSyncGroups)

// Every group: the whole setup.
inline TSyncGroups AllSyncGroups() {
    return TSyncGroup::Name | TSyncGroup::Direction | TSyncGroup::Throttles | TSyncGroup::LedAlways |
           TSyncGroup::CurrentSenseCal | TSyncGroup::Music;
}
