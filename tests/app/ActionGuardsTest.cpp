/*
 * Tests the action guards and dispatcher, the wait cursor and redraw helpers, the about box, and
 * the choice of how a document is opened. Messages are answered by a scripted prompt that records
 * each one. Tests that change the program folder set it back to empty at their end.
 */
#include "app/AboutBox.h"
#include "app/ActionSuspendGuard.h"
#include "app/HourglassGuard.h"
#include "app/UrlHelper.h"
#include "core/base/IniFile.h"
#include "core/base/PlatformInfo.h"
#include "core/state/AppPaths.h"
#include "core/state/DocumentLinks.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"
#include "widgets/ActionDispatcher.h"
#include "widgets/UiHelpers.h"

#include <gtest/gtest.h>

#include <QScreen>
#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace {

// Three actions belong to one owner widget. The third starts disabled, so the tests can tell
// restoring the earlier state from enabling everything.
class ActionGuardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i)
            m_actions << new QAction(QStringLiteral("a%1").arg(i), &m_owner);
        m_actions[2]->setEnabled(false); // disabled before: stays disabled
    }
    // Every test must leave no override cursor behind, so an unbalanced hourglass fails here.
    void TearDown() override { EXPECT_EQ(QApplication::overrideCursor(), nullptr); }

    QWidget m_owner;
    QList<QAction*> m_actions;
};

TEST_F(ActionGuardsTest, AbortWithErrorEndsActionAndRestoresState) {
    TScriptedPrompt prompt;
    prompt.Answer("No ESC answered.", mbOK);
    bool reachedEnd = false;
    bool suspendedInside = false;
    // Run returns false because the action ends through the abort. The line after the inner block
    // never runs, and both guards unwind on the way out.
    const bool done = TActionDispatcher::Run([&] {
        THourglassGuard hourglass;
        TActionSuspendGuard suspend(m_actions);
        {
            THourglassGuard inner; // nested step
            suspendedInside = !m_actions[0]->isEnabled() && !m_actions[1]->isEnabled() && HourglassShowing();
            AbortWithError(QStringLiteral("No ESC answered."));
        }
        reachedEnd = true;
    });
    EXPECT_FALSE(done);
    EXPECT_TRUE(suspendedInside);
    EXPECT_FALSE(reachedEnd);
    EXPECT_FALSE(HourglassShowing());
    EXPECT_TRUE(m_actions[0]->isEnabled());
    EXPECT_TRUE(m_actions[1]->isEnabled());
    EXPECT_FALSE(m_actions[2]->isEnabled());
    ASSERT_EQ(prompt.Records().size(), 1);
    // The error box shows the abort text, a blank line, then the operation-aborted note.
    EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("No ESC answered.\r\n\r\nOperation aborted"));
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_EQ(prompt.Records()[0].Buttons, TMsgButtons(mbOK));
}

TEST_F(ActionGuardsTest, OtherExceptionsShowAnErrorBox) {
    TScriptedPrompt prompt;
    prompt.Answer("Write larger than the buffer", mbOK);
    const bool done = TActionDispatcher::Run([&] {
        // Here the guards are built in the opposite order, and the suspend guard takes the owner
        // widget instead of a list of actions.
        TActionSuspendGuard suspend(&m_owner);
        THourglassGuard hourglass;
        // A standard exception's message is shown unchanged, without the aborted note.
        throw std::runtime_error("Write larger than the buffer");
    });
    EXPECT_FALSE(done);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Write larger than the buffer"));
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(m_actions[0]->isEnabled());
    EXPECT_FALSE(m_actions[2]->isEnabled());
}

