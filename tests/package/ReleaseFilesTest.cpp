// The files a release carries beside the programs: the licence, CHANGELOG.md
// with the version the programs report, the metainfo's release, and the
// Debian changelog that scripts/debian-changelog.py makes from CHANGELOG.md.

#include "support/CaseName.h"
#include "support/RunProcess.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Paths are built from ONDREL_SOURCE_DIR, so the tests read the source tree's files wherever they
// run.
QString sourceFile(const char* name) {
    return QStringLiteral(ONDREL_SOURCE_DIR "/") + QLatin1String(name);
}

// Returns an empty string when the file cannot be opened, so a missing file fails the content
// checks rather than stopping here.
QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// True only when every byte of the UTF-8 encoding was written.
bool writeText(const QString& path, const QString& text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
}

// The newest release heading of CHANGELOG.md: "## [VERSION] - YYYY-MM-DD".
QRegularExpressionMatch newestRelease(const QString& changelog) {
    // MultilineOption lets ^ and $ match at each line, and match returns the first heading from
    // the top, the newest; [Unreleased] never matches, since the version must start with a digit
    // and a date must follow.
    static const QRegularExpression heading(QStringLiteral(R"(^## \[(\d[^\]]*)\] - (\d{4}-\d{2}-\d{2})$)"),
                                            QRegularExpression::MultilineOption);
    return heading.match(changelog);
}

// exitCode stays -1 when the input could not be written and the script never ran.
struct TConversion {
    int exitCode = -1;
    QString output; // the Debian changelog; empty when none was written
    QString err;
};

// Writes the Markdown into a temporary directory, runs the script on it with python3 and reads the
// output back before the directory and its files are removed on return.
TConversion convert(const QString& markdown, const QString& version) {
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("CHANGELOG.md"));
    const QString out = dir.filePath(QStringLiteral("changelog"));
    TConversion c;
    if (!writeText(in, markdown)) return c;
    // The package name, version and maintainer given here appear in the header and trailer lines
    // the tests expect.
    const auto r = RunProcess<QString>(
        QStringLiteral("python3"), {sourceFile("scripts/debian-changelog.py"), in, out, "--package", "demo",
                                    "--version", version, "--maintainer", "Demo Team <team@demo.invalid>"});
    c.exitCode = r.exitCode;
    c.err = r.err;
    c.output = readText(out);
    return c;
}

TEST(ReleaseFiles, LicenseIsTheWholeGplVersion3) {
    const QString text = readText(sourceFile("LICENSE"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Over 600 lines plus every section heading guard against a licence file that is cut short or
    // partial.
    ASSERT_GT(lines.size(), 600) << "LICENSE is missing or cut short";
    EXPECT_EQ(lines[0].trimmed().toStdString(), "GNU GENERAL PUBLIC LICENSE");
    EXPECT_EQ(lines[1].trimmed().toStdString(), "Version 3, 29 June 2007");
    // Every one of the 18 sections of the terms, and what follows them.
    for (int section = 0; section <= 17; ++section)
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("\n  %1\\. [A-Z]").arg(section))))
            << "section " << section;
    EXPECT_TRUE(text.contains(QLatin1String("END OF TERMS AND CONDITIONS")));
    EXPECT_TRUE(text.contains(QLatin1String("How to Apply These Terms to Your New Programs")));
}

// The newest release heading must carry the version built into the programs and a valid ISO date.
TEST(ReleaseFiles, NewestChangelogReleaseIsTheProgramVersion) {
    const QRegularExpressionMatch release = newestRelease(readText(sourceFile("CHANGELOG.md")));
    ASSERT_TRUE(release.hasMatch()) << "CHANGELOG.md has no '## [VERSION] - YYYY-MM-DD'";
    EXPECT_EQ(release.captured(1).toStdString(), ONDREL_VERSION_TEXT);
    EXPECT_TRUE(QDate::fromString(release.captured(2), Qt::ISODate).isValid())
        << release.captured(2).toStdString();

    // The AppStream metainfo names the same newest release, with its date.
    const QString metainfo = readText(sourceFile("data/linux/org.ondrelsuite32.OndrelSuite32.metainfo.xml"));
    // Only the first release element is compared; it must repeat both the version and the date of
    // the newest changelog heading.
    const QRegularExpressionMatch meta =
        QRegularExpression(QStringLiteral(R"re(<release version="([^"]+)" date="([^"]+)")re"))
            .match(metainfo);
    ASSERT_TRUE(meta.hasMatch());
    EXPECT_EQ(meta.captured(1).toStdString(), release.captured(1).toStdString());
    EXPECT_EQ(meta.captured(2).toStdString(), release.captured(2).toStdString());
    EXPECT_TRUE(metainfo.contains(QLatin1String("<project_license>GPL-3.0-or-later</project_license>")));
}

