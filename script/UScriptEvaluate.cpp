// Executing a line and evaluating texts: braces, calls, names, assignments.

#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UCalculator.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

namespace {

// Calls and braces nest through Evaluate; a hostile line must end in an error, not in a stack
// overflow.
constexpr int MaxEvaluateDepth = 200;

// A value as it goes into an expression: a number in parentheses, so that it stays one operand
// whatever its sign (X = -3 makes -X "-(-3)", not "--3"); any other text as it stands, since it
// may be part of the expression itself.
std::string AsOperand(const std::string& Value) {
    return IsNumber(Value) ? "(" + Value + ")" : Value;
}

class TDepthGuard {
public:
    explicit TDepthGuard(int& Depth) : FDepth(++Depth) {}
    ~TDepthGuard() { --FDepth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
    bool TooDeep() const { return FDepth > MaxEvaluateDepth; }

private:
    int& FDepth;
};

} // namespace

void TScript::ExecuteLine(const std::string& Line) {
    if (!Line.empty() && (Line[0] == '!' || Line[0] == ':')) return;
    ScriptHost().SetCurrentLine(Line);
    const std::string text = RemoveUnquotedSpaces(Line);
    const size_t assignment = text.find(":=");
    if (assignment != std::string::npos) {
        SetVariable(text.substr(0, assignment), text.substr(assignment + 2));
        return;
    }
    std::string unknown;
    Evaluate(text, &unknown);
    // A word made by braces is a computed value, not a word the user wrote; a number is no word.
    const std::string written = text.substr(0, text.find('['));
    if (!unknown.empty() && written.find('{') == std::string::npos && !IsNumber(unknown))
        LineWithoutEffect(unknown);
}

std::string TScript::LineWithoutEffectText(int LineNumber, const std::string& Word) {
    return "Line " + IntToStr(LineNumber) + ": " + Word +
           " is not a command; the line has no effect.";
}

void TScript::LineWithoutEffect(const std::string& Word) {
    const std::string text = LineWithoutEffectText(FActLine + 1, Word);
    if (FStrict) throw EScriptError(text);
    if (FLinesWithoutEffect.insert(FActLine).second) MessageToGUI(text, true);
}

std::string TScript::Evaluate(const std::string& Text) {
    return Evaluate(Text, nullptr);
}

std::string TScript::Evaluate(const std::string& Text, std::string* UnknownWord) {
    TDepthGuard guard(FEvaluateDepth);
    if (guard.TooDeep()) Fail("Calls or braces nested too deeply");
    KeepResponsive();
    // Braces first, left to right; their values are numbers, so no brace comes back.
    std::string text;
    size_t done = 0;
    for (size_t open; (open = Text.find('{', done)) != std::string::npos;) {
        const size_t close = FindMatching(Text, open, '{', '}');
        if (close == std::string::npos) Fail("Missing closing brace \"}\"");
        text.append(Text, done, open - done);
        text += Calculate(Text.substr(open + 1, close - open - 1));
        done = close + 1;
    }
    text.append(Text, done);
    TCall call = SplitCall(text);
    const int row = FInstanceSet.Find(UpperCase(call.Word));
    if (row >= 0 && row < static_cast<int>(FCommandsFunctions.size()))
        return CallCommand(row, call.Word, call.Params);
    bool found = true;
    std::string value = LookUpValue(call.Word, call.Params, &found);
    if (!found && UnknownWord) *UnknownWord = call.Word;
    return value;
}

std::string TScript::CallCommand(int Row, const std::string& Word, TParams& Params) {
    FCallWords.push_back(Word);
    struct TPop {
        std::vector<std::string>& Words;
        ~TPop() { Words.pop_back(); }
    } pop{FCallWords};
    return FCommandsFunctions[Row](Params);
}

std::string TScript::LookUpValue(const std::string& Word, const TParams& Params) {
    return LookUpValue(Word, Params, nullptr);
}

std::string TScript::LookUpValue(const std::string& Word, const TParams& Params, bool* Found) {
    if (Word.empty()) return {};
    std::string name = Word;
    for (const std::string& param : Params) name += "_" + Evaluate(param);
    if (Found) *Found = false;
    if (name[0] == '\\') return name.substr(1);
    const int index = FInstanceSet.Find(UpperCase(name));
    if (index >= static_cast<int>(FCommandsFunctions.size())) {
        if (Found) *Found = true;
        return FVars[FInstanceSet.Value(index)];
    }
    return name;
}

std::string TScript::Calculate(const std::string& Text) {
    const std::string expression = ReplaceNames(ReplaceEmbeddedCalls(Text));
    if (!FCalculator) FCalculator = std::make_unique<TCalculator>();
    const double value = FCalculator->Compute(expression);
    return FloatToStrGeneral(value == 0 ? 0.0 : value); // never "-0"
}

// Every "word[...]" in the expression is replaced by its value (as one operand). An unclosed
// bracket takes the rest of the expression as the call. The search goes on after the inserted
// value, so a value that itself holds a bracket is not evaluated again.
std::string TScript::ReplaceEmbeddedCalls(std::string Text) {
    size_t from = 0;
    for (size_t open; (open = Text.find('[', from)) != std::string::npos;) {
        size_t start = open;
        while (start > 0 && !IsExpressionDelimiter(Text[start - 1])) --start;
        const size_t close = FindMatching(Text, open, '[', ']');
        const size_t end = close == std::string::npos ? Text.size() : close + 1;
        const std::string value = AsOperand(Evaluate(Text.substr(start, end - start)));
        Text.replace(start, end - start, value);
        from = start + value.size();
    }
    return Text;
}

// Tokens between the delimiters that name something the script knows are replaced by their
// values (as operands), each at its own place. Names joined to other characters (A^2) are no
// tokens.
std::string TScript::ReplaceNames(const std::string& Text) {
    std::string result;
    size_t i = 0;
    while (i < Text.size()) {
        if (IsExpressionDelimiter(Text[i])) {
            result += Text[i++];
            continue;
        }
        size_t end = i;
        while (end < Text.size() && !IsExpressionDelimiter(Text[end])) ++end;
        const std::string token = Text.substr(i, end - i);
        result += FInstanceSet.Find(UpperCase(token)) >= 0 ? AsOperand(Evaluate(token)) : token;
        i = end;
    }
    return result;
}

std::string TScript::ResolveVariableName(const std::string& Name) {
    TCall call = SplitCall(Name);
    std::string name = call.Word;
    for (const std::string& index : call.Params) name += "_" + Evaluate(index);
    return UpperCase(name);
}

void TScript::CheckAssignable(const std::string& Name) const {
    const int index = FInstanceSet.Find(Name);
    if (index >= 0 && index <= FConstantsCount) Fail("Reserved name or constant used as variable");
}

int TScript::StoreVariable(const std::string& Name, std::string Value) {
    const int index = FInstanceSet.Find(Name);
    if (index < 0) {
        FVars.push_back(std::move(Value));
        return FInstanceSet.Add(Name, static_cast<int>(FVars.size()) - 1);
    }
    FVars[FInstanceSet.Value(index)] = std::move(Value);
    return index;
}

int TScript::SetVariable(const std::string& Name, const std::string& Value) {
    const std::string name = ResolveVariableName(Name);
    CheckAssignable(name);
    // The value's evaluation may make the variable: StoreVariable looks it up afterwards.
    return StoreVariable(name, Evaluate(Value));
}

int TScript::SetVariableText(const std::string& Name, std::string Value) {
    const std::string name = ResolveVariableName(Name);
    CheckAssignable(name);
    return StoreVariable(name, std::move(Value));
}