TEST_F(ActionGuardsTest, SilentAbortShowsNothingAndTriggeredActionsAreDispatched) {
    TScriptedPrompt prompt; // nothing scripted: any prompt fails the test
    int runs = 0;
    // Connect routes the trigger through Run, so the silent abort ends the handler without any
    // prompt.
    TActionDispatcher::Connect(m_actions[0], [&] {
        ++runs;
        THourglassGuard hourglass;
        AbortSilently();
    });
    m_actions[0]->trigger();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(prompt.Records().isEmpty());
    // An action that throws nothing counts as run to its end.
    EXPECT_TRUE(TActionDispatcher::Run([] {}));
}

TEST_F(ActionGuardsTest, HourglassTwiceEndedOnce) {
    // The second begin does nothing because the wait cursor already shows, so one end removes the
    // only override.
    BeginHourglass();
    BeginHourglass();
    EXPECT_TRUE(HourglassShowing());
    EndHourglass();
    EXPECT_FALSE(HourglassShowing());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EndHourglass(); // harmless
}

TEST(UiHelpers, SuspendRedraw) {
    QWidget parent;
    auto* child = new QWidget(&parent);
    // Turning off updates on the parent also shows as turned off on the child.
    SuspendRedraw(&parent, true);
    EXPECT_FALSE(parent.updatesEnabled());
    EXPECT_FALSE(child->updatesEnabled());
    SuspendRedraw(&parent, false);
    EXPECT_TRUE(child->updatesEnabled());
    SuspendRedraw(nullptr, true); // no control: nothing
}

TEST(UiHelpers, WaitMsKeepsEventsFlowing) {
    bool fired = false;
    // A zero-delay timer fires only if the wait runs the event loop.
    QTimer::singleShot(0, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    WaitMs(40); // the wait itself is under test: its length and the events it lets run
    EXPECT_GT(clock.elapsed(), 40);
    EXPECT_TRUE(fired);
}

TEST(AboutBox, ShowsVersionResourceAndCredits) {
    TAboutBox box;
    box.show();
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Info about..."));
    EXPECT_GE(box.width(), 480);
    EXPECT_GE(box.height(), 400);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("lblProductName"))->text(), ProgramProductName());
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(), ProgramFileVersion());
    EXPECT_TRUE(box.findChild<QLabel*>(QStringLiteral("lblCopyright"))
                    ->text()
                    .startsWith(QLatin1String("Copyright")));
    const QString about = box.findChild<QTextBrowser*>(QStringLiteral("redAbout"))->toHtml();
    EXPECT_TRUE(about.contains(QLatin1String("without any warranty")));
    EXPECT_TRUE(about.contains(QLatin1String("https://www.qt.io/")));
    box.findChild<QPushButton*>(QStringLiteral("OKButton"))->click();
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

// Over a low window at the top of the screen the box does not open with its
// title bar (and the version below it) above the screen.
TEST(AboutBox, OpensFullyOnTheScreenOverALowWindowAtTheTop) {
    QWidget owner;
    const QRect area = owner.screen()->availableGeometry();
    // The owner lies flush with the top of the available area and is only 120 pixels high, so a
    // box centred over it would reach above the screen.
    owner.setGeometry(area.left() + 10, area.top(), 600, 120);
    owner.show();
    TAboutBox box(&owner);
    box.PlaceOver(&owner);
    box.show();
    QApplication::processEvents();
    // On failure the box's top is printed beside the screen's top.
    EXPECT_TRUE(area.contains(box.frameGeometry()))
        << box.frameGeometry().y() << " on a screen from " << area.top();
    EXPECT_TRUE(box.findChild<QLabel*>(QStringLiteral("lblVersion"))->isVisible());
    // Centred across the owner where the screen allows.
    EXPECT_LE(std::abs(box.frameGeometry().center().x() - owner.frameGeometry().center().x()), 2);
}

