// What the programs say of their licence: "--version" of ondrel-cli, run as a
// separate process, in the form GNU programs use (help2man reads it for the
// manual pages).

#include "support/RunProcess.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramLicense, CliVersionNamesTheLicence) {
    const auto r = RunProcess<QString>(QStringLiteral(ONDREL_CLI_PATH), {QStringLiteral("--version")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    EXPECT_EQ(
        r.out.toStdString(),
        "ondrel-cli " ONDREL_VERSION_TEXT "\n"
        "Copyright (C) 2026 the OndrelSuite32 contributors\n"
        "License GPLv3+: GNU GPL version 3 or later (GPL-3.0-or-later) <https://gnu.org/licenses/gpl.html>\n"
        "This is free software: you are free to change and redistribute it.\n"
        "There is NO WARRANTY, to the extent permitted by law.\n");
}

} // namespace
