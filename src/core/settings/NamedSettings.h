#pragma once

#include "core/settings/SetupSection.h"

#include <QList>
#include <QString>
#include <QStringList>

class TOndrel;

// Settings by the names the setup files use ("Eep_Pgm_Direction"), for a
// command line: what can be set, checked against one ESC's layout and
// revision, and what differs from that ESC's defaults. Values are the
// decimal texts SetupSectionEntries gives; the name is text.

// The names a change may name: the programmable parameters and "Eep_Name".
QStringList SettableSettingNames();

// One requested change, checked.
struct TSettingChange {
    quint8 Id = 0;     // parameter id (Eep_Name for the name)
    QString Name;      // as the catalogue spells it
    QString Value;     // as given (the name) or as a decimal number
    quint16 Number = 0;
};

// Why a request was refused.
enum class TSettingRefusal {
    None,
    Syntax,       // not NAME=VALUE
    UnknownName,  // no such setting
    ReadOnly,     // a known name that is not programmable
    NotAvailable, // not in this ESC's layout or hardware
    NotANumber,
    OutOfRange,
};

// The stable text of a refusal ("unknown-setting", "out-of-range", ...).
QString SettingRefusalCode(TSettingRefusal refusal);

// The allowed values of a parameter on esc: "1..3: 1 = Normal, 2 = ..." for
// parameters with up to eight choices, "1000..1500" otherwise.
QString AllowedSettingValues(const TOndrel& esc, quint8 id);

// Checks the form and the names of "NAME=VALUE" requests, without an ESC:
// each names a programmable setting once.
TSettingRefusal ParseSettingRequests(const QStringList& requests, QList<TSettingChange>& changes, QString& error);

// Checks "NAME=VALUE" requests against esc and applies them to it in
// parameter order (whether a parameter exists may depend on an earlier
// one). On a refusal esc may be partly changed: callers apply to a copy.
// error names the setting and the allowed range or choices.
TSettingRefusal ApplySettingRequests(TOndrel& esc, const QStringList& requests, QList<TSettingChange>& changes,
                                     QString& error);

// The entries of SetupSectionEntries whose names are given (case-insensitive),
// in the order given; all of them without names. unknown receives the names
// that esc does not have.
QList<TSetupEntry> SelectSettingEntries(const TOndrel& esc, const QStringList& names, QStringList& unknown);

// The programmable parameters of esc that differ from the defaults of its
// layout and revision, as NAME and decimal VALUE.
QList<TSetupEntry> SettingsDifferentFromDefaults(const TOndrel& esc);
