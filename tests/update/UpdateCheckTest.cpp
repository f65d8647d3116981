/*
 * Tests the update check against one local TLS test server shared by every test in the file. Each
 * test points the program folder at a temporary directory, writes update settings aimed at a named
 * reply of the server, and scripts the prompts it expects with TScriptedPrompt. It then calls
 * CheckForUpdate or a TWebHandler directly and compares the prompt texts and kinds, the return
 * value and the query the server logged. A recording progress view stands in for the progress
 * window, so tests can see whether it opened and can press its Cancel. The last tests run
 * ondrel-cli update-check as a separate process.
 */
#include "UpdateTestServer.h"

#include "core/base/Progress.h"
#include "core/state/AppPaths.h"
#include "support/ScriptedPrompt.h"
#include "update/UpdateCheck.h"
#include "update/WebHandler.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// One server for all tests of this file.
TUpdateTestServer* g_server = nullptr;

// A progress window that notes what it shows and can press its own Cancel
// once the first data have arrived.
struct TProgressRecord {
    // Opened and Released count the calls to Open and Release; the tests expect both counts to be
    // equal, so every opened window is also released.
    int Opened = 0;
    int Total = 0;
    bool CancelVisible = false;
    int LastPosition = 0;
    QString Text;
    // One-shot request: ProcessMessages clears it the first time it presses Cancel, so a test gets
    // exactly one cancel per transfer.
    bool PressCancel = false;
    int Released = 0;
};

// Writes everything into a TProgressRecord owned by the fixture, so the record is still readable
// after the program has released, and so deleted, the view.
class TRecordingView : public IProgressView {
public:
    explicit TRecordingView(TProgressRecord& r) : m_r(r) {}
    void Open(TMode, int total, bool cancelVisible, const QString& text) override {
        ++m_r.Opened;
        m_r.Total = total;
        m_r.CancelVisible = cancelVisible;
        m_r.Text = text;
    }
    void SetPosition(int position) override { m_r.LastPosition = position; }
    void SetText(const QString& text) override { m_r.Text = text; }
    void ProcessMessages() override {
        // Waits until some data has arrived (LastPosition > 0), so the cancel always interrupts a
        // transfer that has started, never one that has not begun.
        if (m_r.PressCancel && m_r.LastPosition > 0) {
            m_r.PressCancel = false;
            ProgressCancel();
        }
    }
    // The view deletes itself here; only the fixture's record survives, which is why the count
    // lives there and not in the view.
    void Release() override {
        ++m_r.Released;
        delete this;
    }

private:
    TProgressRecord& m_r;
};

