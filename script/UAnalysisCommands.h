#pragma once
// Helpers that the analysis command files share (a friend of TScript). Not for other users.

#include "core/UTypes.h"
#include "script/UScript.h"
#include "script/UTOFMoment.h"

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

    // TOFCOG's parameters [tof, from, to, shift, power, x0] (exactly six, evaluated) with the
    // script's NoiseIter; Result receives the distribution they name.
    static TTOFMomentRequest MomentRequest(TScript& Script, TParams& Params,
                                           const TResults*& Result);

    // TOFINTPULSER's parameters [tof, pulser, from, to, starts, pulser starts (, sigma of
    // starts, sigma of pulser starts)], evaluated, and the integral they ask for.
    static TRandomStartIntegral PulserIntegral(TScript& Script, TParams& Params);

    // IMAGEINTP2's parameters [image, roi, E]: the image, its circle or ring region, and the
    // direction normalised.
    struct TP2Request {
        const TImageData* Image;
        const TImageROI* ROI;
        TDoublePoint Center;
        double Anisotropy;
        TDoublePoint Direction;
    };
    static TP2Request P2Request(TScript& Script, TParams& Params);
};
