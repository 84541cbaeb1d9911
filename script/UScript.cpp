/*
 * Joins the command table's rows to the interpreter's member functions and gives each script its
 * bound commands, its lines and its table of names. Initialize parses a table and pairs it into
 * two global lists that share a row index; the constructor then binds those functions to the new
 * script, loading the table first if nobody has. PrepareNameTable rebuilds the names in a fixed
 * order of commands, constants and FILECOUNTER, and that order separates what is fixed from what a
 * script may add. CollectLabels indexes the run's copy of the lines, so that copy must be filled
 * beforehand.
 */
#include "script/UScript.h"

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UStream.h"
#include "core/UText.h"
#include "script/UCalculator.h"
#include "script/UFollowedLoads.h"
#include "script/UScriptDatabase.h"

#include <algorithm>
#include <iterator>

namespace {

using TCommand = std::string (TScript::*)(TParams&);

// Row i here belongs to entry i of GCommands, so the two lists are only filled and cleared
// together. An empty list means that no table is loaded.
std::vector<TCommandRow> GCommandList;
std::vector<TCommand> GCommands; // the implementation of each row
// A plain pointer that owns nothing; the script's destructor clears it so that it cannot outlive
// the object.
TScript* GRunningScript = nullptr;

// Each command word with its implementation. The command table decides the rows; the two are
// joined by word when the table is loaded, so neither order can drift from the other.
const std::pair<const char*, TCommand> CommandImplementations[] = {
    {"CURRINFOLDER", &TScript::CurrInFolder},
    {"CURRINFILE", &TScript::CurrInFile},
    {"CURRCOINCCRIT", &TScript::CurrCoincCrit},
    {"ADDCOINCCRIT", &TScript::AddCoincCrit},
    {"LOAD", &TScript::Load},
    {"IF", &TScript::F_If},
    {"PLOTIMAGE", &TScript::PlotImage},
    {"PLOTTOF", &TScript::PlotTOF},
    {"NIL", &TScript::F_Nil},
    {"RESULTS", &TScript::Results},
    {"EXISTS", &TScript::Exists},
    {"SETE", &TScript::SetE},
    {"CYCLEFILES", &TScript::CycleFiles},
    {"RETURN", &TScript::Return},
    {"OUTPUT", &TScript::Output},
    {"PRINT", &TScript::Print},
    {"PRINTLN", &TScript::PrintLn},
    {"IMAGEINT", &TScript::ImageInt},
    {"TOFINT", &TScript::TOFInt},
    {"IMAGECENTER", &TScript::ImageCenter},
    {"TOFCOG", &TScript::TOFCoG},
    {"CYCFILE", &TScript::CycFile},
    {"ROIALL", &TScript::ROIAll},
    {"ROICIRCLE", &TScript::ROICircle},
    {"ROIRING", &TScript::ROIRing},
    {"CURRROI", &TScript::CurrROI},
    {"CURRRINGROIASCIRCLE", &TScript::CurrRingROIAsCircle},
    {"STRIPPATH", &TScript::StripPath},
    {"IMAGERADIUS", &TScript::ImageRadius},
    {"NEXT", &TScript::Return},
    {"GOTO", &TScript::F_Goto},
    {"MEASURE", &TScript::Measure},
    {"END", &TScript::F_End},
    {"CURRSAMPLE", &TScript::CurrSample},
    {"CURROUTFILE", &TScript::CurrOutFile},
    {"CURRCOINCSWAPROI", &TScript::CurrCoincSwapROI},
    {"CURRINTTIME", &TScript::CurrIntTime},
    {"CURRSETE", &TScript::CurrSetE},
    {"FOR", &TScript::F_For},
    {"CHANNELCOUNT", &TScript::ChannelCount},
    {"PRINTEPICSFIXED", &TScript::PrintEPICSFixed},
    {"SLEEP", &TScript::Sleep},
    {"FILLLOADEDPARAMS", &TScript::FillLoadedParams},
    {"EPICS", &TScript::EPICSParam},
    {"EPICSFLOAT", &TScript::EPICSParamFloat},
    {"SCRIPTTIME", &TScript::ScriptTime},
    {"LOADEDPARAM", &TScript::LoadedParam},
    {"LOADEDPARAMFLOAT", &TScript::LoadedParamFloat},
    {"LOADEDCHANNELCOUNT", &TScript::LoadedChannelCount},
    {"LOADEDMEASTIME", &TScript::LoadedMeasTime},
    {"NEWSERIES", &TScript::NewSeries},
    {"ADDXY", &TScript::AddXY},
    {"EQUALS", &TScript::Equals},
    {"SMALLER", &TScript::Smaller},
    {"LARGER", &TScript::Larger},
    {"AND", &TScript::F_And},
    {"OR", &TScript::F_Or},
    {"XOR", &TScript::F_XOr},
    {"WHILE", &TScript::F_While},
    {"CURRSCANOUT", &TScript::CurrScanOut},
    {"CURRSCANSTART", &TScript::CurrScanStart},
    {"CURRSCANSTEP", &TScript::CurrScanStep},
    {"CURRSCANSTOP", &TScript::CurrScanStop},
    {"CURRSCANINTTIME", &TScript::CurrScanIntTime},
    {"CHANNELFREQ", &TScript::ChannelFreq},
    {"CURRFULLSAMPLE", &TScript::CurrFullSample},
    {"ROITOTEXT", &TScript::ROIToText},
    {"ADDEVENT", &TScript::AddEvent},
    {"ROIAREA", &TScript::ROIArea},
    {"TOFRES", &TScript::TOFRes},
    {"IM1RES", &TScript::Im1Res},
    {"IM2RES", &TScript::Im2Res},
    {"ADD", &TScript::F_Add},
    {"MULTIPLY", &TScript::F_Multiply},
    {"SENDMESSAGE", &TScript::SendMessage},
    {"SETVOLTAGESET", &TScript::SetVoltageSet},
    {"ALARMMESSAGING", &TScript::AlarmMessaging},
    {"SETNOISEITER", &TScript::SetNoiseIter},
    {"CLOCKRESET", &TScript::ClockReset},
    {"REQUESTSUBTRACT", &TScript::RequestSubtract},
    {"GOSUB", &TScript::Gosub},
    {"SETEPICS", &TScript::SetEPICS},
    {"SAVETOF", &TScript::SaveTOF},
    {"CONCAT", &TScript::Concat},
    {"SAVEIM", &TScript::SaveIm},
    {"SHELLEXEC", &TScript::ShellExec},
    {"WRITEARRAY", &TScript::WriteArray},
    {"READARRAY", &TScript::ReadArray},
    {"POINT", &TScript::F_Point},
    {"LOADEDMEASSTART", &TScript::LoadedMeasStart},
    {"LOADEDIDENTIFIER", &TScript::LoadedIdentifier},
    {"PRINTEPICSFIXEDSTR", &TScript::PrintEPICSFixedStr},
    {"SAVEMYSELF", &TScript::SaveMyself},
    {"SWITCHEPICSLABELS", &TScript::SwtichEPICSLabels},
    {"IMAGEINTP2", &TScript::ImageIntP2},
    {"WAITTIL", &TScript::WaitTil},
    {"SETAXISLENGTH", &TScript::SetAxisLength},
    {"SET", &TScript::F_Set},
    {"CLEANCOINCCRIT", &TScript::CleanCoincCrit},
    {"TOFINTSIGMA", &TScript::TOFIntSigma},
    {"TOFCOGSIGMA", &TScript::TOFCoGSigma},
    {"TOFINTPULSER", &TScript::TOFIntPulser},
    {"TOFINTPULSERSIGMA", &TScript::TOFIntPulserSigma},
    {"IMAGEINTSIGMA", &TScript::ImageIntSigma},
    {"IMAGECENTERSIGMA", &TScript::ImageCenterSigma},
    {"IMAGERADIUSSIGMA", &TScript::ImageRadiusSigma},
    {"IMAGEINTP2SIGMA", &TScript::ImageIntP2Sigma},
    {"MASSOFTOF", &TScript::MassOfTOF},
    {"TOFOFMASS", &TScript::TOFOfMass},
    {"TOFOFMASSSIGMA", &TScript::TOFOfMassSigma},
    {"INVERT", &TScript::Invert},
    {"INVCENTER", &TScript::InvCenter},
    {"INVCENTERSIGMA", &TScript::InvCenterSigma},
    {"INVINT", &TScript::InvInt},
    {"INVINTSIGMA", &TScript::InvIntSigma},
    {"INVRADIUS", &TScript::InvRadius},
    {"INVRADIUSSIGMA", &TScript::InvRadiusSigma},
    {"INVBETA", &TScript::InvBeta},
    {"INVBETASIGMA", &TScript::InvBetaSigma},
    {"INVSPECTRUM", &TScript::InvSpectrum},
    {"INVBETASERIES", &TScript::InvBetaSeries},
    {"SAVEINVERSION", &TScript::SaveInversion},
    {"PLOTINVERSION", &TScript::PlotInversion},
    {"SAVERESULTS", &TScript::SaveResults},
    {"READRESULTS", &TScript::ReadResults},
    {"MERGERESULTS", &TScript::MergeResults},
    {"FOLLOW", &TScript::Follow},
    {"SAVEPICTURE", &TScript::SavePicture},
};

// The predefined constants, in the order in which every run defines them.
const std::pair<const char*, const char*> Constants[] = {
    {"CH1", "0"},   {"CH2", "1"},        {"CH3", "2"},      {"CH4", "3"},     {"CH5", "4"},
    {"CH6", "5"},   {"CH7", "6"},        {"CH8", "7"},      {"CH9", "8"},     {"CH10", "9"},
    {"CH11", "10"}, {"CH12", "11"},      {"CH13", "12"},    {"CH14", "13"},   {"CH15", "14"},
    {"CH16", "15"}, {"MEASSTART", "29"}, {"IM1", "30"},     {"IM2", "31"},    {"TOF", "100"},
    {"START", "0"}, {"FINAL", "1"},      {"E", "0"},        {"EF", "1"},      {"SF", "3"},
    {"EV", "6"},    {"IV", "7"},         {"I_RING", "8"},   {"SP", "10"},     {"MEMORY", "1"},
    {"TRUE", "1"},  {"FALSE", "0"},      {"TOFSTART", "0"}, {"TOFSTOP", "1"}, {"NOBLOCK", "0"},
    {"ON", "1"},    {"OFF", "0"},        {"SHOWBUSY", "0"},
};

} // namespace

