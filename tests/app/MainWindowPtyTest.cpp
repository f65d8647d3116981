#include "MainWindowTestSupport.h"

#include "core/base/WaitClock.h"
#include "core/state/ErrorJournal.h"
#include "devices/SerialPorts.h"
#include "maker/FrameMakeInterfaces.h"
#include "sim/FourWayBox.h"
#include "sim/SimBench.h"
#include "widgets/DropDownCombo.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QTabWidget>
#include <QTimer>

// The main window with the real 4-way driver, through a pseudo-terminal to
// the bench's 4-way box with four simulated ESCs.
namespace {

class MainWindowPty : public TProgramFolderFixture {
protected:
    void Start(int escCount = 4) {
        TFourWayBox::TEscList escs;
        for (int i = 1; i <= escCount; ++i) {
            auto esc = MakeBenchEsc(i, BenchSettings(i));
            esc->FillBootloaderArea();
            escs.push_back(esc);
        }
        m_bench.Add<TFourWayBox>(QStringLiteral("box"), escs);
        m_started = true;
        int port = 0;
        ASSERT_NO_FATAL_FAILURE(UseFourWayPort(m_bench.Link(QStringLiteral("box")), port));
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        m_window->FirstIdle();
        ASSERT_EQ(m_window->DriverOf(12)->PortNumber(), port);
    }
    template <class F> auto Box(F&& f) {
        return m_bench.Server(QStringLiteral("box")).WithDevice([&](TSimDevice& d) {
            return f(static_cast<TFourWayBox&>(d));
        });
    }
    void TearDown() override {
        if (m_window) m_window->Controller().CloseAll();
        m_window.reset();
        const QStringList mistakes =
            m_started ? Box([](TFourWayBox& box) { return box.Mistakes(); }) : QStringList();
        EXPECT_TRUE(mistakes.isEmpty()) << mistakes.join(QLatin1Char('\n')).toStdString();
        m_bench.StopAll();
        TProgramFolderFixture::TearDown();
    }
    TOndrel Stored(int n) {
        return Box([&](TFourWayBox& box) { return StoredSettings(*box.Esc(n - 1)); });
    }
    TMainController& Ctl() { return m_window->Controller(); }
    TMainWindowUi& Ui() { return m_window->Ui(); }
    void ConnectAndCheck() {
        Ui().actConnect->trigger();
        ASSERT_TRUE(Ctl().InterfaceOpen());
        TScriptedPrompt prompt;
        prompt.Answer("Found Multiple ESC configuration", mbOK);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(prompt.Records().size(), 1);
        m_summary = prompt.Records()[0].Text;
    }

    TSimBench m_bench;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
    QString m_summary;
    bool m_started = false;
};

TEST_F(MainWindowPty, ConnectCheckReadAndWriteFourEscs) {
    Start();
    ConnectAndCheck();
    EXPECT_TRUE(m_summary.startsWith(QStringLiteral("Found Multiple ESC configuration:\r\n\r\nESC# 1 : ")));
    EXPECT_EQ(m_summary.count(QStringLiteral("[SLAVE]")), 3) << m_summary.toStdString();
    EXPECT_EQ(Ctl().MemberCount(), 4);
    EXPECT_EQ(Ui().grb_MultipleESC->title(), QStringLiteral("Multiple ESC / Master#1"));
    EXPECT_TRUE(m_window->windowTitle().contains(QStringLiteral(": m4wOndrelv")))
        << m_window->windowTitle().toStdString();

    {
        TScriptedPrompt read;
        read.Answer("ESC#1 setup read successfully", mbOK);
        Ui().actReadSetup->trigger();
        ASSERT_EQ(read.Records().size(), 1);
        EXPECT_EQ(read.Records()[0].Text, QStringLiteral("ESC#1 setup read successfully"));
    }
    const TOndrel before = Stored(2);
    TOndrel& edit = Ctl().EditSetup;
    const quint16 min = edit.GetValue(Eep_Pgm_Ppm_Min_Throttle) == edit.MinValue(Eep_Pgm_Ppm_Min_Throttle)
                            ? quint16(edit.MinValue(Eep_Pgm_Ppm_Min_Throttle) + 4)
                            : edit.MinValue(Eep_Pgm_Ppm_Min_Throttle);
    edit.SetValue(Eep_Pgm_Ppm_Min_Throttle, min);
    edit.SetName(QStringLiteral("Front"));
    {
        TScriptedPrompt write;
        write.Answer("Multiple ESC Write successfull", mbOK);
        Ui().actWriteSetup->trigger();
        ASSERT_EQ(write.Records().size(), 1);
        EXPECT_EQ(write.Records()[0].Text.count(QStringLiteral("Write OK.")), 4)
            << write.Records()[0].Text.toStdString();
    }
    EXPECT_EQ(Stored(1).NameText(), QStringLiteral("Front"));
    for (int n = 2; n <= 4; ++n) {
        const TOndrel slave = Stored(n);
        EXPECT_EQ(slave.GetValue(Eep_Pgm_Ppm_Min_Throttle), min) << n;
        EXPECT_EQ(slave.NameText(), QStringLiteral("Motor %1").arg(n));
        EXPECT_EQ(slave.GetValue(Eep_Pgm_Direction), before.GetValue(Eep_Pgm_Direction));
    }
    {
        TScriptedPrompt again;
        again.Answer("Multiple ESC Write successfull", mbOK);
        Ui().actWriteSetup->trigger();
        ASSERT_EQ(again.Records().size(), 1);
        EXPECT_EQ(again.Records()[0].Text.count(QStringLiteral("Nothing to write. ESC already updated.")), 4);
    }
    Ui().actConnect->trigger();
    EXPECT_FALSE(Ctl().InterfaceOpen());
}

} // namespace

