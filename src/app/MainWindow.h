#pragma once

#include <QMainWindow>

// The main window of the program.
class TfrmOndrelSuiteMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmOndrelSuiteMain(QWidget* parent = nullptr);
};
