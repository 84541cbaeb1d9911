// The main window's logic without the window: ticks, messages, stepping, status, day rollover.

#include "ui/main/UMainModel.h"

#include <gtest/gtest.h>

namespace {

void Advance(TMainModel& Model, int Ticks) {
    for (int i = 0; i < Ticks; ++i) Model.Tick();
}

// A CR LF pair and a tab each become one space, while a lone CR or LF stays. Index 0 is the newest
// message, and that is the one DeleteLastMessage removes.
TEST(MainModel, MessagesAreListedOnOneLineNewestFirst) {
    TMainModel model;
    EXPECT_EQ(model.AddMessage("first", false), "first");
    EXPECT_EQ(model.AddMessage("a\r\nb\tc\rd\ne", true), "a b c\rd\ne");
    ASSERT_EQ(model.Messages().size(), 2u);
    EXPECT_EQ(model.Messages()[0].Text, "a b c\rd\ne");
    model.DeleteLastMessage();
    ASSERT_EQ(model.Messages().size(), 1u);
    EXPECT_EQ(model.Messages()[0].Text, "first");
    model.DeleteAllMessages();
    model.DeleteLastMessage(); // nothing left: nothing happens
    EXPECT_TRUE(model.Messages().empty());
}

// A message's age counts from the tick at which it was added; the 100 ticks beforehand show that
// the model's own tick count does not shift the pattern. Within each 8 ticks the message is dark
// at ages 0 to 2 and lit at 3 to 7.
TEST(MainModel, ABlinkingMessageFlashesForTwentyFourSecondsUnlessClicked) {
    TMainModel model;
    Advance(model, 100);
    model.AddMessage("quiet", false);
    model.AddMessage("look", true);
    std::vector<bool> pattern;
    for (int i = 0; i < 8; ++i) {
        pattern.push_back(model.Highlighted(0));
        // The newer message took index 0, so the quiet one is now at 1.
        EXPECT_FALSE(model.Highlighted(1));
        model.Tick();
    }
    EXPECT_EQ(pattern, (std::vector<bool>{false, false, false, true, true, true, true, true}));
    Advance(model, BlinkTicks - 8 - 5); // age 475: 475 mod 8 = 3
    EXPECT_TRUE(model.Highlighted(0));
    Advance(model, 10); // age 485: over
    EXPECT_FALSE(model.Highlighted(0));
    EXPECT_TRUE(model.BlinkingNow()); // still repainted up to 26 s
    // Brings the age from 485 to exactly RepaintTicks, where repainting stops.
    Advance(model, RepaintTicks - 485);
    EXPECT_FALSE(model.BlinkingNow());

    model.AddMessage("again", true);
    Advance(model, 3);
    EXPECT_TRUE(model.Highlighted(0));
    model.ClickMessage(0);
    // Sixteen ticks cover two full periods, so a click that only shifted the pattern would show up
    // here.
    for (int i = 0; i < 16; ++i, model.Tick()) EXPECT_FALSE(model.Highlighted(0));
}

// Both requests are made at tick 7 with different delays, and the loop runs ten ticks past the
// longer one, so a request that came due twice would be counted.
TEST(MainModel, RequestsAreDueOnExactlyOneTick) {
    TMainModel model;
    Advance(model, 7);
    model.RequestLoad(CommandLineLoadTicks);
    model.RequestLabBookSave();
    int loads = 0, saves = 0;
    for (int i = 0; i < LabBookDelayTicks + 10; ++i) {
        model.Tick();
        loads += model.LoadDue();
        saves += model.LabBookSaveDue();
        // This asks a second time within the same tick: asking must not use the request up, only
        // the next tick ends it.
        if (model.LoadDue()) {
            EXPECT_EQ(model.Ticks(), 9);
        }
        if (model.LabBookSaveDue()) {
            EXPECT_EQ(model.Ticks(), 7 + LabBookDelayTicks);
        }
    }
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(saves, 1);
}

// Names are compared without regard to case, and the result keeps the folder's own spelling.
// Stepping past either end wraps around. A current name that is not among the data files leads to
// the first one, whichever the direction.
TEST(MainModel, StepsWrapAndIgnoreLetterCase) {
    const std::vector<std::string> folder = {"b.vqd",     "A.VQD", "c.vqd",
                                             "notes.txt", "vqd",   "run.Vqd"};
    struct TCase {
        const char* Current;
        int Direction;
        const char* Expected;
    } cases[] = {
        // In order: A.VQD, b.vqd, c.vqd, run.Vqd, vqd ("*vqd" takes the bare name too).
        {"a.vqd", 1, "b.vqd"}, {"A.VQD", -1, "vqd"},      {"run.vqd", 1, "vqd"},
        {"vqd", 1, "A.VQD"},   {"c.vqd", 1, "run.Vqd"},   {"missing.vqd", 1, "A.VQD"},
        {"", -1, "A.VQD"},     {"notes.txt", 1, "A.VQD"}, {"b.vqd", -1, "A.VQD"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(StepInputFile(folder, c.Current, c.Direction), c.Expected)
            << c.Current << " " << c.Direction;
    // Without any data file the result is empty; a single one is its own neighbour.
    EXPECT_EQ(StepInputFile({"x.txt"}, "x.txt", 1), "");
    EXPECT_EQ(StepInputFile({"only.vqd"}, "ONLY.vqd", 1), "only.vqd");
}

TEST(MainModel, StatusTextsShowTheScriptAndTheMessagingState) {
    TRunningScriptStatus script{true, "Load", 4, 12.5, "run_0001.vqd", "LOAD[...]"};
    TStatusTexts running = TMainModel::StatusTexts("14.03.2024 10:00:00", script, true, true);
    EXPECT_EQ(running.Panel0, " 14.03.2024 10:00:00");
    EXPECT_EQ(running.Panel2, "Load (5): 12 s"); // 12.5 rounds to even
    EXPECT_EQ(running.Panel3, "run_0001.vqd");
    EXPECT_EQ(running.Title, "Vesquin - Script ");
    EXPECT_EQ(running.Hint, " 14.03.2024 10:00:00\r\nLoad (5): 12 s; run_0001.vqd\r\n"
                            "Current line: LOAD[...]\r\nMessaging active\r\n"
                            "Careful: grace period running!");
    // A default script status counts as not running. The file part of the hint is then empty but
    // keeps its separator, and the grace-period line is left out altogether.
    TStatusTexts idle = TMainModel::StatusTexts("now", {}, false, false);
    EXPECT_EQ(idle.Panel2, "Not scripting");
    EXPECT_EQ(idle.Title, "Vesquin");
    EXPECT_EQ(idle.Hint, " now\r\nNot scripting; \r\nMessaging inactive");
}

// The whole part of a time is its day: 45000.99 and 45000.995 belong to the same one, 45001.01 to
// the next. A failed opening does not count as the day's logbook, so the change stays due, yet the
// same error gives an empty message the second time.
TEST(MainModel, TheDayChangesOnceAndAFailedOpeningIsRetriedAndToldOnce) {
    TMainModel model;
    const TDateTime evening = 45000.99, morning = 45001.01;
    EXPECT_TRUE(model.DayChangeDue(evening));
    EXPECT_EQ(model.LogbookOpened(evening, true, ""), "");
    EXPECT_TRUE(model.FirstLogbook());
    EXPECT_FALSE(model.DayChangeDue(evening + 0.005));
    EXPECT_TRUE(model.DayChangeDue(morning));
    EXPECT_EQ(model.LogbookOpened(morning, false, "Cannot open logbook x: busy."),
              "No logbook: Cannot open logbook x: busy. Retrying.");
    EXPECT_TRUE(model.DayChangeDue(morning + 0.001)); // retried at the next status tick
    EXPECT_EQ(model.LogbookOpened(morning, false, "Cannot open logbook x: busy."), "");
    EXPECT_EQ(model.LogbookOpened(morning, true, ""), "");
    // The logbook opened in the evening was the first; after the morning's successful opening this
    // no longer holds.
    EXPECT_FALSE(model.FirstLogbook());
    EXPECT_FALSE(model.DayChangeDue(morning + 0.001));
}

} // namespace