namespace {

// Opening "Make interfaces" with the box connected: the connection closes
// and the window says so; the board's port box does not offer the box's
// port by default (a hurried click would run avrdude against the box).
TEST_F(MainWindowPty, MakeInterfacesSaysTheConnectionClosesAndLeavesTheBoxPortUnchosen) {
    Start(1);
    // The box's port among the ports the page lists, as a real one would be.
    const QByteArray oldExtra = qgetenv("ONDREL_EXTRA_PORTS");
    qputenv("ONDREL_EXTRA_PORTS", m_bench.Link(QStringLiteral("box")).toLocal8Bit());
    InvalidatePortCache();
    struct TRestore {
        QByteArray extra;
        ~TRestore() {
            qputenv("ONDREL_EXTRA_PORTS", extra);
            InvalidatePortCache();
        }
    } restore{oldExtra};
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    const int boxPort = m_window->DriverOf(12)->PortNumber();
    QTabWidget* pages = Ui().pgcMain;
    pages->setTabVisible(pages->indexOf(Ui().tbsMakeInterfaces), true);
    pages->setCurrentWidget(Ui().tbsMakeInterfaces);
    ASSERT_EQ(pages->currentWidget(), Ui().tbsMakeInterfaces);
    EXPECT_FALSE(Ctl().InterfaceOpen());
    EXPECT_TRUE(m_window->StatusText().startsWith(QStringLiteral("Interface connection closed (")))
        << m_window->StatusText().toStdString();
    EXPECT_TRUE(m_window->StatusText().contains(QStringLiteral("\"Make interfaces\" uses its own connection")))
        << m_window->StatusText().toStdString();
    TfraMakeInterfaces* page = Ui().fraMakeInterfaces1;
    ASSERT_GE(page->cbxComPorts->findData(boxPort), 0) << "the box's port is listed on the page";
    EXPECT_EQ(page->cbxComPorts->currentIndex(), -1);
    EXPECT_EQ(page->ComPort(), 0);
    // The box's port picked on the page by hand is taken; shown again, the
    // page does not offer it by default either.
    page->SelectPort(boxPort);
    EXPECT_EQ(page->ComPort(), boxPort);
    pages->setCurrentWidget(Ui().tbsESCSetup);
    pages->setCurrentWidget(Ui().tbsMakeInterfaces);
    EXPECT_EQ(page->ComPort(), 0);
}

TEST_F(MainWindowPty, AbortAfterAPowerLossDuringTheWriteIsJournalled) {
    Start(2);
    ConnectAndCheck();
    TOndrel& edit = Ctl().EditSetup;
    const quint16 maxThrottle = quint16(edit.GetValue(Eep_Pgm_Ppm_Max_Throttle) - 8);
    edit.SetValue(Eep_Pgm_Ppm_Max_Throttle, maxThrottle);
    // The master loses its power with the first byte of the settings write.
    Box([](TFourWayBox& box) {
        box.Esc(0)->SetPowerLossAfterBytes(0);
        return 0;
    });
    TScriptedPrompt prompt;
    // The driver's own message, the retry question, the journal message, and
    // the report (the master dropped out, so one member remains).
    prompt.Answer("Failed to write Flash!", mbOK)
        .Answer("Write Setup Section Failed!", mbAbort)
        .Answer("Write Setup section to ESC Failed!", mbOK)
        .Answer("ESC#1: Write Failed.", mbOK);
    Ui().actWriteSetup->trigger();
    ASSERT_EQ(prompt.Records().size(), 4);
    EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("Write Setup Section Failed!\r\nRetry?"));
    EXPECT_TRUE(prompt.Records()[2].Text.startsWith(QStringLiteral("Write Setup section to ESC Failed!")));
    EXPECT_EQ(prompt.Records()[3].Kind, TMsgKind::Warning);
    EXPECT_EQ(prompt.Records()[3].Text, QStringLiteral("ESC#1: Write Failed.\r\n\r\nESC#2: Write OK."));
    QFile f(ErrorsFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readLine())
                    .contains(QStringLiteral(": \"Write Setup Section Failed\" [Target ESC: ")));
    // The second ESC took the edited value.
    EXPECT_EQ(Stored(2).GetValue(Eep_Pgm_Ppm_Max_Throttle), maxThrottle);
}

