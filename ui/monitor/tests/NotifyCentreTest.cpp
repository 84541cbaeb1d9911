// The notification centre against a real SMTP server on loopback: which events go out, to whom,
// with what body, the rate limit on a settable clock, what happens when sending fails, and the
// contact rows surviving changes of the book and a killed program.

#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "backend/ULogbookBrowser.h"
#include "core/tests/ServiceFakes.h"
#include "script/UScript.h"
#include "ui/monitor/UNotifyCentre.h"
#include "ui/monitor/tests/SmtpTestServer.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// The fixture's Start() builds a server, a sender and a centre in that order, and a test then
// chooses contacts, ticks boxes and raises events through the centre. Sending goes on only as
// Poll() is called, so a test waits for idle before it compares what the server stored, the
// message list and the dialogs. Start() has to come before anything that uses Centre() or FServer.
// The rate limit runs on the fake clock, which stands still until a test moves it. It begins at
// Noon, a day number whose fraction .5 is 12:00:00.
const TDateTime Noon = 45000.5;

// Members go in reverse order of declaration: the logbook first, then the centre, then the sender
// it was given. The fakes and the folder come first in the list and so outlive them all.
class NotifyCentre : public testing::Test {
protected:
    // Mode "unreachable": a port where a server was and nothing listens any more.
    void Start(const std::string& Mode = "accept") {
        // "unreachable" is a mode of this fixture, not of the server, so an accepting server is
        // started to obtain a port that really was in use.
        FServer = std::make_unique<TSmtpTestServer>(Mode == "unreachable" ? "accept" : Mode);
        TMailSettings settings;
        settings.Host = "127.0.0.1";
        settings.Port = FServer->Port();
        // Must follow the reading of Port(). FServer is null from here on, so a test in this mode
        // cannot call Bodies() or ask the server anything.
        if (Mode == "unreachable") FServer.reset();
        FSender = std::make_unique<TMailSender>(settings);
        FCentre = std::make_unique<TNotifyCentre>(*FSender, "sms.example", IniName());
        // Bob is given before Ann, but the book sorts by name. Tests that pass a bare index to
        // ChooseContact() rely on this: 0 is Ann, 1 is Bob.
        FCentre->ConfirmBook({"Bob 0172000 bob@y.org", "Ann +4917100 ann@x.org"});
    }
    // A second centre built on this same path reads what the first one wrote, which is how the
    // tests play a restart.
    std::string IniName() const { return FFolder / "Vesquin.ini"; }
    TNotifyCentre& Centre() { return *FCentre; }
    // Polls as the window's timer does until nothing is under way.
    void WaitUntilIdle() {
        // Real time, not FClock, which would never reach a deadline by itself. The 60 s are there
        // so that a send that hangs fails the test and does not block the run.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (FCentre->Sending() && std::chrono::steady_clock::now() < until) {
            FCentre->Poll();
            std::this_thread::sleep_for(5ms);
        }
        // An ASSERT in a helper leaves the helper alone; the calling test goes on after it.
        ASSERT_FALSE(FCentre->Sending());
    }
    // The bodies in order of arrival, so a comparison with a list also checks the order of
    // sending.
    Texts Bodies() const {
        Texts bodies;
        for (const TReceivedMail& mail : FServer->Received()) bodies.push_back(mail.Body());
        return bodies;
    }
    void OpenLogbook() {
        FLogbook = std::make_unique<TLogbook>(FFolder / "Vesquin.log");
        // The global is how the code under test finds the logbook; without this call a test has no
        // entries to read back.
        GLogbook = FLogbook.get();
    }
    // The texts of the entries of one type; closes the logbook (the reader needs it closed).
    Texts Logged(int Type) {
        // The global is cleared before the object is destroyed, so it does not point at a dead
        // logbook in between.
        GLogbook = nullptr;
        FLogbook.reset();
        // The browser takes a bit mask of types; shifting 1 by Type sets the single bit of the
        // type asked for.
        TLogbookBrowser browser(FFolder / "Vesquin.log", 1 << Type, 0, 1e6);
        Texts texts;
        for (const TLogEntry& entry : browser.Entries()) texts.push_back(entry.StringData);
        return texts;
    }
    // Runs before the members are destroyed. A test that opened the logbook and stopped early at
    // an ASSERT has not gone through Logged(), and the global would otherwise outlive its logbook.
    void TearDown() override { GLogbook = nullptr; }

    // Advance() moves the time of day and the monotonic clock together; SetNow() sets the time of
    // day and leaves the rate limit where it was.
    TScopedClock FClock{Noon};
    TScopedMessageList FMessages;
    TScopedDialogs FDialogs;
    TTempDir FFolder;
    std::unique_ptr<TSmtpTestServer> FServer;
    std::unique_ptr<TMailSender> FSender;
    std::unique_ptr<TNotifyCentre> FCentre;
    std::unique_ptr<TLogbook> FLogbook;
};

