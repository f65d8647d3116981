#include "cli/CliCommands.h"

int RunSettingsCommand(const QStringList& args) {
    Q_UNUSED(args);
    return CliFail(QStringLiteral("not available yet"));
}
