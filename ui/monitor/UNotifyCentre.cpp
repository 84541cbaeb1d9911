/*
 * Turns events into mail for the recipients of the address book, with one send under way at a
 * time. EventMessage filters the event and builds the body; Dispatch applies the rate limit and
 * starts the transport, while FPending holds what has to wait for FCurrent. Poll or Flush carries
 * the transport's result to Finished, which retries, reports and releases the waiting one. Edits
 * of the book end in Changed, which rebuilds the FRecipients that Dispatch and the tick boxes rely
 * on.
 */
#include "ui/monitor/UNotifyCentre.h"

#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "core/UDateTime.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "script/UScript.h"

const char* const SendFailedMessage = "Send exception occurred.";
const char* const MustNotifyMessage = "EPICS alarms have to be enabled as well as\r\ntexting "
                                      "and/or E-mails set up.\r\nGrace period: 1 hour!";

std::string NotifyEventText(int Kind) {
    static const char* const texts[] = {"Test", "Alarm", "ScriptOver", "Message", "ScriptMessage"};
    // The texts stand in the order of TNotifyKind, so a new kind needs its text at that position
    // and a higher bound.
    return Kind >= 0 && Kind < 5 ? texts[Kind] : "";
}

std::string ErrorHandlerText(const std::string& Message, const TScript* RunningScript) {
    if (!RunningScript) return Message;
    return Message + " (l: " + IntToStr(RunningScript->ActLine()) + ")";
}

TNotifyCentre::TNotifyCentre(TMailTransport& Transport, std::string GatewayDomain,
                             std::string IniFileName)
    : FTransport(Transport), FGatewayDomain(std::move(GatewayDomain)),
      FIniFileName(std::move(IniFileName)) {}

void TNotifyCentre::LoadAddresses() {
    if (FIniFileName.empty()) return;
    const std::vector<std::string> problems = FBook.Load(TMemIniFile(FIniFileName));
    // Said at once, not only when an alarm finds nobody to reach.
    for (const std::string& problem : problems) MessageToGUI(problem, true);
    Changed();
}

// The section is written at every change, so that a crash keeps the rows as they were chosen.
void TNotifyCentre::Changed() {
    FRecipients = FBook.Recipients(FGatewayDomain);
    // Without a recipient neither tick may stand. They do not return by themselves when a
    // recipient is chosen again, and FAlarmSign is left alone.
    if (!FRecipients.Any()) {
        FScriptOver = false;
        FAlarm = false;
    }
    if (FIniFileName.empty()) return;
    TMemIniFile ini(FIniFileName);
    FBook.Save(ini);
    ini.UpdateFile();
}

void TNotifyCentre::ConfirmBook(const std::vector<std::string>& Lines) {
    // A bad line makes this fail, so a rejected book reaches neither the log nor the settings
    // file.
    FBook.Confirm(Lines);
    if (GLogbook) {
        std::string text;
        for (const std::string& line : FBook.Lines()) text += line + "\r\n";
        GLogbook->LogText(text, ltAddressBook);
    }
    Changed();
}

void TNotifyCentre::SetGatewayDomain(std::string Domain) {
    FGatewayDomain = std::move(Domain);
    Changed();
}

void TNotifyCentre::ChooseContact(int Row, int ContactIndex) {
    FBook.Choose(Row, ContactIndex);
    Changed();
}

void TNotifyCentre::SetSMS(int Row, bool Value) {
    FBook.SetSMS(Row, Value);
    Changed();
}

void TNotifyCentre::SetEmail(int Row, bool Value) {
    FBook.SetEmail(Row, Value);
    Changed();
}

void TNotifyCentre::ClearContacts() {
    FBook.ClearChoices();
    Changed();
}

void TNotifyCentre::SetScriptOver(bool Value) {
    FScriptOver = Value && FRecipients.Any();
}

void TNotifyCentre::SetAlarm(bool Value) {
    FAlarm = Value && FRecipients.Any();
    if (FAlarm) FAlarmSign = true;
}

void TNotifyCentre::RegisterShortStatus(int Index, TStatusString StatusString) {
    FShortStatusStrings.at(static_cast<size_t>(Index)) = std::move(StatusString);
}

void TNotifyCentre::RegisterLongStatus(int Index, TStatusString StatusString) {
    FLongStatusStrings.at(static_cast<size_t>(Index)) = std::move(StatusString);
}

void TNotifyCentre::EventMessage(int WhatHappened, const std::string& IncludeStr) {
    // Test and script messages pass without a tick; nkMessage and unknown kinds never pass.
    const bool wanted = WhatHappened == nkTest || WhatHappened == nkScriptMessage ||
                        (WhatHappened == nkScriptOver && FScriptOver) ||
                        (WhatHappened == nkAlarm && FAlarm);
    if (!wanted) return;
    TNotification notification{WhatHappened,
                               IncludeStr + " " + NotifyEventText(WhatHappened) + "\r\n"};
    // The status texts are taken now, so a notification that has to wait still describes the
    // moment of its event.
    for (const TStatusString& status : FShortStatusStrings)
        if (status) notification.Body += status();
    // While a send runs, a waiting alarm gives way to a newer alarm but not to a script message; a
    // waiting script message gives way to whatever comes next.
    if (!FCurrent) {
        Dispatch(std::move(notification));
        return;
    }
    // One waits; an alarm is not pushed out by anything less.
    if (!FPending || FPending->Kind != nkAlarm || WhatHappened == nkAlarm)
        FPending = std::move(notification);
}

