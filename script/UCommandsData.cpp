// Data commands: coincidence definitions and event conditions for the sorting engine, the ROI
// commands, and the two commands about the image windows and the image size.

#include "core/UCoincidence.h"
#include "core/UEventFormat.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "script/UPointText.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <cmath>
#include <memory>

// Private helpers of this family.
struct TDataCommands {
    // The ROI object of a kind-3 handle, made on its first use.
    static const std::shared_ptr<TImageROI>& HandleROI(TScript& Script, const std::string& Handle) {
        const THandle roi(Handle);
        int32_t index = 0;
        if (!roi.Is(THandleKind::ROI) || !roi.TryNumber(0, index)) Script.Fail("ROI not found");
        Script.GetROI(index);
        return Script.FROIs[index];
    }

    // "~1~" entries: the coincidence setup window's definition.
    static std::string AddCaptured(TScript& Script, TCoincidenceCriteria Criteria) {
        Script.FCoincBuf.push_back({{}, {}, std::move(Criteria)});
        return MakeHandle(THandleKind::Coincidence,
                          static_cast<int64_t>(Script.FCoincBuf.size()) - 1);
    }

    // A ROI signature from a centre point text and further numbers, all kept as written. They
    // must be numbers, so that a misspelt name does not silently become a region at the centre.
    static std::string Signature(TScript& Script, const std::string& Kind, const TParams& Params) {
        std::string x, y;
        if (!SplitPointText(Params[0], x, y)) Script.Fail("Center not found");
        std::string signature = Kind + ", " + x + ", " + y;
        for (size_t i = 1; i < Params.size(); ++i) {
            StrToFloat(Params[i]);
            signature += ", " + Params[i];
        }
        return signature;
    }

    // A window end in ticks; beyond about 2.3e14 us a tick count does not fit 64 bits.
    static int64_t WindowTicks(TScript& Script, const std::string& Text) {
        int64_t ticks = 0;
        if (!TryMicrosecondsToTicks(StrToFloat(Text), ticks))
            Script.Fail("Time window " + Text + " us is out of range");
        return ticks;
    }

    // An image window's number: IM1 (30) and IM2 (31) stand for windows 1 and 2.
    static int64_t WindowNumber(const std::string& Text) {
        const int64_t number = StrToInt(Text);
        return IsImageCode(number) ? number - FirstImageCode + 1 : number;
    }
};

std::string TScript::CurrCoincCrit(TParams&) {
    return TDataCommands::AddCaptured(*this, ScriptHost().CurrentCoincidence());
}

// The engine builds criterion n's region from the ROI's signature.
std::string TScript::CurrCoincSwapROI(TParams& Params) {
    CheckParams(Params, 2);
    TCoincidenceCriteria criteria = ScriptHost().CurrentCoincidence();
    const THandle roi(Params[1]);
    const int index = roi.Is(THandleKind::ROI) ? roi.IndexBelow(FsROIs.size()) : -1;
    if (index < 0) Fail("ROI not found");
    const int64_t criterion = StrToInt(Params[0]);
    if (criterion < 1 || criterion > static_cast<int64_t>(criteria.size()))
        Fail("Coincidence criterion " + Params[0] + " not found");
    criteria[criterion - 1].sROI = FsROIs[index];
    return TDataCommands::AddCaptured(*this, std::move(criteria));
}

// The condition is stored only once it is complete: the event list outlives the run, and a
// failed ADDEVENT must not leave a half-made condition in it.
std::string TScript::AddEvent(TParams& Params) {
    CheckParams(Params, 6);
    TCoincidenceCriterium event;
    event.Event = StrToInt(Params[0]);
    event.TOFMin = TDataCommands::WindowTicks(*this, Params[1]);
    event.TOFMax = TDataCommands::WindowTicks(*this, Params[2]);
    const bool image = IsImageCode(event.Event);
    // Shared: the condition keeps its region usable after the run that made it.
    if (image && !Params[3].empty()) event.ROI = TDataCommands::HandleROI(*this, Params[3]);
    int32_t role = -1;
    if (TryStrToInt(Params[4], role) && (role == 0 || role == 1)) event.IsTOF[role] = true;
    if (image && TryStrToInt(Params[5], role) && IsImageChannel(role))
        event.IsImage[ImageOfCode(role)] = true;
    FEventBuf.push_back(std::move(event));
    return MakeHandle(THandleKind::Event, static_cast<int64_t>(FEventBuf.size()) - 1);
}

