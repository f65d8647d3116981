// ondrel-cli ports [--paths]
//
// The serial ports as the window's port box lists them.
#include "cli/CliCommands.h"
#include "cli/CliOutput.h"

#include "devices/SerialPorts.h"

#include <QJsonObject>

int RunPortsCommand(const QStringList& args) {
    bool pathsOnly = false;
    // Any argument other than --paths is a usage error.
    for (const QString& a : args) {
        if (a == QLatin1String("--paths"))
            pathsOnly = true;
        else
            return CliFailCode(QStringLiteral("usage"), QStringLiteral("usage: ports [--paths]"));
    }
    // Ports are listed in the order SerialPortInfos returns them.
    const QList<TSerialPortInfo> ports = SerialPortInfos();
    for (const TSerialPortInfo& p : ports) {
        const QJsonObject item{{QStringLiteral("name"), SerialPortName(p.Number)},
                               {QStringLiteral("number"), p.Number},
                               {QStringLiteral("path"), p.Path},
                               {QStringLiteral("description"), p.Description},
                               {QStringLiteral("usb"), p.Usb},
                               {QStringLiteral("available"), p.Available}};
        // Each port is emitted as a JSON item; its text line is only the path with --paths, and
        // the port's display text otherwise.
        TCliOutput::Instance().Item(item, pathsOnly ? p.Path : p.Text);
    }
    // With --paths nothing is printed for an empty list, so the output stays purely paths.
    if (ports.isEmpty() && !pathsOnly) TCliOutput::Instance().Note(QStringLiteral("no serial ports found"));
    return 0;
}
