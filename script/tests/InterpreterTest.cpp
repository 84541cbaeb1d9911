// The run of a script as the windows see it: refusal of a second run, requests from outside,
// farewell texts, the output table and the clean-up. The language itself is tested by the
// script files in tests/scripts.

#include "backend/ULogbook.h"
#include "core/UFileUtils.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/UScriptDatabase.h"
#include "script/tests/FakeScriptHost.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {

class InterpreterTest : public ::testing::Test {
protected:
    TFakeScriptHost Host;
    TScript Script;
};

// The path of the file that scripts with OUTPUT[folder,out.txt] write. The same path is also
// expected as the first line inside it.
std::string OutputFile(const TTempDir& Dir) {
    return Dir / "out.txt";
}

} // namespace

TEST_F(InterpreterTest, ASecondRunIsRefusedAndTheFirstGoesOnUntouched) {
    TScript second;
    second.SetText("PRINTLN[second]");
    bool tried = false;
    // The hook runs at each pump of the first script. The flag is set before the attempt, so the
    // second script is tried once only, even if the refusal should pump messages itself.
    Host.OnProcessMessages = [&] {
        if (tried) return;
        tried = true;
        second.RunScript();
    };
    EXPECT_EQ(RunText(Script, "A:=1\nPRINTLN[{A+1}]\nPRINTLN[done]"), "Normal termination.");
    EXPECT_EQ(Host.Dialogs, std::vector<std::string>{"Another script running. Cannot start."});
    EXPECT_EQ(Host.OutputLines, (std::vector<std::string>{"2", "done"}));
    // Only the first script reports its end. The refused one shows a dialog and returns without an
    // exception, or the first run would have failed with it.
    ASSERT_EQ(Host.Finished.size(), 1u);
    EXPECT_EQ(Host.Finished[0].first, &Script);
    EXPECT_EQ(TScript::RunningScript(), nullptr);
    EXPECT_FALSE(Script.Locked());
}

TEST_F(InterpreterTest, RunningScriptIsLockedAndReadOnlyOnlyDuringItsRun) {
    bool locked = false, readOnly = false;
    // Both values are overwritten at each pump, so what is checked afterwards is the state at the
    // last pump of the run.
    Host.OnProcessMessages = [&] {
        locked = Script.Locked() && TScript::RunningScript() == &Script;
        readOnly = Script.ReadOnly();
    };
    RunText(Script, "NIL");
    EXPECT_TRUE(locked);
    EXPECT_TRUE(readOnly);
    EXPECT_FALSE(Script.ReadOnly());
}

TEST_F(InterpreterTest, StopRequestsEndTheRunAfterTheCurrentLineWithTheirFarewell) {
    struct TCase {
        void (TScript::*Request)(bool);
        const char* GoodBye;
    } cases[] = {
        {&TScript::SetStopRequested, "Stop requested."},
        {&TScript::SetTerminateRequested, "Immediate stop requested."},
    };
    // The same Script serves both cases, so the second farewell also shows that the stop request
    // of the first run does not carry over into the next.
    for (const TCase& c : cases) {
        Host.OutputLines.clear();
        Host.OnProcessMessages = [&] {
            // The script jumps back to its label forever, and this request is its only way out. It
            // is made once two lines are printed, and the count of 2 below proves that no further
            // PRINTLN ran.
            if (Host.OutputLines.size() == 2) (Script.*c.Request)(true);
        };
        EXPECT_EQ(RunText(Script, ":L\nPRINTLN[x]\nGOTO[L]"), c.GoodBye);
        EXPECT_EQ(Host.OutputLines.size(), 2u);
        EXPECT_EQ(Host.Finished.back().second, c.GoodBye);
    }
}

TEST_F(InterpreterTest, WhileEndsWhenAStopIsRequestedFromTheMessagePump) {
    int rounds = 0;
    Host.OnProcessMessages = [&] {
        if (++rounds == 1000) Script.SetTerminateRequested(true);
    };
    EXPECT_EQ(RunText(Script, "I:=0\nWHILE[{(I)<3},PRINT[]]\nPRINTLN[never]"),
              "Immediate stop requested.");
    EXPECT_GE(rounds, 1000);
    EXPECT_TRUE(Host.OutputLines.empty());
}

