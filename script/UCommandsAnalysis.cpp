// Analysis commands on distributions: result handles, EXISTS, the TOF moments with their
// periodic background, and in-place arithmetic on TOF distributions and images.

#include "core/UNumberText.h"
#include "script/UAnalysisCommands.h"
#include "script/UTOFMoment.h"

#include <cmath>

namespace {

// False when the text is not of kind 2 with three numbers.
bool ParseResultHandle(const std::string& Text, TResultHandle& Handle) {
    const std::vector<std::string> pieces = SplitHandle(Text);
    return pieces.size() == 4 && pieces[0] == "2" && TryStrToInt(pieces[1], Handle.Result) &&
           TryStrToInt(pieces[2], Handle.Channel) && TryStrToInt(pieces[3], Handle.Slot);
}

bool IsDistributionChannel(int Channel) {
    return Channel == 30 || Channel == 31 || Channel == 100;
}

// The image or TOF distribution that a channel names in a result.
std::vector<double>& Distribution(TResults& Result, int Channel) {
    return Channel == 100 ? Result.TOF : Result.Images[Channel - 30];
}

std::string ResultHandle(int64_t Number, const std::string& Channel, const std::string& Slot) {
    return "~2~" + IntToStr(Number - 1) + "~" + Channel + "~" + Slot;
}

} // namespace

// The result a handle names; its slot and result must exist.
TResults& TAnalysisCommands::Result(TScript& Script, const TResultHandle& Handle) {
    if (Handle.Slot < 0 || Handle.Slot >= static_cast<int>(Script.FResultsBuf.size()))
        Script.Fail("No loaded data found");
    std::vector<TResults>& list = Script.FResultsBuf[Handle.Slot].List;
    if (Handle.Result < 0 || Handle.Result >= static_cast<int>(list.size()))
        Script.Fail("No such result index");
    return list[Handle.Result];
}

// A plain whole number n stands for the TOF distribution of result n in slot 0.
const TResults& TAnalysisCommands::TOFResult(TScript& Script, const std::string& Text) {
    TResultHandle handle;
    int32_t number = 0;
    if (TryStrToInt(Text, number)) {
        handle = {number > INT32_MIN ? number - 1 : -1, 100, 0};
    } else {
        const std::vector<std::string> pieces = SplitHandle(Text);
        if (pieces.empty() || pieces[0] != "2") Script.Fail("No measurement data found");
        if (pieces.size() != 4) Script.Fail("No measurement data found");
        handle = {StrToInt(pieces[1]), StrToInt(pieces[2]), StrToInt(pieces[3])};
    }
    const TResults& result = Result(Script, handle);
    // A result without TOF pair has no distribution and no bin width to divide by.
    if (handle.Channel != 100 || result.TOF.empty() || result.TOFConversion_us == 0 ||
        !std::isfinite(result.TOFConversion_us))
        Script.Fail("No TOF distribution found");
    return result;
}

// For ADD: operand 1 or 2, with its own messages for a wrong kind and a wrong channel.
TResultHandle TAnalysisCommands::AddOperand(TScript& Script, const std::string& Text, int Operand) {
    const std::vector<std::string> pieces = SplitHandle(Text);
    if (pieces.size() != 4 || pieces[0] != "2")
        Script.Fail("(" + IntToStr(2 * Operand - 1) + ") TOF distribution or image not found");
    TResultHandle handle;
    if (!TryStrToInt(pieces[2], handle.Channel) || !IsDistributionChannel(handle.Channel))
        Script.Fail("(" + IntToStr(2 * Operand) + ") TOF distribution or image not found");
    handle.Result = StrToInt(pieces[1]);
    handle.Slot = StrToInt(pieces[3]);
    return handle;
}

std::string TScript::Results(TParams& Params) {
    CheckParams(Params, 3);
    return ResultHandle(StrToInt(Params[0]), Params[1], Params[2]);
}