class UpdateCheck : public ::testing::Test {
protected:
    // The server starts once per suite; if it fails to start it is deleted and set to null, so
    // SetUp's ASSERT_NE then fails every test with the server still missing.
    static void SetUpTestSuite() {
        g_server = new TUpdateTestServer;
        const QString error = g_server->Start();
        if (!error.isEmpty()) {
            delete g_server;
            g_server = nullptr;
            FAIL() << error.toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }
    // Clearing ONDREL_UPDATE_URL keeps a value left over from the environment or from another test
    // from redirecting the check. The settings folder is created only after the program folder has
    // been set.
    void SetUp() override {
        ASSERT_NE(g_server, nullptr);
        ASSERT_TRUE(m_dir.isValid());
        qunsetenv("ONDREL_UPDATE_URL");
        SetProgramFolder(m_dir.path());
        QDir().mkpath(SettingsFolder());
        // Each check gets a fresh recording view from this factory; the previous factory is kept
        // so TearDown can put it back.
        m_previousFactory = SetProgressViewFactory([this] { return new TRecordingView(m_progress); });
    }
    void TearDown() override {
        SetProgressViewFactory(m_previousFactory);
        SetProgramFolder(QString());
    }
    TUpdateTestServer& Server() { return *g_server; }
    // An ASSERT inside this void helper ends only the helper, not the calling test, so the test
    // goes on after a failed write.
    void Use(const TUpdateSettings& s) {
        ASSERT_TRUE(TUpdateTestServer::WriteSettings(MainSettingsFile(), s));
    }
    // Serves body as reply name and points the settings at it.
    void Serve(const QString& name, const QByteArray& body) {
        ASSERT_TRUE(Server().SetReply(name, body));
        Use(Server().Settings(name));
    }
    // The exact text of the "latest version" information message, built from the running program's
    // version.
    static QString Latest() {
        return QStringLiteral("You are using the latest available version ") + ProgramFileVersion();
    }
    // The error that every failed check ends in, with message.
    static QRegularExpression FailureText(const QString& message) {
        // Anchored over the whole text. For example, message "lost" must match "Following Message
        // received:\r\nlost\r\n\r\n(Time elapsed [ms]: 12)" and nothing more. DotMatchesEverything
        // lets a message that contains line breaks match as well.
        return QRegularExpression(QStringLiteral("^Following Message received:\r\n") +
                                      QRegularExpression::escape(message) +
                                      QStringLiteral("\r\n\r\n\\(Time elapsed \\[ms\\]: \\d+\\)$"),
                                  QRegularExpression::DotMatchesEverythingOption);
    }

    QTemporaryDir m_dir;
    TProgressRecord m_progress;
    TProgressViewFactory m_previousFactory;
};

struct TAnswerCase {
    const char* Name;
    QByteArray Reply;
    // ShowResult is passed to CheckForUpdate; Result is the return value expected from it.
    bool ShowResult;
    bool Result;
    // Expected message: kind and text (a pattern for errors); no message when Text is empty.
    TMsgKind Kind;
    QString Text;
};

// Every status of the answer, each sent plain and enciphered.
TEST_F(UpdateCheck, StatusesOfTheAnswerPlainAndEnciphered) {
    const QString product = ProgramProductName();
    // With ShowResult false the plain OK and beta answers stay silent. "update" still warns and
    // every error is still shown. "no-marker" has no '>' at all, so it ends in an error with an
    // empty message.
    const TAnswerCase cases[] = {
        {"ok", "OK>", true, true, TMsgKind::Information, Latest()},
        {"ok-silent", "OK>text=fine;", false, true, TMsgKind::Information, QString()},
        {"beta", "MAY_UPDATE_BETA>text=Beta 33.0;", true, true, TMsgKind::Information,
         QStringLiteral("A new BETA version of %1 is available!\r\nPlease contact the Ondrel Team...")
             .arg(product)},
        {"beta-silent", "MAY_UPDATE_BETA>", false, true, TMsgKind::Information, QString()},
        {"update", "UPDATE>text=Release 33.0;url=https://example.org/get;", false, false, TMsgKind::Warning,
         QStringLiteral("A new version of %1 is available!\r\nPlease contact the Ondrel Team...")
             .arg(product)},
        {"server-err", "ERR>text=Unknown product;", true, false, TMsgKind::Error, "Unknown product"},
        {"other", "MAINTENANCE>text=Back on Monday;", false, false, TMsgKind::Error, "Back on Monday"},
        {"no-status", "text=lost;", true, false, TMsgKind::Error, "lost"},
        {"no-marker", "all fine", true, false, TMsgKind::Error, ""},
    };
    for (const bool enciphered : {false, true}) {
        for (const TAnswerCase& c : cases) {
            const QString name = QString::fromLatin1(c.Name) + (enciphered ? "-enc" : "");
            SCOPED_TRACE(name.toStdString());
            // The reply is enciphered with the temporary directory's path; the check that '>' is
            // absent proves the status marker is really hidden in the enciphered form.
            const QByteArray body = enciphered ? TUpdateTestServer::Encipher(m_dir.path(), c.Reply) : c.Reply;
            ASSERT_FALSE(body.isEmpty());
            if (enciphered) {
                ASSERT_FALSE(body.contains('>'));
            }
            Serve(name, body);
            TScriptedPrompt prompt;
            // An error always produces a prompt, even with an empty text. In that case the prompt
            // is matched only by the fixed prefix that FailureText also requires.
            const bool expectMessage = c.Kind == TMsgKind::Error || !c.Text.isEmpty();
            if (expectMessage)
                prompt.Answer(c.Text.isEmpty() ? QStringLiteral("Following Message received") : c.Text, mbOK);
            EXPECT_EQ(CheckForUpdate(c.ShowResult), c.Result);
            ASSERT_EQ(prompt.Records().size(), expectMessage ? 1 : 0);
            if (expectMessage) {
                EXPECT_EQ(prompt.Records()[0].Kind, c.Kind);
                if (c.Kind == TMsgKind::Error)
                    EXPECT_TRUE(FailureText(c.Text).match(prompt.Records()[0].Text).hasMatch())
                        << prompt.Records()[0].Text.toStdString();
                else
                    EXPECT_EQ(prompt.Records()[0].Text, c.Text);
            }
            QString version = ProgramFileVersion();
            version.remove(QLatin1Char('.'));
            EXPECT_EQ(Server().LastQuery(name),
                      QStringLiteral("p=") + product + QStringLiteral("&v=") + version);
            // These replies are all small, below the progress window's size limit, so no window
            // may open.
            EXPECT_EQ(m_progress.Opened, 0);
        }
    }
}

TEST_F(UpdateCheck, RequestGivesStatusMessageAndUrl) {
    ASSERT_TRUE(Server().SetReply(
        "fields",
        TUpdateTestServer::Encipher(m_dir.path(), "UPDATE>text=Release 33.0;url=https://example.org/get;")));
    // TWebHandler is used directly to read the three fields separately. An UPDATE answer makes
    // RequestUpdateInfo return false even though it was read.
    TWebHandler web(Server().Settings("fields"));
    QString status, message, url;
    EXPECT_FALSE(web.RequestUpdateInfo(status, message, url));
    EXPECT_EQ(status, "UPDATE>");
    EXPECT_EQ(message, "Release 33.0");
    EXPECT_EQ(url, "https://example.org/get");

    // Enciphered with another key: not readable, taken as it came.
    TUpdateSettings other = Server().Settings("fields");
    // A key of 64 '7' characters differs from the server's key. The reply cannot be deciphered, so
    // status and message stay empty.
    other.ReplyKey = QString(64, QLatin1Char('7'));
    TWebHandler web2(other);
    EXPECT_FALSE(web2.RequestUpdateInfo(status, message, url));
    EXPECT_EQ(status, QString());
    EXPECT_EQ(message, QString());
}

struct TFailureCase {
    const char* Name;
    // Each case builds its settings from the running server, because the server's addresses and CA
    // file are known only at run time.
    std::function<TUpdateSettings(const TUpdateTestServer&)> Settings;
    const char* Details; // part of the message after "Unable to establish server connection!"
};

// Each broken connection ends in the error message, never in "latest version".
TEST_F(UpdateCheck, BrokenConnectionsEndInTheErrorMessage) {
    ASSERT_TRUE(Server().SetReply("ok", "OK>"));
    ASSERT_TRUE(Server().SetReply("subject", "OK>"));
    // A 2 MiB body, used by the "reply too large" case.
    ASSERT_TRUE(Server().SetReply("huge", "OK>" + QByteArray(2 * 1024 * 1024, ' ')));
    const TFailureCase cases[] = {
        {"untrusted certificate",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("ok");
             u.BaseUrl = s.UntrustedUrl("ok");
             return u;
         },
         "SSL handshake failed"},
        {"CA not given",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("ok");
             u.ExtraCaFile.clear();
             return u;
         },
         "SSL handshake failed"},
        {"certificate for another host",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("ok");
             u.BaseUrl = s.WrongHostUrl("ok");
             u.CertificateSubject.clear();
             return u;
         },
         "SSL handshake failed"},
        {"subject does not match",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("subject");
             u.CertificateSubject = QStringLiteral("CN=update.example.org");
             return u;
         },
         "The server certificate (/O=Update Test/CN=127.0.0.1) is not the one of the update server."},
        {"too slow",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("slow");
             // The expected message names exactly this 400 ms.
             u.ReadTimeoutMs = 400;
             return u;
         },
         "No data from the server for 400 ms."},
        {"reply too large", [](const TUpdateTestServer& s) { return s.Settings("huge"); }, "is too large."},
        {"connection closed", [](const TUpdateTestServer& s) { return s.Settings("close"); }, "closed"},
        {"server error", [](const TUpdateTestServer& s) { return s.Settings("status500"); },
         "The server answered 500 Internal Server Error."},
        {"missing CA file",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("ok");
             // The relative path must appear in the message exactly as written in the settings.
             u.ExtraCaFile = QStringLiteral("Settings/none.pem");
             return u;
         },
         "Settings/none.pem could not be read."},
        {"plain http",
         [](const TUpdateTestServer& s) {
             TUpdateSettings u = s.Settings("ok");
             // Only the scheme is changed; the check refuses a non-https address.
             u.BaseUrl.replace(QStringLiteral("https:"), QStringLiteral("http:"));
             return u;
         },
         "must be an https:// address"},
    };
    for (const TFailureCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Use(c.Settings(Server()));
        TScriptedPrompt prompt;
        prompt.Answer("Following Message received", mbOK);
        EXPECT_FALSE(CheckForUpdate(true));
        ASSERT_EQ(prompt.Records().size(), 1);
        const QString text = prompt.Records()[0].Text;
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
        EXPECT_TRUE(
            text.startsWith(QStringLiteral("Following Message received:\r\nUnable to establish server "
                                           "connection!\r\n\r\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1String(c.Details))) << text.toStdString();
        // The elapsed time is appended to every failure message, whatever the cause.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\\(Time elapsed \\[ms\\]: \\d+\\)$"))));
    }
    // The server whose certificate is not the update server's never saw the request.
    EXPECT_EQ(Server().LastQuery("subject"), QString());
}

TEST_F(UpdateCheck, TimeOutIsMeasured) {
    TUpdateSettings s = Server().Settings("slow");
    s.ReadTimeoutMs = 600;
    TWebHandler web(s);
    QByteArray reply;
    EXPECT_FALSE(web.FetchText(s.BaseUrl, QStringLiteral(".php?p=x"), reply));
    // The measured duration must reach at least the 600 ms read timeout. The upper bound of 4000
    // ms catches a time-out that is not enforced.
    EXPECT_GE(web.Duration(), 600);
    EXPECT_LT(web.Duration(), 4000);
}

TEST_F(UpdateCheck, NoInternetConnectionMakesNoRequest) {
    // The online probe reports no connection, so CheckForUpdate must fail without contacting the
    // unreachable address below.
    const auto previous = TWebHandler::SetOnlineProbe([] { return false; });
    TUpdateSettings s = Server().Settings("ok");
    s.BaseUrl = QStringLiteral("https://update.example.org/check");
    Use(s);
    TScriptedPrompt prompt;
    prompt.Answer("Following Message received", mbOK);
    EXPECT_FALSE(CheckForUpdate(false));
    // The probe is restored before the ASSERT, because a failed ASSERT returns from the test and
    // would otherwise leave the fake probe installed.
    TWebHandler::SetOnlineProbe(previous);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_TRUE(
        FailureText(QStringLiteral("Unable to establish server connection!\r\n\r\nNo internet connection "
                                   "available"))
            .match(prompt.Records()[0].Text)
            .hasMatch())
        << prompt.Records()[0].Text.toStdString();
}

// A blank in the query string produces an internal-error prompt, yet the request still goes out
// with the blank encoded as %20.
TEST_F(UpdateCheck, BlankInQueryIsReportedButSent) {
    ASSERT_TRUE(Server().SetReply("blank", "OK>"));
    TUpdateSettings s = Server().Settings("blank");
    TWebHandler web(s);
    TScriptedPrompt prompt;
    prompt.Answer("Internal Error, wrong character in server connection string!", mbOK);
    QByteArray reply;
    EXPECT_TRUE(web.FetchText(s.BaseUrl, QStringLiteral(".php?p=Ondrel Suite"), reply));
    EXPECT_EQ(reply, QByteArray("OK>"));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text, "Internal Error, wrong character in server connection string!");
    EXPECT_EQ(Server().LastQuery("blank"), "p=Ondrel%20Suite");
}

// The progress window shows only above 10400 bytes.
TEST_F(UpdateCheck, ProgressWindowAbove10400Bytes) {
    // 10400 bytes exactly opens no window, 10401 bytes opens one, and 60000 bytes checks a larger
    // transfer.
    for (const int size : {10400, 10401, 60000}) {
        SCOPED_TRACE(size);
        QByteArray body = "OK>text=";
        // The body has exactly size bytes: 8 bytes for "OK>text=", size - 9 filler bytes and the
        // closing ';'. For size 10400 that is 8 + 10391 + 1.
        body += QByteArray(size - body.size() - 1, 'x');
        body += ';';
        ASSERT_EQ(body.size(), size);
        // The record is reset before each size, so the counts and positions come from this
        // transfer only.
        m_progress = TProgressRecord();
        Serve(QStringLiteral("big%1").arg(size), body);
        TScriptedPrompt prompt;
        // The scripted text names a fixed version; the exact text is checked against Latest() just
        // below.
        prompt.Answer("You are using the latest available version 32.6.0.1", mbOK);
        EXPECT_TRUE(CheckForUpdate(true));
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, Latest());
        EXPECT_EQ(m_progress.Opened, size > 10400 ? 1 : 0);
        EXPECT_EQ(m_progress.Released, m_progress.Opened);
        if (size > 10400) {
            EXPECT_EQ(m_progress.Total, size);
            EXPECT_TRUE(m_progress.CancelVisible);
            EXPECT_EQ(m_progress.LastPosition, size);
            EXPECT_EQ(m_progress.Text, "\r\nGetting data...");
        }
    }
}

