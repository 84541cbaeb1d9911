/*
 * Checks that a logged message dialog writes its text to the message list whether or not it is
 * shown: the message, the name of the answer and the time. In silent mode no dialog appears, the
 * default answer is returned and the message blinks; otherwise the fake dialog supplies the
 * answer.
 */
#include "core/ULoggedDialog.h"
#include "core/tests/ServiceFakes.h"

#include <gtest/gtest.h>
#include <regex>

namespace {

class LoggedMessageDlgTest : public ::testing::Test {
protected:
    TScopedMessageList List;
    TScopedDialogs Dialogs;
    const std::string& Logged() const { return List.Messages.back().first; }
    bool Blinked() const { return List.Messages.back().second; }
};

TEST_F(LoggedMessageDlgTest, SilentReturnsDefaultAndBlinks) {
    EXPECT_EQ(LoggedMessageDlg("Saved", TMsgDlgType::Information, mbOK, true, mrOk), mrOk);
    EXPECT_TRUE(Dialogs.Shown.empty());
    EXPECT_TRUE(Blinked());
    EXPECT_TRUE(std::regex_match(Logged(), std::regex("Saved - Ok, \\d\\d:\\d\\d:\\d\\d")))
        << Logged();

    // A default of 0 has no button name, so the log goes from the message straight to the time.
    EXPECT_EQ(LoggedMessageDlg("Hello", TMsgDlgType::Information, mbOK, true, 0), 0);
    EXPECT_TRUE(std::regex_match(Logged(), std::regex("Hello, \\d\\d:\\d\\d:\\d\\d"))) << Logged();
}

TEST_F(LoggedMessageDlgTest, ShownDialogLogsTheAnswer) {
    // mrAbort is returned to the caller like the others but adds no text to the log.
    const std::pair<int, std::string> answers[] = {{mrOk, " - Ok"},
                                                   {mrCancel, " - Cancel"},
                                                   {mrYes, " - Yes"},
                                                   {mrNo, " - No"},
                                                   {mrAbort, ""}};
    for (const auto& [answer, suffix] : answers) {
        Dialogs.Answer = answer;
        EXPECT_EQ(LoggedMessageDlg("Go on?", TMsgDlgType::Confirmation, mbYes | mbNo, false, mrYes),
                  answer);
        EXPECT_EQ(Dialogs.Shown.back(), "Go on?");
        EXPECT_FALSE(Blinked());
        EXPECT_EQ(Logged().substr(0, Logged().size() - 10), "Go on?" + suffix) << Logged();
    }
}

} // namespace
