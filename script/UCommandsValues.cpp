// Commands on plain values: comparisons and logic (a text that is not a number is no error
// here), and small text builders.

#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "script/UPointText.h"
#include "script/UScript.h"

namespace {

// Both texts as numbers; false when either is not a number.
bool BothNumbers(const TParams& Params, double& A, double& B) {
    return TryStrToFloat(Params[0], A) && TryStrToFloat(Params[1], B);
}

} // namespace

std::string TScript::Equals(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return TruthText((BothNumbers(Params, a, b) && a == b) || Params[0] == Params[1]);
}

std::string TScript::Smaller(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return TruthText(BothNumbers(Params, a, b) && a < b);
}

std::string TScript::Larger(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return TruthText(BothNumbers(Params, a, b) && a > b);
}

std::string TScript::F_And(TParams& Params) {
    CheckParams(Params, 2);
    return TruthText(IsTrue(Params[0]) && IsTrue(Params[1]));
}

// A text that is not a number counts as true.
std::string TScript::F_Or(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return TruthText(!(BothNumbers(Params, a, b) && a == 0 && b == 0));
}

std::string TScript::F_XOr(TParams& Params) {
    CheckParams(Params, 2);
    double a, b;
    return TruthText(BothNumbers(Params, a, b) && ((a == 0) != (b == 0)));
}

std::string TScript::Concat(TParams& Params) {
    std::string joined;
    for (const std::string& param : Params) joined += Evaluate(param);
    return joined;
}

std::string TScript::StripPath(TParams& Params) {
    CheckParams(Params, 1);
    return ExtractFileName(Params[0]);
}

std::string TScript::F_Point(TParams& Params) {
    CheckParams(Params, 2);
    return PointText(Params[0], Params[1]);
}