// Cancel in the progress window asks; Yes ends the transfer, No lets it finish.
TEST_F(UpdateCheck, CancelOfALargeTransfer) {
    // 8 + 30000 + 1 = 30009 bytes, well above the progress window's limit.
    QByteArray body = "OK>text=";
    body += QByteArray(30000, 'y');
    body += ';';
    ASSERT_TRUE(Server().SetReply("drip", body));
    Use(Server().Settings("drip"));
    for (const TMsgButton answer : {mbYes, mbNo}) {
        SCOPED_TRACE(answer == mbYes ? "Yes" : "No");
        m_progress = TProgressRecord();
        m_progress.PressCancel = true;
        TScriptedPrompt prompt;
        // Two answers are queued in order: first the cancel question, then the final message,
        // which depends on the answer given.
        prompt.Answer("Do you really want to abort the current download?", answer)
            .Answer(answer == mbYes ? "Operation aborted by user."
                                    : "You are using the latest available version",
                    mbOK);
        const bool result = CheckForUpdate(true);
        ASSERT_EQ(prompt.Records().size(), 2);
        EXPECT_EQ(prompt.Records()[0].Text, "Do you really want to abort the current download?");
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning);
        EXPECT_EQ(prompt.Records()[0].Buttons, mbYes | mbNo);
        EXPECT_EQ(m_progress.Released, 1);
        if (answer == mbYes) {
            EXPECT_FALSE(result);
            EXPECT_TRUE(FailureText(QStringLiteral("Operation aborted by user."))
                            .match(prompt.Records()[1].Text)
                            .hasMatch())
                << prompt.Records()[1].Text.toStdString();
            // An aborted transfer stops before the last byte of the body.
            EXPECT_LT(m_progress.LastPosition, int(body.size())) << prompt.Records()[1].Text.toStdString();
        } else {
            EXPECT_TRUE(result);
            EXPECT_EQ(prompt.Records()[1].Text, Latest());
            EXPECT_EQ(m_progress.LastPosition, int(body.size()));
        }
    }
}

