// Output and plotting commands: the output table, TOF and image text files, arrays, the
// script's own copy, plots in the TOF and image windows.

#include "core/UError.h"
#include "core/UEventFormat.h"
#include "core/UFileUtils.h"
#include "core/UImageText.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"
#include "script/UTextFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

struct TOutputCommands {
    // An optional precision parameter: a whole number, else "Precision cannot be read". The
    // fixed form carries at most 8 significant digits; more than 18 decimals add only zeros.
    static int ReadPrecision(TScript& Script, const std::string& Text) {
        int32_t precision = 0;
        if (!TryStrToInt(Text, precision)) Script.Fail("Precision cannot be read");
        return std::clamp(precision, 0, 18);
    }

    // An array index: the number truncated toward zero, which must be an Integer.
    static int64_t Truncate(double Value, const std::string& Text) {
        const double truncated = std::trunc(Value);
        if (truncated < INT32_MIN || truncated > INT32_MAX)
            throw EVesquinError("'" + Text + "' is not a valid integer value");
        return static_cast<int64_t>(truncated);
    }

    // Nearest bin of a time (halves to even), kept inside the int range so that a time far
    // outside the histogram cannot overflow the conversion.
    static int64_t NearestBin(double Time, double TOFMin, double BinWidth) {
        const double bin = std::nearbyint((Time - TOFMin) / BinWidth);
        if (std::isnan(bin)) return 0;
        return static_cast<int64_t>(std::clamp(bin, -1e15, 1e15));
    }
};

// ---------------------------------------------------------------------------------------------
// The output table