void TNotifyCentre::Dispatch(TNotification Notification) {
    // After an attempt at 0 s, a notification at 302 s is dropped and one at 303 s goes out. A
    // dropped alarm is not logged either, since this check comes first. Test messages neither obey
    // the limit nor start its clock.
    if (Notification.Kind != nkTest && FLastSMS &&
        Clock().Monotonic() - *FLastSMS <= NotifyRateLimit)
        return;
    if (Notification.Kind == nkAlarm && GLogbook)
        GLogbook->LogText(Notification.Body, ltAlarmMessage);
    // The test's window shows what is left out beside the contacts.
    if (!FRecipients.Skipped.empty() && Notification.Kind != nkTest) {
        std::string skipped;
        for (const std::string& item : FRecipients.Skipped)
            skipped += (skipped.empty() ? "" : ", ") + item;
        MessageToGUI("Left out of the " + NotifyEventText(Notification.Kind) +
                         " notification: " + skipped + ".",
                     true);
    }
    // Read at dispatch, so a notification that waited goes to the recipients chosen by now. With
    // none left it ends here and the clock does not start.
    const std::string recipients = FRecipients.All();
    if (recipients.empty()) return;
    // The period starts with the attempt, not with its success: a server that fails is asked
    // again only in the next period, not once more for every notification raised meanwhile.
    if (Notification.Kind == nkTest)
        FLastTest = {TTestOutcome::TState::Sending, recipients, "", 0};
    else
        FLastSMS = Clock().Monotonic();
    // Kept in a member so that the retry in Finished sends the same message, even if the book has
    // changed meanwhile.
    FCurrentMessage = ComposeMail(Notification.Body, recipients, true);
    FCurrent = std::move(Notification);
    FAttempt = 1;
    FTransport.Start(FCurrentMessage);
}

void TNotifyCentre::Finished(const TSendResult& Result) {
    if (!Result.Ok && FAttempt == 1) {
        FAttempt = 2;
        FTransport.Start(FCurrentMessage);
        return;
    }
    // FCurrent must be set here, which Poll and Flush check. It is emptied before Dispatch runs
    // below, because Dispatch fills it again.
    const TNotification done = std::move(*FCurrent);
    FCurrent.reset();
    const bool reported = done.Kind == nkTest && FTestReport;
    if (done.Kind == nkTest) {
        FLastTest.State = Result.Ok ? TTestOutcome::TState::Sent : TTestOutcome::TState::Failed;
        FLastTest.Error = Result.Error;
        FLastTest.Time = Now();
    }
    if (!Result.Ok && !reported)
        MessageToGUI(std::string(SendFailedMessage) + "\r\n" + Result.Error, true);
    // What waited goes through the rate limit like anything else.
    if (FPending) {
        // A script-over that waited behind an alarm started 3 s ago is dropped by Dispatch; behind
        // a test message it goes out if the last limited attempt is more than 302.4 s old.
        TNotification next = std::move(*FPending);
        FPending.reset();
        Dispatch(std::move(next));
    }
    // Last: the report may show a box, and everything above is settled by then.
    if (reported) FTestReport(FLastTest);
}

bool TNotifyCentre::TestUnderWay() const {
    return (FCurrent && FCurrent->Kind == nkTest) || (FPending && FPending->Kind == nkTest);
}

void TNotifyCentre::Poll() {
    if (!FCurrent) return;
    if (std::optional<TSendResult> result = FTransport.Poll()) Finished(*result);
}

// A first failure restarts the send, so a notification can take two rounds; one that waited
// becomes current in Finished and keeps the loop going.
void TNotifyCentre::Flush() {
    while (FCurrent) Finished(FTransport.Finish());
}

void TNotifyCentre::AlarmState(int ID, int NewState) {
    if (ID < 0 || ID > 1) return;
    FCAlarm[static_cast<size_t>(ID)] = NewState;
    // The sum covers both sources, so a source returning to 0 still raises an alarm while the
    // other is not 0: {1, 2} followed by AlarmState(0, 0) leaves 2.
    if (FCAlarm[0] + FCAlarm[1] != 0) EventMessage(nkAlarm, "");
}

bool TNotifyCentre::ScriptFinished(bool DefaultScript, TDateTime StartTime,
                                   const std::string& GoodBye) {
    FMustNotify = false;
    if (DefaultScript) return false;
    EventMessage(nkScriptOver, GoodBye);
    // TDateTime counts days, so 86400 makes seconds: 0.001 day is 86.4 s and gives true.
    return (Now() - StartTime) * 86400.0 > 60.0;
}

void TNotifyCentre::MustNotify() {
    FNotifyFail = Now();
    FMustNotify = true;
    if (!FAlarm) LoggedMessageDlg(MustNotifyMessage, TMsgDlgType::Error, mbOK, false, mrOk);
}

void TNotifyCentre::HandleException(const std::string& Message) {
    const std::string text = ErrorHandlerText(Message, TScript::RunningScript());
    // Handed over before the box opens, so the mail does not wait for the user's click.
    EventMessage(nkAlarm, text + "\r\n");
    ShowDialog(text, TMsgDlgType::Error, mbOK, mrOk);
    MessageToGUI(text + ", " + FormatTimeOfDay(Now()), false);
}
