#pragma once

#include <QStringList>

// Sub-commands of ondrel-sim. Each takes the arguments after its name and
// runs until the bench is stopped (SIGINT/SIGTERM); returns the exit code.
int RunFourWayCommand(const QStringList& args);
int RunBootloaderCommand(const QStringList& args);
int RunFcCommand(const QStringList& args);
int RunArduinoCommand(const QStringList& args);
int RunDemoCommand(const QStringList& args);
int RunMakeFirmwareCommand(const QStringList& args);
int RunAvrCommand(const QStringList& args);
