#pragma once
// What the coincidence setup window shows and does, without the window: a definition of one to
// three events composed from choices instead of script text, the list of named image regions
// the events may use, and the named definitions kept in the settings store. GetCurrent turns
// the choices into the criteria that CURRCOINCCRIT and CURRCOINCSWAPROI capture.

#include "core/UTypes.h"
#include "script/UScriptDatabase.h"

#include <string>
#include <vector>

class TMemIniFile;
class TSettings;

// The window's captions, list entries and hints, exactly as users know them (the misspelt
// "Conicidences" and "Conicidence setup" included).
namespace CoincidenceCaptions {
inline const char* const Window = "Coincidence";
inline const char* const EventGroups[] = {" Event 1", " Event 2", " Event 3"};
inline const char* const ImageOption = "Image";
inline const char* const SingleChannelOption = "Single channel";
inline const char* const Detectors[] = {"1", "2"};
inline const char* const Channels[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
inline const char* const TOFWindow = " TOF window / us";
inline const char* const Minimum = "Minimum";
inline const char* const Maximum = "Maximum";
inline const char* const FirstEventHint = "1st event has no time window";
inline const char* const TOFDistribution = "TOF distribution";
inline const char* const TOFTypes[] = {"none", "start", "stop"};
inline const char* const TOFDistributionHint = "Role of event in TOF distribution";
inline const char* const AsImage = "As image";
inline const char* const ImageIndices[] = {"none", "1", "2"};
inline const char* const AsImageHint = "Which image the event should be associated with";
inline const char* const Coincidences = "Conicidences";
inline const char* const Name = "Name";
inline const char* const SaveSetup = "Save coincidence setup";
inline const char* const DeleteSelected = "Delete selected. (Cannot be undone!)";
inline const char* const Setup = "Conicidence setup";
inline const char* const EventCount = "No. of events:";
inline const char* const EventCounts[] = {"1", "2", "3"};
inline const char* const ROISetup = " Image ROI setup";
inline const char* const Description = "Description";
inline const char* const DescriptionHint = "Image ROI name";
inline const char* const Windows[] = {"1", "2"};
inline const char* const WindowHint = "Select window to save ROI from";
inline const char* const AddROI = "Add current image ROI";
inline const char* const DeleteROI = "Delete image ROI.";
inline const char* const Cancel = "Cancel";
inline const char* const SortGroup = " Sort the input file";
inline const char* const SortRange = "TOF range / us";
inline const char* const SortBinWidth = "Bin width / us";
inline const char* const Sort = "Sort current file";
inline const char* const SortHint = "Sort the main window's input file with this definition and "
                                    "show its TOF distribution and images, as a load script does";
inline const char* const SortScriptName = "Coincidence sort";
inline const char* const NoInputFile =
    "No input file to sort: choose one in the main window first.";
} // namespace CoincidenceCaptions

// The controls of one event group. Indices are positions in the group's lists.
struct TEventControls {
    bool IsImage = false;     // "Image" chosen; otherwise "Single channel"
    int Detector = 0;         // "1", "2"
    int Channel = 0;          // "1" ... "9"
    std::string TOFMin = "0"; // " TOF window / us", as typed (events 2 and 3)
    std::string TOFMax = "0";
    int TOFType = 0;    // "TOF distribution": "none", "start", "stop"
    int ImageIndex = 0; // "As image": "none", "1", "2"
    int ROI = 0;        // entry of the ROI list
    bool operator==(const TEventControls&) const = default;
};

// An entry of the ROI list: the text shown and the region's signature.
struct TROIEntry {
    std::string Text;
    std::string Signature;
    bool operator==(const TROIEntry&) const = default;
};

class TCoincidenceSetupModel {
public:
    static constexpr int MaxEvents = 3;
    static constexpr int ChannelCount = 9;    // the channel list offers channels 1 to 9
    static constexpr int FixedROIEntries = 3; // "1. No image ROI" and the two windows' regions

    // The fixed ROI entries and the names of the saved definitions; one event, all controls
    // at their first entries.
    explicit TCoincidenceSetupModel(TSettings& Settings);
    TCoincidenceSetupModel(const TCoincidenceSetupModel&) = delete;
    TCoincidenceSetupModel& operator=(const TCoincidenceSetupModel&) = delete;

