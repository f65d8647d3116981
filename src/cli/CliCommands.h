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
int RunFlashCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional,
                    bool restoreSettings);
int RunVerifyCommand(IEscInterface& driver, quint8 kind, int esc, const QStringList& positional);

class IEscInterface;
// "settings save|load" of setup files for ESC esc (1..8) or, with all, every
// ESC of a multi-ESC interface; kind is the interface kind (12, 13 or 14).
int RunSetupFileCommand(IEscInterface& driver, quint8 kind, int esc, bool all, const QStringList& positional);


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

// Writes "ondrel-cli: <message>" to standard error and returns 1.
int CliFail(const QString& message);