// The implementation of each row of Rows, in row order; fails unless every row has exactly one
// implementation and every implementation a row.
std::vector<TCommand> PairCommands(const std::vector<TCommandRow>& Rows) {
    constexpr size_t count = std::size(CommandImplementations);
    // One flag per implementation, set when a row claims it. The flags serve both checks: a flag
    // already set reveals a repeated row, and a flag still unset at the end reveals a missing one.
    std::vector<bool> used(count, false);
    std::vector<TCommand> paired;
    for (const TCommandRow& row : Rows) {
        // The search stops at the first match, so a word entered twice in CommandImplementations
        // would leave its second entry unclaimed and make the pairing fail.
        const auto* found = std::find_if(
            std::begin(CommandImplementations), std::end(CommandImplementations),
            [&](const auto& Implementation) { return SameText(Implementation.first, row.Word); });
        if (found == std::end(CommandImplementations))
            throw EVesquinError("The command table names " + row.Word +
                                ", which the interpreter does not implement");
        // The distance from the start of the array turns the found entry into the index of its
        // flag.
        const size_t index = static_cast<size_t>(found - std::begin(CommandImplementations));
        if (used[index]) throw EVesquinError("The command table names " + row.Word + " twice");
        used[index] = true;
        paired.push_back(found->second);
    }
    // Runs after all rows are paired, since only then is an unclaimed implementation known to have
    // no row. An empty table fails here too, at the first implementation, CURRINFOLDER.
    for (size_t i = 0; i < count; ++i)
        if (!used[i])
            throw EVesquinError(std::string("The command table lacks ") +
                                CommandImplementations[i].first);
    return paired;
}

