/*
 * Gives script texts their meaning as truth values, channels and handles to the objects of a run.
 * MakeHandle and MakeResultHandle write handles, and THandle cuts them into pieces again for the
 * readers. ReadResultHandle accepts missing numbers, while TryReadResultHandle demands the right
 * kind and exactly three numbers.
 */
#include "script/UScriptValue.h"

#include "core/UEventFormat.h"
#include "core/UNumberText.h"

#include <cstdint>

bool IsTrue(const std::string& Value) {
    double number = 0;
    return TryStrToFloat(Value, number) && number != 0;
}

std::string TruthText(bool Value) {
    return Value ? "1" : "0";
}

bool IsImageChannel(int Channel) {
    return Channel == static_cast<int>(ImagingDetector1Code) ||
           Channel == static_cast<int>(ImagingDetector2Code);
}

bool IsDistributionChannel(int Channel) {
    return Channel == TOFResultChannel || IsImageChannel(Channel);
}

THandle::THandle(const std::string& Text) {
    size_t start = 0;
    while (start <= Text.size()) {
        size_t tilde = Text.find('~', start);
        if (tilde == std::string::npos) tilde = Text.size();
        // The leading tilde yields an empty piece, which is skipped: "~2~0~100~1" becomes "2",
        // "0", "100" and "1".
        if (tilde > start) FPieces.push_back(Text.substr(start, tilde - start));
        // After the last piece start is Text.size() + 1, which ends the loop.
        start = tilde + 1;
    }
}

bool THandle::Is(THandleKind Kind) const {
    // The texts are compared, not the numbers, so "02" is not kind 2.
    return !FPieces.empty() && FPieces[0] == IntToStr(static_cast<int>(Kind));
}

bool THandle::TryNumber(size_t Index, int32_t& Value) const {
    return Index < NumberCount() && TryStrToInt(Number(Index), Value);
}

int THandle::IndexBelow(size_t Count) const {
    int32_t index = -1;
    // With Count 3, the number 2 is returned as it is and 3 gives -1.
    if (!TryNumber(0, index) || index < 0 || static_cast<size_t>(index) >= Count) return -1;
    return index;
}

std::string MakeHandle(THandleKind Kind, int64_t Index) {
    return "~" + IntToStr(static_cast<int>(Kind)) + "~" + IntToStr(Index);
}

std::string MakeResultHandle(int64_t Result, const std::string& Channel, const std::string& Slot) {
    return MakeHandle(THandleKind::Result, Result) + "~" + Channel + "~" + Slot;
}

TResultHandle TOFResultHandle(int32_t Number) {
    // The smallest Integer has no predecessor; -1 names no result either.
    return {Number > INT32_MIN ? Number - 1 : -1, TOFResultChannel, 0};
}

TResultHandle ReadResultHandle(const THandle& Handle) {
    TResultHandle result;
    int* const numbers[] = {&result.Result, &result.Channel, &result.Slot};
    for (size_t i = 0; i < 3 && i < Handle.NumberCount(); ++i)
        *numbers[i] = StrToInt(Handle.Number(i));
    return result;
}

bool TryReadResultHandle(const std::string& Text, TResultHandle& Handle) {
    const THandle handle(Text);
    // After a failure Handle may already hold some of the numbers, so it counts only when the
    // result is true.
    return handle.Is(THandleKind::Result) && handle.NumberCount() == 3 &&
           handle.TryNumber(0, Handle.Result) && handle.TryNumber(1, Handle.Channel) &&
           handle.TryNumber(2, Handle.Slot);
}
