/*
 * Keeps the main window's state against one tick counter: message ages and due requests are worked
 * out from FTicks, so time stands still unless Tick is called. A message carries the tick at which
 * it was added, or a constant so far below zero that it counts as expired. For the logbook,
 * DayChangeDue says when an opening is wanted and LogbookOpened has to be told the outcome, or the
 * question stays open. The status texts and the file stepping keep no state.
 */
#include "ui/main/UMainModel.h"

#include "core/UNumberText.h"
#include "core/UText.h"

#include <algorithm>
#include <cmath>

bool TMainModel::Tick() {
    ++FTicks;
    return FTicks % StatusTicks == 0;
}

std::string TMainModel::AddMessage(const std::string& Msg, bool Blink) {
    std::string text;
    for (size_t i = 0; i < Msg.size(); ++i) {
        if (Msg[i] == '\r' && i + 1 < Msg.size() && Msg[i + 1] == '\n') {
            text += ' ';
            ++i;
        } else {
            text += Msg[i] == '\t' ? ' ' : Msg[i];
        }
    }
    // The newest message goes to the front, so an index taken before this call is one too low
    // afterwards.
    FMessages.insert(FMessages.begin(), {text, Blink ? FTicks : NotBlinking});
    if (Blink) FMessageLastAdd = FTicks;
    return text;
}

void TMainModel::ClickMessage(size_t Index) {
    // With ClickedMessage at -480 the age at tick 1 is already 481, past BlinkTicks, which ends
    // the flashing.
    if (Index < FMessages.size()) FMessages[Index].Value = ClickedMessage;
}

void TMainModel::DeleteLastMessage() {
    if (!FMessages.empty()) FMessages.erase(FMessages.begin());
}

void TMainModel::DeleteAllMessages() {
    FMessages.clear();
    FMessageLastAdd = NotBlinking;
}

bool TMainModel::Highlighted(size_t Index) const {
    if (Index >= FMessages.size()) return false;
    // A message added at tick 100 is dark at ages 0 to 2 and lit at 3 to 7, ticks 103 to 107; the
    // last lit age is 479.
    const int age = FTicks - FMessages[Index].Value;
    return age <= BlinkTicks && age % 8 >= 3;
}

bool TMainModel::BlinkingNow() const {
    return FTicks - FMessageLastAdd < RepaintTicks;
}

TStatusTexts TMainModel::StatusTexts(const std::string& NowText, const TRunningScriptStatus& Script,
                                     bool Messaging, bool CountdownToTerminate) {
    TStatusTexts texts;
    texts.Panel0 = " " + NowText;
    texts.Title = "Vesquin";
    if (Script.Running) {
        texts.Panel2 = Script.Name + " (" + IntToStr(Script.ActLine + 1) +
                       "): " + IntToStr(static_cast<int64_t>(std::nearbyint(Script.Seconds))) +
                       " s";
        texts.Panel3 = Script.FileName;
        texts.Title += " - Script ";
    } else {
        texts.Panel2 = "Not scripting";
    }
    texts.Hint = texts.Panel0 + "\r\n" + texts.Panel2 + "; " + texts.Panel3 + "\r\n";
    if (Script.Running) texts.Hint += "Current line: " + Script.CurrentLine + "\r\n";
    texts.Hint += Messaging ? "Messaging active" : "Messaging inactive";
    if (CountdownToTerminate) texts.Hint += "\r\nCareful: grace period running!";
    return texts;
}

bool TMainModel::DayChangeDue(TDateTime Now) const {
    return FLogbookMissing || std::floor(Now) != FToday;
}

std::string TMainModel::LogbookOpened(TDateTime Day, bool Opened, const std::string& Error) {
    // The day is kept after a failure too; FLogbookMissing is then what keeps DayChangeDue true.
    FToday = std::floor(Day);
    FLogbookMissing = !Opened;
    if (Opened) {
        ++FLogbookOpenings;
        FReportedFailureDay = 0;
        return {};
    }
    // Said once a day; the next status ticks try again quietly.
    if (FReportedFailureDay == FToday) return {};
    FReportedFailureDay = FToday;
    return "No logbook: " + Error + " Retrying.";
}

std::string StepInputFile(std::vector<std::string> Names, const std::string& Current,
                          int Direction) {
    std::erase_if(Names, [](const std::string& Name) {
        const std::string upper = UpperCase(Name);
        return upper.size() < 3 || upper.compare(upper.size() - 3, 3, "VQD") != 0;
    });
    if (Names.empty()) return {};
    std::sort(Names.begin(), Names.end(), [](const std::string& A, const std::string& B) {
        return UpperCase(A) < UpperCase(B);
    });
    const auto found = std::find_if(Names.begin(), Names.end(), [&](const std::string& Name) {
        return SameText(Name, Current);
    });
    if (found == Names.end()) return Names.front();
    const int count = static_cast<int>(Names.size());
    const int index = static_cast<int>(found - Names.begin());
    // The second modulo brings a negative remainder back into range: index 0 of 3 with Direction
    // -1 gives -1, then 2, the last name.
    return Names[static_cast<size_t>(((index + Direction) % count + count) % count)];
}