void TScript::Initialize() {
    Initialize(CommandsResource());
}

void TScript::Initialize(std::string_view CommandTable) {
    // Parsing and pairing can both throw, so the rows stay in a local until they have passed.
    std::vector<TCommandRow> rows = ParseCommandTable(CommandTable);
    // Pairing has to come before the move below because it reads the rows. If it throws, neither
    // global list has been touched and the previous table stays in use.
    GCommands = PairCommands(rows);
    GCommandList = std::move(rows);
    GRunningScript = nullptr;
}

// Scripts that already exist keep their own bound functions; the next call of CommandList loads
// the embedded table again.
void TScript::Deinitialize() {
    GCommandList.clear();
    GCommands.clear();
}

const std::vector<TCommandRow>& TScript::CommandList() {
    // Emptiness can stand for "not loaded" because PairCommands rejects a table without rows.
    if (GCommandList.empty()) Initialize();
    return GCommandList;
}

TScript* TScript::RunningScript() {
    return GRunningScript;
}

void TScript::SetRunningScript(TScript* Script) {
    GRunningScript = Script;
}

TScript::TScript(const TScriptNode* ParentNode) : FParentNode(ParentNode) {
    // This call must come before GCommands is read: it may be what loads the table and fills both
    // lists.
    const std::vector<TCommandRow>& commands = CommandList();
    FCommandsFunctions.reserve(commands.size());
    for (size_t row = 0; row < commands.size(); ++row) {
        // Copied into a local so that the lambda holds the member pointer itself and does not
        // depend on GCommands, which can be cleared or replaced later.
        TCommand command = GCommands[row];
        // Position in this list equals the row in the command table. The captured this stays valid
        // because a script can be neither copied nor moved.
        FCommandsFunctions.push_back(
            [this, command](TParams& Params) { return (this->*command)(Params); });
    }
    // Gives a script the command words before its first run; constants and FILECOUNTER come only
    // with PrepareNameTable.
    ResetNameTable();
}

