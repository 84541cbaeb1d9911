/*
 * Tests two helpers of the mount layer on fixed strings, with no server involved: one decides
 * which account names are accepted, the other joins server and name into an smb address.
 */
#include "ui/account/UShareMount.h"

#include <gtest/gtest.h>

TEST(AccountName, OnlyPlainNamesReachAShare) {
    // Only "." and ".." name folders in a path, so "..." may pass.
    const struct {
        const char* Name;
        bool Valid;
    } cases[] = {
        {"jdoe", true},         {"J.Doe_2-x", true}, {"...", true},       {"", false},
        {".", false},           {"..", false},       {"../admin", false}, {"a/b", false},
        {"a\\b", false},        {"a b", false},      {"a\tb", false},     {"a\nb", false},
        {"user;rm -rf", false}, {"x$", false},       {"smb://h", false},  {"caf\xc3\xa9", false},
        {"user@host", false},   {"a%2fb", false},
    };
    // The streamed name tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(IsValidAccountName(c.Name), c.Valid) << c.Name;
}

TEST(AccountName, ShareUriJoinsServerAndAccount) {
    EXPECT_EQ(AccountShareUri("files.example", "jdoe"), "smb://files.example/jdoe");
    EXPECT_EQ(AccountShareUri("127.0.0.1:4455", "jdoe"), "smb://127.0.0.1:4455/jdoe");
}
