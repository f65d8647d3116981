/*
 * Tests how the main window finds the user guide and the manual, and what it passes to the
 * document opener. Each test runs in a program-folder fixture whose system data folders point into
 * a temporary directory. The test writes the files or settings links its case needs, then records
 * targets through a hook object that replaces the opener for as long as it lives. The cases cover,
 * in turn, the guide beside the program, the copy under the data folders, a web address from the
 * settings, and the message naming where a guide and its setting belong. A last test checks the
 * shipped guide against every help context the window's widgets carry.
 */
#include "MainWindowTestSupport.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"

#include "app/MainWindow.h"
#include "app/UrlHelper.h"
#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"
#include "core/state/DocumentLinks.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

namespace {

// Records what the program hands to the document opener instead of starting
// a browser or viewer.
class TOpenedDocuments {
public:
    // Installs the recording hook and keeps the one it replaces. The hook returns opens, so
    // passing false makes every open report failure, as when no program can show the document.
    explicit TOpenedDocuments(bool opens = true) {
        m_previous = SetDocumentOpenerHook([this, opens](const QString& target, TDocumentOpener) {
            Targets.append(target);
            return opens;
        });
    }
    // Puts the previous hook back, so recorders can nest and none outlives its test.
    ~TOpenedDocuments() { SetDocumentOpenerHook(m_previous); }
    // Every target the opener was asked for, in call order.
    QStringList Targets;

private:
    TDocumentOpenerHook m_previous;
};

// Fixture that points the standard data-folder variables into its temporary directory, so only
// files the test writes can be found as an installed guide.
class UserGuide : public TProgramFolderFixture {
protected:
    void SetUp() override {
        TProgramFolderFixture::SetUp();
        // The system's data folders are the test's own: a guide installed on
        // this machine must not answer for the program.
        m_oldDataDirs = qgetenv("XDG_DATA_DIRS");
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        // Both new paths point into m_data, so the fixture stops if the temporary directory could
        // not be made.
        ASSERT_TRUE(m_data.isValid());
        // XDG_DATA_DIRS is a colon-separated list; a single entry limits the search to share under
        // the temporary directory.
        qputenv("XDG_DATA_DIRS", m_data.filePath(QStringLiteral("share")).toUtf8());
        qputenv("XDG_DATA_HOME", m_data.filePath(QStringLiteral("home-share")).toUtf8());
    }
    void TearDown() override {
        // Restores both variables before the base fixture's teardown, the reverse of SetUp.
        qputenv("XDG_DATA_DIRS", m_oldDataDirs);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
        TProgramFolderFixture::TearDown();
    }
    // Creates the parent folders and writes a small page whose only anchor is id 2000. The tests
    // compare the targets handed to the opener, so the page only has to exist.
    static void WriteFile(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><h1 id=\"2000\">Guide</h1></body></html>");
    }
    // Writes one key into the document-links section of the main settings file and saves it at
    // once, so a window built afterwards reads it.
    static void WriteLink(const char* key, const QString& value) {
        TIniFile ini(MainSettingsFile());
        ini.WriteString(TDocumentLinks::Section(), QLatin1String(key), value);
        ASSERT_TRUE(ini.UpdateFile());
    }
    static QString FileTarget(const QString& file, const QString& anchor) {
        QUrl url = QUrl::fromLocalFile(file);
        if (!anchor.isEmpty()) url.setFragment(anchor);
        return url.toString();
    }
    // Where the standard data-folder lookup under the temporary share folder finds an installed
    // guide.
    QString SystemGuide() const {
        return m_data.filePath(QStringLiteral("share/ondrelsuite32/docs/OndrelSuite32.html"));
    }

    // Holds both data folders; they are removed with the fixture.
    QTemporaryDir m_data;
    QByteArray m_oldDataDirs, m_oldDataHome;
};

