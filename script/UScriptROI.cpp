// ROI objects of a run: made from their signatures on first use, owned by the script.

#include "core/UNumberText.h"
#include "core/UROI.h"
#include "script/UScript.h"

TImageROI* TScript::GetROI(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FsROIs.size())) Fail("ROI does not exist");
    std::shared_ptr<TImageROI>& roi = FROIs[Index];
    if (!roi) roi = TImageROI::Recreate(FsROIs[Index]);
    if (!roi) Fail("ROI not found");
    return roi.get();
}

TScript::TImageAndROI TScript::GetImageAndROI(const std::string& ImageHandle,
                                              const std::string& ROIHandle) {
    const std::vector<std::string> image = SplitHandle(ImageHandle);
    if (image.empty() || image[0] != "2") Fail("No measurement data found");
    if (image.size() < 4) Fail("No image found");
    const int result = StrToInt(image[1]);
    const int channel = StrToInt(image[2]);
    const int slot = StrToInt(image[3]);
    if (slot < 0 || slot >= static_cast<int>(FResultsBuf.size())) Fail("No image found");
    std::vector<TResults>& results = FResultsBuf[slot].List;
    if (result < 0 || result >= static_cast<int>(results.size())) Fail("No image found");
    if (channel != 30 && channel != 31) Fail("No image found");
    TImageData& data = results[result].Images[channel - 30];
    if (data.empty()) Fail("No image found");

    const std::vector<std::string> roi = SplitHandle(ROIHandle);
    if (roi.size() < 2 || roi[0] != "3") Fail("No ROI found");
    return {&data, GetROI(StrToInt(roi[1]))};
}
