// Windows open fully on a screen: stored places off every screen come back,
// and the main window never gets narrower than its menu bar.
#include "app/MainWindowTestSupport.h"

#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTabWidget>

namespace {

// PositionOnScreen moves a stored top-left corner so that the whole 300x200 window fits the
// primary screen's available area. For example, a corner 5000 pixels beyond the right edge gives x
// = right - 300 + 1, because QRect::right() is the last pixel column, so the window ends exactly
// on it.
TEST(WindowPlacement, AStoredPlaceOffEveryScreenComesBackOntoOne) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(300, 200);
    struct TCase {
        const char* Name;
        QPoint Stored;
        QPoint Expected;
    };
    const TCase cases[] = {
        {"inside stays", area.topLeft() + QPoint(10, 20), area.topLeft() + QPoint(10, 20)},
        {"far right and below", QPoint(area.right() + 5000, area.bottom() + 5000),
         QPoint(area.right() - size.width() + 1, area.bottom() - size.height() + 1)},
        {"above and left", QPoint(-4000, -4000), area.topLeft()},
        {"half over the right edge", QPoint(area.right() - 100, area.top() + 30),
         QPoint(area.right() - size.width() + 1, area.top() + 30)},
    };
    for (const TCase& c : cases) {
        const QPoint at = PositionOnScreen(c.Stored, size);
        EXPECT_EQ(at, c.Expected) << c.Name;
        // Checks that the whole rectangle, not just its corner, lies within the area.
        EXPECT_TRUE(area.contains(QRect(at, size))) << c.Name;
    }
    // Larger than the screen: shrunk to it.
    EXPECT_EQ(FitOnScreen(QRect(QPoint(50, 50), area.size() + QSize(100, 100)), nullptr), area);
}

class WindowPlacementMain : public TProgramFolderFixture {};

TEST_F(WindowPlacementMain, EveryPageKeepsTheWindowAsWideAsItsMenuBar) {
    TfrmOndrelSuiteMain window;
    window.show();
    window.FirstIdle();
    QApplication::processEvents();
    const int menuWidth = window.menuBar()->sizeHint().width();
    QTabWidget* pages = window.Ui().pgcMain;
    // Hidden tabs are skipped; each visible page is made current, and events are processed before
    // the widths are read.
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i)) continue;
        pages->setCurrentIndex(i);
        QApplication::processEvents();
        EXPECT_GE(window.width(), menuWidth) << pages->tabText(i).toStdString();
        EXPECT_GE(window.menuBar()->width(), menuWidth) << pages->tabText(i).toStdString();
    }
}

TEST_F(WindowPlacementMain, AStoredMainWindowPlaceOffTheScreensIsMovedBack) {
    TIniFile ini(MainSettingsFile());
    // Left 9000 and Top -3000 store a place far from the screen area, and the window must still
    // open wholly inside its screen's available area.
    ini.WriteInteger(TMainSettings::Section(), QStringLiteral("Left"), 9000);
    ini.WriteInteger(TMainSettings::Section(), QStringLiteral("Top"), -3000);
    ASSERT_TRUE(ini.UpdateFile());
    TfrmOndrelSuiteMain window;
    window.show();
    window.FirstIdle();
    QApplication::processEvents();
    const QRect area = window.screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, so the whole decorated window must fit.
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

} // namespace