// Follows the enabling of the test button step by step, then checks envelope, header and body of
// the one mail.
TEST_F(NotifyCentre, TheTestMessageGoesInBlindCopyToTheNumberAtTheGateway) {
    Start();
    EXPECT_FALSE(Centre().TestEnabled());
    Centre().ChooseContact(0, Centre().Book().IndexOf("Ann"));
    EXPECT_FALSE(Centre().TestEnabled()); // a contact but no box ticked
    Centre().SetSMS(0, true);
    EXPECT_TRUE(Centre().TestEnabled());
    // Registered as 2 before 1 on purpose: the body below has the text of number 1 first, so the
    // number decides the order, not the registration.
    Centre().RegisterShortStatus(2, [] { return std::string("HV ok\r\n"); });
    Centre().RegisterShortStatus(1, [] { return std::string("p = n/a\r\n"); });
    Centre().EventMessage(nkTest, "");
    WaitUntilIdle();
    const std::vector<TReceivedMail> mails = FServer->Received();
    // ASSERT, not EXPECT, because mails[0] below would be out of range if nothing had arrived.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].RcptTo, Texts{"+4917100@sms.example"});
    EXPECT_EQ(mails[0].Header("To"), "undisclosed-recipients:;");
    // The event's own text is empty, so the first line is just the blank and the kind's name,
    // followed by the short status texts.
    EXPECT_EQ(mails[0].Body(), " Test\r\np = n/a\r\nHV ok\r\n");
}

// Timeline from the first alarm: sent at 0 s, refused at 60 s, refused at exactly the limit, sent
// 1 ms later. Refused events are dropped, not kept for later.
TEST_F(NotifyCentre, OneClockLimitsAllButTheTest) {
    Start();
    OpenLogbook();
    Centre().ChooseContact(1, Centre().Book().IndexOf("Bob"));
    Centre().SetEmail(1, true);
    Centre().SetSMS(1, true);
    Centre().SetAlarm(true);
    EXPECT_TRUE(Centre().AlarmSign());
    Centre().EventMessage(nkAlarm, "first");
    WaitUntilIdle();
    FClock.Advance(60s);
    Centre().EventMessage(nkAlarm, "second");
    EXPECT_FALSE(Centre().Sending());
    // The test goes out within the limit and does not restart it either: the fifth alarm is sent
    // one limit after the first alarm, not one limit after this test.
    Centre().EventMessage(nkTest, "test");
    WaitUntilIdle();
    // A script message is held back by the limit an alarm started, so the kinds share one clock.
    Centre().EventMessage(nkScriptMessage, "script");
    EXPECT_FALSE(Centre().Sending());
    // The time of day jumps a day ahead: the limit keeps to the monotonic clock.
    FClock.SetNow(Noon + 1);
    Centre().EventMessage(nkAlarm, "third");
    EXPECT_FALSE(Centre().Sending());
    // 60 s have passed since the first alarm, and 60 s + (limit - 60 s) is the limit itself. The
    // time has to be longer than the limit, not equal to it.
    FClock.Advance(NotifyRateLimit - 60s); // exactly the limit: still too early
    Centre().EventMessage(nkAlarm, "fourth");
    EXPECT_FALSE(Centre().Sending());
    FClock.Advance(1ms);
    Centre().EventMessage(nkAlarm, "fifth");
    WaitUntilIdle();
    EXPECT_EQ(Bodies(), (Texts{"first Alarm\r\n", "test Test\r\n", "fifth Alarm\r\n"}));
    // One mail serves both ways of reaching Bob, with the SMS address ahead of the e-mail address.
    EXPECT_EQ(FServer->Received()[0].RcptTo, (Texts{"0172000@sms.example", "bob@y.org"}));
    // Alarms the limit refused leave no entry of this type, and neither does the test message.
    EXPECT_EQ(Logged(ltAlarmMessage), (Texts{"first Alarm\r\n", "fifth Alarm\r\n"}));
}