// The expected text shows the conversion: Unreleased and text outside releases are dropped, and so
// are a release's own paragraphs and the trailing link definitions. Each ### group becomes a
// starred line, items lose their Markdown, and links become text <url>. Items wrapped in the
// source are joined, and each trailer carries the release date at midnight UTC.
TEST(DebianChangelog, ReleasesBecomeEntriesNewestFirst) {
    const QString markdown = QStringLiteral("# Changelog\n"
                                            "\n"
                                            "Text before the releases.\n"
                                            "\n"
                                            "## [Unreleased]\n"
                                            "\n"
                                            "### Added\n"
                                            "- Not released yet.\n"
                                            "\n"
                                            "## [1.10.0] - 2024-02-29\n"
                                            "\n"
                                            "A paragraph of the release.\n"
                                            "\n"
                                            "### Added\n"
                                            "\n"
                                            "- The `--quiet` option of\n"
                                            "  **every** command.\n"
                                            "- See [the guide](https://guide.invalid/).\n"
                                            "\n"
                                            "### Fixed\n"
                                            "- A crash.\n"
                                            "\n"
                                            "## [1.9.0] - 2023-12-31\n"
                                            "### Changed\n"
                                            "- Faster start.\n"
                                            "\n"
                                            "[1.10.0]: https://example.invalid/compare\n");
    const TConversion c = convert(markdown, QStringLiteral("1.10.0"));
    ASSERT_EQ(c.exitCode, 0) << c.err.toStdString();
    EXPECT_EQ(c.output.toStdString(), "demo (1.10.0) unstable; urgency=medium\n"
                                      "\n"
                                      "  * Added:\n"
                                      "    - The --quiet option of every command.\n"
                                      "    - See the guide <https://guide.invalid/>.\n"
                                      "  * Fixed:\n"
                                      "    - A crash.\n"
                                      "\n"
                                      " -- Demo Team <team@demo.invalid>  Thu, 29 Feb 2024 00:00:00 +0000\n"
                                      "\n"
                                      "demo (1.9.0) unstable; urgency=medium\n"
                                      "\n"
                                      "  * Changed:\n"
                                      "    - Faster start.\n"
                                      "\n"
                                      " -- Demo Team <team@demo.invalid>  Sun, 31 Dec 2023 00:00:00 +0000\n");
}

// Sixty words in one item force the script to wrap it over several lines.
TEST(DebianChangelog, LongItemsWrapWithinTheLineLength) {
    QStringList words;
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("word%1").arg(i);
    const TConversion c =
        convert(QStringLiteral("## [2.0] - 2025-01-01\n### Added\n- ") + words.join(QLatin1Char(' ')) + "\n",
                QStringLiteral("2.0"));
    ASSERT_EQ(c.exitCode, 0) << c.err.toStdString();
    const QStringList lines = c.output.split(QLatin1Char('\n'));
    // first is the index after the group line; a missing line makes indexOf give -1 and first 0,
    // which the next check catches.
    const int first = lines.indexOf(QStringLiteral("  * Added:")) + 1;
    ASSERT_GT(first, 0) << c.output.toStdString();
    ASSERT_TRUE(lines[first].startsWith(QLatin1String("    - word0 ")));
    QStringList wrapped;
    int i = first;
    // Walks to the blank line that ends the entry; each line stays within 79 characters, and
    // continuation lines are indented six spaces, under the item's text.
    for (; i < lines.size() && !lines[i].isEmpty(); ++i) {
        EXPECT_LE(lines[i].size(), 79) << lines[i].toStdString();
        if (i > first) {
            EXPECT_TRUE(lines[i].startsWith(QLatin1String("      w"))) << lines[i].toStdString();
        }
        // mid(6) strips both the "    - " prefix and the six-space indent, so the joined pieces
        // must give back every word in order, none lost or split.
        wrapped << lines[i].mid(6);
    }
    // At least five lines show that wrapping actually took place.
    EXPECT_GE(i - first, 5);
    EXPECT_EQ(wrapped.join(QLatin1Char(' ')).toStdString(), words.join(QLatin1Char(' ')).toStdString());
}