std::string TScript::TOFRes(TParams& Params) {
    CheckParams(Params, 1);
    return ResultHandle(StrToInt(Params[0]), "100", "0");
}

std::string TScript::Im1Res(TParams& Params) {
    CheckParams(Params, 1);
    return ResultHandle(StrToInt(Params[0]), "30", "0");
}

std::string TScript::Im2Res(TParams& Params) {
    CheckParams(Params, 1);
    return ResultHandle(StrToInt(Params[0]), "31", "0");
}

std::string TScript::Exists(TParams& Params) {
    CheckParams(Params, 1);
    TResultHandle handle;
    if (!ParseResultHandle(Params[0], handle) || !IsDistributionChannel(handle.Channel)) return "0";
    if (handle.Slot < 0 || handle.Slot >= static_cast<int>(FResultsBuf.size())) return "0";
    std::vector<TResults>& list = FResultsBuf[handle.Slot].List;
    if (handle.Result < 0 || handle.Result >= static_cast<int>(list.size())) return "0";
    return Distribution(list[handle.Result], handle.Channel).empty() ? "0" : "1";
}

std::string TScript::TOFCoG(TParams& Params) {
    CheckParams(Params, 6);
    const TResults& result = TAnalysisCommands::TOFResult(*this, Params[0]);
    TTOFMomentRequest request;
    request.From_us = StrToFloat(Params[1]);
    request.To_us = StrToFloat(Params[2]);
    request.Shift_us = StrToFloat(Params[3]);
    request.Power = StrToInt(Params[4]);
    request.X0_us = StrToFloat(Params[5]);
    request.NoiseIter = NoiseIter;
    return TOFMomentText(TOFMoment(result, request), request.Power);
}

// TOFCOG with power 0; any other count fails the count check of TOFCOG.
std::string TScript::TOFInt(TParams& Params) {
    Params.push_back("0");
    Params.push_back("0");
    return TOFCoG(Params);
}

std::string TScript::SetNoiseIter(TParams& Params) {
    CheckParams(Params, 1);
    int32_t samples = 0;
    if (!TryStrToInt(Params[0], samples) || samples < 1 || samples > MaxNoiseIter)
        Fail("Unreadable NoiseIter");
    NoiseIter = samples;
    return CommandWord();
}

// Two images (channels adding up to at most 100) or two TOF distributions (200).
std::string TScript::F_Add(TParams& Params) {
    CheckParams(Params, 2);
    const TResultHandle handleA = TAnalysisCommands::AddOperand(*this, Params[0], 1);
    const TResultHandle handleB = TAnalysisCommands::AddOperand(*this, Params[1], 2);
    const int channelA = handleA.Channel, channelB = handleB.Channel;
    std::vector<double>& a = Distribution(TAnalysisCommands::Result(*this, handleA), channelA);
    const std::vector<double>& b =
        Distribution(TAnalysisCommands::Result(*this, handleB), channelB);
    if (channelA + channelB == 200) {
        if (a.size() != b.size())
            Fail("The two TOF distributions to be added are of different length");
    } else if (channelA + channelB <= 100) {
        if (a.size() != b.size()) Fail("The two images to be added are of different size");
    } else {
        Fail("Need two images or two TOF distributions");
    }
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
    return {};
}

std::string TScript::F_Multiply(TParams& Params) {
    CheckParams(Params, 2);
    TResultHandle handle;
    const std::vector<std::string> pieces = SplitHandle(Params[0]);
    if (pieces.size() != 4 || pieces[0] != "2" || !TryStrToInt(pieces[2], handle.Channel) ||
        !IsDistributionChannel(handle.Channel))
        Fail("TOF distribution or image not found");
    handle.Result = StrToInt(pieces[1]);
    handle.Slot = StrToInt(pieces[3]);
    const double factor = StrToFloat(Params[1]);
    for (double& value : Distribution(TAnalysisCommands::Result(*this, handle), handle.Channel))
        value *= factor;
    return {};
}
