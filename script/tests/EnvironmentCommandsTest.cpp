// The environment commands as the windows see them: waits that an immediate stop ends, the
// window fields and calls, running a program.

#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/tests/FakeScriptHost.h"

#include <gtest/gtest.h>

namespace {

// Runs short scripts through RunText against a fake host and compares the farewell text, the
// printed lines and what the host recorded. A stop in the middle of a command comes from a hook:
// the fake raises its counter first and then calls the hook, which sets the request on the running
// script. Programs are run by a real shell, so those tests take real time. Tests that need
// settings build a program context over a temporary folder, whose ini file they write themselves.
class EnvironmentCommandsTest : public ::testing::Test {
protected:
    // Declared before Script, so the fake is installed as the script host before the script is
    // made and removed only after the script is gone.
    TFakeScriptHost Host;
    TScript Script;
};

TEST_F(EnvironmentCommandsTest, AnImmediateStopEndsALongWait) {
    for (const char* wait : {"SLEEP[100000]", "WAITTIL[\"9999-12-31 23:59\"]"}) {
        // The host serves both rounds, so without this reset the second wait would start at 3 and
        // the hook's comparison would never match.
        Host.HandleCount = 0;
        Host.OnHandleMessage = [&] {
            if (Host.HandleCount == 3) Script.SetTerminateRequested(true);
        };
        EXPECT_EQ(RunText(Script, std::string(wait) + "\nPRINTLN[after]"),
                  "Immediate stop requested.")
            << wait;
        // Exactly 3: the request is set during the third wait for a message, and a fourth would
        // mean that the command waited again before looking at it.
        EXPECT_EQ(Host.HandleCount, 3) << wait;
        EXPECT_TRUE(Host.OutputLines.empty()) << wait;
    }
}

TEST_F(EnvironmentCommandsTest, AStopRequestDoesNotEndAWaitButTheRunAfterIt) {
    Host.OnHandleMessage = [&] { Script.SetStopRequested(true); };
    EXPECT_EQ(RunText(Script, "SLEEP[0.2]\nPRINTLN[after]"), "Stop requested.");
    // The hook sets the request at the very first wait, so a count above 1 shows that the sleep
    // went on regardless. The request takes effect before the second line, which therefore prints
    // nothing.
    EXPECT_GT(Host.HandleCount, 1);
    EXPECT_TRUE(Host.OutputLines.empty());
}

TEST_F(EnvironmentCommandsTest, WaitsThatAreOverReturnWithoutWaitingForAMessage) {
    // A zero or negative duration and a past date are over at once. The time without a date must
    // count as past at whatever hour the test runs, so 00:00 cannot mean the coming midnight.
    EXPECT_EQ(RunText(Script, "PRINTLN[SLEEP[0], SLEEP[-5], WAITTIL[2000-01-01], WAITTIL[00:00]]"),
              "Normal termination.");
    EXPECT_EQ(Host.HandleCount, 0);
    // Each wait returns its own name as its value, and PRINTLN joins its arguments with tabs.
    EXPECT_EQ(Host.OutputLines, std::vector<std::string>{"SLEEP\tSLEEP\tWAITTIL\tWAITTIL"});
}

TEST_F(EnvironmentCommandsTest, SleepHandlesMessagesUntilItsTimeIsOver) {
    EXPECT_EQ(RunText(Script, "PRINTLN[SLEEP[0.05]]"), "Normal termination.");
    EXPECT_EQ(Host.OutputLines, std::vector<std::string>{"SLEEP"});
    EXPECT_GT(Host.HandleCount, 0);
}

TEST_F(EnvironmentCommandsTest, WaitFailures) {
    struct TCase {
        const char* Line;
        const char* GoodBye;
    } cases[] = {
        {"SLEEP[abc]", "Error: 'abc' is not a valid floating point value in line 1"},
        {"SLEEP[]", "Error: Wrong parameter count in line 1"},
        {"WAITTIL[\"2024-02-30 10:00\"]",
         "Error: '2024-02-30 10:00' is not a valid date and time in line 1"},
        // The blank is lost outside quotes.
        {"WAITTIL[2024-03-01 10:00]",
         "Error: '2024-03-0110:00' is not a valid date and time in line 1"},
        {"WAITTIL[1,2]", "Error: Wrong parameter count in line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(RunText(Script, c.Line), c.GoodBye) << c.Line;
    // Bad arguments are refused before the first wait, so none of the cases reaches the message
    // pump.
    EXPECT_EQ(Host.HandleCount, 0);
}

TEST_F(EnvironmentCommandsTest, WindowFieldsAndCalls) {
    Host.Scan = {{TScanField::Out, "scan.txt"},
                 {TScanField::Start, "10"},
                 {TScanField::Step, "0.5"},
                 {TScanField::Stop, "20"},
                 {TScanField::IntTime, "60"}};
    // The quotes in the middle of the text argument keep its two blanks, which would be lost
    // outside them. Of the three alarm arguments only ON switches on; abc and 0 both switch off
    // without an error.
    EXPECT_EQ(RunText(Script,
                      "PRINTLN[CURRSCANOUT, CURRSCANSTART, CURRSCANSTEP, CURRSCANSTOP, "
                      "CURRSCANINTTIME]\n"
                      "PRINTLN[PRINTEPICSFIXED[2.5], PRINTEPICSFIXEDSTR[a\"  \"b]]\n"
                      "PRINTLN[SWITCHEPICSLABELS[1, IM2], SENDMESSAGE[done]]\n"
                      "PRINTLN[ALARMMESSAGING[ON], ALARMMESSAGING[abc], ALARMMESSAGING[0]]"),
              "Normal termination.");
    EXPECT_EQ(Host.OutputLines,
              (std::vector<std::string>{"scan.txt\t10\t0.5\t20\t60",
                                        "PRINTEPICSFIXED\tPRINTEPICSFIXEDSTR",
                                        "SWITCHEPICSLABELS\tSENDMESSAGE",
                                        "ALARMMESSAGING\tALARMMESSAGING\tALARMMESSAGING"}));
    // Two calls are recorded during the run before the first window command takes effect, and they
    // are left out here. A change in what a run asks of the host at its start shifts this offset.
    const std::vector<std::string> calls(Host.Calls.begin() + 2, Host.Calls.end());
    // The number is shown with three decimals, 2.5 as 2.500, and the name IM2 reaches the host as
    // the channel number 31.
    EXPECT_EQ(calls, (std::vector<std::string>{"BigText 2.500", "BigText a  b",
                                               "SwitchCountLabels 1 31", "EventMessage 4 done",
                                               "Alarm on", "Alarm off", "Alarm off"}));
}

TEST_F(EnvironmentCommandsTest, ShowingFailures) {
    struct TCase {
        const char* Line;
        const char* GoodBye;
    } cases[] = {
        {"PRINTEPICSFIXED[x]", "Error: 'x' is not a valid floating point value in line 1"},
        {"SWITCHEPICSLABELS[1, 2.5]", "Error: '2.5' is not a valid integer value in line 1"},
        {"SWITCHEPICSLABELS[1]", "Error: Wrong parameter count in line 1"},
        {"SENDMESSAGE[a, b]", "Error: Wrong parameter count in line 1"},
        {"NIL\nFILLLOADEDPARAMS", "Error: Loaded data not found in line 2"},
        {"SETVOLTAGESET[standard]", "Error: SetVoltageSet support ended. Line 1"},
    };
    for (const TCase& c : cases) EXPECT_EQ(RunText(Script, c.Line), c.GoodBye) << c.Line;
}

TEST_F(EnvironmentCommandsTest, ShellExecKeepsTheWindowsAliveWhileTheProgramRuns) {
    const int before = Host.ProcessCount;
    // 0.35 s spans three waits of 100 ms. The bound below asks for two of them plus the one after
    // the line, which leaves room for timing.
    EXPECT_EQ(RunText(Script, "PRINTLN[SHELLEXEC[\"sh -c 'sleep 0.35; printf done'\"]]"),
              "Normal termination.");
    EXPECT_EQ(Host.OutputLines, std::vector<std::string>{"done"});
    // At least two waits of 100 ms, besides the one after the line.
    EXPECT_GE(Host.ProcessCount - before, 3);
}

TEST_F(EnvironmentCommandsTest, EitherStopEndsAProgramThatNeverEnds) {
    // An immediate stop leaves the line unfinished; a stop after the line lets it finish with
    // what the program wrote.
    struct TCase {
        bool Immediate;
        const char* GoodBye;
        std::vector<std::string> Output;
    } cases[] = {{true, "Immediate stop requested.", {}},
                 {false, "Stop requested.", {"started\n"}}};
    for (const TCase& c : cases) {
        Host.OutputLines.clear();
        // The hook counts from here, so each case gives the shell two quiet rounds in which to
        // write its line before the stop is requested.
        Host.ProcessCount = 0;
        Host.OnProcessMessages = [&] {
            if (Host.ProcessCount < 3) return;
            if (c.Immediate)
                Script.SetTerminateRequested(true);
            else
                Script.SetStopRequested(true);
        };
        // With exec, sleep takes over the shell's process, so ending that process leaves no child
        // behind that still holds the output open.
        EXPECT_EQ(RunText(Script, "PRINTLN[SHELLEXEC[\"sh -c 'echo started; exec sleep 1000'\"]]"
                                  "\nPRINTLN[after]"),
                  c.GoodBye);
        // The text keeps the line break that echo wrote; the output of a program is not trimmed.
        // The second PRINTLN must not run in either case.
        EXPECT_EQ(Host.OutputLines, c.Output) << c.GoodBye;
    }
    // The hook refers to the loop's case, which no longer exists here, so it must not be called
    // again.
    Host.OnProcessMessages = nullptr;
}

TEST_F(EnvironmentCommandsTest, ShellExecFailsBeyondTheOutputLimitOfTheSettings) {
    const std::string tooMuch = "Error: Output of \"printf 123456\" exceeds the limit of 5 bytes "
                                "(ShellExecMaxOutput in [Settings]) in line 2";
    // 67108864 is 64 * 1024 * 1024, and head writes one byte more. A negative or unreadable
    // setting must fall back to this limit, not to none at all.
    const std::string beyondDefault = "Error: Output of \"head -c 67108865 /dev/zero\" exceeds "
                                      "the limit of 67108864 bytes (ShellExecMaxOutput in "
                                      "[Settings]) in line 1";
    TTempDir dir;
    // The file as it is when the command runs counts, not as it was at start.
    struct TCase {
        const char* Value;
        std::string Script;
        std::string GoodBye;
    } cases[] = {
        {"5", "PRINTLN[SHELLEXEC[\"printf 12345\"]]\nPRINTLN[SHELLEXEC[\"printf 123456\"]]",
         tooMuch},
        {"6", "PRINTLN[SHELLEXEC[\"printf 12345\"]]\nPRINTLN[SHELLEXEC[\"printf 123456\"]]",
         "Normal termination."},
        {"-1", "SHELLEXEC[\"head -c 67108865 /dev/zero\"]", beyondDefault},
        {"many", "SHELLEXEC[\"head -c 67108865 /dev/zero\"]", beyondDefault},
    };
    // The context starts from a file without the key, so the limits of the cases can only come
    // from reading the file again.
    dir.Write("Vesquin.ini", "[Settings]\r\n");
    TProgramContext context(dir.Path(), Host, {}, {.Channels = false, .Logbook = false});
    for (const TCase& c : cases) {
        dir.Write("Vesquin.ini",
                  std::string("[Settings]\r\nShellExecMaxOutput=") + c.Value + "\r\n");
        EXPECT_EQ(RunText(Script, c.Script), c.GoodBye) << c.Value;
    }
}

TEST_F(EnvironmentCommandsTest, ShellExecOutputIsLimitedWithoutSettingsToo) {
    // No program context exists in this test, and the default limit must hold all the same.
    EXPECT_EQ(RunText(Script, "SHELLEXEC[\"head -c 67108865 /dev/zero\"]"),
              "Error: Output of \"head -c 67108865 /dev/zero\" exceeds the limit of 67108864 bytes "
              "(ShellExecMaxOutput in [Settings]) in line 1");
}

TEST_F(EnvironmentCommandsTest, CurrFullSampleIsTheSettingsSampleFolder) {
    // Made outside the inner block, so the folder outlives the context that works in it.
    TTempDir dir;
    {
        dir.Write("Vesquin.ini", "[Settings]\r\nRootFolder=" + dir.Path() + "\r\n");
        TProgramContext context(dir.Path(), Host, {}, {.Channels = false, .Logbook = false});
        TSettings& settings = context.Settings();
        // A fixed day makes the dated part of the path predictable, whenever the test runs.
        settings.SetCurrentDay(EncodeDateTime({2024, 3, 14}));
        settings.SetSampleFolder("argon");
        EXPECT_EQ(RunText(Script, "PRINTLN[CURRFULLSAMPLE]"), "Normal termination.");
        EXPECT_EQ(Host.OutputLines, std::vector<std::string>{settings.SampleFolder()});
        EXPECT_NE(Host.OutputLines[0].find("2024-03-14/argon/"), std::string::npos);
    }
    // The context ended with the block above and took its settings with it, so the same command
    // now has to fail instead of using the old folder.
    EXPECT_EQ(RunText(Script, "CURRFULLSAMPLE"),
              "Error: No settings store for the sample folder in line 1");
}

} // namespace