TEST_F(UpdateCheck, EnvironmentPointsTheCheckElsewhereWithoutSubjectCheck) {
    ASSERT_TRUE(Server().SetReply("env", "OK>"));
    // No reply named "elsewhere" is set, and the subject applies only to the configured address.
    // The check succeeds only if the environment URL replaces that address and skips the subject
    // check.
    TUpdateSettings s = Server().Settings("elsewhere");
    s.CertificateSubject = QStringLiteral("CN=update.example.org"); // for the configured server only
    Use(s);
    qputenv("ONDREL_UPDATE_URL", Server().TrustedUrl("env").toUtf8());
    TScriptedPrompt prompt;
    prompt.Answer("You are using the latest available version 32.6.0.1", mbOK);
    const bool result = CheckForUpdate(true);
    // Unset before the assertions, so that a failing ASSERT cannot leave the variable set for
    // later tests.
    qunsetenv("ONDREL_UPDATE_URL");
    EXPECT_TRUE(result);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text, Latest());
    EXPECT_FALSE(Server().LastQuery("env").isEmpty());
}

TEST_F(UpdateCheck, TlsLibrariesPassTheirCheckHere) {
    QString error;
    EXPECT_TRUE(TWebHandler::TestTlsLibraries(&error)) << error.toStdString();
}