TEST(AboutBox, NamesTheLicence) {
    TAboutBox box;
    box.show();
    const QLabel* license = box.findChild<QLabel*>(QStringLiteral("lblLicense"));
    ASSERT_NE(license, nullptr);
    EXPECT_TRUE(license->isVisible());
    EXPECT_EQ(license->text().toStdString(), "License: GNU GPL version 3 or later (GPL-3.0-or-later)");
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("lblCopyright"))->text().toStdString(),
              "Copyright (C) 2026 the OndrelSuite32 contributors");
    // The text as the reader sees it states the terms; its link leads to the licence.
    const QTextBrowser* about = box.findChild<QTextBrowser*>(QStringLiteral("redAbout"));
    // Whitespace and line breaks in the rendered text are collapsed, so phrases that wrap across
    // lines still match.
    const QString text = about->toPlainText().simplified();
    for (const char* terms :
         {"It is free software: you can redistribute it and/or modify it under the terms of the GNU General "
          "Public License as published by the Free Software Foundation, either version 3 of the License, or "
          "(at your option) any later version (GPL-3.0-or-later).",
          "without any warranty", "hidapi"})
        EXPECT_TRUE(text.contains(QLatin1String(terms))) << terms << "\n" << text.toStdString();
    EXPECT_TRUE(
        about->toHtml().contains(QLatin1String("href=\"https://www.gnu.org/licenses/gpl-3.0.html\"")));
}

struct OpenerCase {
    const char* target; // "@" stands for the manuals folder
    bool viewerPresent;
    TDocumentOpener expected;
};

class DocumentOpenerTest : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(DocumentOpenerTest, Chooses) {
    const OpenerCase& c = GetParam();
    QTemporaryDir dir;
    // Each case builds a fresh program folder with an empty manuals folder and a settings file
    // that names the manual's web address.
    SetProgramFolder(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("Manuals"));
    // The manual's web address is a setting; PDFs from its host go to the
    // system's handler.
    TIniFile ini(MainSettingsFile());
    ini.WriteString(TDocumentLinks::Section(), QStringLiteral("ManualUrl"),
                    QStringLiteral("https://docs.example.org/manuals/Ondrel_32.pdf"));
    ASSERT_TRUE(ini.UpdateFile());
    // The viewer is an empty file in the manuals folder, created only for cases that want it
    // present.
    if (c.viewerPresent) QFile(ManualsFolder() + QStringLiteral("SumatraPDF.exe")).open(QIODevice::WriteOnly);
    const QString target = QString::fromLatin1(c.target).replace(QLatin1Char('@'), ManualsFolder());
    EXPECT_EQ(ChooseDocumentOpener(target), c.expected) << c.target;
    SetProgramFolder(QString());
}

// A PDF in the manuals folder goes to the viewer in any letter case, but only when the viewer
// exists. Other files go to the default handler. A web PDF goes to the viewer unless it comes from
// the manual's host.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentOpenerTest,
    ::testing::Values(OpenerCase{"@Ondrel_32 manual ARM Rev32.x.pdf", true, TDocumentOpener::ManualsViewer},
                      OpenerCase{"@Ondrel_32 manual ARM Rev32.x.PDF", true, TDocumentOpener::ManualsViewer},
                      OpenerCase{"@Ondrel_32 manual ARM Rev32.x.pdf", false, TDocumentOpener::DefaultHandler},
                      OpenerCase{"@notes.txt", true, TDocumentOpener::DefaultHandler},
                      OpenerCase{"https://example.org/other.pdf", true, TDocumentOpener::ManualsViewer},
                      OpenerCase{"https://docs.example.org/manuals/x.pdf", true,
                                 TDocumentOpener::DefaultHandler}),
    CaseName());

TEST(UrlHelper, NoWebAddressIsBuiltIn) {
    QTemporaryDir dir;
    SetProgramFolder(dir.path());
    // With no setting written, neither address nor host is built in, yet the manual's file name
    // still points into the manuals folder.
    EXPECT_EQ(ManualWebAddress(), QString());
    EXPECT_EQ(ManualHostName(), QString());
    EXPECT_TRUE(ManualFileName().endsWith(QStringLiteral("Manuals/Ondrel_32 manual ARM Rev32.x.pdf")));
    SetProgramFolder(QString());
}

} // namespace
