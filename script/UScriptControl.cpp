// Control flow: IF, WHILE, FOR, NEXT/RETURN, GOTO, GOSUB, END, NIL, SET, and the
// continuations of the call frames.

#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

std::string TScript::F_If(TParams& Params) {
    if (Params.size() != 3) Fail("Wrong parameter count");
    return Evaluate(IsTrue(Evaluate(Params[0])) ? Params[1] : Params[2]);
}

// Condition and body are evaluated again in every round (braces were computed once with the
// whole line).
std::string TScript::F_While(TParams& Params) {
    if (Params.size() != 2) Fail("Wrong parameter count");
    while (IsTrue(Evaluate(Params[0])) && !FStopRequested && !FTerminateRequested) {
        Evaluate(Params[1]);
        ProcessMessages();
    }
    return {};
}

std::string TScript::F_Nil(TParams&) {
    return {};
}

std::string TScript::F_End(TParams&) {
    FActLine = static_cast<int>(FRunLines.size());
    return CommandWord();
}

std::string TScript::F_Set(TParams& Params) {
    if (Params.size() != 2) Fail("Wrong parameter count");
    SetVariable(Params[0], Params[1]);
    return CommandWord();
}

// A jump sets FActLine to the label's line; the run loop then goes on with the line after it.
std::string TScript::F_Goto(TParams& Params) {
    CheckParams(Params, 1);
    auto label = FLabels.find(UpperCase(Params[0]));
    if (label != FLabels.end()) FActLine = label->second;
    return CommandWord();
}

std::string TScript::Gosub(TParams& Params) {
    CheckParams(Params, 1);
    auto label = FLabels.find(UpperCase(Params[0]));
    if (label != FLabels.end()) {
        PushFrame(&TScript::ReturnStep, 0);
        FActLine = label->second;
    }
    return CommandWord();
}

// RETURN and NEXT: run the top frame's continuation; when it asks to go back, execution goes
// on after the line that pushed the frame.
std::string TScript::Return(TParams&) {
    if (CallStackPointer < 0) Fail("Stack underflow");
    const TCallFrame frame = CallStack[CallStackPointer];
    if ((this->*frame.Step)(frame.Param)) FActLine = frame.Line;
    return CommandWord();
}

bool TScript::ReturnStep(int) {
    PopFrame();
    return true;
}

// The body runs at least once, whatever start and end are.
std::string TScript::F_For(TParams& Params) {
    if (Params.size() != 3) Fail("Wrong parameter count");
    const std::string start = Evaluate(Params[1]);
    const std::string end = Evaluate(Params[2]);
    const int variable = SetVariable(Params[0], start);
    SetVariable(Params[0] + "~FIN", end);
    PushFrame(&TScript::ForStep, variable);
    return CommandWord();
}

bool TScript::ForStep(int Param) {
    const std::string& name = FInstanceSet.Name(Param);
    std::string& value = FVars[FInstanceSet.Value(Param)];
    const int64_t next = int64_t{StrToInt(value)} + 1;
    const int finish = FInstanceSet.Find(name + "~FIN");
    const std::string end = finish >= 0 ? FVars[FInstanceSet.Value(finish)] : name + "~FIN";
    if (StrToInt(end) < next) {
        PopFrame();
        return false;
    }
    value = IntToStr(next);
    return true;
}
