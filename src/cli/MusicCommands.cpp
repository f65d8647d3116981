#include "cli/CliCommands.h"

int RunMusicCommand(const QStringList& args) {
    Q_UNUSED(args);
    return CliFail(QStringLiteral("not available yet"));
}
