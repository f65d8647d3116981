#pragma once

// How the tests of ondrel-cli run it against a bench device, and the newer
// firmware file their flashes write.
#include "core/firmware/HexFile.h"
#include "sim/DemoFirmware.h"
#include "sim/SimSettings.h"
#include "support/RunProcess.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

using CliResult = TProcessResult<QString>;

// The environment of a run: its settings files (kept settings of failed
// flashes among them) in settingsDir; empty: those of the test process.
inline QProcessEnvironment CliEnvironment(const QString& settingsDir) {
    QProcessEnvironment env = TestProcessEnvironment();
    if (!settingsDir.isEmpty()) env.insert(QStringLiteral("ONDREL_SETTINGS_DIR"), settingsDir);
    return env;
}

// ondrel-cli --interface KIND --port PORT rest; shortWaits: its waits and
// time-outs on a shortened clock (TProcessRun::ShortenWaits), for a device
// that stops answering.
inline CliResult RunCliOn(const QString& kind, const QString& port, const QStringList& rest,
                          const QString& settingsDir = QString(), bool shortWaits = false) {
    TProcessRun run;
    run.timeoutMs = 240000;
    run.env = CliEnvironment(settingsDir);
    if (shortWaits) run.ShortenWaits();
    return RunProcess<QString>(
        QStringLiteral(ONDREL_CLI_PATH),
        QStringList{QStringLiteral("--interface"), kind, QStringLiteral("--port"), port} + rest, run);
}

// The demo firmware 32.66 (21 KB of code) as a HEX file; its image from
// address 0, empty when the file could not be written.
inline QByteArray WriteNewerFirmware(const QString& file) {
    TSimSettings newer;
    newer.subRevision = 66;
    const QByteArray image = DemoFirmwareImage(newer, 21 * 1024);
    return SaveHexImage(image.mid(0x2000), 0x2000, file, false) ? image : QByteArray();
}
