#include "app/MainWindow.h"

#include "core/AppPaths.h"

TfrmOndrelSuiteMain::TfrmOndrelSuiteMain(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(ProgramProductName() + QLatin1Char(' ') + ProgramFileVersion());
    resize(800, 600);
}
