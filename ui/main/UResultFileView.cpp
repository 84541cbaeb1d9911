/*
 * Checks a result file's first entry before the first call to the script host, so a file refused
 * here changes no window, then hands over the curve, the images and the values; it also derives
 * the name for saving results.
 */
#include "ui/main/UResultFileView.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "script/UScriptHost.h"

#include <memory>

void ShowResultFile(const std::string& FileName, const TResultFile& File, TScriptHost& Host) {
    if (File.Entries.empty()) throw EVesquinError(FileName + " holds no data slot");
    const TResultEntry& entry = File.Entries.front();
    // Every definition is checked although only the first one's images are drawn; one with neither
    // image passes whatever its axis length.
    for (const TResultHistograms& definition : entry.Definitions)
        if ((definition.HasImage[0] || definition.HasImage[1]) &&
            definition.AxisLength != CurrentAxisLength())
            throw EVesquinError(FileName + " holds images of " + IntToStr(definition.AxisLength) +
                                " x " + IntToStr(definition.AxisLength) +
                                " pixels, the image size is " + IntToStr(CurrentAxisLength()));
    const TResultsList results = ResultsFromEntry(entry);
    if (!results.List.empty()) {
        const TResults& first = results.List.front();
        if (!first.TOF.empty()) {
            // The mode changes only when there is a curve to plot.
            Host.SetTOFMode(true);
            Host.PlotISeries(first.TOF, first.TOFMin_us, first.TOFConversion_us);
        }
        // The host counts images from 1, so Images[0] goes to image 1.
        for (int k = 0; k < 2; ++k)
            if (!first.Images[k].empty())
                Host.AssignImage(k + 1, std::make_shared<const TImageData>(first.Images[k]));
    }
    Host.FillParams(results);
}

std::string ProposedResultFileName(const std::string& InputFolder, const std::string& InputFile) {
    // Folder "/data" and file "run7.vqd" give "/data/run7.nxs".
    const std::string name = InputFile.empty() ? "results.nxs" : ChangeFileExt(InputFile, ".nxs");
    return InputFolder.empty() ? name : IncludeTrailingPathDelimiter(InputFolder) + name;
}
