/*
 * Keeps the one program-wide pointer through which scripts reach their host, and builds the
 * projection plot on the host interface. The pointer does not own the host: whoever installs one
 * must keep it alive until it is replaced or uninstalled. ShowROIProjection draws on the host
 * passed to it, not on the installed one.
 */
#include "script/UScriptHost.h"

#include "core/UError.h"
#include "core/UImageText.h"

#include <utility>

namespace {
TScriptHost* GScriptHost = nullptr;
}

TScriptHost* SetScriptHost(TScriptHost* Host) {
    // After the swap the parameter holds the host installed before, which the caller can put back
    // later.
    std::swap(GScriptHost, Host);
    return Host;
}

TScriptHost& ScriptHost() {
    if (!GScriptHost) throw EVesquinError("No script host is installed");
    return *GScriptHost;
}

void TScriptHost::SavePicture(const std::string& FileName, int, int, int) {
    throw EVesquinError("The picture " + FileName + " cannot be drawn here.");
}

void ShowROIProjection(TScriptHost& Host, const TImageData& Image, const TImageROI* ROI) {
    if (!ROI) return;
    const size_t side = static_cast<size_t>(CurrentAxisLength());
    const TROIProjection projection = ProjectROI(Image, *ROI, side);
    // Through TOF mode: the series of an earlier projection go.
    Host.SetTOFMode(true);
    Host.SetTOFMode(false);
    const int seriesX = Host.GetNewSeries("X project");
    const int seriesY = Host.GetNewSeries("Y project");
    for (size_t k = 0; k < side; ++k)
        Host.AddSeriesPoint(seriesX, static_cast<double>(k), projection.X[k]);
    for (size_t k = 0; k < side; ++k)
        Host.AddSeriesPoint(seriesY, static_cast<double>(k), projection.Y[k]);
}
