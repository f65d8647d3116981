/*
 * Drives the main window's update check against a local HTTPS server that is started once for the
 * whole suite. Each test writes a reply file and the matching update settings into the main
 * settings file. It then triggers a menu action while a scripted prompt answers the expected
 * dialogs in order. The recorded prompts and the server's stored query show what the check did.
 * The server is shared through a static pointer, so SetUpTestSuite must succeed before SetUp,
 * which asserts that the pointer is non-null.
 */
#include "UpdateTestServer.h"

#include "app/MainWindowTestSupport.h"

#include <QAction>

namespace {

// The update check as the main window offers it, against the local server.
class UpdateMenu : public TMainWindowBench {
protected:
    // Starts one server for every test of the suite; on failure it deletes the server and leaves
    // the pointer null, so each test's SetUp fails its assertion instead of using a dead server.
    static void SetUpTestSuite() {
        s_server = new TUpdateTestServer;
        const QString error = s_server->Start();
        if (!error.isEmpty()) {
            delete s_server;
            s_server = nullptr;
            FAIL() << error.toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        TMainWindowBench::SetUp();
        ASSERT_NE(s_server, nullptr);
        // Removes ONDREL_UPDATE_URL from the environment so a value set outside the test takes no
        // part in the check.
        qunsetenv("ONDREL_UPDATE_URL");
    }
    // Both steps are needed: the reply file decides what the server answers, and the settings
    // point the program at that reply on the trusted port, with the test CA and reply key.
    void Serve(const QString& name, const QByteArray& body) {
        ASSERT_TRUE(s_server->SetReply(name, body));
        ASSERT_TRUE(TUpdateTestServer::WriteSettings(MainSettingsFile(), s_server->Settings(name)));
    }
    static TUpdateTestServer* s_server;
};
TUpdateTestServer* UpdateMenu::s_server = nullptr;

TEST_F(UpdateMenu, MenuActionAsksTheServer) {
    StartFour();
    QAction* action = Ui().actCheckForUpdate;
    EXPECT_TRUE(action->isVisible());
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), QStringLiteral("Check for %1 update").arg(ProgramProductName()));

    // With the reply "OK>", the check is expected to report the running ProgramFileVersion as the
    // latest.
    Serve(QStringLiteral("menu"), "OK>");
    {
        TScriptedPrompt prompt;
        prompt.Answer("You are using the latest available version 32.6.0.1", mbOK);
        action->trigger();
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Information);
        EXPECT_EQ(prompt.Records()[0].Text,
                  QStringLiteral("You are using the latest available version ") + ProgramFileVersion());
    }
    // A non-empty query file shows that the request really reached the server.
    EXPECT_FALSE(s_server->LastQuery(QStringLiteral("menu")).isEmpty());

    // A server the check cannot trust: the error, not the latest version.
    TUpdateSettings untrusted = s_server->Settings(QStringLiteral("menu"));
    // Keeps the same reply name but uses the port with the self-signed certificate, which the test
    // CA does not vouch for, so the connection must fail.
    untrusted.BaseUrl = s_server->UntrustedUrl(QStringLiteral("menu"));
    ASSERT_TRUE(TUpdateTestServer::WriteSettings(MainSettingsFile(), untrusted));
    // The first prompt's scope has ended above, so only this one records.
    TScriptedPrompt prompt;
    prompt.Answer("Following Message received", mbOK);
    action->trigger();
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(
        QStringLiteral("Following Message received:\r\nUnable to establish server connection!")))
        << prompt.Records()[0].Text.toStdString();
}

// Reading an ESC whose MCU this build does not know offers the check; Yes runs it.
TEST_F(UpdateMenu, UnsupportedEscOffersTheCheck) {
    TSimSettings settings = BenchSettings(1);
    // An MCU name this build does not know makes reading the ESC lead to the "not yet supported"
    // offer.
    settings.mcu = QStringLiteral("STM32X999");
    Start({settings});
    Serve(QStringLiteral("newer"), "UPDATE>text=Release 33.0;");
    Ui().actConnect->trigger();
    ASSERT_TRUE(Ctl().InterfaceOpen());
    const auto isOffer = [](const TScriptedPrompt::Record& r) {
        return r.Kind == TMsgKind::Warning && r.Buttons == (mbYes | mbCancel) &&
               r.Text.contains(QLatin1String("is not yet supported by")) &&
               r.Text.endsWith(QLatin1String("Check the for new revsion now?"));
    };
    {
        // Check: the summary fails on the unknown MCU, then the offer; Cancel asks nobody.
        TScriptedPrompt prompt;
        // Cancel on the offer must leave the check unrun, which the empty query file for "newer"
        // confirms below.
        prompt.Answer("Found Multiple ESC configuration", mbOK)
            .Answer("ESC#1: Ondrel_32 MCU \"STM32X999\" is not yet supported by", mbCancel);
        Ui().actCheckMultiESC->trigger();
        ASSERT_EQ(prompt.Records().size(), 2);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QLatin1String("Found Multiple ESC configuration:")));
        EXPECT_TRUE(isOffer(prompt.Records()[1])) << prompt.Records()[1].Text.toStdString();
        EXPECT_TRUE(s_server->LastQuery(QStringLiteral("newer")).isEmpty());
    }
    // Read Setup: the offer again; Yes runs the check, which finds a newer release.
    TScriptedPrompt prompt;
    // Yes on the offer runs the check, and the "UPDATE>" reply gives the second, Warning prompt
    // about a newer version.
    prompt.Answer("ESC#1: Ondrel_32 MCU \"STM32X999\" is not yet supported by", mbYes)
        .Answer("A new version of OndrelSuite32 is available!", mbOK);
    Ui().actReadSetup->trigger();
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_TRUE(isOffer(prompt.Records()[0])) << prompt.Records()[0].Text.toStdString();
    EXPECT_EQ(prompt.Records()[1].Kind, TMsgKind::Warning);
    EXPECT_EQ(prompt.Records()[1].Text,
              QStringLiteral("A new version of %1 is available!\r\nPlease contact the Ondrel "
                             "Team...")
                  .arg(ProgramProductName()));
    EXPECT_FALSE(s_server->LastQuery(QStringLiteral("newer")).isEmpty());
}

} // namespace