// A line that computes for long (here a call whose name grows with every embedded call) is no
// hang: the windows stay alive and an immediate stop ends the line.
TEST_F(InterpreterTest, AnImmediateStopEndsALongLineAndTheOutputIsSaved) {
    TTempDir dir;
    std::string calls;
    // The calls are chained without operators into one expression of 400000 characters.
    for (int i = 0; i < 100000; ++i) calls += "A[1]";
    Host.OnProcessMessages = [&] {
        // ProcessCount is raised before the hook is called, so the request is made at the fifth
        // pump. That "before" is saved and "never" is not shows that the stop fell between the
        // two.
        if (Host.ProcessCount == 5) Script.SetTerminateRequested(true);
    };
    EXPECT_EQ(RunText(Script, "OUTPUT[" + dir.Path() + ",out.txt]\nPRINTLN[before]\nX:={" + calls +
                                  "}\nPRINTLN[never]"),
              "Immediate stop requested.");
    EXPECT_EQ(ReadWholeFile(OutputFile(dir)), OutputFile(dir) + "\r\nbefore\r\n");
}

TEST_F(InterpreterTest, ErrorsBecomeTheFarewellAndArePassedOnAfterTheCleanUp) {
    Script.SetText("A:=1\nPRINTLN[A]\nCH1:=3");
    // The exception holds the bare message, while the farewell puts "Error: " in front of it.
    EXPECT_EQ(ErrorOf([&] { Script.RunScript(); }),
              "Reserved name or constant used as variable in line 3");
    EXPECT_EQ(Script.GoodBye(), "Error: Reserved name or constant used as variable in line 3");
    EXPECT_EQ(Host.Finished.back().second, Script.GoodBye());
    EXPECT_EQ(TScript::RunningScript(), nullptr);
    // The field for the current line is cleared after a failed run too.
    EXPECT_EQ(Host.CurrentLines.back(), "");
    // A new run starts from fresh names: A is unknown again.
    EXPECT_EQ(RunText(Script, "PRINTLN[A]"), "Normal termination.");
    // An unknown name stands for its own text, so this prints A. Had the variable survived the
    // failed run, it would print 1.
    EXPECT_EQ(Host.OutputLines.back(), "A");
}

// Failures from the libraries underneath reach the user in the program's words, with the line.
TEST_F(InterpreterTest, LibraryExceptionsBecomeMessagesOfTheProgramWithTheLine) {
    struct TCase {
        std::function<void()> Throw;
        const char* GoodBye;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "Error: Not enough memory in line 2"},
        {[] { std::vector<double>().reserve(SIZE_MAX); }, "Error: Not enough memory in line 2"},
        {[] { (void)std::vector<int>().at(3); }, "Error: Internal error in line 2"},
    };
    for (const TCase& c : cases) {
        Host.OnHandleMessage = c.Throw;
        EXPECT_EQ(RunText(Script, "NIL\nSLEEP[1]"), c.GoodBye);
    }
}

TEST_F(InterpreterTest, EveryRunStartsInTOFModeWithThePauseWindowHidden) {
    RunText(Script, "NIL");
    ASSERT_GE(Host.Calls.size(), 2u);
    EXPECT_EQ(Host.Calls[0], "TOFMode on");
    EXPECT_EQ(Host.Calls[1], "HidePause");
}

