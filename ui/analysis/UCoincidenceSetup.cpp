/*
 * Holds the choices that make up a coincidence definition and converts them to criteria, saved
 * sets, settings keys and a sort script. The setters clamp list choices into FEvents, and
 * GetCurrent turns the first FEventCount of those into criteria for saving, for sorting and for
 * finding the TOF start and stop. LoadSet goes the other way, from stored criteria back to
 * choices. Events refer to regions by their position in FROIEntries, so whatever shortens or
 * refills that list must also put the events' indices right. Positions in FSavedNames serve as
 * indices into the settings store, which is why the names are listed again after each save or
 * delete.
 */
#include "ui/analysis/UCoincidenceSetup.h"

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <algorithm>

namespace {

const char* const Section = "WCoincidence";

constexpr int DetectorCount = 2;
constexpr int TOFTypeCount = 3;    // none, start, stop
constexpr int ImageIndexCount = 3; // none, 1, 2
// Detector codes start here, above the channel codes 0 to 8: detector index 1 becomes code 31,
// while channel index 1 stays code 1.
constexpr int FirstDetectorCode = 30;

// Count must be at least 1, or the bounds cross. With Count 9, an index of 12 gives 8 and -1 gives
// 0.
int Clamped(int Index, int Count) {
    return std::clamp(Index, 0, Count - 1);
}

// Keys count events from 1 although the code counts from 0: event 0 with "ROI" gives "Ev1_ROI".
std::string EventKey(int Event, const std::string& Name) {
    return "Ev" + IntToStr(Event + 1) + "_" + Name;
}

void ShowError(const std::string& Message) {
    LoggedMessageDlg(Message, TMsgDlgType::Error, mbOK, false, mrOk);
}

// Why the window cannot show a stored definition, or "" when it can.
std::string UnshowableReason(const TCoincidenceCriteria& Criteria) {
    // LoadSet relies on this limit, since it writes one element of FEvents per criterion and there
    // are only MaxEvents of them.
    if (Criteria.size() > TCoincidenceSetupModel::MaxEvents)
        return "More than 3-fold coincidences are not supported in GUI.";
    if (Criteria.empty()) return "Coincidences without events are not supported in GUI.";
    for (size_t e = 0; e < Criteria.size(); ++e) {
        const int code = Criteria[e].Event;
        // The accepted codes are 0 to 8 for channels and 30 to 31 for detectors; a code in the
        // gap, such as 12, has no list entry to select.
        const bool channel = code >= 0 && code < TCoincidenceSetupModel::ChannelCount;
        const bool detector = code >= FirstDetectorCode && code < FirstDetectorCode + DetectorCount;
        if (!channel && !detector)
            return "Channel code " + IntToStr(code) + " of event " + IntToStr(e + 1) +
                   " is not supported in GUI.";
    }
    return "";
}

} // namespace

TCoincidenceSetupModel::TCoincidenceSetupModel(TSettings& Settings)
    : FSettings(Settings), FSortNode(CoincidenceCaptions::SortScriptName) {
    // The script is given the address of the node that owns it, so the node has to stay where it
    // is for as long as the script lives.
    FSortNode.Script = std::make_unique<TScript>(&FSortNode);
    // These must stay the first entries and number FixedROIEntries: deletion and the settings code
    // treat all from that index on as added by the user, and index 0 stands for no region.
    FROIEntries = {{"1. No image ROI", "NOROI"},
                   {"2. (1) Current ROI", "CURRENT1"},
                   {"3. (2) Current ROI", "CURRENT2"}};
    ListSavedNames();
}

// --- Events ---

void TCoincidenceSetupModel::SetEventCount(int Count) {
    FEventCount = std::clamp(Count, 1, MaxEvents);
}

// Detector, image index and ROI stay as they were. As in the other setters, at() throws for an
// event outside 0 to 2.
void TCoincidenceSetupModel::ChooseImage(int Event) {
    FEvents.at(Event).IsImage = true;
}