TScript::~TScript() {
    // Compares first, so that destroying an idle script leaves the running one registered.
    if (GRunningScript == this) GRunningScript = nullptr;
}

// Replaces all lines. A line end at the very end of the text adds no empty line, while an empty
// line in between is kept: "a", LF, LF, "b" gives "a", "" and "b". An empty text gives no lines.
void TScript::SetText(const std::string& Text) {
    FLines.clear();
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find_first_of("\r\n", start);
        // The last line may lack a line end; it then reaches to the end of the text.
        if (end == std::string::npos) end = Text.size();
        FLines.push_back(Text.substr(start, end - start));
        // Takes CR LF as a single line end; without this step the LF would yield an extra empty
        // line. The bound is tested first, so a CR as the last character reads nothing beyond the
        // text. For "a", CR, LF, "b", end moves from 1 to 2 and the next line starts at 3.
        if (end + 1 < Text.size() && Text[end] == '\r' && Text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

std::string TScript::JoinLines(const std::vector<std::string>& Lines) {
    std::string text;
    // The last line gets its CR LF as well, so SetText reads the joined text back into the same
    // lines, provided no line holds a CR or LF itself.
    for (const std::string& line : Lines) text += line + "\r\n";
    return text;
}

std::string TScript::Text() const {
    return JoinLines(FLines);
}

std::string TScript::Name() const {
    return FParentNode ? FParentNode->Caption : std::string();
}

void TScript::ResetNameTable() {
    // Names and values are dropped together, as the numbers stored with constants and variables
    // are indices into FVars.
    FInstanceSet.Clear();
    for (const TCommandRow& row : CommandList())
        FInstanceSet.Add(UpperCase(row.Word), row.DeclaredCount);
    // Emptied so that the next constant defined gets value index 0 again.
    FVars.clear();
    // Despite its name this is an index, that of the last fixed entry, and not a count. With only
    // the commands entered it is the last command; DefineConstant moves it on.
    FConstantsCount = FInstanceSet.Count() - 1;
}

void TScript::DefineConstant(const std::string& Name, const std::string& Value) {
    // The value goes in first, so that the size less one is its index: CH1 stores index 0, CH2
    // index 1.
    FVars.push_back(Value);
    FConstantsCount = FInstanceSet.Add(Name, static_cast<int>(FVars.size()) - 1);
}

// The name table of a fresh run: commands, constants, then FILECOUNTER, the first variable.
void TScript::PrepareNameTable() {
    // Must come first: it empties FVars and enters the command words ahead of the constants.
    ResetNameTable();
    for (const auto& [name, value] : Constants) DefineConstant(name, value);
    // Entered directly and not through DefineConstant, which would advance FConstantsCount and
    // count FILECOUNTER among the constants. The 38 constants occupy values 0 to 37, so its value
    // sits at index 38.
    FVars.push_back("0");
    FInstanceSet.Add("FILECOUNTER", static_cast<int>(FVars.size()) - 1);
}

// Builds the list from the same sources and in the same order as PrepareNameTable, without needing
// a script. A name added to one of the two must be added to the other.
std::vector<std::string> TScript::PredefinedNames() {
    std::vector<std::string> names;
    for (const TCommandRow& row : CommandList()) names.push_back(UpperCase(row.Word));
    for (const auto& [name, value] : Constants) names.emplace_back(name);
    names.emplace_back("FILECOUNTER");
    return names;
}

void TScript::CollectLabels() {
    // Labels of an earlier run must not remain as jump targets.
    FLabels.clear();
    // Only a colon as the very first character makes a label, and the emptiness test protects that
    // access. The rest of the line, blanks included, becomes the upper-case key: ":again" at index
    // 4 is stored as AGAIN with 4, counted from zero. When a label occurs twice, the later line
    // replaces the earlier.
    for (size_t i = 0; i < FRunLines.size(); ++i)
        if (!FRunLines[i].empty() && FRunLines[i][0] == ':')
            FLabels[UpperCase(FRunLines[i].substr(1))] = static_cast<int>(i);
}
