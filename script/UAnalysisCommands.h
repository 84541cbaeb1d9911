#pragma once
// Helpers that the analysis command files share (a friend of TScript). Not for other users.

#include "core/UTypes.h"
#include "script/UScript.h"

struct TAnalysisCommands {
    // The result a handle names; fails unless its slot and result exist.
    static TResults& Result(TScript& Script, const TResultHandle& Handle);
    // The TOF distribution named by a result handle or by a plain whole number n (result n in
    // slot 0); fails unless it exists.
    static const TResults& TOFResult(TScript& Script, const std::string& Text);
    // Operand 1 or 2 of ADD, with its own messages for a wrong kind and a wrong channel.
    static TResultHandle AddOperand(TScript& Script, const std::string& Text, int Operand);
    // The beamline value LOADEDPARAM[which, id (, slot)] asks for, nullptr when the file has
    // none.
    static const TCAToLog* LoadedBeamlineValue(TScript& Script, TParams& Params);
};
