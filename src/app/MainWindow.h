#pragma once

#include <QMainWindow>

class QAction;

// The main window of the program.
class TfrmOndrelSuiteMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmOndrelSuiteMain(QWidget* parent = nullptr);

    QAction* actEnableLog = nullptr;
    QAction* actShowAbout = nullptr;
    QAction* actLinkToOndrel32_32pdf = nullptr;
    QAction* actScreenshot = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};
