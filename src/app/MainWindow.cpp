#include "app/MainWindow.h"

#include "app/AboutBox.h"
#include "app/ActionDispatcher.h"
#include "app/Screenshot.h"
#include "app/UrlHelper.h"
#include "core/AppPaths.h"
#include "core/MsgLog.h"
#include "log/LogForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>

TfrmOndrelSuiteMain::TfrmOndrelSuiteMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmOndrelSuiteMain"));
    setWindowTitle(ProgramProductName() + QLatin1Char(' ') + ProgramFileVersion());
    resize(800, 600);

    actEnableLog = new QAction(QStringLiteral("Enable Log"), this);
    actEnableLog->setObjectName(QStringLiteral("actEnableLog"));
    actEnableLog->setCheckable(true);
    TActionDispatcher::Connect(actEnableLog, [this] {
        if (actEnableLog->isChecked())
            OpenLogWindow(true, false);
        else
            CloseLogWindow();
    });
    actScreenshot = new QAction(QStringLiteral("Screenshot"), this);
    actScreenshot->setObjectName(QStringLiteral("actScreenshot"));
    TActionDispatcher::Connect(actScreenshot, [this] { SaveScreenshot(this, ProgramProductName(), QString()); });
    actShowAbout = new QAction(QStringLiteral("About..."), this);
    actShowAbout->setObjectName(QStringLiteral("actShowAbout"));
    TActionDispatcher::Connect(actShowAbout, [this] { TAboutBox::ShowAbout(this); });
    actLinkToOndrel32_32pdf = new QAction(QStringLiteral("Ondrel_32 Manual (PDF)"), this);
    actLinkToOndrel32_32pdf->setObjectName(QStringLiteral("actLinkToOndrel32_32pdf"));
    TActionDispatcher::Connect(actLinkToOndrel32_32pdf, [] { OpenManual(); });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->addAction(actEnableLog);
    tools->addAction(actScreenshot);
    connect(tools, &QMenu::aboutToShow, this, [this] { actEnableLog->setChecked(LogWindowOpen()); });
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(actLinkToOndrel32_32pdf);
    help->addAction(actShowAbout);
}

void TfrmOndrelSuiteMain::closeEvent(QCloseEvent* event) {
    CloseLogWindow();
    QMainWindow::closeEvent(event);
}
