#include "cli/CliCommands.h"

int RunHexCommand(const QStringList& args) {
    Q_UNUSED(args);
    return CliFail(QStringLiteral("not available yet"));
}
