// While an operation talks to an ESC, every action that would talk to the
// hardware or change the connection is unavailable; the progress window's
// Cancel and the harmless actions stay.
#include "MainWindowTestSupport.h"
#include "support/OwnSettings.h"

#include "app/EscButton.h"
#include "app/MainFlashHost.h"
#include "app/OperationLock.h"
#include "app/ProgressWindow.h"
#include "core/base/Progress.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/settings/SetupCipher.h"
#include "devices/SerialPorts.h"
#include "sim/DemoFirmware.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "widgets/DropDownCombo.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// Lock holds back every setEnabled call the program makes while locked, and Unlock applies the
// last call made for each action. Write goes on during the lock and shows on only after Unlock.
// Read goes off during the lock and stays off. Off was off before the lock and stays off.
TEST(OperationLock, KeepsActionsTheProgramEnablesMeanwhileUnavailableUntilTheEnd) {
    QMainWindow window;
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* read = new QAction(QStringLiteral("Read"), &window);
    auto* write = new QAction(QStringLiteral("Write"), &window);
    auto* log = new QAction(QStringLiteral("Log"), &window);
    auto* wasOff = new QAction(QStringLiteral("Off"), &window);
    // Write and Off start disabled so the test can tell a state restored from before the lock
    // apart from one asked for during it.
    write->setEnabled(false);
    wasOff->setEnabled(false);
    TOperationLock lock(&window);
    // Marked before Lock, so Log keeps working through the lock while Read, an ordinary action of
    // the same window, goes off.
    lock.MarkHarmless(log);

    lock.Lock();
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(central->isEnabled());
    EXPECT_TRUE(log->isEnabled());
    // The flow enables Write in the middle (the ESC answered) and disables
    // Read: neither shows before the end, both hold afterwards.
    write->setEnabled(true);
    read->setEnabled(false);
    // Still off: the request made under the lock is recorded, not applied.
    EXPECT_FALSE(write->isEnabled());
    int triggered = 0;
    QObject::connect(write, &QAction::triggered, [&] { ++triggered; });
    // A trigger while locked must not reach the slot, even though the program has asked for Write
    // to be on.
    write->trigger();
    EXPECT_EQ(triggered, 0);
    lock.Unlock();
    EXPECT_TRUE(write->isEnabled());
    EXPECT_FALSE(read->isEnabled());
    EXPECT_FALSE(wasOff->isEnabled());
    EXPECT_TRUE(central->isEnabled());
    write->setEnabled(false); // after the lock: as the program says
    EXPECT_FALSE(write->isEnabled());
}

