#pragma once

#include "core/settings/ReadStatus.h"

#include <QByteArray>
#include <QStringList>

// Each command group takes the arguments after its group name and returns
// the process exit code: 0 on success, 1 with a one-line error on stderr.
int RunSettingsCommand(const QStringList& args);
int RunHexCommand(const QStringList& args);
int RunMusicCommand(const QStringList& args);
// Arduino boards made into interfaces with avrdude ("arduino boards|identify|flash").
int RunArduinoCommand(const QStringList& args);
// Device commands: the whole argument list ("--interface 4way --port PATH info").
int RunDeviceCommand(const QStringList& args);
// "hid" names the USB HID device of the 4-way and bootloader kinds.
bool IsHidPort(const QString& port);
// "update-check [--url BASE] [--ca-file PEM] [--subject TEXT]": asks the
// update server; 0 for "OK>" and "MAY_UPDATE_BETA>", 1 otherwise.
int RunUpdateCheckCommand(const QStringList& args);

class IEscInterface;
// The flash and verify flows for ESC esc behind a connected driver of the
// interface kind (12 4-way, 13 bootloader link); positional holds the HEX
// file.
struct TCliFlashOptions {
    bool restoreSettings = false; // --restore-settings
    QString restoreFrom;          // --restore-from FILE: kept settings to write back
    bool yes = false;             // --yes: flash an ESC without a settings block (layout not checked)
};
int RunFlashCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional,
                    const TCliFlashOptions& options);
int RunVerifyCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional);

class IEscInterface;
// "settings save|load" of setup files for the ESCs escs: one ESC with a
// ".ini" file, or (multiple) several ESCs of a multi-ESC interface with an
// ".ixi" file; kind is the interface kind (12, 13 or 14). silentAllowed
// (every channel, "--all"): an ESC that does not answer is left out, not a
// failure; ESCs named one by one must answer.
int RunSetupFileCommand(IEscInterface& driver, quint8 kind, const QList<int>& escs, bool multiple,
                        bool silentAllowed, const QStringList& positional);

// "--port A,B,C": the same command line once per port, each in a worker
// process of its own; one summary, the highest exit code.
int RunOnSeveralPorts(const QStringList& args, const QStringList& ports);


// What "settings decode" prints for a settings block or flash image; with
// withMarks also "FlashFailedMarked=" and "InvalidMarked=" (what the stored
// name says about an earlier failed flash or settings write). Answers the
// read status.
struct TDecodedSettings {
    TReadStatus Status = TReadStatus::ReadFailed;
    bool FlashFailedMarked = false;
    bool InvalidMarked = false;
};
TDecodedSettings PrintDecodedSettings(const QByteArray& data, bool withMarks = false);

// Writes "ondrel-cli: <message>" to standard error (and, with --json, the
// error with the code "failed" into the document) and returns 1.
int CliFail(const QString& message);

// The usage text of --help, with the exit codes.
QString CliUsageText();
// "help [COMMAND]": the help of one command; "help setting-names" lists the
// names get and set take (for shell completion).
int RunHelpCommand(const QStringList& args);
// "ports [--paths]": the serial ports as the window's port box lists them.
int RunPortsCommand(const QStringList& args);
// The command word of a device command line ("flash", "settings save").
QString DeviceCommandName(const QStringList& args);