TEST_F(InterpreterTest, APauseHoldsTheRunUntilThePauseWindowIsClosed) {
    Host.OnProcessMessages = [&] {
        // Without the check of HandleCount the pause could be requested again after it had ended,
        // as long as only one line is printed.
        if (Host.OutputLines.size() == 1 && Host.HandleCount == 0) Script.SetPauseRequested(true);
    };
    Host.OnHandleMessage = [&] {
        // The pause goes on as long as the window is visible. Closing it at the third wait must
        // end the pause there, which the count of 3 below confirms.
        if (Host.HandleCount == 3) Host.PauseVisible = false; // the user closes the window
    };
    EXPECT_EQ(RunText(Script, "PRINTLN[a]\nPRINTLN[b]\nPRINTLN[c]"), "Normal termination.");
    EXPECT_EQ(Host.HandleCount, 3);
    EXPECT_FALSE(Script.PauseRequested());
    EXPECT_EQ(Host.OutputLines, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_NE(std::find(Host.Calls.begin(), Host.Calls.end(), "ShowPause"), Host.Calls.end());
}

TEST_F(InterpreterTest, AStopRequestEndsAPause) {
    // A pause is requested again at each pump, so only the stop made during the first wait lets
    // this run end.
    Host.OnProcessMessages = [&] { Script.SetPauseRequested(true); };
    Host.OnHandleMessage = [&] { Script.SetStopRequested(true); };
    // The request made after line 1 takes effect after line 2.
    EXPECT_EQ(RunText(Script, "PRINTLN[a]\nPRINTLN[b]\nPRINTLN[c]"), "Stop requested.");
    EXPECT_EQ(Host.OutputLines, (std::vector<std::string>{"a", "b"}));
}

TEST_F(InterpreterTest, TheWordMeasureAnywhereAnnouncesANonDefaultScript) {
    // Here and below the script is a single comment line, so the word is searched for in the whole
    // text and not just in lines that are executed.
    RunText(Script, "! nothing to see here");
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "MustNotify"), 0);
    RunText(Script, "! we measure later");
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "MustNotify"), 1);
    Host.Default = true;
    RunText(Script, "! we measure later");
    // Calls grows over all three runs, so an unchanged count of 1 means that the default script
    // added no announcement.
    EXPECT_EQ(std::count(Host.Calls.begin(), Host.Calls.end(), "MustNotify"), 1);
}

TEST_F(InterpreterTest, TheCurrentLineFieldShowsEachExecutedLineAndIsClearedAtTheEnd) {
    RunText(Script, "!comment\n:label\nX := 5\n\nPRINTLN[X]");
    // The comment, the label and the empty line do not appear, and the last entry is the clearing
    // at the end.
    EXPECT_EQ(Host.CurrentLines, (std::vector<std::string>{"X := 5", "PRINTLN[X]", ""}));
}

TEST_F(InterpreterTest, OutputIsSavedAtTheEndWithThePendingLineAndItsOwnPathFirst) {
    TTempDir dir;
    RunText(Script, "OUTPUT[" + dir.Path() +
                        ",out.txt]\nPRINT[a]\nPRINT[b]\nPRINTLN[c]\n"
                        "PRINTLN[]\nPRINT[x]");
    // PRINT collects values into one line, joined by tabs, and PRINTLN closes it: a, b and c share
    // a line. The x was never closed by a PRINTLN and is written out by the end of the run.
    EXPECT_EQ(ReadWholeFile(OutputFile(dir)), OutputFile(dir) + "\r\na\tb\tc\r\n\r\nx\r\n");
    EXPECT_EQ(Host.OutputLines, (std::vector<std::string>{"a\tb\tc", "", "x"}));
}

// The output printed before an error is part of the results: it must reach the file even when
// no periodic save happened to write it.
TEST_F(InterpreterTest, OutputPrintedBeforeAnErrorIsSaved) {
    TTempDir dir;
    EXPECT_EQ(RunText(Script, "OUTPUT[" + dir.Path() +
                                  ",out.txt]\nPRINTLN[1]\nPRINT[2]\n"
                                  "FOR[I,1]"),
              "Error: Wrong parameter count in line 4");
    EXPECT_EQ(ReadWholeFile(OutputFile(dir)), OutputFile(dir) + "\r\n1\r\n2\r\n");
}

TEST_F(InterpreterTest, ASecondOutputFileLeavesTheFirstWithAllItsLines) {
    TTempDir dir;
    // The second OUTPUT starts a new file in the middle of the run. The line printed before it
    // must already be in the first file and must not show up in the second.
    RunText(Script, "OUTPUT[" + dir.Path() + ",a.txt]\nPRINTLN[first]\nOUTPUT[" + dir.Path() +
                        ",b.out]\nPRINTLN[second]");
    EXPECT_EQ(ReadWholeFile(dir / "a.txt"), dir / "a.txt" + "\r\nfirst\r\n");
    EXPECT_EQ(ReadWholeFile(dir / "b.out"), dir / "b.out" + "\r\nsecond\r\n");
}

TEST_F(InterpreterTest, OutputChoosesAFreeNameWhenTheFileExists) {
    TTempDir dir;
    dir.Write("scan.dat", "old");
    RunText(Script, "OUTPUT[" + dir.Path() + ",scan.dat]\nPRINTLN[new]");
    EXPECT_EQ(ReadWholeFile(dir / "scan.dat"), "old");
    // The new name takes the old one with a number added and the ending .txt, and the first line
    // in the file is the path really used, not the one asked for.
    EXPECT_EQ(ReadWholeFile(dir / "scan_000.txt"), dir / "scan_000.txt" + "\r\nnew\r\n");
}

