// The data-file association written into the user's data folder.

#include "core/tests/TestSupport.h"
#include "ui/main/UDesktopIntegration.h"

#include <gtest/gtest.h>

// The return value tells whether anything was written: true the first time, false for the same
// contents again, true once the program path differs.
TEST(DesktopIntegration, FilesAreWrittenOnlyWhenTheyChange) {
    TTempDir home;
    const TDesktopIntegration files = DesktopIntegration(home.Path(), "/opt/vesquin/Vesquin");
    EXPECT_TRUE(WriteDesktopIntegration(files));
    EXPECT_NE(ReadWholeFile(home / "applications/vesquin.desktop")
                  .find("Exec=\"/opt/vesquin/Vesquin\" %f\nTerminal=false"),
              std::string::npos);
    EXPECT_NE(
        ReadWholeFile(home / "mime/packages/vesquin-vqd.xml").find("<glob pattern=\"*.vqd\"/>"),
        std::string::npos);
    EXPECT_FALSE(WriteDesktopIntegration(files));
    // The program moved: the entry follows it.
    EXPECT_TRUE(WriteDesktopIntegration(DesktopIntegration(home.Path(), "/usr/local/bin/Vesquin")));
}

TEST(DesktopIntegration, ThePathStaysOneArgument) {
    EXPECT_EQ(DesktopExecQuote("/home/a b/Vesquin"), "\"/home/a b/Vesquin\"");
    // Two layers of escaping add up: quoting puts a backslash before a dollar sign, backquote,
    // double quote or backslash, and the desktop entry's string rules double each backslash. So a
    // dollar sign gains two backslashes and one backslash becomes four.
    EXPECT_EQ(DesktopExecQuote("/x/$HOME`id`\"q\\"), "\"/x/\\\\$HOME\\\\`id\\\\`\\\\\"q\\\\\\\\\"");
}
