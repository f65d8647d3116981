#include "app/MainWindow.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OndrelSuite32"));
    TfrmOndrelSuiteMain window;
    window.show();
    return QApplication::exec();
}