void TCoincidenceSetupModel::ChooseSingleChannel(int Event) {
    TEventControls& event = FEvents.at(Event);
    event.IsImage = false;
    // With the first entry chosen, GetCurrent writes "NOROI" for this event. The detector and
    // image index are kept, so they are still there when the event becomes an image again.
    event.ROI = 0;
}

void TCoincidenceSetupModel::SetDetector(int Event, int Index) {
    FEvents.at(Event).Detector = Clamped(Index, DetectorCount);
}

void TCoincidenceSetupModel::SetChannel(int Event, int Index) {
    FEvents.at(Event).Channel = Clamped(Index, ChannelCount);
}

// The text is stored unparsed; a field that is not a number shows up only when GetCurrent converts
// it.
void TCoincidenceSetupModel::SetTOFMin(int Event, const std::string& Text) {
    FEvents.at(Event).TOFMin = Text;
}

void TCoincidenceSetupModel::SetTOFMax(int Event, const std::string& Text) {
    FEvents.at(Event).TOFMax = Text;
}

void TCoincidenceSetupModel::SetTOFType(int Event, int Index) {
    FEvents.at(Event).TOFType = Clamped(Index, TOFTypeCount);
}

void TCoincidenceSetupModel::SetImageIndex(int Event, int Index) {
    FEvents.at(Event).ImageIndex = Clamped(Index, ImageIndexCount);
}

void TCoincidenceSetupModel::SetROI(int Event, int Index) {
    FEvents.at(Event).ROI = Clamped(Index, static_cast<int>(FROIEntries.size()));
}

// --- The ROI list ---

bool TCoincidenceSetupModel::AddCurrentImageROI(int Window, const std::string& Description) {
    const TImageROI* roi = WindowROI(Window);
    if (!roi) return false;
    // The entry keeps the signature as it is now, not a link to the window. With three entries
    // present, window 1 and description "Ring" give "4. (1) Ring".
    FROIEntries.push_back(
        {IntToStr(FROIEntries.size() + 1) + ". (" + IntToStr(Window) + ") " + Description,
         roi->Signature()});
    return true;
}

bool TCoincidenceSetupModel::DeleteImageROI(int Index) {
    if (Index < FixedROIEntries || Index >= static_cast<int>(FROIEntries.size())) return false;
    // Runs over all events, the ones beyond FEventCount too, because they reappear when the count
    // is raised. Deleting entry 3 turns a choice of 3 into 0 and 5 into 4, and leaves 2 alone.
    for (TEventControls& event : FEvents) {
        if (event.ROI == Index)
            event.ROI = 0;
        else if (event.ROI > Index)
            --event.ROI; // the same entry, one position up
    }
    FROIEntries.erase(FROIEntries.begin() + Index);
    return true;
}

// The first match wins, so "CURRENT1" finds fixed entry 1 and loading the same definition again
// adds nothing. A new entry shows its signature as its text, as no description is known.
int TCoincidenceSetupModel::ROIEntryFor(const std::string& Signature) {
    for (size_t i = 0; i < FROIEntries.size(); ++i)
        if (FROIEntries[i].Signature == Signature) return static_cast<int>(i);
    FROIEntries.push_back({IntToStr(FROIEntries.size() + 1) + ". " + Signature, Signature});
    return static_cast<int>(FROIEntries.size()) - 1;
}

// --- The definition ---