// The workspace may save new lines into the running script: the run goes on with the text it
// started with (labels included), and the new lines are there for the next run.
TEST_F(InterpreterTest, LinesChangedDuringTheRunTakeEffectAtTheNextRun) {
    // The text is replaced at each pump, also before GOTO is reached. The jump to SKIP can
    // therefore only succeed with the labels of the old text, as the new one has none.
    Host.OnProcessMessages = [&] { Script.SetText("PRINTLN[changed]"); };
    EXPECT_EQ(RunText(Script, "PRINTLN[a]\nGOTO[SKIP]\nPRINTLN[skipped]\n:SKIP\nPRINTLN[b]"),
              "Normal termination.");
    EXPECT_EQ(Host.OutputLines, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Script.Lines(), std::vector<std::string>{"PRINTLN[changed]"});
    Host.OnProcessMessages = nullptr;
    Host.OutputLines.clear();
    // RunScript is called directly because RunText would set a text of its own and hide whether
    // the changed lines were kept.
    Script.RunScript();
    EXPECT_EQ(Host.OutputLines, std::vector<std::string>{"changed"});
}

TEST_F(InterpreterTest, WithoutAHostARunFailsClearly) {
    SetScriptHost(nullptr);
    Script.SetText("NIL");
    EXPECT_THROW(Script.RunScript(), EVesquinError);
    // A failed start must not leave the script registered as running, or later runs would be
    // refused.
    EXPECT_EQ(TScript::RunningScript(), nullptr);
    SetScriptHost(&Host);
}

TEST_F(InterpreterTest, EveryRunIsLoggedWithItsNameAndTextAsAScriptStart) {
    TTempDir dir;
    std::string logFile;
    {
        TProgramContext context(dir.Path(), Host, {}, {.Channels = false, .Logbook = true});
        ASSERT_NE(context.Logbook(), nullptr) << context.LogbookError();
        // Copied while the context still exists, since the file is read after the block has ended
        // and the logbook is gone.
        logFile = context.Logbook()->FileName();
        // The script gets only a pointer to the node, so the node is declared first and outlives
        // it. Its name becomes the first line of the logged text.
        TScriptNode node("Load");
        TScript named(&node);
        RunText(named, "PRINTLN[a]\r\nNIL");
    }
    const std::string bytes = ReadWholeFile(logFile);
    // The name and each script line end with a line break, the last line included, although the
    // script text had none there.
    const std::string text = "Load\r\nPRINTLN[a]\r\nNIL\r\n";
    std::string utf16;
    // The text is logged as UTF-16 with the low byte first, so each of these ASCII characters is
    // followed by a zero byte.
    for (char c : text) utf16 += std::string{c, '\0'};
    // A length of two bytes, nine bytes of entry header and the text. The 23 characters take 46
    // bytes, which makes 57 in all. The stored length leaves out its own two bytes and is 55,
    // small enough for the low byte alone.
    ASSERT_EQ(bytes.size(), 2 + 9 + utf16.size());
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 9 + utf16.size()); // length, low byte
    // The type is the last of the nine header bytes, at offsets 2 to 10, so the text begins at
    // offset 11.
    EXPECT_EQ(bytes[10], 9);                                     // entry type: script start
    EXPECT_EQ(bytes.substr(11), utf16);
}

// Each run tells a line that does nothing once, however often the line runs; the next run tells
// it again, since the user may have run the script to see exactly that.
TEST_F(InterpreterTest, ALineWithoutEffectIsToldOncePerRunAsABlinkingMessage) {
    const TScopedMessageList list;
    const std::string text = "FOR[I,1,3]\nPLOTOF[I]\nNEXT";
    const std::pair<std::string, bool> told{
        "Line 2: PLOTOF is not a command; the line has no effect.", true};
    EXPECT_EQ(RunText(Script, text), "Normal termination.");
    EXPECT_EQ(list.Messages, (std::vector<std::pair<std::string, bool>>{told}));
    EXPECT_EQ(RunText(Script, text), "Normal termination.");
    EXPECT_EQ(list.Messages, (std::vector<std::pair<std::string, bool>>{told, told}));
}
