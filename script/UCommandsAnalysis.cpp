// Analysis commands on distributions: result handles, EXISTS, the TOF moments with their
// periodic background, and in-place arithmetic on TOF distributions and images.

#include "core/UEventFormat.h"
#include "core/UNumberText.h"
#include "script/UAnalysisCommands.h"
#include "script/UScriptHost.h"
#include "script/UTOFMoment.h"

#include <cmath>

namespace {

// The image or TOF distribution that a channel names in a result.
std::vector<double>& Distribution(TResults& Result, int Channel) {
    return Channel == TOFResultChannel ? Result.TOF
                                       : Result.Images[ImageOfCode(static_cast<uint32_t>(Channel))];
}

// A handle of kind 2 with exactly three numbers whose channel names a distribution: false for
// any other kind or count, Channel set to -1 for a channel that names none.
bool ReadDistributionHandle(const std::string& Text, TResultHandle& Handle) {
    const THandle handle(Text);
    if (!handle.Is(THandleKind::Result) || handle.NumberCount() != 3) return false;
    if (!handle.TryNumber(1, Handle.Channel) || !IsDistributionChannel(Handle.Channel)) {
        Handle.Channel = -1;
        return true;
    }
    Handle = ReadResultHandle(handle);
    return true;
}

} // namespace

// The result a handle names; its slot and result must exist.
TResults& TAnalysisCommands::Result(TScript& Script, const TResultHandle& Handle) {
    if (Handle.Slot < 0 || Handle.Slot >= static_cast<int>(Script.FResultsBuf.size()))
        Script.Fail("No loaded data found");
    TResults* result = Script.FindResult(Handle);
    if (!result) Script.Fail("No such result index");
    return *result;
}

// A plain whole number n stands for the TOF distribution of result n in slot 0.
const TResults& TAnalysisCommands::TOFResult(TScript& Script, const std::string& Text) {
    TResultHandle handle;
    int32_t number = 0;
    if (TryStrToInt(Text, number)) {
        handle = TOFResultHandle(number);
    } else {
        const THandle pieces(Text);
        if (!pieces.Is(THandleKind::Result) || pieces.NumberCount() != 3)
            Script.Fail("No measurement data found");
        handle = ReadResultHandle(pieces);
    }
    const TResults& result = Result(Script, handle);
    // A result without TOF pair has no distribution and no bin width to divide by.
    if (handle.Channel != TOFResultChannel || result.TOF.empty() || result.TOFConversion_us == 0 ||
        !std::isfinite(result.TOFConversion_us))
        Script.Fail("No TOF distribution found");
    return result;
}

// For ADD: operand 1 or 2, with its own messages for a wrong kind and a wrong channel.
TResultHandle TAnalysisCommands::AddOperand(TScript& Script, const std::string& Text, int Operand) {
    TResultHandle handle;
    if (!ReadDistributionHandle(Text, handle))
        Script.Fail("(" + IntToStr(2 * Operand - 1) + ") TOF distribution or image not found");
    if (handle.Channel < 0)
        Script.Fail("(" + IntToStr(2 * Operand) + ") TOF distribution or image not found");
    return handle;
}

std::string TScript::Results(TParams& Params) {
    CheckParams(Params, 3);
    return MakeResultHandle(int64_t{StrToInt(Params[0])} - 1, Params[1], Params[2]);
}

std::string TScript::TOFRes(TParams& Params) {
    CheckParams(Params, 1);
    return MakeResultHandle(int64_t{StrToInt(Params[0])} - 1, IntToStr(TOFResultChannel), "0");
}

std::string TScript::Im1Res(TParams& Params) {
    CheckParams(Params, 1);
    return MakeResultHandle(int64_t{StrToInt(Params[0])} - 1, IntToStr(ImagingDetector1Code), "0");
}

std::string TScript::Im2Res(TParams& Params) {
    CheckParams(Params, 1);
    return MakeResultHandle(int64_t{StrToInt(Params[0])} - 1, IntToStr(ImagingDetector2Code), "0");
}

std::string TScript::Exists(TParams& Params) {
    CheckParams(Params, 1);
    TResultHandle handle;
    if (!TryReadResultHandle(Params[0], handle) || !IsDistributionChannel(handle.Channel))
        return TruthText(false);
    TResults* result = FindResult(handle);
    return TruthText(result && !Distribution(*result, handle.Channel).empty());
}