TEST_F(MainWindowPty, ErasedAndFlashFailedEscsThroughTheBox) {
    Start(3);
    Box([](TFourWayBox& box) {
        box.Esc(1)->SetSettingsBlock(QByteArray(256, char(0xFF)));
        TSimSettings marked = BenchSettings(3);
        marked.name = QString::fromLatin1(FlashFailedMarker());
        box.Esc(2)->SetSettingsBlock(marked.StoredBlock());
        return 0;
    });
    Ui().actConnect->trigger();
    const QString verdict2 = QStringLiteral(
        "ESC#2: Most likely a write or flash attempt to this ESC has failed.\r\n"
        "Now the memory content is most likely corrupted, so do not try to use this ESC.\r\n\r\n"
        "Do you want to try to flash the again with Ondrel, to remedy the failure?");
    TScriptedPrompt prompt;
    // The summary, the verdict of ESC 2 (ESC 3 shows none), the summary again.
    prompt.Answer("Found Multiple ESC configuration", mbOK)
        .Answer("ESC#2: Most likely a write or flash attempt to this ESC has", mbCancel)
        .Answer("Found Multiple ESC configuration", mbOK);
    Ui().actCheckMultiESC->trigger();
    ASSERT_EQ(prompt.Records().size(), 3);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("ESC# 2 : Erased or unknown firmware")));
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("\t**FLASH*FAILED**")));
    EXPECT_EQ(prompt.Records()[1].Text, verdict2);
    EXPECT_EQ(Ctl().Slots.Slot(2).Caption, QStringLiteral("u"));
    EXPECT_EQ(Ctl().Slots.Slot(3).Caption, QStringLiteral("f"));
    EXPECT_FALSE(Ctl().Slots.Slot(3).Member);
    EXPECT_EQ(Ctl().MemberCount(), 1);
    EXPECT_EQ(Ctl().MasterIndex(), 1);
}

} // namespace

// A box that stops answering makes every request wait out its reply window:
// the window keeps turning meanwhile (repaints, timers), it does not stand
// still for the whole window.
TEST_F(MainWindowPty, TheWindowKeepsTurningWhileARequestWaitsForItsReply) {
    Start(2);
    ConnectAndCheck();
    // Reply windows of 500 ms instead of 2 s: still far longer than a slice.
    WaitClock::TScopedScale shortened(0.25);
    Box([](TFourWayBox& box) { box.Faults().stopAfterFrames = box.Faults().Answered(); });
    TScriptedPrompt prompt;
    prompt.AllowLeftovers();
    prompt.Answer("Most likely a write attempt to this ESC has failed", mbCancel);
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setInterval(0);
    qint64 last = 0, longest = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    ticker.start();
    Ui().actReadSetup->trigger();
    ticker.stop();
    const qint64 took = clock.elapsed();
    Box([](TFourWayBox& box) { box.Faults().stopAfterFrames = 0; });
    // The read waited for replies that never came: at least one reply window.
    EXPECT_GE(took, WaitClock::Ms(2000)) << "the read did not wait for the silent box";
    ASSERT_FALSE(prompt.Records().isEmpty());
    // Waits are cut into 10 ms slices with the events between them; a
    // loaded machine stretches that, but not to a reply window.
    EXPECT_LT(longest, 300) << "the event loop stood still for " << longest << " ms of " << took << " ms";
    EXPECT_GT(ticks, 20);
}