TCoincidenceCriteria TCoincidenceSetupModel::GetCurrent() const {
    TCoincidenceCriteria criteria(FEventCount);
    for (int e = 0; e < FEventCount; ++e) {
        const TEventControls& event = FEvents[e];
        TCoincidenceCriterium& criterion = criteria[e];
        criterion.Event = event.IsImage ? FirstDetectorCode + event.Detector : event.Channel;
        // Image index 2 sets flag 1. For a single channel the flag is written as false, even
        // though the event still remembers its image index.
        if (event.ImageIndex > 0) criterion.IsImage[event.ImageIndex - 1] = event.IsImage;
        criterion.sROI = FROIEntries.at(event.ROI).Signature;
        criterion.IsTOF[0] = event.TOFType == 1;
        criterion.IsTOF[1] = event.TOFType == 2;
        // The first event's fields are not parsed, so its criterion keeps the window it was
        // constructed with.
        if (TOFWindowUsable(e)) {
            criterion.TOFMin = MicrosecondsToTicks(StrToFloat(event.TOFMin));
            criterion.TOFMax = MicrosecondsToTicks(StrToFloat(event.TOFMax));
        }
    }
    return criteria;
}

// Role 0 is start and 1 is stop. The search runs backwards, so if events 1 and 3 are both marked
// start, event 3's code is returned. It builds the criteria anew and so fails like GetCurrent on a
// field that is not a number.
int TCoincidenceSetupModel::LastCriterionWithRole(int Role) const {
    const TCoincidenceCriteria criteria = GetCurrent();
    for (auto it = criteria.rbegin(); it != criteria.rend(); ++it)
        if (it->IsTOF[Role]) return it->Event;
    return -1;
}

int TCoincidenceSetupModel::TOFStart() const {
    return LastCriterionWithRole(0);
}

int TCoincidenceSetupModel::TOFStop() const {
    return LastCriterionWithRole(1);
}

// --- Sorting ---

std::vector<std::string> TCoincidenceSetupModel::SortScript() const {
    // Numbers as the number module writes them: a field typed "1e1" or " 20" sorts as 10, 20.
    const auto number = [](const std::string& Text) {
        return FloatToStrGeneral(StrToFloat(Trim(Text)));
    };
    const std::string range =
        number(FSortTOFMin) + ", " + number(FSortTOFMax) + ", " + number(FSortBinWidth);
    const TCoincidenceCriteria criteria = GetCurrent();
    // Flags are gathered over all criteria so that an image shared by several events is plotted
    // once.
    bool image[2] = {false, false};
    for (const TCoincidenceCriterium& criterion : criteria)
        for (int i = 0; i < 2; ++i) image[i] = image[i] || criterion.IsImage[i];
    std::vector<std::string> lines = {
        "! The definition of the coincidence setup window, the input file of the main window.",
        "ADDCOINCCRIT[CURRCOINCCRIT]",
        "LOAD[CURRINFOLDER, CURRINFILE, " + range + "]",
    };
    // Tested against 0 because code 0 is a real channel and only -1 means that no event has the
    // role.
    if (TOFStart() >= 0 && TOFStop() >= 0) lines.emplace_back("PLOTTOF[TOFRES[1]]");
    if (image[0]) lines.emplace_back("PLOTIMAGE[IM1RES[1], IM1]");
    if (image[1]) lines.emplace_back("PLOTIMAGE[IM2RES[1], IM2]");
    lines.emplace_back("FILLLOADEDPARAMS");
    return lines;
}

bool TCoincidenceSetupModel::Sort() {
    // Built before the input file is checked, so a field that is not a number raises its
    // conversion error even when no file is chosen.
    std::vector<std::string> lines = SortScript();
    if (ScriptHost().InputFile().empty()) {
        ShowError(CoincidenceCaptions::NoInputFile);
        return false;
    }
    FSortNode.Script->SetLines(std::move(lines));
    FSortNode.Script->RunScript();
    return true;
}

// --- Named definitions ---

void TCoincidenceSetupModel::ListSavedNames() {
    FSavedNames = FSettings.GetCoincidenceSetNames();
}