    // --- Events (Event is 0, 1 or 2 for event 1, 2, 3) ---
    int EventCount() const { return FEventCount; }
    void SetEventCount(int Count); // "No. of events:", 1 ... 3
    const TEventControls& Event(int Event) const { return FEvents.at(Event); }
    // "Image": the ROI list and "As image" become usable.
    void ChooseImage(int Event);
    // "Single channel": the ROI list goes back to its first entry; it and "As image" become
    // unusable.
    void ChooseSingleChannel(int Event);
    bool ROIUsable(int Event) const { return this->Event(Event).IsImage; } // also "As image"
    static bool TOFWindowUsable(int Event) { return Event > 0; }
    // Indices outside a list are brought to its nearest entry.
    void SetDetector(int Event, int Index);
    void SetChannel(int Event, int Index);
    void SetTOFMin(int Event, const std::string& Text);
    void SetTOFMax(int Event, const std::string& Text);
    void SetTOFType(int Event, int Index);
    void SetImageIndex(int Event, int Index);
    void SetROI(int Event, int Index);

    // --- The ROI list ---
    const std::vector<TROIEntry>& ROIEntries() const { return FROIEntries; }
    // "Add current image ROI": appends k ". (" w ") " Description with the signature of the
    // region image window w holds; false (nothing added) when it holds none.
    bool AddCurrentImageROI(int Window, const std::string& Description);
    // "Delete image ROI.": removes a user-added entry (index 3 on); events that chose it go
    // back to the first entry, the others keep the region they chose. False for the fixed
    // entries and indices outside the list.
    bool DeleteImageROI(int Index);

    // --- The definition ---
    // One criterion per event shown. Fails with the number-conversion error when a window
    // field is not a number.
    TCoincidenceCriteria GetCurrent() const;
    // Channel code of the last criterion that starts (stops) the TOF measurement, or -1.
    int TOFStart() const;
    int TOFStop() const;

    // --- Named definitions ---
    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    const std::string& Comment() const { return FComment; }
    void SetComment(const std::string& Value) { FComment = Value; }
    // The saved definitions' names, in the settings store's order.
    const std::vector<std::string>& SavedNames() const { return FSavedNames; }
    // "Save coincidence setup": adds the definition under Name, or replaces the one whose name
    // is the same without regard to case; the names are listed afresh. With an empty name it
    // shows "Missing coincidence definition name." and saves nothing (returns false).
    bool SaveSet();
    // "Delete selected. (Cannot be undone!)"; false for an index outside the list.
    bool DeleteSet(int Index);
    // Clicking a saved definition shows it. A definition the window cannot show (more than three
    // events, none, or a channel the lists do not offer) is refused with a message and leaves
    // the controls as they were (returns false).
    bool LoadSet(int Index);

    // --- Sorting the main window's input file ---
    // The TOF histogram's range and bin width in us, as typed.
    const std::string& SortTOFMin() const { return FSortTOFMin; }
    const std::string& SortTOFMax() const { return FSortTOFMax; }
    const std::string& SortBinWidth() const { return FSortBinWidth; }
    void SetSortTOFMin(const std::string& Text) { FSortTOFMin = Text; }
    void SetSortTOFMax(const std::string& Text) { FSortTOFMax = Text; }
    void SetSortBinWidth(const std::string& Text) { FSortBinWidth = Text; }
    // What "Sort current file" runs: the definition shown, read when the script runs as
    // CURRCOINCCRIT reads it; LOAD of the input file over the range; the TOF distribution (when
    // an event starts and one stops the TOF) and the images the events go into, plotted as a
    // load script plots them; the loaded file's values. Fails with the number-conversion error
    // when a field is not a number.
    std::vector<std::string> SortScript() const;
    // Runs SortScript as the script "Coincidence sort" through the interpreter, so that the run
    // is logged, told and stopped like any other. Without an input file it says so and runs
    // nothing (returns false).
    bool Sort();
    const TScript& SortRun() const { return *FSortNode.Script; }

    // --- Persisted choices, section "WCoincidence" ---
    // Stored indices outside their lists are brought to the nearest entry.
    void ReadSettings(const TMemIniFile& Ini);
    // Erases the section, then writes every key.
    void WriteSettings(TMemIniFile& Ini) const;

private:
    // Position of Signature in the ROI list, appending it as a new entry when absent.
    int ROIEntryFor(const std::string& Signature);
    void ListSavedNames();
    int LastCriterionWithRole(int Role) const;

    TSettings& FSettings;
    int FEventCount = 1;
    std::vector<TEventControls> FEvents = std::vector<TEventControls>(MaxEvents);
    std::vector<TROIEntry> FROIEntries;
    std::string FName;
    std::string FComment;
    std::vector<std::string> FSavedNames;
    std::string FSortTOFMin = "0";
    std::string FSortTOFMax = "20";
    std::string FSortBinWidth = "0.01";
    TScriptNode FSortNode;
};