// In Qt a widget counts as disabled whenever an ancestor is. With Stop still enabled, the lock
// cannot have disabled Page or the central widget. It has to reach Start and Connect one by one,
// at two different depths.
TEST(OperationLock, AKeptWidgetStaysAvailableAndEverythingAroundItIsLocked) {
    QMainWindow window;
    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* page = new QWidget(central);
    auto* start = new QPushButton(QStringLiteral("Start"), page);
    auto* stop = new QPushButton(QStringLiteral("Stop"), page);
    auto* connect = new QPushButton(QStringLiteral("Connect"), central);
    auto* off = new QPushButton(QStringLiteral("Off"), page);
    off->setEnabled(false);
    TOperationLock lock(&window);
    lock.KeepAvailable(stop);
    lock.Lock();
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(connect->isEnabled());
    lock.Unlock();
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(connect->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(off->isEnabled());
}

// Finds a demo firmware entry by exact file name. Throwing when none matches means a missing entry
// aborts SetUp instead of handing back a reference to nothing.
const TDemoFirmware& Demo(const char* fileName) {
    for (const TDemoFirmware& d : DemoFirmwareTable())
        if (QByteArray(d.fileName) == fileName) return d;
    throw std::runtime_error("no such demo file");
}

// A negative x means no point was given, so the click lands on the widget's centre. The press
// reports the left button held and the release reports none held, as a real click does. sendEvent
// delivers both at once, so the click has been handled when this returns.
void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
    if (at.x() < 0) at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// The main window with the real 4-way driver, flashing one ESC of the
// bench's box through a pseudo-terminal.
class OperationLockFlash : public TProgramFolderFixture {
protected:
    // The firmware files exist before the bench is built. The box holds two ESCs, each running its
    // own firmware and named "Quad 1" and "Quad 2". The four-way port points at the box's link
    // before the main window is built, so the window finds all of these when it starts.
    void SetUp() override {
        TProgramFolderFixture::SetUp();
        QString error;
        ASSERT_TRUE(WriteDemoFirmware(HexFilesFolder(), nullptr, &error)) << error.toStdString();
        const TDemoFirmware& demo = Demo("DemoCopter_35A_32.4.hex");
        TFourWayBox::TEscList escs;
        for (int n = 1; n <= 2; ++n) {
            auto esc = MakeBenchEsc(n, demo.Settings());
            RunOwnFirmware(*esc, demo.Settings(), demo.codeSize, QStringLiteral("Quad %1").arg(n));
            escs.push_back(esc);
        }
        m_bench.Add<TFourWayBox>(QStringLiteral("box"), escs);
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(UseFourWayPort(m_bench.Link(QStringLiteral("box")), port));
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        InstallFirmwareFlows(*m_window);
        // The factory in use is saved for TearDown. The progress window installed over the main
        // window is the one the flash test inspects.
        m_previousProgress = SetProgressViewFactory(nullptr);
        InstallProgressWindow(m_window.get());
        m_window->FirstIdle();
        m_window->show();
    }
    // Connections are closed and the window destroyed before the box is asked for the mistakes it
    // recorded, so the check covers the whole session. The bench stops last.
    void TearDown() override {
        SetProgressViewFactory(m_previousProgress);
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        ClearFirmwareCatalogue();
        const QStringList mistakes = m_bench.Server(QStringLiteral("box")).WithDevice([](TSimDevice& d) {
            return static_cast<TFourWayBox&>(d).Mistakes();
        });
        EXPECT_TRUE(mistakes.isEmpty()) << mistakes.join(QLatin1Char('\n')).toStdString();
        m_bench.StopAll();
        TProgramFolderFixture::TearDown();
    }
    TMainWindowUi& Ui() { return m_window->Ui(); }

    TSimBench m_bench;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
    TProgressViewFactory m_previousProgress;
};

// Everything a user can press in the main window while "Writing Flash..."
// runs: every action (menus and shortcuts reach them), the buttons, the ESC
// buttons, the page tabs, a port choice and closing the window.
TEST_F(OperationLockFlash, EveryActionPressedDuringTheFlashLeavesItCompletedAndVerified) {
    // Connects, runs the multiple ESC check, which must find both bench ESCs, and narrows the
    // members to ESC 2 so the flash addresses one known ESC.
    Ui().actConnect->trigger();
    ASSERT_TRUE(m_window->Controller().InterfaceOpen());
    {
        TScriptedPrompt check;
        check.Answer("Found Multiple ESC configuration", mbOK);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(m_window->Controller().MemberCount(), 2);
        // Only ESC 2 is flashed.
        m_window->Controller().EscButtonClicked(2, true, false);
        ASSERT_EQ(m_window->Controller().MemberCount(), 1);
        ASSERT_EQ(m_window->Controller().MasterIndex(), 2);
    }
    // Looks for the catalogue entry of the layout at revision 32.6. The last match wins, and -1
    // stays when none exists, which the assertion below rejects.
    int target = -1;
    for (int i = 0; i < CatalogueCount(); ++i)
        if (CatalogueEntry(i).LayoutName == QLatin1String("DemoCopter_35A") &&
            CatalogueEntry(i).RevisionText == QLatin1String("32.6"))
            target = i;
    ASSERT_GE(target, 0);

    QStringList available;    // hardware actions found available during the flash
    QStringList harmlessGone; // harmless actions that became unavailable
    // Only harmless actions that were enabled before the flash count as lost if they go off.
    // Taking direct children gives the same actions the presser walks later.
    QSet<QAction*> harmlessBefore;
    for (QAction* a : m_window->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (m_window->OperationLock().IsHarmless(a) && a->isEnabled()) harmlessBefore.insert(a);
    ASSERT_FALSE(harmlessBefore.isEmpty());
    bool cancelAvailable = false;
    bool pressed = false;
    bool closedDuring = false;
    QString progressTitle;
    QPoint progressOffset(1000, 1000);
    const int page = Ui().pgcMain->currentIndex();
    QTimer presser;
    // The flash keeps the event loop running while it works, so this 1 ms timer fires inside the
    // trigger call below. It acts once, guarded by pressed, and only while the progress text shows
    // "Writing Flash". The presses therefore land during the write itself, not during the steps
    // before it.
    presser.setInterval(1);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        if (pressed || !ProgressShownText().contains(QStringLiteral("Writing Flash"))) return;
        pressed = true;
        for (QAction* a : m_window->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
            // Actions that carry a menu are skipped, and harmless ones are checked but never
            // triggered.
            if (a->menu()) continue;
            if (m_window->OperationLock().IsHarmless(a)) {
                if (harmlessBefore.contains(a) && !a->isEnabled()) harmlessGone << a->objectName();
                continue;
            }
            // Every other action is recorded if enabled and triggered regardless. An action the
            // lock misses therefore shows up in the list, and a trigger that gets through would
            // also disturb the flash checked afterwards.
            if (a->isEnabled()) available << a->objectName();
            a->trigger();
        }
        for (QPushButton* b :
             {Ui().btnConnect, Ui().btnReadSetup, Ui().btnWriteSetup, Ui().btnFlashOndrelHexFile,
              Ui().btnCheckMultiESC, Ui().btnCopyOndrel, Ui().btnPasteOndrel}) {
            if (b->isEnabled()) available << b->objectName();
            click(b);
        }
        for (QWidget* b : Ui().sbtnESC) {
            if (b->isEnabled()) available << QStringLiteral("ESC button");
            click(b);
        }
        QTabBar* tabs = Ui().pgcMain->findChild<QTabBar*>();
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i)) click(tabs, tabs->tabRect(i).center());
        if (Ui().cbxComPorts->isEnabled()) available << QStringLiteral("cbxComPorts");
        // A port choice that reaches the window anyway is refused.
        Ui().cbxComPorts->addItem(QStringLiteral("COM 99"), 99);
        // Emitting activated directly bypasses the disabled combo box. The DriverOf check below
        // expects the driver's port to still be the bench link.
        emit Ui().cbxComPorts->activated(Ui().cbxComPorts->count() - 1);
        m_window->close();
        closedDuring = !m_window->isVisible();
        // Finds the visible progress window and records whether Cancel is enabled, its title, and
        // how far its frame centre lies from the main window's.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* info = qobject_cast<TfrmInfo*>(w); info && info->isVisible()) {
                cancelAvailable = info->btnCancel->isEnabled();
                progressTitle = info->windowTitle();
                progressOffset = info->frameGeometry().center() - m_window->frameGeometry().center();
            }
    });
    presser.start();

    TScriptedPrompt prompt;
    // The success, the question to write the settings back, the summary
    // of the Multiple ESC check.
    prompt.AnswerAssistant(target)
        .Answer("ESC#2: Flashed File", mbOK)
        .Answer("Do You want to write current setting to ESC#2 ?", mbYes)
        .Answer("Found Multiple ESC configuration", mbOK);
    Ui().actFlashOndrel->trigger();
    presser.stop();

    ASSERT_TRUE(pressed) << "the flash never showed \"Writing Flash\"";
    EXPECT_TRUE(available.isEmpty()) << available.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(harmlessGone.isEmpty()) << harmlessGone.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(cancelAvailable);
    // The progress window names the operation and opens over the main window.
    EXPECT_EQ(progressTitle, QStringLiteral("Flashing ESC#2"));
    EXPECT_TRUE(qAbs(progressOffset.x()) <= 3 && qAbs(progressOffset.y()) <= 3)
        << progressOffset.x() << "," << progressOffset.y();
    EXPECT_FALSE(closedDuring);
    EXPECT_EQ(Ui().pgcMain->currentIndex(), page);
    EXPECT_EQ(m_window->DriverOf(12)->PortNumber(), SerialPortNumber(m_bench.Link(QStringLiteral("box"))));
    // Exactly the three scripted prompts appeared, so no action pressed during the flash raised a
    // message of its own.
    ASSERT_EQ(prompt.Records().size(), 3);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(
        QStringLiteral("ESC#2: Flashed File \r\nDemoCopter_35A\r\nsuccessfully in ")))
        << prompt.Records()[0].Text.toStdString();
    // The question names the backup taken before the flash.
    EXPECT_TRUE(prompt.Records()[1].Text.startsWith(QStringLiteral(
        "Do You want to write current setting to ESC#2 ?\r\n\r\nA backup of them is kept in\r\n")))
        << prompt.Records()[1].Text.toStdString();

    // The close asked for during the flash happens now, after it.
    QApplication::processEvents();
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_FALSE(m_window->Controller().InterfaceOpen());

    // Verified from the ESC itself: the code matches the image.
    Ui().actConnect->trigger();
    // The interface is reopened on the hidden window, ESC 2 is picked out again and verified
    // against the target image. The verify result is the second record, after the assistant's.
    TScriptedPrompt verify;
    verify.Answer("Found Multiple ESC configuration", mbOK);
    Ui().actCheckMultiESC->trigger();
    m_window->Controller().EscButtonClicked(2, true, false);
    verify.AnswerAssistant(target).Answer("Target successfully verified. Only Parameters seems to be", mbOK);
    Ui().actVerifyFlashMemory->trigger();
    ASSERT_EQ(verify.Records().size(), 2);
    EXPECT_TRUE(verify.Records()[1].Text.startsWith(QStringLiteral("Target successfully verified.")))
        << verify.Records()[1].Text.toStdString();
    // Revision 32.6 is read back from ESC 2. Its name "Quad 2" survived because its settings were
    // written back after the flash.
    EXPECT_EQ(m_window->Controller().CurrentEsc().RevisionText(), QStringLiteral("32.6"));
    EXPECT_EQ(m_window->Controller().CurrentEsc().NameText().trimmed(), QStringLiteral("Quad 2"));
}

} // namespace