TTOFMomentRequest TAnalysisCommands::MomentRequest(TScript& Script, TParams& Params,
                                                   const TResults*& Result) {
    Script.CheckParams(Params, 6);
    Result = &TOFResult(Script, Params[0]);
    TTOFMomentRequest request;
    request.From_us = StrToFloat(Params[1]);
    request.To_us = StrToFloat(Params[2]);
    request.Shift_us = StrToFloat(Params[3]);
    request.Power = StrToInt(Params[4]);
    request.X0_us = StrToFloat(Params[5]);
    request.NoiseIter = Script.NoiseIter;
    return request;
}

// TOFINTPULSER's parameters [tof, pulser, from, to, starts, pulser starts (, sigma of starts,
// sigma of pulser starts)], six or eight, evaluated.
TRandomStartIntegral TAnalysisCommands::PulserIntegral(TScript& Script, TParams& Params) {
    Script.CheckParams(Params, Params.size() == 8 ? 8 : 6);
    const TResults& tof = TOFResult(Script, Params[0]);
    const TResults& pulser = TOFResult(Script, Params[1]);
    if (!SameTOFBins(tof, pulser)) Script.Fail("The two TOF distributions have different bins");
    TRandomStartRequest request;
    request.From_us = StrToFloat(Params[2]);
    request.To_us = StrToFloat(Params[3]);
    request.Starts = StrToFloat(Params[4]);
    request.PulserStarts = StrToFloat(Params[5]);
    if (Params.size() == 8) {
        request.StartsSigma = StrToFloat(Params[6]);
        request.PulserStartsSigma = StrToFloat(Params[7]);
    }
    if (!(request.PulserStarts > 0) || !std::isfinite(request.PulserStarts))
        Script.Fail("Pulser starts must be above 0");
    for (double value : {request.Starts, request.StartsSigma, request.PulserStartsSigma})
        if (!(value >= 0) || !std::isfinite(value))
            Script.Fail("Starts and their errors must not be negative");
    return RandomStartIntegral(tof, pulser, request);
}

std::string TScript::TOFCoG(TParams& Params) {
    const TResults* result = nullptr;
    const TTOFMomentRequest request = TAnalysisCommands::MomentRequest(*this, Params, result);
    return TOFMomentText(TOFMoment(*result, request), request.Power);
}

// TOFCOG with power 0; any other count fails the count check of TOFCOG.
std::string TScript::TOFInt(TParams& Params) {
    Params.push_back("0");
    Params.push_back("0");
    return TOFCoG(Params);
}

std::string TScript::TOFCoGSigma(TParams& Params) {
    const TResults* result = nullptr;
    const TTOFMomentRequest request = TAnalysisCommands::MomentRequest(*this, Params, result);
    return TOFMomentSigmaText(TOFMomentSigma(*result, request), request.Power);
}

// As TOFINT is TOFCOG with power 0.
std::string TScript::TOFIntSigma(TParams& Params) {
    Params.push_back("0");
    Params.push_back("0");
    return TOFCoGSigma(Params);
}

std::string TScript::TOFIntPulser(TParams& Params) {
    const TRandomStartIntegral integral = TAnalysisCommands::PulserIntegral(*this, Params);
    return integral.Reversed ? "0" : FloatToStrFixed(integral.Net, 7, 1);
}

std::string TScript::TOFIntPulserSigma(TParams& Params) {
    const TRandomStartIntegral integral = TAnalysisCommands::PulserIntegral(*this, Params);
    return integral.Reversed ? "0" : FloatToStrFixed(std::sqrt(integral.Variance), 7, 1);
}

// The scale is the one the TOF window shows masses with, so that a script's masses and the
// window's agree: a calibration fitted to several peaks there, else its one-point scale.
std::string TScript::MassOfTOF(TParams& Params) {
    CheckParams(Params, 1);
    return FloatToStrGeneral(ScriptHost().MassScale().MassOf(StrToFloat(Params[0])));
}

std::string TScript::TOFOfMass(TParams& Params) {
    CheckParams(Params, 1);
    const double mass = StrToFloat(Params[0]);
    if (mass < 0) Fail("A mass per charge cannot be negative");
    return FloatToStrGeneral(ScriptHost().MassScale().TimeOf(mass));
}

std::string TScript::TOFOfMassSigma(TParams& Params) {
    CheckParams(Params, 1);
    const double mass = StrToFloat(Params[0]);
    if (mass < 0) Fail("A mass per charge cannot be negative");
    return FloatToStrGeneral(ScriptHost().MassScale().TimeSigma(mass));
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
    if (!ReadDistributionHandle(Params[0], handle) || handle.Channel < 0)
        Fail("TOF distribution or image not found");
    const double factor = StrToFloat(Params[1]);
    for (double& value : Distribution(TAnalysisCommands::Result(*this, handle), handle.Channel))
        value *= factor;
    return {};
}
