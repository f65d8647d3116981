#pragma once

#include "devices/EscInterface.h"

#include <QList>
#include <QString>
#include <QStringList>

class TUniSerialInterface;
class TODBInterface;
class TFlightCtrlIntf;

// The parsed command line of a device command.
struct TDeviceArgs {
    QString interfaceKind;
    QString port;
    QString command;
    QString escText;  // as given to --esc ("2", "1,3", "1-4", "all"); empty: none
    QList<int> escs;  // the ESCs of escText ("all" is resolved after the connect)
    bool allEscs = false;
    QStringList positional;
    QString outName;
    bool restoreSettings = false;
    QString restoreFrom; // flash: the kept settings to write back
    bool yes = false;    // flash: an ESC without a settings block may be flashed
    bool all = false;         // settings save|load --all
    bool stopOnError = false; // several ESCs: stop at the first that fails
    bool dryRun = false;      // set: print what would change
    int baud = 0;             // 0: the kind's default
    int waitSeconds = 30;     // bootloader link: longest wait for the ESC's power
};

// A connected driver and what a command needs to know of its kind.
struct TDeviceSession {
    IEscInterface& driver;
    quint8 kind;
    TUniSerialInterface* fourWay = nullptr;
    TODBInterface* boot = nullptr;
    TFlightCtrlIntf* fc = nullptr;

    // The last answer of the device or interface, for error lines.
    QString AckText() const;
};

// The per-ESC work of the named-settings commands: each prints its lines and
// returns the ESC's exit code (0, or 1 after its error).
int GetSettingsOfEsc(TDeviceSession& s, const TDeviceArgs& a, int esc);
int SetSettingsOfEsc(TDeviceSession& s, const TDeviceArgs& a, int esc);
int DiffSettingsOfEsc(TDeviceSession& s, const TDeviceArgs& a, int esc);

// "2", "1,3", "1-4", "1,3-4" or "all" (ESC numbers 1..8); false with the
// reason in error.
bool ParseEscSelection(const QString& text, QList<int>& escs, bool& all, QString& error);
