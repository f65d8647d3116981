/*
 * Tests the parsing of update server replies, the status check, the query string and the
 * connection failure text. ParseUpdateReply takes as status everything up to and including the
 * first '>'. It then looks for a text= field and a url= field, each ended by ';'. The cases pin
 * how missing separators and the order of fields change the result.
 */
#include "core/protocol/UpdateReply.h"

#include <gtest/gtest.h>

namespace {

// One reply text with the status, message and url it must give; an empty string means the field
// was not found.
struct TReplyCase {
    const char* Text;
    const char* Status;
    const char* Message;
    const char* Url;
};

TEST(UpdateReply, Parse) {
    const TReplyCase cases[] = {
        {"OK>", "OK>", "", ""},
        {"UPDATE>text=Release 33.0;url=https://example.org/get;", "UPDATE>", "Release 33.0",
         "https://example.org/get"},
        {"MAY_UPDATE_BETA>text=Beta;", "MAY_UPDATE_BETA>", "Beta", ""},
        // Only the first ">" ends the status.
        {"ERR>text=a > b;", "ERR>", "a > b", ""},
        // Without ">": no status, the fields are still read.
        {"text=lost;", "", "lost", ""},
        {"all fine", "", "", ""},
        // A field counts only when it stands before the first ";".
        {"OK>junk;text=late;", "OK>", "", ""},
        {"OK>text=no end", "OK>", "", ""},
        // "url=" without a message before it.
        {"UPDATE>url=https://x/;", "UPDATE>", "", "https://x/"},
        // The url field is only looked for after the message field was taken.
        {"UPDATE>url=u;text=t;", "UPDATE>", "", "u"},
        {"", "", "", ""},
    };
    for (const TReplyCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // The reply is read as UTF-8.
        const TUpdateReply r = ParseUpdateReply(QString::fromUtf8(c.Text));
        EXPECT_EQ(r.Status, QString::fromUtf8(c.Status));
        EXPECT_EQ(r.Message, QString::fromUtf8(c.Message));
        EXPECT_EQ(r.Url, QString::fromUtf8(c.Url));
    }
}

TEST(UpdateReply, GoodStatuses) {
    // Only OK> and MAY_UPDATE_BETA> count as good. The match is exact, so a different case, a
    // missing '>' or a trailing space fails.
    EXPECT_TRUE(IsUpdateStatusGood(QStringLiteral("OK>")));
    EXPECT_TRUE(IsUpdateStatusGood(QStringLiteral("MAY_UPDATE_BETA>")));
    for (const char* s : {"UPDATE>", "ERR>", "", "OK", "ok>", "OK> "})
        EXPECT_FALSE(IsUpdateStatusGood(QString::fromLatin1(s))) << s;
}

TEST(UpdateReply, QueryDropsTheDotsOfTheVersion) {
    EXPECT_EQ(UpdateQuery(QStringLiteral("OndrelSuite32"), QStringLiteral("1.2.3.4")),
              QStringLiteral(".php?p=OndrelSuite32&v=1234"));
    EXPECT_EQ(UpdateQuery(QStringLiteral("P"), QStringLiteral("32.6.0.1")),
              QStringLiteral(".php?p=P&v=32601"));
}

TEST(UpdateReply, ConnectionFailureLeavesOutDetailsNamingTheServer) {
    EXPECT_EQ(UpdateConnectionFailure(QStringLiteral("Connection refused")),
              QStringLiteral("Unable to establish server connection!\r\n\r\nConnection refused"));
    // A detail that names the server is left out, which leaves only the fixed text and the blank
    // line.
    EXPECT_EQ(UpdateConnectionFailure(QStringLiteral("Host update.ONDREL32.org not found")),
              QStringLiteral("Unable to establish server connection!\r\n\r\n"));
}

} // namespace