bool TCoincidenceSetupModel::SaveSet() {
    if (FName.empty()) {
        ShowError("Missing coincidence definition name.");
        return false;
    }
    const TCoincidenceSet set{FName, FComment, GetCurrent()};
    // The position found here is passed on as the store's index, which holds only while
    // FSavedNames lists the names in the store's order.
    const auto found = std::find_if(FSavedNames.begin(), FSavedNames.end(),
                                    [&](const std::string& Name) { return SameText(Name, FName); });
    if (found == FSavedNames.end())
        FSettings.AddCoincidenceSet(set);
    else
        FSettings.UpdateCoincidenceSet(static_cast<int>(found - FSavedNames.begin()), set);
    // Also after a replacement: the name may now be written in other letter case.
    ListSavedNames();
    return true;
}

bool TCoincidenceSetupModel::DeleteSet(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FSavedNames.size())) return false;
    FSettings.DeleteCoincidenceSet(Index);
    ListSavedNames();
    return true;
}

bool TCoincidenceSetupModel::LoadSet(int Index) {
    const TCoincidenceSet set = FSettings.GetCoincidenceSet(Index);
    const TCoincidenceCriteria& criteria = set.CoincidenceCriteria;
    // Checked before any member is changed, so a refused definition leaves the window untouched.
    const std::string refusal = UnshowableReason(criteria);
    if (!refusal.empty()) {
        ShowError(refusal);
        return false;
    }
    FName = set.Name;
    FComment = set.Comment;
    // Events beyond the loaded count keep their earlier controls.
    FEventCount = static_cast<int>(criteria.size());
    for (int e = 0; e < FEventCount; ++e) {
        const TCoincidenceCriterium& criterion = criteria[e];
        TEventControls& event = FEvents[e];
        event.IsImage = criterion.Event >= FirstDetectorCode;
        if (event.IsImage)
            event.Detector = criterion.Event - FirstDetectorCode;
        else
            event.Channel = criterion.Event;
        // An empty signature and "ROINONE" both select the first entry. "NOROI", which GetCurrent
        // writes for that entry, gets there through ROIEntryFor.
        const bool region = !criterion.sROI.empty() && criterion.sROI != "ROINONE";
        event.ROI = region ? ROIEntryFor(criterion.sROI) : 0;
        // The lists allow one choice each, so if both flags are set, start wins over stop here,
        // and image 1 over image 2 below.
        event.TOFType = criterion.IsTOF[0] ? 1 : criterion.IsTOF[1] ? 2 : 0;
        event.ImageIndex = criterion.IsImage[0] ? 1 : criterion.IsImage[1] ? 2 : 0;
        // Ticks are turned back into microseconds, the reverse of GetCurrent, so the text may
        // differ from what was once typed.
        if (TOFWindowUsable(e)) {
            event.TOFMin =
                FloatToStrGeneral(static_cast<double>(criterion.TOFMin) * TickMicroseconds);
            event.TOFMax =
                FloatToStrGeneral(static_cast<double>(criterion.TOFMax) * TickMicroseconds);
        }
    }
    return true;
}

// --- Persisted choices ---

