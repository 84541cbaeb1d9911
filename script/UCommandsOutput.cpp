// Output and plotting commands: the output table, TOF and image text files, arrays, the
// script's own copy, plots in the TOF and image windows.

#include "core/UFileUtils.h"
#include "core/UHelpers.h"
#include "core/UText.h"
#include "script/UScript.h"

// The output file's lines are kept in FOutputList (its first line is the file's own path) and
// written by the run loop; lines printed before OUTPUT are dropped by it.
std::string TScript::Output(TParams& Params) {
    CheckParams(Params, 2);
    std::string ext = LowerCase(ExtractFileExt(Params[1]));
    if (ext != ".out" && ext != ".txt") ext = ".txt";
    // The file given up keeps every line printed into it, not only those a periodic save
    // happened to write.
    if (!FOutputName.empty()) SaveOutput();
    FOutputName = UniqueFileName(IncludeTrailingPathDelimiter(Params[0]) + Params[1], ext, false);
    FOutputList.assign(1, FOutputName);
    return {};
}

std::string TScript::Print(TParams& Params) {
    for (const std::string& param : Params) FOutputNext += Evaluate(param) + "\t";
    return CommandWord();
}

std::string TScript::PrintLn(TParams& Params) {
    Print(Params);
    EndOutputLine();
    return CommandWord();
}

// Commands of this family that are still to come.
std::string TScript::PlotImage(TParams&) {
    NotYetAvailable("PLOTIMAGE");
}
std::string TScript::PlotTOF(TParams&) {
    NotYetAvailable("PLOTTOF");
}
std::string TScript::NewSeries(TParams&) {
    NotYetAvailable("NEWSERIES");
}
std::string TScript::AddXY(TParams&) {
    NotYetAvailable("ADDXY");
}
std::string TScript::SaveTOF(TParams&) {
    NotYetAvailable("SAVETOF");
}
std::string TScript::SaveIm(TParams&) {
    NotYetAvailable("SAVEIM");
}
std::string TScript::WriteArray(TParams&) {
    NotYetAvailable("WRITEARRAY");
}
std::string TScript::ReadArray(TParams&) {
    NotYetAvailable("READARRAY");
}
std::string TScript::SaveMyself(TParams&) {
    NotYetAvailable("SAVEMYSELF");
}