// The guide beside the program wins over the system copy. OpenHelp turns the context into the
// fragment, so expecting anchor 2000 also checks that the Multiple ESC group carries context 2000.
// The user-guide action opens the same file with no fragment.
TEST_F(UserGuide, HelpOpensTheGuideBesideTheProgramAtTheTopicsAnchor) {
    const QString guide = ProgramFolder() + QStringLiteral("OndrelSuite32.html");
    WriteFile(guide);
    WriteFile(SystemGuide()); // the portable folder's own copy comes first
    TOpenedDocuments opened;
    TfrmOndrelSuiteMain window;
    EXPECT_EQ(window.HelpFileName(), guide);
    const int multipleEsc = window.Ui().grb_MultipleESC->property("helpContext").toInt();
    EXPECT_TRUE(window.OpenHelp(multipleEsc));
    window.Ui().actShowUserGuide->trigger();
    EXPECT_EQ(opened.Targets,
              (QStringList{FileTarget(guide, QStringLiteral("2000")), FileTarget(guide, {})}));
}

// With only the data-folder copy present, the window falls back to it, and context 1170 becomes
// the fragment.
TEST_F(UserGuide, HelpFindsTheInstalledGuideInTheSystemsDataFolders) {
    WriteFile(SystemGuide());
    TOpenedDocuments opened;
    TfrmOndrelSuiteMain window;
    EXPECT_EQ(window.HelpFileName(), SystemGuide());
    EXPECT_TRUE(window.OpenHelp(1170));
    EXPECT_EQ(opened.Targets, QStringList{FileTarget(SystemGuide(), QStringLiteral("1170"))});
}

// The guide is there but nothing on the system shows it: the user is told
// where it is instead of nothing happening.
TEST_F(UserGuide, AGuideNothingCanShowIsNamedInAWarning) {
    const QString guide = ProgramFolder() + QStringLiteral("OndrelSuite32.html");
    WriteFile(guide);
    // A hook that returns false stands for a system with no viewer. The window must then return
    // false and show exactly one warning whose text contains the full target with anchor 1360.
    TOpenedDocuments opened(false);
    TScriptedPrompt prompt;
    prompt.Answer("The user guide could not be opened: no program to show it", mbOK);
    TfrmOndrelSuiteMain window;
    EXPECT_FALSE(window.OpenHelp(1360));
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning);
    EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("The user guide could not be opened")));
    EXPECT_TRUE(prompt.Records()[0].Text.contains(FileTarget(guide, QStringLiteral("1360"))));
}

// Without an installed guide: the address of the settings, or a message
// that says so; the opener is never called with a made-up address.
struct TMissingGuideCase {
    const char* what;
    const char* userGuideUrl;   // nullptr: no item
    const char* expectedTarget; // nullptr: the message instead
};

// Parameterised form of the fixture, so each missing-guide case gets the same data folders.
class MissingGuide : public UserGuide, public ::testing::WithParamInterface<TMissingGuideCase> {};

// No guide file is written, so the settings link decides. OpenHelp returns true only when a target
// is expected. In the message branch, the text must name both the place beside the program where
// the guide is looked for and the UserGuideUrl key to set.
TEST_P(MissingGuide, OpensTheSetAddressOrSaysNoGuideIsInstalled) {
    const TMissingGuideCase& c = GetParam();
    // A nullptr leaves the key out entirely, while an empty string writes the key with no value.
    if (c.userGuideUrl) WriteLink("UserGuideUrl", QString::fromLatin1(c.userGuideUrl));
    TOpenedDocuments opened;
    TScriptedPrompt prompt;
    if (!c.expectedTarget) prompt.Answer("No user guide is installed.", mbOK);
    TfrmOndrelSuiteMain window;
    // Context 1010 is what the web case expects appended as #1010.
    EXPECT_EQ(window.OpenHelp(1010), c.expectedTarget != nullptr);
    if (c.expectedTarget) {
        EXPECT_EQ(opened.Targets, QStringList{QString::fromLatin1(c.expectedTarget)});
        EXPECT_TRUE(prompt.Records().isEmpty());
    } else {
        EXPECT_TRUE(opened.Targets.isEmpty());
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("No user guide is installed.")));
        EXPECT_TRUE(
            prompt.Records()[0].Text.contains(ProgramFolder() + QStringLiteral("OndrelSuite32.html")));
        EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("UserGuideUrl=")));
    }
}

