// The composition root: what it builds and installs, and that it leaves nothing behind.

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/UFileUtils.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/tests/FakeScriptHost.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramContext, InstallsEverythingAndRestoresWhatWasBefore) {
    TTempDir dir;
    dir.Write("Vesquin.ini", "[Settings]\nImageSize=128\n");
    // programHost has to be created before host: the fake created last is the one in effect when
    // the context is built, and that one must come back at the end.
    TFakeScriptHost programHost;
    TFakeScriptHost host; // the host and the services in effect before
    // One minute before midnight fixes the day that goes into the first logbook's name,
    // Vesquin.2025-06-30.log.
    TScopedClock clock(EncodeDateTime({2025, 6, 30, 23, 59, 0, 0}));
    const std::string folderBefore = ProgramFolder();
    const int sizeBefore = CurrentAxisLength();
    // Lives outside the inner block because the dialog handler captures it by reference and it is
    // checked after the context is gone.
    std::vector<std::string> shown;
    {
        TProgramServices services;
        services.Dialogs = [&](const std::string& Msg, TMsgDlgType, TMsgDlgButtons, int) {
            shown.push_back(Msg);
            // Differs from the default mrNo passed to ShowDialog below, so getting mrYes proves
            // that this handler was asked.
            return int(mrYes);
        };
        TProgramContext context(dir.Path(), programHost, std::move(services));
        EXPECT_EQ(ProgramFolder(), dir.Path());
        EXPECT_EQ(&ScriptHost(), &programHost);
        EXPECT_EQ(GSettings, &context.Settings());
        EXPECT_EQ(CurrentAxisLength(), 128);
        ASSERT_NE(context.Channels(), nullptr) << context.ChannelError();
        EXPECT_EQ(GEPICS, context.Channels());
        ASSERT_NE(context.Logbook(), nullptr) << context.LogbookError();
        EXPECT_EQ(GLogbook, context.Logbook());
        EXPECT_EQ(context.Logbook()->FileName(), dir / "Vesquin.2025-06-30.log");
        EXPECT_EQ(ShowDialog("Sure?", TMsgDlgType::Confirmation, mbYes | mbNo, mrNo), mrYes);

        // The next day: the new logbook replaces the old one.
        ASSERT_TRUE(context.OpenLogbook(EncodeDateTime({2025, 7, 1})));
        // The clock still stands at 30 June, so the new name comes from the date given to
        // OpenLogbook; the date in the settings moves along with it.
        EXPECT_EQ(GLogbook->FileName(), dir / "Vesquin.2025-07-01.log");
        EXPECT_EQ(context.Settings().Date(), "2025-07-01");
    }
    EXPECT_EQ(shown, std::vector<std::string>{"Sure?"});
    EXPECT_EQ(GSettings, nullptr);
    EXPECT_EQ(GEPICS, nullptr);
    EXPECT_EQ(GLogbook, nullptr);
    EXPECT_EQ(&ScriptHost(), &host);
    EXPECT_EQ(ProgramFolder(), folderBefore);
    EXPECT_EQ(CurrentAxisLength(), sizeBefore);
    // With the context gone the question goes to host again. Its answer is the opposite of the
    // default mrYes, so the two cannot be confused.
    host.DialogAnswer = mrNo;
    EXPECT_EQ(ShowDialog("Again?", TMsgDlgType::Confirmation, mbYes | mbNo, mrYes), mrNo);
}

TEST(ProgramContext, ALogbookHeldByAnotherWriterLeavesTheProgramWithoutOne) {
    TTempDir dir;
    TFakeScriptHost host;
    TScopedClock clock(EncodeDateTime({2025, 3, 4, 10, 0, 0, 0}));
    // Opens first, under the very name the context derives from the clock, and is destroyed only
    // after the context.
    TLogbook other(dir / "Vesquin.2025-03-04.log");
    TProgramContext context(dir.Path(), host, {}, {.Channels = false, .Logbook = true});
    EXPECT_EQ(context.Logbook(), nullptr);
    EXPECT_EQ(GLogbook, nullptr);
    EXPECT_NE(context.LogbookError().find("in use by another program"), std::string::npos)
        << context.LogbookError();
    // Null because the options switch the channels off, not because opening them failed.
    EXPECT_EQ(context.Channels(), nullptr);
}

TEST(Services, FailuresOfAGuardedActionReachTheErrorHandler) {
    TScopedErrorHandler handler;
    EXPECT_TRUE(Guarded([] {}));
    EXPECT_FALSE(Guarded([] { throw EVesquinError("Disk full"); }));
    // An int carries no message, so the handler receives the fixed text "Unknown failure".
    EXPECT_FALSE(Guarded([] { throw 42; }));
    EXPECT_EQ(handler.Errors, (std::vector<std::string>{"Disk full", "Unknown failure"}));
}

TEST(Services, AutomaticDialogsAnswerTheirDefault) {
    TScopedDialogs dialogs;
    dialogs.Answer = mrNo;
    setenv("VESQUIN_DIALOGS", "auto", 1);
    const int answer = ShowDialog("Overwrite?", TMsgDlgType::Confirmation, mbYes | mbNo, mrYes);
    // Unset before the checks, so that the last dialog reaches the installed handler with its
    // mrNo, and later tests in the same process are not affected.
    unsetenv("VESQUIN_DIALOGS");
    EXPECT_EQ(answer, mrYes);
    EXPECT_TRUE(dialogs.Shown.empty());
    EXPECT_EQ(ShowDialog("Overwrite?", TMsgDlgType::Confirmation, mbYes | mbNo, mrYes), mrNo);
}

TEST(Services, TheClockIsTheInstalledOne) {
    TScopedClock clock(EncodeDateTime({2024, 2, 29, 12, 0, 0, 0}));
    EXPECT_EQ(FormatDateAndTime(Now()), "2024-02-29 12:00:00");
    clock.Advance(std::chrono::hours(13));
    EXPECT_EQ(FormatDateAndTime(Now()), "2024-03-01 01:00:00");
    // Advance moves both clocks. The monotonic one started at zero, whatever the date, so it reads
    // exactly the 13 hours added.
    EXPECT_EQ(Clock().Monotonic().time_since_epoch(), std::chrono::hours(13));
}

} // namespace