// No server is built in: without an address the check says so and asks
// nobody, in the window and on the command line.
TEST_F(UpdateCheck, WithoutAServerAddressTheCheckSaysSo) {
    // The probe fails the test if it is ever called, which proves the check stops before any
    // network step.
    const auto previous = TWebHandler::SetOnlineProbe([] {
        ADD_FAILURE() << "the check went on without an address";
        return false;
    });
    {
        TScriptedPrompt prompt;
        prompt.Answer("No update server is set.", mbOK);
        EXPECT_FALSE(CheckForUpdate(false));
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Information);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("No update server is set.")));
        EXPECT_TRUE(prompt.Records()[0].Text.contains(MainSettingsFile()));
    }
    TWebHandler::SetOnlineProbe(previous);
    TProcessRun run;
    // An empty value overrides any inherited ONDREL_UPDATE_URL, so the child process has no server
    // address.
    run.env.insert(QStringLiteral("ONDREL_UPDATE_URL"), QString());
    const auto r = RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), {"update-check"}, run);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("No update server is set."))) << r.err.toStdString();
    // Without an address the command prints no "Status:" line at all.
    EXPECT_FALSE(r.out.contains(QStringLiteral("Status:"))) << r.out.toStdString();
}

// ondrel-cli update-check: exit 0 only for "OK>" and "MAY_UPDATE_BETA>".
TEST_F(UpdateCheck, CommandLine) {
    ASSERT_TRUE(Server().SetReply("cli-ok", "OK>"));
    ASSERT_TRUE(Server().SetReply("cli-beta", "MAY_UPDATE_BETA>text=b1;"));
    ASSERT_TRUE(Server().SetReply("cli-update", "UPDATE>text=Release 33.0;"));
    struct TCliCase {
        QStringList Args;
        int Exit;
        const char* Out;
    };
    const QString ca = Server().CaFile();
    // A subject part such as "/O=Update Test/" is enough to pass, while a CN that is not contained
    // fails. Without --ca-file the handshake fails. An UPDATE answer exits with 1, as does an
    // unknown option.
    const TCliCase cases[] = {
        {{"--url", Server().TrustedUrl("cli-ok"), "--ca-file", ca}, 0, "Status: OK>\nMessage: \n"},
        {{"--url", Server().TrustedUrl("cli-ok"), "--ca-file", ca, "--subject", "/O=Update Test/"},
         0,
         "Status: OK>\n"},
        {{"--url", Server().TrustedUrl("cli-ok"), "--ca-file", ca, "--subject", "CN=update.example.org"},
         1,
         "Status: ERR>\nMessage: Unable to establish server connection!\n\nThe server certificate"},
        {{"--url", Server().TrustedUrl("cli-ok")},
         1,
         "Status: ERR>\nMessage: Unable to establish server "
         "connection!\n\nSSL handshake failed"},
        {{"--url", Server().UntrustedUrl("cli-ok"), "--ca-file", ca}, 1, "Status: ERR>\n"},
        {{"--url", Server().TrustedUrl("cli-update"), "--ca-file", ca},
         1,
         "Status: UPDATE>\nMessage: Release 33.0\n"},
        {{"--url", Server().TrustedUrl("cli-ok"), "--ca-file", ca, "--bogus"}, 1, ""},
    };
    for (const TCliCase& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const auto r =
            RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), QStringList{"update-check"} + c.Args);
        EXPECT_EQ(r.exitCode, c.Exit) << r.out.toStdString() << r.err.toStdString();
        // An empty expected output skips the output check, leaving only the exit code.
        if (*c.Out) {
            EXPECT_TRUE(r.out.startsWith(QLatin1String(c.Out))) << r.out.toStdString();
        }
    }
    // The beta answer, with the base address from the environment.
    TProcessRun run;
    // The base address comes from the environment instead of --url; the CA file is still given on
    // the command line.
    run.env.insert(QStringLiteral("ONDREL_UPDATE_URL"), Server().TrustedUrl("cli-beta"));
    const auto r =
        RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), {"update-check", "--ca-file", ca}, run);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(QLatin1String("Status: MAY_UPDATE_BETA>\nMessage: b1\n")))
        << r.out.toStdString();
}

} // namespace
