// Menus, lists and the About box open fully on the screen, wherever the
// main window sits: near the bottom right corner or partly off the screen.
#include "app/MainWindowTestSupport.h"

#include "log/LogForm.h"
#include "widgets/DropDownCombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

namespace {

QString Where(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class PopupPlacement : public TProgramFolderFixture {
protected:
    // The places of a window the cases try: how much of its frame lies
    // beyond the bottom right corner of the available area (0: it touches
    // the corner from inside).
    struct TPlace {
        const char* Name;
        double Beyond; // of the frame's width and height
    };
    static constexpr TPlace kPlaces[] = {
        {"in the bottom right corner", 0.0},
        {"a third off the screen at the bottom right", 1.0 / 3},
    };

    QRect Area() const { return m_window->screen()->availableGeometry(); }

    void Open() {
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        m_window->show();
        m_window->FirstIdle();
        QApplication::processEvents();
    }
    // Moves a window (after the program placed it) to the place.
    void MoveTo(QWidget* window, const TPlace& place) {
        const QSize frame = window->frameGeometry().size();
        const QPoint beyond(int(frame.width() * place.Beyond), int(frame.height() * place.Beyond));
        window->move(Area().bottomRight() + QPoint(1, 1) + beyond - QPoint(frame.width(), frame.height()));
        QApplication::processEvents();
    }
    void TearDown() override {
        m_window.reset();
        TProgramFolderFixture::TearDown();
    }

    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
};

TEST_F(PopupPlacement, EveryMainMenuOpensOnTheScreen) {
    Open();
    QMenuBar* bar = m_window->menuBar();
    for (const TPlace& place : kPlaces) {
        MoveTo(m_window.get(), place);
        int opened = 0;
        for (QAction* item : bar->actions()) {
            QMenu* menu = item->menu();
            if (!menu || !item->isVisible() || !item->isEnabled()) continue;
            const QRect at = bar->actionGeometry(item);
            if (at.isEmpty()) continue; // folded into the bar's extension
            bar->setActiveAction(item); // as a click on the bar opens it
            ASSERT_TRUE(menu->isVisible()) << place.Name << ": " << menu->title().toStdString();
            ++opened;
            EXPECT_TRUE(Area().contains(menu->geometry()))
                << place.Name << ": " << menu->title().toStdString() << " at "
                << Where(menu->geometry()).toStdString() << " on " << Where(Area()).toStdString();
            menu->hide();
            bar->setActiveAction(nullptr);
            QApplication::processEvents();
        }
        EXPECT_GE(opened, 5) << place.Name;
    }
}

TEST_F(PopupPlacement, ThePortListOpensOnTheScreen) {
    // A few long entries, as the program lists the bench's pseudo-terminals.
    QStringList extra;
    for (int i = 1; i <= 3; ++i) {
        const QString link = m_dir.filePath(QStringLiteral("ttyOndrelBenchWithALongName%1").arg(i));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
        extra << link;
    }
    TIniFile settings(MainSettingsFile());
    settings.WriteString(QStringLiteral("SerialPorts"), QStringLiteral("ExtraPorts"),
                         extra.join(QLatin1Char(':')));
    ASSERT_TRUE(settings.UpdateFile());
    InvalidatePortCache();
    Open();
    TDropDownCombo* ports = m_window->Ui().cbxComPorts;
    for (const TPlace& place : kPlaces) {
        MoveTo(m_window.get(), place);
        ports->showPopup();
        ASSERT_GE(ports->count(), 3) << place.Name;
        QWidget* list = ports->view()->window();
        ASSERT_TRUE(list->isVisible()) << place.Name;
        EXPECT_TRUE(Area().contains(list->geometry()))
            << place.Name << ": the list at " << Where(list->geometry()).toStdString() << " on "
            << Where(Area()).toStdString();
        ports->hidePopup();
        QApplication::processEvents();
    }
}

TEST_F(PopupPlacement, TheLogWindowsMenuOpensOnTheScreen) {
    Open();
    OpenLogWindow(true, true);
    TfrmLogForm* log = LogForm();
    ASSERT_NE(log, nullptr);
    QApplication::processEvents();
    QTreeWidget* tree = log->Tree();
    for (const TPlace& place : kPlaces) {
        MoveTo(log, place);
        // Right click at the far corner of the list that the screen still shows.
        const QPoint corner = tree->viewport()->mapFromGlobal(Area().bottomRight() - QPoint(2, 2));
        emit tree->customContextMenuRequested(corner);
        QMenu* menu = nullptr;
        for (QMenu* m : log->findChildren<QMenu*>())
            if (m->isVisible()) menu = m;
        ASSERT_NE(menu, nullptr) << place.Name;
        EXPECT_TRUE(Area().contains(menu->geometry()))
            << place.Name << ": the menu at " << Where(menu->geometry()).toStdString() << " on "
            << Where(Area()).toStdString();
        menu->hide();
        QApplication::processEvents();
    }
    CloseLogWindow();
}

// The About box over a main window at the bottom right, or partly off the
// screen, opens fully on the screen and shows the version.
TEST_F(PopupPlacement, TheAboutBoxOpensOnTheScreenWithTheVersion) {
    Open();
    for (const TPlace& place : kPlaces) {
        MoveTo(m_window.get(), place);
        QRect boxAt;
        QString version;
        bool versionShown = false;
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(box->isVisible());
            boxAt = box->frameGeometry();
            const QLabel* label = box->findChild<QLabel*>(QStringLiteral("lblVersion"));
            ASSERT_NE(label, nullptr);
            version = label->text();
            versionShown = label->isVisible() && box->rect().contains(label->geometry());
            box->close();
        });
        m_window->Ui().actShowAbout->trigger();
        EXPECT_TRUE(Area().contains(boxAt)) << place.Name << ": the box at " << Where(boxAt).toStdString()
                                            << " on " << Where(Area()).toStdString();
        EXPECT_FALSE(version.isEmpty()) << place.Name;
        EXPECT_EQ(version, ProgramFileVersion()) << place.Name;
        EXPECT_TRUE(versionShown) << place.Name;
    }
}

} // namespace