struct TRefusal {
    const char* name;
    const char* markdown;
    // The version passed to the script as the program's own, compared against the newest release.
    const char* version;
    const char* error; // part of the one line on stderr
};

class DebianChangelogRefuses : public ::testing::TestWithParam<TRefusal> {};

// Each refusal must exit with 1, leave no output file behind and name its reason on stderr.
TEST_P(DebianChangelogRefuses, WritesNothingAndSaysWhy) {
    const TRefusal& r = GetParam();
    const TConversion c = convert(QString::fromUtf8(r.markdown), QString::fromUtf8(r.version));
    EXPECT_EQ(c.exitCode, 1);
    EXPECT_TRUE(c.output.isEmpty()) << c.output.toStdString();
    EXPECT_TRUE(c.err.contains(QString::fromUtf8(r.error))) << c.err.toStdString();
}

// Each case breaks one rule: a version mismatch, no dated release, a missing or non-ISO date,
// releases out of order, an item before any ### group, or a release whose group lists nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebianChangelogRefuses,
    ::testing::Values(
        TRefusal{"NewestReleaseIsNotTheProgramVersion", "## [1.1] - 2025-01-01\n### Added\n- x\n", "1.2",
                 "the newest release is 1.1, the program reports 1.2"},
        TRefusal{"OnlyUnreleasedChanges", "## [Unreleased]\n### Added\n- x\n", "1.0", "no release"},
        TRefusal{"ReleaseWithoutDate", "## [1.0]\n### Added\n- x\n", "1.0", "release 1.0 has no date"},
        TRefusal{"DateNotIso", "## [1.0] - 13.12.2026\n### Added\n- x\n", "1.0",
                 "'13.12.2026' is not a date"},
        TRefusal{"OlderReleaseFirst",
                 "## [1.0] - 2025-01-01\n### Added\n- x\n## [1.1] - 2025-02-01\n### Added\n- y\n", "1.0",
                 "release 1.0 stands above 1.1"},
        TRefusal{"ItemOutsideAGroup", "## [1.0] - 2025-01-01\n- x\n", "1.0", "outside a group"},
        TRefusal{"ReleaseWithoutChanges", "## [1.0] - 2025-01-01\n### Added\n", "1.0",
                 "release 1.0 lists no change"}),
    CaseName());

// Runs the real CHANGELOG.md with the program's version; the first line must name that version.
TEST(DebianChangelog, TheProjectChangelogConverts) {
    const QString markdown = readText(sourceFile("CHANGELOG.md"));
    const TConversion c = convert(markdown, QStringLiteral(ONDREL_VERSION_TEXT));
    ASSERT_EQ(c.exitCode, 0) << c.err.toStdString();
    const QStringList lines = c.output.split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0].toStdString(), "demo (" ONDREL_VERSION_TEXT ") unstable; urgency=medium");
    for (const QString& line : lines)
        if (!line.startsWith(QLatin1String(" -- "))) {
            // Every line except the " -- " trailers must fit 80 characters.
            EXPECT_LE(line.size(), 80) << line.toStdString();
        }

    // Every item of the newest release is in its entry, whose trailer carries
    // the release date.
    const QRegularExpressionMatch release = newestRelease(markdown);
    ASSERT_TRUE(release.hasMatch());
    // section runs from the end of the newest heading to the next "## [" heading, or to the end of
    // the file.
    QString section = markdown.mid(release.capturedEnd());
    if (const auto next = section.indexOf(QLatin1String("\n## [")); next >= 0) section.truncate(next);
    const auto count = [](const QString& text, const char* pattern) {
        return text.count(QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption));
    };
    // The first entry ends at its first trailer.
    const int entryEnd = c.output.indexOf(QLatin1String("\n -- "));
    ASSERT_GT(entryEnd, 0);
    // The newest release must list more than ten top-level items, and its converted entry must
    // list just as many.
    EXPECT_GT(count(section, "^- "), 10);
    EXPECT_EQ(count(c.output.left(entryEnd), "^    - "), count(section, "^- "));
    // QLocale::c() writes the day and month names in English whatever the system locale is,
    // matching the trailer's form.
    const QDate date = QDate::fromString(release.captured(2), Qt::ISODate);
    EXPECT_TRUE(
        c.output.mid(entryEnd).startsWith(QStringLiteral("\n -- Demo Team <team@demo.invalid>  ") +
                                          QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy")) +
                                          QStringLiteral(" 00:00:00 +0000\n")))
        << c.output.mid(entryEnd).toStdString();
}

} // namespace
