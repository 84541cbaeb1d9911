#include "script/UScript.h"

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UStream.h"
#include "core/UText.h"
#include "script/UCalculator.h"
#include "script/UScriptDatabase.h"

namespace {

std::vector<TCommandRow> GCommandList;
TScript* GRunningScript = nullptr;

using TCommand = std::string (TScript::*)(TParams&);

// The implementations in the rows of the command table.
const TCommand CommandImplementations[] = {
    &TScript::CurrInFolder,
    &TScript::CurrInFile,
    &TScript::CurrCoincCrit,
    &TScript::AddCoincCrit,
    &TScript::Load,
    &TScript::F_If,
    &TScript::PlotImage,
    &TScript::PlotTOF,
    &TScript::F_Nil,
    &TScript::Results,
    &TScript::Exists,
    &TScript::SetE,
    &TScript::CycleFiles,
    &TScript::Return,
    &TScript::Output,
    &TScript::Print,
    &TScript::PrintLn,
    &TScript::ImageInt,
    &TScript::TOFInt,
    &TScript::ImageCenter,
    &TScript::TOFCoG,
    &TScript::CycFile,
    &TScript::ROIAll,
    &TScript::ROICircle,
    &TScript::ROIRing,
    &TScript::CurrROI,
    &TScript::CurrRingROIAsCircle,
    &TScript::StripPath,
    &TScript::ImageRadius,
    &TScript::Return,
    &TScript::F_Goto,
    &TScript::Measure,
    &TScript::F_End,
    &TScript::CurrSample,
    &TScript::CurrOutFile,
    &TScript::CurrCoincSwapROI,
    &TScript::CurrIntTime,
    &TScript::CurrSetE,
    &TScript::F_For,
    &TScript::ChannelCount,
    &TScript::PrintEPICSFixed,
    &TScript::Sleep,
    &TScript::FillLoadedParams,
    &TScript::EPICSParam,
    &TScript::EPICSParamFloat,
    &TScript::ScriptTime,
    &TScript::LoadedParam,
    &TScript::LoadedParamFloat,
    &TScript::LoadedChannelCount,
    &TScript::LoadedMeasTime,
    &TScript::NewSeries,
    &TScript::AddXY,
    &TScript::Equals,
    &TScript::Smaller,
    &TScript::Larger,
    &TScript::F_And,
    &TScript::F_Or,
    &TScript::F_XOr,
    &TScript::F_While,
    &TScript::CurrScanOut,
    &TScript::CurrScanStart,
    &TScript::CurrScanStep,
    &TScript::CurrScanStop,
    &TScript::CurrScanIntTime,
    &TScript::ChannelFreq,
    &TScript::CurrFullSample,
    &TScript::ROIToText,
    &TScript::AddEvent,
    &TScript::ROIArea,
    &TScript::TOFRes,
    &TScript::Im1Res,
    &TScript::Im2Res,
    &TScript::F_Add,
    &TScript::F_Multiply,
    &TScript::SendMessage,
    &TScript::SetVoltageSet,
    &TScript::AlarmMessaging,
    &TScript::SetNoiseIter,
    &TScript::ClockReset,
    &TScript::RequestSubtract,
    &TScript::Gosub,
    &TScript::SetEPICS,
    &TScript::SaveTOF,
    &TScript::Concat,
    &TScript::SaveIm,
    &TScript::ShellExec,
    &TScript::WriteArray,
    &TScript::ReadArray,
    &TScript::F_Point,
    &TScript::LoadedMeasStart,
    &TScript::LoadedIdentifier,
    &TScript::PrintEPICSFixedStr,
    &TScript::SaveMyself,
    &TScript::SwtichEPICSLabels,
    &TScript::ImageIntP2,
    &TScript::WaitTil,
    &TScript::SetAxisLength,
    &TScript::F_Set,
    &TScript::CleanCoincCrit,
};
constexpr size_t ImplementationCount = std::size(CommandImplementations);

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

void TScript::Initialize() {
    std::vector<TCommandRow> rows = ParseCommandTable(CommandsResource());
    if (rows.size() != ImplementationCount)
        throw EVesquinError("The command table has " + std::to_string(rows.size()) +
                            " rows; the interpreter implements " +
                            std::to_string(ImplementationCount));
    GCommandList = std::move(rows);
    GRunningScript = nullptr;
}

void TScript::Deinitialize() {
    GCommandList.clear();
}

const std::vector<TCommandRow>& TScript::CommandList() {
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
    const std::vector<TCommandRow>& commands = CommandList();
    FCommandsFunctions.reserve(commands.size());
    for (size_t row = 0; row < commands.size(); ++row) {
        TCommand command = CommandImplementations[row];
        FCommandsFunctions.push_back(
            [this, command](TParams& Params) { return (this->*command)(Params); });
    }
    ResetNameTable();
}

TScript::~TScript() {
    if (GRunningScript == this) GRunningScript = nullptr;
}

void TScript::SetText(const std::string& Text) {
    FLines.clear();
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = Text.size();
        FLines.push_back(Text.substr(start, end - start));
        if (end + 1 < Text.size() && Text[end] == '\r' && Text[end + 1] == '\n') ++end;
        start = end + 1;
    }
}

std::string TScript::JoinLines(const std::vector<std::string>& Lines) {
    std::string text;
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
    FInstanceSet.Clear();
    for (const TCommandRow& row : CommandList())
        FInstanceSet.Add(UpperCase(row.Word), row.DeclaredCount);
    FVars.clear();
    FConstantsCount = FInstanceSet.Count() - 1;
}

void TScript::DefineConstant(const std::string& Name, const std::string& Value) {
    FVars.push_back(Value);
    FConstantsCount = FInstanceSet.Add(Name, static_cast<int>(FVars.size()) - 1);
}

// The name table of a fresh run: commands, constants, then FILECOUNTER, the first variable.
void TScript::PrepareNameTable() {
    ResetNameTable();
    for (const auto& [name, value] : Constants) DefineConstant(name, value);
    FVars.push_back("0");
    FInstanceSet.Add("FILECOUNTER", static_cast<int>(FVars.size()) - 1);
}

void TScript::CollectLabels() {
    FLabels.clear();
    for (size_t i = 0; i < FRunLines.size(); ++i)
        if (!FRunLines[i].empty() && FRunLines[i][0] == ':')
            FLabels[UpperCase(FRunLines[i].substr(1))] = static_cast<int>(i);
}
