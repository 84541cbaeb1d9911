// ROI objects of a run: made from their signatures on first use, owned by the script.

#include "core/UEventFormat.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "script/UScript.h"

TImageROI* TScript::GetROI(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FsROIs.size())) Fail("ROI does not exist");
    std::shared_ptr<TImageROI>& roi = FROIs[Index];
    // A failed Recreate leaves the entry null, so a later call tries again; an object once made is
    // reused until the run's clean-up.
    if (!roi) roi = TImageROI::Recreate(FsROIs[Index]);
    if (!roi) Fail("ROI not found");
    return roi.get();
}

TScript::TImageAndROI TScript::GetImageAndROI(const std::string& ImageHandle,
                                              const std::string& ROIHandle) {
    const THandle image(ImageHandle);
    if (!image.Is(THandleKind::Result)) Fail("No measurement data found");
    // Result, channel and slot must all be written, since a missing one would read as -1.
    if (image.NumberCount() < 3) Fail("No image found");
    const TResultHandle handle = ReadResultHandle(image);
    TResults* result = FindResult(handle);
    // The channel is tested before ImageOfCode turns it into an index into Images.
    if (!result || !IsImageChannel(handle.Channel)) Fail("No image found");
    TImageData& data = result->Images[ImageOfCode(handle.Channel)];
    if (data.empty()) Fail("No image found");

    const THandle roi(ROIHandle);
    if (!roi.Is(THandleKind::ROI) || roi.NumberCount() < 1) Fail("No ROI found");
    // The image stays in FResultsBuf and the ROI in FROIs; the caller owns neither.
    return {&data, GetROI(StrToInt(roi.Number(0)))};
}