TEST_F(NotifyCentre, EachKindIsSentOnlyWhenItsBoxAsksForIt) {
    Start();
    OpenLogbook();
    Centre().ChooseContact(0, 0);
    Centre().SetEmail(0, true);
    // There is a recipient, so what stops the two "unticked" events is the missing tick alone.
    Centre().EventMessage(nkAlarm, "unticked");
    Centre().EventMessage(nkScriptOver, "unticked");
    Centre().EventMessage(nkMessage, "never");
    EXPECT_FALSE(Centre().Sending());
    // Needs a recipient but no box of its own. That it goes at the same clock time also shows that
    // the refused events before it did not start the limit.
    Centre().EventMessage(nkScriptMessage, "from a script");
    WaitUntilIdle();
    // Past the limit, so that the refusal of nkMessage below cannot be put down to the clock.
    FClock.Advance(NotifyRateLimit + 1s);
    Centre().SetAlarm(true);
    Centre().SetScriptOver(true);
    Centre().EventMessage(nkMessage, "never");
    EXPECT_FALSE(Centre().Sending());
    Centre().EventMessage(nkScriptOver, "over");
    WaitUntilIdle();
    EXPECT_EQ(Bodies(), (Texts{"from a script ScriptMessage\r\n", "over ScriptOver\r\n"}));
    EXPECT_TRUE(Logged(ltAlarmMessage).empty());
}

// Alarm and script-over ticks need somebody to send to; the test takes the last recipient away and
// gives it back.
TEST_F(NotifyCentre, WithoutRecipientsTheBoxesAreUntickedAndStayUnticked) {
    Start();
    Centre().ChooseContact(2, 1);
    Centre().SetSMS(2, true);
    Centre().SetAlarm(true);
    Centre().SetScriptOver(true);
    ASSERT_TRUE(Centre().Alarm() && Centre().ScriptOver());
    // The contact is still chosen, but with its only way of sending unticked there is no recipient
    // left, and both boxes fall with it.
    Centre().SetSMS(2, false);
    EXPECT_FALSE(Centre().Alarm());
    EXPECT_FALSE(Centre().ScriptOver());
    EXPECT_FALSE(Centre().TestEnabled());
    // Ticking without a recipient has no effect.
    Centre().SetAlarm(true);
    EXPECT_FALSE(Centre().Messaging());
    Centre().SetSMS(2, true);
    EXPECT_FALSE(Centre().Alarm()); // ticks are not restored by themselves
    Centre().ClearContacts();
    EXPECT_EQ(Centre().Book().Choices()[2].Name, "");
    EXPECT_FALSE(Centre().Book().Choices()[2].SMS);
}