// Only an https address with a host is opened. An empty value, a file: URL and an https URL
// without a host all end in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, MissingGuide,
    ::testing::Values(TMissingGuideCase{"no_address", nullptr, nullptr},
                      TMissingGuideCase{"empty_address", "", nullptr},
                      TMissingGuideCase{"not_a_web_address", "file:///etc/passwd", nullptr},
                      TMissingGuideCase{"no_host", "https://", nullptr},
                      TMissingGuideCase{"web_address", "https://docs.example.org/guide.html",
                                        "https://docs.example.org/guide.html#1010"}),
    CaseName());

// One manual-link case: whether a local manual file is written, the ManualUrl setting or nullptr
// for none, and the expected target.
struct TManualCase {
    const char* what;
    bool localFile;
    const char* manualUrl;
    const char* expectedTarget; // "@" is the manuals folder; nullptr: the message
};

class ManualLink : public UserGuide, public ::testing::WithParamInterface<TManualCase> {};

// Triggers the manual action rather than calling a method, so the action's wiring is covered too.
// An '@' in the expectation is replaced by the manuals folder before comparing.
TEST_P(ManualLink, OpensTheLocalFileOrTheSetAddressOrSaysNoManualIsInstalled) {
    const TManualCase& c = GetParam();
    if (c.localFile) WriteFile(ManualFileName());
    if (c.manualUrl) WriteLink("ManualUrl", QString::fromLatin1(c.manualUrl));
    TOpenedDocuments opened;
    TScriptedPrompt prompt;
    if (!c.expectedTarget) prompt.Answer("No manual is installed.", mbOK);
    TfrmOndrelSuiteMain window;
    window.Ui().actLinkToOndrel32_32pdf->trigger();
    if (c.expectedTarget) {
        const QString expected =
            QString::fromLatin1(c.expectedTarget).replace(QLatin1Char('@'), ManualsFolder());
        EXPECT_EQ(opened.Targets, QStringList{expected});
        EXPECT_TRUE(prompt.Records().isEmpty());
    } else {
        EXPECT_TRUE(opened.Targets.isEmpty());
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_TRUE(prompt.Records()[0].Text.startsWith(QStringLiteral("No manual is installed.")));
        EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("ManualUrl=")));
    }
}

// The local file beats a valid web address, and a javascript: address counts as none and leads to
// the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManualLink,
    ::testing::Values(TManualCase{"nothing", false, nullptr, nullptr},
                      TManualCase{"javascript_address", false, "javascript:alert(1)", nullptr},
                      TManualCase{"set_address", false, "https://docs.example.org/m.pdf",
                                  "https://docs.example.org/m.pdf"},
                      TManualCase{"local_file_first", true, "https://docs.example.org/m.pdf",
                                  "@Ondrel_32 manual ARM Rev32.x.pdf"}),
    CaseName());

// Every help topic a control of the window carries has its anchor in the
// guide that ships with the program.
TEST_F(UserGuide, TheShippedGuideHasAnAnchorForEveryHelpTopic) {
    // Reads the guide from the source tree, so a help context added to a widget without a matching
    // anchor fails here.
    QFile file(QStringLiteral(ONDREL_SOURCE_DOCS_DIR "/OndrelSuite32.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    const QString html = QString::fromUtf8(file.readAll());
    QSet<QString> anchors;
    // Captures the text between the quotes of each id attribute. The word boundary keeps out
    // attributes whose name merely ends in id after a letter, such as xid=.
    const QRegularExpression id(QStringLiteral("\\bid=\"([^\"]+)\""));
    for (auto it = id.globalMatch(html); it.hasNext();)
        anchors.insert(it.next().captured(1));
    TfrmOndrelSuiteMain window;
    QSet<int> contexts;
    // Only contexts of 1 or more count; a widget without the property converts to 0 and is
    // skipped.
    for (const QWidget* w : window.findChildren<QWidget*>())
        if (const int c = w->property("helpContext").toInt(); c >= 1) contexts.insert(c);
    EXPECT_GE(contexts.size(), 20); // the setup page's boxes and the Multiple ESC group
    for (int c : contexts)
        EXPECT_TRUE(anchors.contains(QString::number(c))) << "no anchor for help context " << c;
    // No outside resources: the guide opens the same without a network.
    EXPECT_FALSE(html.contains(QStringLiteral("src=\"http")));
    EXPECT_FALSE(html.contains(QStringLiteral("href=\"http")));
}

} // namespace
