// The helpers that the command families share: errors with line numbers, parameter checks,
// data slots, ROI registration, the call stack and the output table.

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

std::string TScript::InLine() const {
    return " in line " + IntToStr(FActLine + 1);
}

void TScript::Fail(const std::string& What) const {
    throw EScriptError(What + InLine());
}

// The count is tested before anything is evaluated, so a call with a wrong count runs none of its
// nested calls. Each text is then replaced in place by its value; evaluating it again would treat
// that value as script text.
void TScript::CheckParams(TParams& Params, size_t Count) {
    if (Params.size() != Count) Fail("Wrong parameter count");
    for (std::string& param : Params) param = Evaluate(param);
}

std::string& TScript::Param(TParams& Params, size_t Index) {
    if (Index >= Params.size())
        throw EVesquinError("List index out of bounds (" + IntToStr(Index) + ")");
    return Params[Index];
}

// A missing parameter means slot 0. The parameter is evaluated here, so it should still be the raw
// text.
int TScript::SlotParam(TParams& Params, size_t Index) {
    int slot = 0;
    if (Index < Params.size()) slot = StrToInt(Evaluate(Params[Index]));
    if (slot < 0 || slot >= static_cast<int>(FResultsBuf.size())) Fail("Loaded data not found");
    return slot;
}

// The pointer goes into the slot's vector and holds only until that list is changed or cleared;
// keep the handle instead.
TResults* TScript::FindResult(const TResultHandle& Handle) {
    if (Handle.Slot < 0 || Handle.Slot >= static_cast<int>(FResultsBuf.size())) return nullptr;
    std::vector<TResults>& list = FResultsBuf[Handle.Slot].List;
    if (Handle.Result < 0 || Handle.Result >= static_cast<int>(list.size())) return nullptr;
    return &list[Handle.Result];
}

// FsROIs and FROIs grow together and share the index in the handle. A known signature gets its old
// handle back, a new one an empty FROIs entry.
std::string TScript::RegisterROI(const std::string& Signature) {
    size_t index = 0;
    while (index < FsROIs.size() && FsROIs[index] != Signature) ++index;
    if (index == FsROIs.size()) {
        FsROIs.push_back(Signature);
        FROIs.emplace_back();
    }
    return MakeHandle(THandleKind::ROI, static_cast<int64_t>(index));
}

void TScript::PushFrame(TStep Step, int Param) {
    // CallStackPointer is the index of the top frame, -1 when empty, so CallStackSize - 1 means
    // full.
    if (CallStackPointer >= CallStackSize - 1) Fail("Stack overflow");
    CallStack[++CallStackPointer] = {FActLine, Step, Param};
}

void TScript::PopFrame() {
    if (CallStackPointer >= 0) CallStack[CallStackPointer--] = TCallFrame();
}

void TScript::AddOutputLine(std::string Line) {
    FOutputList.push_back(std::move(Line));
    ScriptHost().OutputLineAdded(FOutputList.back());
}

void TScript::EndOutputLine() {
    std::string line = std::move(FOutputNext);
    FOutputNext.clear();
    // Only one tab goes: "a\t\t" keeps an empty last column.
    if (!line.empty() && line.back() == '\t') line.pop_back();
    AddOutputLine(std::move(line));
}

void TScript::SaveOutput() {
    std::string text;
    for (const std::string& line : FOutputList) text += line + "\r\n";
    // Set before the write so that it stays true when the write throws; SaveOutputAfterError then
    // does not report a repeated failure again.
    FOutputSaveFailed = true;
    WriteFileAtomically(FOutputName, text);
    FOutputSaveFailed = false;
}
