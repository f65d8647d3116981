/*
 * Tests FormatText, which fills a printf-style format from a QVariantList, and ConvertLineBreaks.
 * If an argument is missing or has the wrong type, the format comes back unformatted. Even then,
 * each backslash-n is turned into CRLF. Hex digits come out in upper case, and a plain %f gives
 * two decimals.
 */
#include "core/base/TextFormat.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

namespace {

struct FormatCase {
    const char* format;
    QVariantList args;
    const char* expected;
};

class FormatTextTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTextTest, Formats) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(FormatText(QString::fromLatin1(c.format), c.args).toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatTextTest,
    ::testing::Values(
        FormatCase{"Value %d", {}, "Value %d"},                    // missing argument: unformatted
        FormatCase{"Value %d", {QStringLiteral("x")}, "Value %d"}, // wrong type: unformatted
        FormatCase{"a\\nb", {}, "a\r\nb"},                         // line break even when unformatted
        FormatCase{"%d:%.2d %s", {10, 0, QStringLiteral("min")}, "10:00 min"},
        FormatCase{"%.2d %s", {5, QStringLiteral("sec")}, "05 sec"}, FormatCase{"%.4x", {0x3a}, "003A"},
        FormatCase{"0x%x", {0x7c00}, "0x7C00"}, FormatCase{"%.1f%s", {2.5, QStringLiteral("%")}, "2.5%"},
        FormatCase{"%f %s", {2.5, QStringLiteral("V")}, "2.50 V"},
        FormatCase{"+%.0f%s", {5.0, QStringLiteral("%")}, "+5%"}, FormatCase{"100%%", {}, "100%"},
        FormatCase{"%5d|%-4s|", {42, QStringLiteral("ab")}, "   42|ab  |"}, FormatCase{"%d", {-7}, "-7"}),
    CaseName());

// Only backslash-n is converted. A doubled backslash is not treated as an escape, other escapes
// stay as they are, and a lone trailing backslash is kept.
TEST(ConvertLineBreaks, OnlyBackslashN) {
    EXPECT_EQ(ConvertLineBreaks(QStringLiteral("x\\ny\\\\z\\t")), QStringLiteral("x\r\ny\\\\z\\t"));
    EXPECT_EQ(ConvertLineBreaks(QStringLiteral("end\\")), QStringLiteral("end\\"));
}

} // namespace
