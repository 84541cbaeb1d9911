// Analysis commands: TOF and image integrals, result handles, in-place arithmetic on
// distributions, loaded-file queries, comparisons and logic, text builders.

#include "core/UNumberText.h"
#include "script/UScript.h"

namespace {

// Both texts as numbers; false when either is not a number (which is no error here).
bool BothNumbers(const TParams& Params, double& A, double& B) {
    return TryStrToFloat(Params[0], A) && TryStrToFloat(Params[1], B);
}

std::string Truth(bool Value) {
    return Value ? "1" : "0";
}

} // namespace

std::string TScript::Equals(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return Truth((BothNumbers(Params, a, b) && a == b) || Params[0] == Params[1]);
}

std::string TScript::Smaller(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return Truth(BothNumbers(Params, a, b) && a < b);
}

std::string TScript::Larger(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return Truth(BothNumbers(Params, a, b) && a > b);
}

std::string TScript::F_And(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return Truth(BothNumbers(Params, a, b) && a != 0 && b != 0);
}

// A text that is not a number counts as true.
std::string TScript::F_Or(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return Truth(!(BothNumbers(Params, a, b) && a == 0 && b == 0));
}

std::string TScript::F_XOr(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return Truth(BothNumbers(Params, a, b) && ((a == 0) != (b == 0)));
}

std::string TScript::Concat(TParams& Params) {
    std::string joined;
    for (const std::string& param : Params) joined += Evaluate(param);
    return joined;
}

// Commands of this family that are still to come.
std::string TScript::Results(TParams&) {
    NotYetAvailable("RESULTS");
}
std::string TScript::Exists(TParams&) {
    NotYetAvailable("EXISTS");
}
std::string TScript::ImageInt(TParams&) {
    NotYetAvailable("IMAGEINT");
}
std::string TScript::TOFInt(TParams&) {
    NotYetAvailable("TOFINT");
}
std::string TScript::ImageCenter(TParams&) {
    NotYetAvailable("IMAGECENTER");
}
std::string TScript::TOFCoG(TParams&) {
    NotYetAvailable("TOFCOG");
}
std::string TScript::StripPath(TParams&) {
    NotYetAvailable("STRIPPATH");
}
std::string TScript::ImageRadius(TParams&) {
    NotYetAvailable("IMAGERADIUS");
}
std::string TScript::LoadedParam(TParams&) {
    NotYetAvailable("LOADEDPARAM");
}
std::string TScript::LoadedParamFloat(TParams&) {
    NotYetAvailable("LOADEDPARAMFLOAT");
}
std::string TScript::LoadedChannelCount(TParams&) {
    NotYetAvailable("LOADEDCHANNELCOUNT");
}
std::string TScript::LoadedMeasTime(TParams&) {
    NotYetAvailable("LOADEDMEASTIME");
}
std::string TScript::TOFRes(TParams&) {
    NotYetAvailable("TOFRES");
}
std::string TScript::Im1Res(TParams&) {
    NotYetAvailable("IM1RES");
}
std::string TScript::Im2Res(TParams&) {
    NotYetAvailable("IM2RES");
}
std::string TScript::F_Add(TParams&) {
    NotYetAvailable("ADD");
}
std::string TScript::F_Multiply(TParams&) {
    NotYetAvailable("MULTIPLY");
}
std::string TScript::SetNoiseIter(TParams&) {
    NotYetAvailable("SETNOISEITER");
}
std::string TScript::ClockReset(TParams&) {
    NotYetAvailable("CLOCKRESET");
}
std::string TScript::F_Point(TParams&) {
    NotYetAvailable("POINT");
}
std::string TScript::LoadedMeasStart(TParams&) {
    NotYetAvailable("LOADEDMEASSTART");
}
std::string TScript::LoadedIdentifier(TParams&) {
    NotYetAvailable("LOADEDIDENTIFIER");
}
std::string TScript::ImageIntP2(TParams&) {
    NotYetAvailable("IMAGEINTP2");
}