// ScriptFinished() is given the start time, and the run's length is the clock's time less that, in
// days. It returns whether the run earned a quotation, which is separate from whether a
// notification goes out.
TEST_F(NotifyCentre, AScriptEndIsSentUnlessDefaultAndLongRunsEarnAQuotation) {
    Start();
    Centre().ChooseContact(0, 0);
    Centre().SetEmail(0, true);
    Centre().SetScriptOver(true);
    Centre().MustNotify();
    EXPECT_TRUE(Centre().MustNotifyActive());
    // An hour would be long enough, but the first argument marks the end as default: nothing is
    // sent and nothing earned. The mark set by MustNotify() is cleared all the same.
    EXPECT_FALSE(Centre().ScriptFinished(true, Noon - 3600.0 / 86400, "Script ok."));
    EXPECT_FALSE(Centre().MustNotifyActive());
    EXPECT_FALSE(Centre().Sending());
    EXPECT_TRUE(Centre().ScriptFinished(false, Noon - 61.0 / 86400, "Script ok."));
    WaitUntilIdle();
    EXPECT_EQ(Bodies(), Texts{"Script ok. ScriptOver\r\n"});
    Centre().SetScriptOver(false);
    // With the limit over, the unticked box is the one reason left for nothing being sent below.
    FClock.Advance(NotifyRateLimit + 1s);
    EXPECT_TRUE(Centre().ScriptFinished(false, Noon - 61.0 / 86400, "again"));
    // The clock stands at Noon + limit + 1 s and the start is given as Noon + limit, so this run
    // lasted 1 s. The run of 61 s above was long enough.
    EXPECT_FALSE(Centre().ScriptFinished(false, Noon + NotifyRateLimit / 1s / 86400.0, "short"));
    EXPECT_FALSE(Centre().Sending());
}

TEST_F(NotifyCentre, AMeasuringScriptWithoutAlarmsWarns) {
    Start();
    Centre().MustNotify();
    EXPECT_EQ(FDialogs.Shown, Texts{MustNotifyMessage});
    // The time of the warning is kept as well as shown.
    EXPECT_EQ(Centre().NotifyFail(), Noon);
    Centre().ChooseContact(0, 0);
    Centre().SetSMS(0, true);
    Centre().SetAlarm(true);
    Centre().MustNotify();
    // Still the one dialog from the first call: with a recipient and the alarm ticked there is
    // nothing to warn of.
    EXPECT_EQ(FDialogs.Shown.size(), 1u);
}

TEST_F(NotifyCentre, TheErrorHandlerAlarmsShowsAndListsTheError) {
    Start();
    Centre().ChooseContact(0, 1);
    Centre().SetEmail(0, true);
    Centre().SetAlarm(true);
    Centre().HandleException("Load log first.");
    EXPECT_EQ(FDialogs.Shown, Texts{"Load log first."});
    ASSERT_FALSE(FMessages.Messages.empty());
    // The list entry carries the time of day from the fake clock, and false means it does not
    // blink.
    EXPECT_EQ(FMessages.Messages.back(),
              std::make_pair(std::string("Load log first., 12:00:00"), false));
    WaitUntilIdle();
    // The error text is sent with a line end of its own, so the kind's name lands on the second
    // line.
    EXPECT_EQ(Bodies(), Texts{"Load log first.\r\n Alarm\r\n"});

    TScript script;
    EXPECT_EQ(ErrorHandlerText("Bad value in line 3", &script), "Bad value in line 3 (l: 0)");
    EXPECT_EQ(ErrorHandlerText("Bad value", nullptr), "Bad value");
}

TEST_F(NotifyCentre, AlarmStatesRaiseAnAlarmWhileAnySourceIsInAlarm) {
    Start();
    Centre().ChooseContact(0, 1);
    Centre().SetEmail(0, true);
    Centre().SetAlarm(true);
    // The arguments are source and state. State 0 is no alarm, so two sources reporting 0 send
    // nothing.
    Centre().AlarmState(1, 0);
    Centre().AlarmState(0, 0);
    EXPECT_FALSE(Centre().Sending());
    Centre().AlarmState(1, 2);
    WaitUntilIdle();
    EXPECT_EQ(Bodies(), Texts{" Alarm\r\n"});
}