std::string TScript::AddCoincCrit(TParams& Params) {
    if (Params.empty()) Fail("Wrong parameter count");
    for (std::string& param : Params) param = Evaluate(param);
    const THandle first(Params[0]);
    const bool captured = first.Is(THandleKind::Coincidence) && Params.size() == 1;
    if (!captured && !first.Is(THandleKind::Event)) Fail("Coincidence criteria not found");
    if (!FProcessor) FProcessor = std::make_unique<TCoincidences>();

    if (captured) {
        const int index = first.IndexBelow(FCoincBuf.size());
        if (index < 0) Fail("Coincidence criteria not found");
        FProcessor->AddCoincidence(FCoincBuf[index].CoincidenceCriteria);
        return {};
    }
    // Only the first handle's kind is tested; the others are taken by their number.
    TCoincidenceCriteria criteria;
    for (size_t i = 0; i < Params.size(); ++i) {
        const int index = THandle(Params[i]).IndexBelow(FEventBuf.size());
        if (index < 0) Fail("Event " + IntToStr(i + 1) + " not found");
        criteria.push_back(FEventBuf[index]);
    }
    FProcessor->AddCoincidence(criteria);
    return {};
}

// A script without an engine keeps none, so a LOAD after it still asks for definitions.
std::string TScript::CleanCoincCrit(TParams&) {
    if (FProcessor) FProcessor = std::make_unique<TCoincidences>();
    FCoincBuf.clear();
    FEventBuf.clear();
    return CommandWord();
}

std::string TScript::ROIAll(TParams&) {
    return RegisterROI("ALL");
}

std::string TScript::ROICircle(TParams& Params) {
    CheckParams(Params, 3);
    return RegisterROI(TDataCommands::Signature(*this, "CIRCLE", Params));
}

std::string TScript::ROIRing(TParams& Params) {
    CheckParams(Params, 4);
    return RegisterROI(TDataCommands::Signature(*this, "RING", Params));
}

// The window's region is copied when the handle is first used, not now.
std::string TScript::CurrROI(TParams& Params) {
    CheckParams(Params, 1);
    return RegisterROI("CURRENT" + IntToStr(TDataCommands::WindowNumber(Params[0])));
}

std::string TScript::CurrRingROIAsCircle(TParams& Params) {
    CheckParams(Params, 1);
    return RegisterROI("CURRENT" + IntToStr(TDataCommands::WindowNumber(Params[0])) + "ASCIRCLE");
}

std::string TScript::ROIToText(TParams& Params) {
    CheckParams(Params, 1);
    return TDataCommands::HandleROI(*this, Params[0])->Signature();
}

std::string TScript::ROIArea(TParams& Params) {
    CheckParams(Params, 1);
    return IntToStr(TDataCommands::HandleROI(*this, Params[0])->Area());
}

std::string TScript::RequestSubtract(TParams& Params) {
    CheckParams(Params, 1);
    int32_t window = 0;
    if (!TryStrToInt(Params[0], window) || !IsImageChannel(window)) return TruthText(false);
    return TruthText(ScriptHost().SubtractionRequested(ImageOfCode(window) + 1));
}

// A new size is saved and the store then ends the run: the images and regions made so far
// keep the old size.
std::string TScript::SetAxisLength(TParams& Params) {
    CheckParams(Params, 1);
    ImageSizeStore().SetAxisLength(StrToInt(Params[0]));
    return CommandWord();
}
