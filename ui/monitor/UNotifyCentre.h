#pragma once
// The notification centre without its window: which events are sent, the rate limit, the body
// with the short status texts, the recipients from the address book, and the program's
// last-resort error handler. Sending never blocks: EventMessage hands the message to the
// transport, and Poll (from the message pump or a timer) moves it on and handles its end.
//
// Unlike a plain fire-and-forget sender, a notification is not lost quietly:
// - the rate-limit clock is monotonic, so that a change of the time of day moves no limit;
// - a failed send is retried once straight away, as part of the same attempt (the clock started
//   with it, so a failing server sees at most two connections per period), then reported as a
//   blinking message-list entry (which the message list also logs) instead of a modal box that
//   would stop an unattended script;
// - the test message is sent because somebody pressed " Test" and waits for the answer: what
//   became of it goes to the window that sent it, where that person looks;
// - a notification raised while another is being sent waits (one at most) and follows it if
//   the rate limit lets it.

#include "core/UTypes.h"
#include "ui/monitor/UAddressBook.h"
#include "ui/monitor/UMailSender.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum TNotifyKind : int {
    nkTest = 0,
    nkAlarm = 1,
    nkScriptOver = 2,
    nkMessage = 3,
    nkScriptMessage = 4,
};
// "Test", "Alarm", "ScriptOver", "Message", "ScriptMessage"; "" for other kinds.
std::string NotifyEventText(int Kind);

// Notifications other than the test message are sent at most once per 0.0035 day.
constexpr std::chrono::milliseconds NotifyRateLimit{302400};

extern const char* const SendFailedMessage; // "Send exception occurred."
extern const char* const MustNotifyMessage;

// What became of the last test message.
struct TTestOutcome {
    enum class TState { None, Sending, Sent, Failed };
    TState State = TState::None;
    std::string Recipients; // as sent to
    std::string Error;      // why not, when it failed
    TDateTime Time = 0;     // when it ended
};
using TTestReport = std::function<void(const TTestOutcome& Outcome)>;

// The error handler's text: Message, and " (l: " + ActLine + ")" while a script runs.
std::string ErrorHandlerText(const std::string& Message, const class TScript* RunningScript);

class TNotifyCentre {
public:
    // IniFileName: where the section "Addresses" is written after every change of the book or
    // the contact rows ("" writes nothing).
    TNotifyCentre(TMailTransport& Transport, std::string GatewayDomain,
                  std::string IniFileName = "");

    // Reads the book and the rows from the settings file (at creation).
    void LoadAddresses();

    const TAddressBook& Book() const { return FBook; }
    // The user's edits of the book and the rows; each updates the recipients and writes the
    // section. ConfirmBook fails (nothing changed) on a bad line and logs the book otherwise.
    void ConfirmBook(const std::vector<std::string>& Lines);
    void ChooseContact(int Row, int ContactIndex);
    void SetSMS(int Row, bool Value);
    void SetEmail(int Row, bool Value);
    void ClearContacts();

    const TRecipients& Recipients() const { return FRecipients; }
    const std::string& GatewayDomain() const { return FGatewayDomain; }
    // The e-mail-to-SMS gateway changed: the SMS addresses follow.
    void SetGatewayDomain(std::string Domain);
    // " Test" is enabled, and the two boxes below may be ticked, only with a recipient.
    bool TestEnabled() const { return FRecipients.Any(); }
    bool ScriptOver() const { return FScriptOver; }
    bool Alarm() const { return FAlarm; }
    bool AlarmSign() const { return FAlarmSign; }
    void SetScriptOver(bool Value);
    // Ticking "Alarm" also ticks "Alarm sign".
    void SetAlarm(bool Value);
    void SetAlarmSign(bool Value) { FAlarmSign = Value; }
    bool Messaging() const { return FAlarm; }
    bool CountdownToTerminate() const { return false; }

    // Slots 0 to 2; slot 1 belongs to the beamline parameters window, slot 2 to the voltages.
    void RegisterShortStatus(int Index, TStatusString StatusString);
    void RegisterLongStatus(int Index, TStatusString StatusString);

    void EventMessage(int WhatHappened, const std::string& IncludeStr);
    // Alarm state NewState of source ID (0 or 1); an alarm is raised while the sum is not 0.
    void AlarmState(int ID, int NewState);
    // A run ended: true when a quotation is due (a run of a script that is not a default one
    // that lasted longer than 60 s).
    bool ScriptFinished(bool DefaultScript, TDateTime StartTime, const std::string& GoodBye);
    // A measuring script started: without "Alarm" ticked the user is told.
    void MustNotify();
    bool MustNotifyActive() const { return FMustNotify; }
    TDateTime NotifyFail() const { return FNotifyFail; }
    // The last-resort error handler: an alarm notification, the error box, the message list.
    void HandleException(const std::string& Message);

    // Moves sending on; call it often (the window's timer, the message pump).
    void Poll();
    // At the end of the program: waits for the notification under way and the one waiting.
    void Flush();
    bool Sending() const { return FCurrent.has_value(); }
    // Whether a test message is under way or waits, so that " Test" need not be pressed twice.
    bool TestUnderWay() const;
    const TTestOutcome& LastTest() const { return FLastTest; }
    // Called when a test message has been sent or has failed; without one a failure is listed
    // blinking like any other.
    void SetTestReport(TTestReport Report) { FTestReport = std::move(Report); }
    bool Waiting() const { return FPending.has_value(); }

private:
    struct TNotification {
        int Kind = 0;
        std::string Body;
    };
    void Dispatch(TNotification Notification);
    void Finished(const TSendResult& Result);
    void Changed();

    TMailTransport& FTransport;
    std::string FGatewayDomain;
    std::string FIniFileName;
    TAddressBook FBook;
    TRecipients FRecipients;
    bool FScriptOver = false;
    bool FAlarm = false;
    bool FAlarmSign = false;
    std::array<TStatusString, 3> FShortStatusStrings;
    std::array<TStatusString, 3> FLongStatusStrings;
    std::array<int, 2> FCAlarm{};
    bool FMustNotify = false;
    TDateTime FNotifyFail = 0;
    std::optional<std::chrono::steady_clock::time_point> FLastSMS;
    std::optional<TNotification> FCurrent;
    std::optional<TNotification> FPending;
    TMailMessage FCurrentMessage;
    int FAttempt = 0;
    TTestOutcome FLastTest;
    TTestReport FTestReport;
};