TEST_F(NotifyCentre, AFailedSendIsRetriedOnceThenListedWithoutABox) {
    Start("refuse");
    Centre().ChooseContact(0, 1);
    Centre().SetEmail(0, true);
    Centre().SetAlarm(true);
    Centre().EventMessage(nkAlarm, "first");
    WaitUntilIdle();
    // There is one recipient, hence one refusal per connection: the first try and the retry.
    EXPECT_EQ(FServer->Refusals(), 2);
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    // rfind() from position 0 is a test for the beginning; what follows it depends on the error.
    EXPECT_EQ(FMessages.Messages[0].first.rfind("Send exception occurred.\r\n", 0), 0u);
    EXPECT_TRUE(FMessages.Messages[0].second); // blinking
    EXPECT_TRUE(FDialogs.Shown.empty());       // no box holds up an unattended script
}

// A server that keeps failing is tried once per period, with one retry, however many
// notifications are raised meanwhile, also those that waited while it was being tried; the
// test message is not held back by the failures.
TEST_F(NotifyCentre, AFailingServerGetsTwoConnectionsPerPeriod) {
    // Each pass gets a new server, whose counts start at 0, and a new centre with no limit
    // running. The fake clock goes on from pass to pass.
    for (const char* mode : {"refuse", "close", "busy"}) {
        SCOPED_TRACE(mode);
        Start(mode);
        Centre().ChooseContact(0, 1);
        Centre().SetEmail(0, true);
        Centre().SetAlarm(true);
        Centre().SetScriptOver(true);
        Centre().EventMessage(nkAlarm, "first");
        ASSERT_TRUE(Centre().Sending());
        Centre().EventMessage(nkScriptMessage, "waiting");
        EXPECT_TRUE(Centre().Waiting());
        WaitUntilIdle();
        EXPECT_FALSE(Centre().Waiting());
        // Both belong to "first". The waiting script message was dropped when the retry failed,
        // without a connection of its own.
        EXPECT_EQ(FServer->Connections(), 2);
        // Six steps of a sixth: the whole period, still too early at its very end.
        for (int step = 0; step < 6; ++step) {
            FClock.Advance(NotifyRateLimit / 6);
            Centre().EventMessage(nkAlarm, "again");
            Centre().EventMessage(nkScriptOver, "over");
            Centre().EventMessage(nkScriptMessage, "script");
            WaitUntilIdle();
        }
        EXPECT_EQ(FServer->Connections(), 2);
        FClock.Advance(1ms);
        Centre().EventMessage(nkScriptMessage, "next period");
        Centre().EventMessage(nkAlarm, "waits behind it");
        WaitUntilIdle();
        // Two more for "next period"; the alarm behind it meets the limit that this failure
        // started.
        EXPECT_EQ(FServer->Connections(), 4);
        Centre().EventMessage(nkTest, "");
        WaitUntilIdle();
        // The clock has not moved since the last failure, yet the test is tried, and retried, at
        // once.
        EXPECT_EQ(FServer->Connections(), 6);
        EXPECT_TRUE(FServer->Received().empty());
    }
}