// The output file's lines are kept in FOutputList (its first line is the file's own path) and
// written by the run loop; lines printed before OUTPUT are dropped by it.
std::string TScript::Output(TParams& Params) {
    CheckParams(Params, 2);
    std::string ext = LowerCase(ExtractFileExt(Params[1]));
    if (ext != ".out" && ext != ".txt") ext = ".txt";
    // The file given up keeps every line printed into it, not only those a periodic save
    // happened to write.
    if (!FOutputName.empty()) SaveOutput();
    // The name is claimed by creating the file, so that a run starting at the same moment in
    // the same folder takes another one; every later save replaces this run's own file only.
    FOutputName = CreateUniqueFile(JoinFolderAndName(Params[0], Params[1]), ext);
    FOutputList.assign(1, FOutputName);
    // Written at once: a folder that cannot be written to ends the run now rather than after
    // hours of work.
    SaveOutput();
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

// ---------------------------------------------------------------------------------------------
// TOF distributions and images

std::string TScript::SaveTOF(TParams& Params) {
    if (Params.size() != 6 && Params.size() != 7) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    const int precision = Params.size() == 7 ? TOutputCommands::ReadPrecision(*this, Params[6]) : 0;

    TResultHandle handle;
    int32_t number = 0;
    if (TryStrToInt(Params[0], number)) {
        handle = TOFResultHandle(number);
    } else {
        const THandle pieces(Params[0]);
        if (!pieces.Is(THandleKind::Result)) Fail("No measurement data found");
        handle = ReadResultHandle(pieces);
    }
    const TResults* result = FindResult(handle);
    if (!result) Fail("No such result index");
    if (handle.Channel != TOFResultChannel) Fail("No TOF distribution found");

    const double from = StrToFloat(Params[1]);
    const double to = StrToFloat(Params[2]);
    const bool timeColumn = IsTrue(Params[5]);
    const TTOF& tof = result->TOF;
    const double width = result->TOFConversion_us;
    const double start = result->TOFMin_us;
    std::string text;
    if (!tof.empty() && width > 0) {
        const int64_t first = std::max<int64_t>(TOutputCommands::NearestBin(from, start, width), 0);
        const int64_t last = std::min<int64_t>(TOutputCommands::NearestBin(to, start, width),
                                               static_cast<int64_t>(tof.size()) - 1);
        for (int64_t i = first; i <= last; ++i) {
            if (timeColumn) text += FloatToStrFixed(i * width + start, 8, 4) + "\t";
            text += FloatToStrFixed(tof[i], 8, precision) + "\r\n";
        }
    }
    WriteFileAtomically(JoinFolderAndName("", ChangeFileExt(Params[3], "." + Params[4] + ".tof")),
                        text);
    return {};
}

std::string TScript::SaveIm(TParams& Params) {
    if (Params.size() != 5 && Params.size() != 6) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    const int precision = Params.size() == 6 ? TOutputCommands::ReadPrecision(*this, Params[5]) : 2;
    const TImageAndROI image = GetImageAndROI(Params[0], Params[1]);
    const bool withROI = IsTrue(Params[2]);
    SaveImageText(JoinFolderAndName("", ChangeFileExt(Params[3], "." + Params[4] + ".img")),
                  *image.Image, image.ROI, withROI, precision);
    return {};
}

std::string TScript::PlotTOF(TParams& Params) {
    CheckParams(Params, 1);
    const THandle pieces(Params[0]);
    if (!pieces.Is(THandleKind::Result)) return {};
    const TResultHandle handle = ReadResultHandle(pieces);
    if (handle.Channel != TOFResultChannel) Fail("TOF distribution not found");
    const TResults* result = FindResult(handle);
    if (!result || result->TOF.empty()) Fail("TOF distribution inexistent");
    ScriptHost().PlotISeries(result->TOF, result->TOFMin_us, result->TOFConversion_us);
    return {};
}

std::string TScript::PlotImage(TParams& Params) {
    CheckParams(Params, 2);
    const THandle pieces(Params[0]);
    if (!pieces.Is(THandleKind::Result)) Fail("No image found");
    const int window = StrToInt(Params[1]);
    if (!IsImageChannel(window)) Fail("Image window must be IM1 or IM2");
    const TResultHandle handle = ReadResultHandle(pieces);
    TResults* result = FindResult(handle);
    if (!result || !IsImageChannel(handle.Channel) ||
        result->Images[ImageOfCode(handle.Channel)].empty())
        Fail("Image data inexistent");
    ScriptHost().AssignImage(
        ImageOfCode(window) + 1,
        std::make_shared<const TImageData>(result->Images[ImageOfCode(handle.Channel)]));
    return {};
}

// ---------------------------------------------------------------------------------------------
// Series in the TOF window

std::string TScript::NewSeries(TParams& Params) {
    const std::string title = Params.empty() ? std::string() : Evaluate(Params[0]);
    TScriptHost& host = ScriptHost();
    const int index = host.GetNewSeries(title);
    host.SetTOFMode(false);
    return MakeHandle(THandleKind::Series, index);
}

std::string TScript::AddXY(TParams& Params) {
    CheckParams(Params, 3);
    TScriptHost& host = ScriptHost();
    const THandle series(Params[0]);
    int32_t index = -1;
    if (!series.Is(THandleKind::Series) || !series.TryNumber(0, index) || index < 0 ||
        index >= host.SeriesCount())
        Fail("AddXY failed");
    host.AddSeriesPoint(index, StrToFloat(Params[1]), StrToFloat(Params[2]));
    return CommandWord();
}

// ---------------------------------------------------------------------------------------------
// Arrays and the script

std::string TScript::WriteArray(TParams& Params) {
    const std::string fromText = Evaluate(Param(Params, 2));
    const std::string toText = Evaluate(Param(Params, 3));
    double from = 0, to = 0;
    if (!TryStrToFloat(fromText, from) || !TryStrToFloat(toText, to)) return {};
    const int64_t first = TOutputCommands::Truncate(from, fromText);
    const int64_t last = TOutputCommands::Truncate(to, toText);
    const std::string& array = Param(Params, 1);
    std::string text;
    for (int64_t i = first; i <= last; ++i) text += LookUpValue(array, {IntToStr(i)}) + "\r\n";
    WriteFileAtomically(JoinFolderAndName("", Evaluate(Param(Params, 0))), text);
    return {};
}

std::string TScript::ReadArray(TParams& Params) {
    const std::string file = JoinFolderAndName("", Evaluate(Param(Params, 0)));
    const std::string& array = Param(Params, 1);
    const std::vector<std::string> lines = ReadTextFileLines(file);
    // Each line is stored as it stands: a value read from a file is data, never a command
    // to run.
    for (size_t k = 0; k < lines.size(); ++k) SetVariableText(array + "_" + IntToStr(k), lines[k]);
    return {};
}

std::string TScript::SaveMyself(TParams& Params) {
    CheckParams(Params, 1);
    std::string name = Name().empty() ? std::string("kelvoscript") : Name();
    // A script's name is a caption, not a path: a separator in it must not lead elsewhere.
    std::replace(name.begin(), name.end(), PathDelim, '_');
    const std::string file =
        CreateUniqueFile(JoinFolderAndName(Params[0], ChangeFileExt(name, ".scr")), ".scr");
    WriteFileAtomically(file, JoinLines(FRunLines));
    return CommandWord();
}

// ---------------------------------------------------------------------------------------------
// Pictures

// SAVEPICTURE[file, TOF (, width, height)] writes the TOF chart, SAVEPICTURE[file, IM1 or IM2
// (, width, height)] an image window, as the window shows it: a PNG, SVG or PDF file by the
// extension (".png" is added to a name without one). Its value is the file written.
namespace {
constexpr int TOFPictureSource = 100; // the constant TOF
}

std::string TScript::SavePicture(TParams& Params) {
    if (Params.size() != 2 && Params.size() != 4) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    const int what = StrToInt(Params[1]);
    int source = 0;
    if (IsImageChannel(what))
        source = ImageOfCode(what) + 1;
    else if (what != TOFPictureSource)
        Fail("A picture is of TOF, IM1 or IM2");
    const bool sized = Params.size() == 4;
    const int width = sized ? StrToInt(Params[2]) : source == 0 ? 1600 : 800;
    const int height = sized ? StrToInt(Params[3]) : source == 0 ? 1000 : 700;
    std::string name = JoinFolderAndName("", Params[0]);
    if (ExtractFileExt(name).empty()) name += ".png";
    ScriptHost().SavePicture(name, source, width, height);
    return name;
}