void TCoincidenceSetupModel::ReadSettings(const TMemIniFile& Ini) {
    // The key holds the list position, one less than the count: 0 means one event, and a stored 7
    // is clamped to 2 and gives three.
    FEventCount = Clamped(Ini.ReadInteger(Section, "EventCount", 0), MaxEvents) + 1;
    for (int e = 0; e < MaxEvents; ++e) {
        TEventControls& event = FEvents[e];
        event.Detector = Clamped(Ini.ReadInteger(Section, EventKey(e, "Image"), 0), DetectorCount);
        event.Channel = Clamped(Ini.ReadInteger(Section, EventKey(e, "Channel"), 0), ChannelCount);
        event.IsImage = Ini.ReadBool(Section, EventKey(e, "IsImage"), false);
        if (TOFWindowUsable(e)) {
            event.TOFMin = Ini.ReadString(Section, EventKey(e, "TOFMin"), "0");
            event.TOFMax = Ini.ReadString(Section, EventKey(e, "TOFMax"), "0");
        }
        event.TOFType = Clamped(Ini.ReadInteger(Section, EventKey(e, "TOFType"), 0), TOFTypeCount);
        event.ImageIndex =
            Clamped(Ini.ReadInteger(Section, EventKey(e, "ImIndex"), 0), ImageIndexCount);
    }
    // Drops the user's entries and keeps the fixed ones, so reading twice does not double the
    // list.
    FROIEntries.resize(FixedROIEntries);
    // Stops at the first missing number, so the stored entries have to be numbered from 0 without
    // gaps.
    for (int k = 0; Ini.ValueExists(Section, "ROI_N" + IntToStr(k)); ++k)
        FROIEntries.push_back({Ini.ReadString(Section, "ROI_N" + IntToStr(k), ""),
                               Ini.ReadString(Section, "ROI_S" + IntToStr(k), "")});
    // Has to follow the list above: SetROI clamps to the current number of entries, so a stored 4
    // would shrink to 2 while only the fixed ones are there.
    for (int e = 0; e < MaxEvents; ++e) SetROI(e, Ini.ReadInteger(Section, EventKey(e, "ROI"), 0));
    FSortTOFMin = Ini.ReadString(Section, "SortTOFMin", "0");
    FSortTOFMax = Ini.ReadString(Section, "SortTOFMax", "20");
    FSortBinWidth = Ini.ReadString(Section, "SortBinWidth", "0.01");
    ListSavedNames();
}

void TCoincidenceSetupModel::WriteSettings(TMemIniFile& Ini) const {
    // Without this, ROI keys left from a longer list would follow on from the new ones and be read
    // back as entries.
    Ini.EraseSection(Section);
    Ini.WriteInteger(Section, "EventCount", FEventCount - 1);
    for (int e = 0; e < MaxEvents; ++e)
        Ini.WriteInteger(Section, EventKey(e, "Image"), FEvents[e].Detector);
    for (int e = 0; e < MaxEvents; ++e)
        Ini.WriteInteger(Section, EventKey(e, "Channel"), FEvents[e].Channel);
    for (int e = 0; e < MaxEvents; ++e)
        Ini.WriteBool(Section, EventKey(e, "IsImage"), FEvents[e].IsImage);
    // Starts at the second event, matching ReadSettings, which reads no time window for the first.
    for (int e = 1; e < MaxEvents; ++e) {
        Ini.WriteString(Section, EventKey(e, "TOFMin"), FEvents[e].TOFMin);
        Ini.WriteString(Section, EventKey(e, "TOFMax"), FEvents[e].TOFMax);
    }
    for (int e = 0; e < MaxEvents; ++e)
        Ini.WriteInteger(Section, EventKey(e, "TOFType"), FEvents[e].TOFType);
    for (int e = 0; e < MaxEvents; ++e)
        Ini.WriteInteger(Section, EventKey(e, "ImIndex"), FEvents[e].ImageIndex);
    // Only user entries are stored, numbered from 0: list index 3 becomes ROI_N0 and ROI_S0. The
    // events' ROI keys below keep the full list index, fixed entries included.
    for (size_t k = FixedROIEntries; k < FROIEntries.size(); ++k) {
        const std::string n = IntToStr(k - FixedROIEntries);
        Ini.WriteString(Section, "ROI_N" + n, FROIEntries[k].Text);
        Ini.WriteString(Section, "ROI_S" + n, FROIEntries[k].Signature);
    }
    for (int e = 0; e < MaxEvents; ++e)
        Ini.WriteInteger(Section, EventKey(e, "ROI"), FEvents[e].ROI);
    Ini.WriteString(Section, "SortTOFMin", FSortTOFMin);
    Ini.WriteString(Section, "SortTOFMax", FSortTOFMax);
    Ini.WriteString(Section, "SortBinWidth", FSortBinWidth);
}