// Somebody pressed " Test" and waits for the answer: it goes to the window, not to a blinking
// line in the message list nobody connects with the button.
TEST_F(NotifyCentre, WhatBecameOfTheTestGoesToItsWindow) {
    const struct {
        std::string Mode;
        TTestOutcome::TState State;
    } cases[] = {
        {"accept", TTestOutcome::TState::Sent},
        {"refuse", TTestOutcome::TState::Failed},
        {"unreachable", TTestOutcome::TState::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mode);
        Start(c.Mode);
        FMessages.Messages.clear();
        std::vector<TTestOutcome> reports;
        // Set on the centre that this pass's Start() made, so it has to be set again each time.
        // The centre at the end of the test is left without one.
        Centre().SetTestReport([&](const TTestOutcome& Outcome) { reports.push_back(Outcome); });
        Centre().ChooseContact(0, Centre().Book().IndexOf("Ann"));
        Centre().SetEmail(0, true);
        EXPECT_EQ(Centre().LastTest().State, TTestOutcome::TState::None);
        Centre().EventMessage(nkTest, "");
        EXPECT_TRUE(Centre().TestUnderWay());
        EXPECT_EQ(Centre().LastTest().State, TTestOutcome::TState::Sending);
        WaitUntilIdle();
        EXPECT_FALSE(Centre().TestUnderWay());
        // One report for the whole test, even where a failed try was followed by a retry.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].State, c.State);
        EXPECT_EQ(reports[0].Recipients, "ann@x.org");
        EXPECT_EQ(reports[0].Time, Noon);
        EXPECT_EQ(reports[0].Error.empty(), c.State == TTestOutcome::TState::Sent);
        EXPECT_TRUE(FMessages.Messages.empty());
        EXPECT_TRUE(FDialogs.Shown.empty()); // the window decides how to show it
    }
    // Without a window to tell, a failed test is listed like any other failure.
    Start("unreachable");
    Centre().ChooseContact(0, Centre().Book().IndexOf("Ann"));
    Centre().SetEmail(0, true);
    Centre().EventMessage(nkTest, "");
    WaitUntilIdle();
    ASSERT_EQ(FMessages.Messages.size(), 1u);
    EXPECT_EQ(FMessages.Messages[0].first.rfind("Send exception occurred.\r\n", 0), 0u);
    EXPECT_TRUE(FMessages.Messages[0].second);
}

// A book written by hand into the settings file is read as it is, but nothing in it is left out
// without a word: at start every entry that cannot be used as written is listed, blinking, and
// each notification lists whom it could not reach.
TEST_F(NotifyCentre, WhatCannotBeReachedIsListedAtStartAndAtEverySend) {
    // Supplies the server and the sender; the centre under test is the second one, made below.
    Start();
    {
        TMemIniFile ini(IniName());
        // Start() has already saved its own book here, and leftover entries would mix with the
        // ones written below.
        ini.EraseSection("Addresses");
        // The first line is sound. The others lack an address, have a bad number, have half an
        // address, and use a name again.
        const char* const lines[] = {"Ann +4917100 ann@x.org", "Bob 0172", "Cy 22x cy@x.org",
                                     "Dee 0173 dee@", "Ann 0174 ann2@x.org"};
        for (int i = 0; i < 5; ++i)
            ini.WriteString("Addresses", "Addressbook" + std::to_string(i), lines[i]);
        const char* const chosen[] = {"Bob", "Cy", "Zoe"};
        for (int row = 0; row < 3; ++row) {
            ini.WriteString("Addresses", "Contact" + std::to_string(row), chosen[row]);
            ini.WriteBool("Addresses", "SMS" + std::to_string(row), true);
            ini.WriteBool("Addresses", "Email" + std::to_string(row), true);
        }
        // The changes are in memory until this call, so it must come before the second centre
        // reads the file.
        ini.UpdateFile();
    }
    TNotifyCentre started(*FSender, "sms.example", IniName());
    started.LoadAddresses();
    // The order is that of the sorted book, not of the file: the second Ann is the last line
    // written but the first one listed. Contact rows follow, counted from 1, so Zoe in Contact2 is
    // row 3.
    const std::vector<std::pair<std::string, bool>> atStart = {
        {"Address book entry \"Ann 0174 ann2@x.org\": the name \"Ann\" is used twice; this "
         "entry cannot be chosen.",
         true},
        {"Address book entry \"Bob 0172\": no e-mail address; no e-mail can go to Bob.", true},
        {"Address book entry \"Cy 22x cy@x.org\": \"22x\" is not a phone number; no SMS can go "
         "to Cy.",
         true},
        {"Address book entry \"Dee 0173 dee@\": \"dee@\" is not an e-mail address; no e-mail can "
         "go to Dee.",
         true},
        {"Address book: \"Zoe\", chosen in contact row 3, is not in the book; the row is left "
         "empty.",
         true},
    };
    EXPECT_EQ(FMessages.Messages, atStart);
    // Nothing the user wrote is dropped from the book.
    EXPECT_EQ(started.Book().Lines().size(), 5u);
    // What is left of two rows with both boxes ticked: Bob's SMS and Cy's e-mail.
    EXPECT_EQ(started.Recipients().All(), "0172@sms.example, cy@x.org");

    FMessages.Messages.clear();
    started.SetAlarm(true);
    started.EventMessage(nkAlarm, "pressure");
    // WaitUntilIdle() polls the fixture's centre, not this one.
    while (started.Sending()) {
        started.Poll();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(FServer->Received().size(), 1u);
    EXPECT_EQ(FServer->Received()[0].RcptTo, (Texts{"0172@sms.example", "cy@x.org"}));
    EXPECT_EQ(FMessages.Messages,
              (std::vector<std::pair<std::string, bool>>{
                  {"Left out of the Alarm notification: e-mail to Bob (no e-mail address), SMS "
                   "to Cy (\"22x\" is not a phone number).",
                   true}}));
}

TEST_F(NotifyCentre, ANotificationRaisedWhileSendingWaitsAndFollows) {
    Start();
    Centre().ChooseContact(0, 1);
    Centre().SetEmail(0, true);
    Centre().SetAlarm(true);
    Centre().EventMessage(nkTest, "test");
    ASSERT_TRUE(Centre().Sending());
    Centre().EventMessage(nkAlarm, "alarm");
    // There is one place for a waiting notification, and the alarm keeps it; this message is never
    // sent.
    Centre().EventMessage(nkScriptMessage, "less urgent"); // does not push the alarm out
    EXPECT_TRUE(Centre().Waiting());
    WaitUntilIdle();
    EXPECT_EQ(Bodies(), (Texts{"test Test\r\n", "alarm Alarm\r\n"}));
    EXPECT_FALSE(Centre().Waiting());
}

TEST_F(NotifyCentre, FlushDeliversWhatIsUnderWayBeforeTheProgramEnds) {
    Start();
    Centre().ChooseContact(0, 1);
    Centre().SetSMS(0, true);
    Centre().EventMessage(nkScriptMessage, "last words");
    Centre().EventMessage(nkTest, "test");
    // Blocks until both the message under way and the test waiting behind it are delivered, with
    // no Poll() from the test.
    Centre().Flush();
    EXPECT_FALSE(Centre().Sending());
    EXPECT_EQ(Bodies(), (Texts{"last words ScriptMessage\r\n", "test Test\r\n"}));
}

TEST_F(NotifyCentre, RowsSurviveANewContactAndAProgramThatWasKilled) {
    Start();
    Centre().ChooseContact(0, Centre().Book().IndexOf("Bob"));
    Centre().SetSMS(0, true);
    // Nothing is written at the end: a second centre reading the file stands for a restart
    // after a kill.
    TNotifyCentre restarted(*FSender, "sms.example", IniName());
    restarted.LoadAddresses();
    EXPECT_EQ(restarted.Recipients().All(), "0172000@sms.example");
    restarted.ConfirmBook(
        {"Bob 0172000 bob@y.org", "Ann +4917100 ann@x.org", "Abe 0170 abe@z.org"});
    // Abe sorts ahead and moves Bob from index 1 to 2. The row keeps its person, not its index.
    EXPECT_EQ(restarted.Book().ChosenIndex(0), 2);
    // A third reading shows that ConfirmBook() saved the rows along with the new book.
    TNotifyCentre again(*FSender, "sms.example", IniName());
    again.LoadAddresses();
    EXPECT_EQ(again.Recipients().All(), "0172000@sms.example");
    EXPECT_EQ(again.Book().Names(), (Texts{"Abe", "Ann", "Bob"}));
}

} // namespace
