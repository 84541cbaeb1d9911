// Abel inversion commands: a loaded velocity-map image inverted about a centre (given, a
// region's, or found from the image's symmetry) into its 3-D distribution's Legendre orders;
// the counts, peak radius and anisotropy of a band of radii with their standard errors; the
// photoelectron spectrum (counts per eV) and the anisotropy per energy bin as series of the TOF
// window, with their errors, and as a text table; the inverted image in an image window.
//
// Radii, centres and the blur are in image units (the image spans -0.5 to 0.5), as everywhere
// in the language; energies come from the image window's conversion: Range eV at a distance
// of 0.4 from the centre, given as a number or as a field preset ("120V/cm").

#include "backend/UBuildInfo.h"
#include "backend/UHdf5.h"
#include "core/UAbelInversion.h"
#include "core/UError.h"
#include "core/UEventFormat.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"
#include "core/UPhotoelectronSpectrum.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/UText.h"
#include "script/UPointText.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <cmath>
#include <cstdlib>
#include <unistd.h>

// Helpers of the inversion commands (a friend of TScript).
struct TInversionCommands {
    // The inversion a handle names.
    static const TAbelInversion& Get(TScript& Script, const std::string& Handle) {
        const THandle pieces(Handle);
        const int index =
            pieces.Is(THandleKind::Inversion) ? pieces.IndexBelow(Script.FInversions.size()) : -1;
        if (index < 0) Script.Fail("Inversion not found");
        return *Script.FInversions[index];
    }

    // The image a result handle names, with the messages of the image commands.
    static const TImageData& Image(TScript& Script, const std::string& Handle) {
        const THandle image(Handle);
        if (!image.Is(THandleKind::Result)) Script.Fail("No measurement data found");
        if (image.NumberCount() < 3) Script.Fail("No image found");
        const TResultHandle handle = ReadResultHandle(image);
        TResults* result = Script.FindResult(handle);
        if (!result || !IsImageChannel(handle.Channel)) Script.Fail("No image found");
        const TImageData& data = result->Images[ImageOfCode(handle.Channel)];
        if (data.empty()) Script.Fail("No image found");
        return data;
    }

    // The centre in pixels (column, row); none for AUTO or an empty text.
    static std::optional<TDoublePoint> Centre(TScript& Script, const std::string& Text,
                                              int AxisLength) {
        if (Text.empty() || SameText(Text, "AUTO")) return std::nullopt;
        TDoublePoint point;
        const THandle pieces(Text);
        if (pieces.Is(THandleKind::ROI) && pieces.NumberCount() >= 1) {
            const TImageROI* roi = Script.GetROI(StrToInt(pieces.Number(0)));
            if (const auto* circle = dynamic_cast<const TImageROICircle*>(roi))
                point = circle->Center();
            else if (const auto* cross = dynamic_cast<const TImageROICross*>(roi))
                point = cross->Center();
            else
                Script.Fail("The ROI has no centre");
        } else if (!ReadPointText(Text, point)) {
            Script.Fail("Center not found");
        }
        const double pixels = AxisLength - 1;
        return TDoublePoint{(point.X + 0.5) * pixels, (point.Y + 0.5) * pixels};
    }

    // A whole number L gives the even orders up to L when L is even and all orders up to L
    // when it is odd; a list such as 0;1;2 names them.
    static std::vector<int> Orders(TScript& Script, const std::string& Text) {
        int32_t highest = 0;
        std::vector<int> orders;
        if (TryStrToInt(Text, highest)) {
            if (highest < 0 || highest > MaxLegendreOrder)
                Script.Fail("Legendre orders run from 0 to " + IntToStr(MaxLegendreOrder));
            for (int l = 0; l <= highest; ++l)
                if (highest % 2 == 1 || l % 2 == 0) orders.push_back(l);
            return orders;
        }
        std::string item;
        for (char c : Text + ";") {
            if (c != ';') {
                item += c;
                continue;
            }
            int32_t order = 0;
            if (!TryStrToInt(item, order)) Script.Fail("Legendre orders not found");
            orders.push_back(order);
            item.clear();
        }
        return CheckedLegendreOrders(orders);
    }

    // A band of radii [from, to] in image units, in pixels, with ends softened over four of
    // the distribution's knots.
    static TBandEstimate Band(TScript& Script, TParams& Params, size_t Count) {
        if (Params.size() < Count || Params.size() > Count + 1)
            Script.Fail("Wrong parameter count");
        Script.CheckParams(Params, Params.size());
        const TAbelInversion& inversion = Get(Script, Params[0]);
        const double pixels = inversion.AxisLength() - 1;
        const double from = StrToFloat(Params[1]) * pixels, to = StrToFloat(Params[2]) * pixels;
        if (!(to > from) || !(from >= 0)) Script.Fail("The band must run outwards from 0 up");
        return inversion.Band(from, to, std::min(to - from, 4 * inversion.Basis().Spacing()));
    }

    // The position of order Text (default 2) among the inversion's orders.
    static size_t OrderIndex(TScript& Script, const TAbelInversion& Inversion,
                             const std::string& Text) {
        const int order = Text.empty() ? 2 : StrToInt(Text);
        const std::vector<int>& orders = Inversion.Orders();
        for (size_t o = 0; o < orders.size(); ++o)
            if (orders[o] == order) return o;
        Script.Fail("Legendre order " + IntToStr(order) + " was not fitted");
    }

    // [inv, range (, bins (, ...))]: the spectrum asked for; Extra parameters follow the bins
    // before the largest energy, the last one allowed.
    struct TSpectrumRequest {
        const TAbelInversion* Inversion = nullptr;
        std::vector<TSpectrumBin> Bins;
        std::vector<std::string> Extra;
    };
    static TSpectrumRequest Spectrum(TScript& Script, TParams& Params, size_t First, size_t Extra) {
        if (Params.size() < First + 1 || Params.size() > First + 3 + Extra)
            Script.Fail("Wrong parameter count");
        Script.CheckParams(Params, Params.size());
        TSpectrumRequest request;
        request.Inversion = &Get(Script, Params[0]);
        double range = 0;
        if (!ReadEnergyRange(Params[First], range)) Script.Fail("Energy range not found");
        const int bins = Params.size() > First + 1 ? StrToInt(Params[First + 1]) : 100;
        for (size_t e = 0; e < Extra && First + 2 + e < Params.size(); ++e)
            request.Extra.push_back(Params[First + 2 + e]);
        const size_t last = First + 2 + Extra;
        const double top = Params.size() > last ? StrToFloat(Params[last]) : 0;
        request.Bins = EnergySpectrum(*request.Inversion, range, bins, top);
        return request;
    }
};

std::string TScript::Invert(TParams& Params) {
    if (Params.size() < 2 || Params.size() > 4) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    const TImageData& image = TInversionCommands::Image(*this, Params[0]);
    const int axisLength = CurrentAxisLength();
    TInversionSettings settings;
    settings.Centre = TInversionCommands::Centre(*this, Params[1], axisLength);
    if (Params.size() > 2) settings.Orders = TInversionCommands::Orders(*this, Params[2]);
    if (Params.size() > 3) {
        settings.Blur = StrToFloat(Params[3]) * (axisLength - 1);
        if (!(settings.Blur >= 0)) Fail("The blur must not be negative");
    }
    FInversions.push_back(
        std::make_shared<const TAbelInversion>(InvertImage(image, axisLength, settings)));
    return MakeHandle(THandleKind::Inversion, static_cast<int64_t>(FInversions.size()) - 1);
}

namespace {

// A point in image units from one in pixels (a centre) or a pixel distance (its error).
std::string ImagePoint(TDoublePoint Point, int AxisLength, bool Distance) {
    const double pixels = AxisLength - 1;
    const double shift = Distance ? 0 : 0.5;
    return PointText(FloatToStrFixed(Point.X / pixels - shift, 7, 5),
                     FloatToStrFixed(Point.Y / pixels - shift, 7, 5));
}

} // namespace

std::string TScript::InvCenter(TParams& Params) {
    CheckParams(Params, 1);
    const TAbelInversion& inversion = TInversionCommands::Get(*this, Params[0]);
    return ImagePoint(inversion.Centre(), inversion.AxisLength(), false);
}

// Zero for a centre that was given.
std::string TScript::InvCenterSigma(TParams& Params) {
    CheckParams(Params, 1);
    const TAbelInversion& inversion = TInversionCommands::Get(*this, Params[0]);
    return ImagePoint(inversion.CentreSigma(), inversion.AxisLength(), true);
}

std::string TScript::InvInt(TParams& Params) {
    return FloatToStrFixed(TInversionCommands::Band(*this, Params, 3).Counts.Value, 7, 1);
}

std::string TScript::InvIntSigma(TParams& Params) {
    return FloatToStrFixed(TInversionCommands::Band(*this, Params, 3).Counts.Sigma, 7, 1);
}

std::string TScript::InvRadius(TParams& Params) {
    const TBandEstimate band = TInversionCommands::Band(*this, Params, 3);
    const double pixels = TInversionCommands::Get(*this, Params[0]).AxisLength() - 1;
    return FloatToStrFixed(band.Radius.Value / pixels, 8, 5);
}

std::string TScript::InvRadiusSigma(TParams& Params) {
    const TBandEstimate band = TInversionCommands::Band(*this, Params, 3);
    const double pixels = TInversionCommands::Get(*this, Params[0]).AxisLength() - 1;
    return FloatToStrFixed(band.Radius.Sigma / pixels, 8, 5);
}

std::string TScript::InvBeta(TParams& Params) {
    const TBandEstimate band = TInversionCommands::Band(*this, Params, 3);
    const TAbelInversion& inversion = TInversionCommands::Get(*this, Params[0]);
    const size_t o =
        TInversionCommands::OrderIndex(*this, inversion, Params.size() > 3 ? Params[3] : "");
    return FloatToStrFixed(band.Beta[o].Value, 8, 4);
}

std::string TScript::InvBetaSigma(TParams& Params) {
    const TBandEstimate band = TInversionCommands::Band(*this, Params, 3);
    const TAbelInversion& inversion = TInversionCommands::Get(*this, Params[0]);
    const size_t o =
        TInversionCommands::OrderIndex(*this, inversion, Params.size() > 3 ? Params[3] : "");
    return FloatToStrFixed(band.Beta[o].Sigma, 8, 4);
}

// INVSPECTRUM[inv, range (, bins (, largest energy))]: a new series of the TOF window, the
// counts per eV at each bin's centre with their errors.
std::string TScript::InvSpectrum(TParams& Params) {
    const auto request = TInversionCommands::Spectrum(*this, Params, 1, 0);
    TScriptHost& host = ScriptHost();
    const int series = host.GetNewSeries("Spectrum (counts/eV)");
    host.SetTOFMode(false);
    for (const TSpectrumBin& bin : request.Bins)
        host.AddSeriesPointWithError(series, (bin.From + bin.To) / 2, bin.Density.Value,
                                     bin.Density.Sigma);
    return MakeHandle(THandleKind::Series, series);
}

// INVBETASERIES[inv, range (, bins (, order (, largest energy)))]: the anisotropy per bin, for
// the bins whose counts are more than three of their standard errors (between the bands the
// ratio would be noise over noise).
std::string TScript::InvBetaSeries(TParams& Params) {
    const auto request = TInversionCommands::Spectrum(*this, Params, 1, 1);
    const size_t o = TInversionCommands::OrderIndex(*this, *request.Inversion,
                                                    request.Extra.empty() ? "" : request.Extra[0]);
    TScriptHost& host = ScriptHost();
    const int series = host.GetNewSeries("beta" + IntToStr(request.Inversion->Orders()[o]));
    host.SetTOFMode(false);
    for (const TSpectrumBin& bin : request.Bins)
        if (bin.Counts.Value > 3 * bin.Counts.Sigma)
            host.AddSeriesPointWithError(series, (bin.From + bin.To) / 2, bin.Beta[o].Value,
                                         bin.Beta[o].Sigma);
    return MakeHandle(THandleKind::Series, series);
}

namespace {

// The spectrum as a NeXus file (HDF5) for h5py, scipp or Igor: an NXentry "inversion" whose
// NXdata "spectrum" has the counts per eV as its signal over the bins' energy edges, with the
// counts, the radii's edges and each order's beta beside it, every value with its standard
// error ("_errors"), and the inversion's centre, orders and energy scale in "parameters".
// Built in a scratch file and then written over FileName whole.
std::string SpectrumNeXus(const std::string& FileName, const TAbelInversion& Inversion,
                          const std::vector<TSpectrumBin>& Bins, double Range) {
    const std::vector<int>& orders = Inversion.Orders();
    const uint64_t n = Bins.size();
    const auto column = [&](auto Value) {
        std::vector<double> values;
        for (const TSpectrumBin& bin : Bins) values.push_back(Value(bin));
        return values;
    };
    return BytesWrittenToScratch(FileName, [&](const std::string& Scratch) {
        THdf5MemoryFile file(FileName, Scratch, 16384 + n * 8 * (8 + 2 * orders.size()));
        THdf5Group& root = file.Root();
        root.SetAttribute("", "NX_class", std::string("NXroot"));
        root.SetAttribute("", "creator", std::string("Vesquin"));
        root.SetAttribute("", "creator_version", ProgramVersion());
        root.SetAttribute("", "HDF5_Version", Hdf5LibraryVersion());
        root.SetAttribute("", "default", std::string("inversion"));
        THdf5Group entry = root.CreateGroup("inversion", "NXentry");
        entry.SetAttribute("", "default", std::string("spectrum"));
        entry.WriteString("program_name", "Vesquin");
        entry.SetAttribute("program_name", "version", ProgramVersion());
        entry.SetAttribute("program_name", "source_commit", SourceCommit());

        THdf5Group data = entry.CreateGroup("spectrum", "NXdata");
        std::vector<double> energy = column([](const TSpectrumBin& b) { return b.From; });
        std::vector<double> radius = column([](const TSpectrumBin& b) { return b.RadiusFrom; });
        energy.push_back(Bins.empty() ? 0 : Bins.back().To);
        radius.push_back(Bins.empty() ? 0 : Bins.back().RadiusTo);
        data.WriteDoubleArray("energy", energy, {n + 1});
        data.SetAttribute("energy", "units", std::string("eV"));
        data.WriteDoubleArray("radius", radius, {n + 1});
        data.SetAttribute("radius", "units", std::string("image units"));
        data.WriteDoubleArray("counts_per_eV",
                              column([](const TSpectrumBin& b) { return b.Density.Value; }), {n});
        data.SetAttribute("counts_per_eV", "units", std::string("1/eV"));
        data.WriteDoubleArray("counts_per_eV_errors",
                              column([](const TSpectrumBin& b) { return b.Density.Sigma; }), {n});
        data.WriteDoubleArray("counts",
                              column([](const TSpectrumBin& b) { return b.Counts.Value; }), {n});
        data.WriteDoubleArray("counts_errors",
                              column([](const TSpectrumBin& b) { return b.Counts.Sigma; }), {n});
        std::vector<std::string> betas;
        for (size_t o = 1; o < orders.size(); ++o) {
            const std::string name = "beta_" + IntToStr(orders[o]);
            data.WriteDoubleArray(
                name, column([o](const TSpectrumBin& b) { return b.Beta[o].Value; }), {n});
            data.WriteDoubleArray(name + "_errors",
                                  column([o](const TSpectrumBin& b) { return b.Beta[o].Sigma; }),
                                  {n});
            betas.push_back(name);
        }
        data.SetAttribute("", "signal", std::string("counts_per_eV"));
        data.SetAttribute("", "axes", std::string("energy"));
        if (!betas.empty()) data.SetAttribute("", "auxiliary_signals", betas);

        THdf5Group parameters = entry.CreateGroup("parameters", "NXcollection");
        const double pixels = Inversion.AxisLength() - 1;
        const TDoublePoint c = Inversion.Centre(), sigma = Inversion.CentreSigma();
        parameters.WriteDoubleArray("centre", {c.X / pixels - 0.5, c.Y / pixels - 0.5}, {2});
        parameters.SetAttribute("centre", "units", std::string("image units"));
        parameters.WriteDoubleArray("centre_errors", {sigma.X / pixels, sigma.Y / pixels}, {2});
        parameters.WriteString("centre_found", sigma.X > 0 || sigma.Y > 0 ? "yes" : "no");
        parameters.WriteInt64Array("orders", std::vector<int64_t>(orders.begin(), orders.end()));
        parameters.WriteDouble("energy_range", Range);
        parameters.SetAttribute("energy_range", "units", std::string("eV at 0.4 image units"));
        parameters.WriteInt64("image_size", Inversion.AxisLength());
        parameters.WriteDouble("fitted_counts", Inversion.FittedCounts());
        file.Close();
    });
}

} // namespace

// SAVEINVERSION[inv, file, range (, bins (, largest energy))]: the spectrum's text table, or
// for a file named ".nxs" a NeXus file.
std::string TScript::SaveInversion(TParams& Params) {
    if (Params.size() < 3) Fail("Wrong parameter count");
    const std::string file = JoinFolderAndName("", Evaluate(Params[1]));
    TParams rest = Params;
    rest.erase(rest.begin() + 1);
    const auto request = TInversionCommands::Spectrum(*this, rest, 1, 0);
    if (SameText(ExtractFileExt(file), ".nxs")) {
        double range = 0;
        ReadEnergyRange(rest[1], range);
        WriteFileAtomically(file, SpectrumNeXus(file, *request.Inversion, request.Bins, range));
    } else {
        WriteFileAtomically(file, SpectrumTable(*request.Inversion, request.Bins));
    }
    return {};
}

// PLOTINVERSION[inv, window]: the distribution in the plane of the axis, in image window IM1
// or IM2.
std::string TScript::PlotInversion(TParams& Params) {
    CheckParams(Params, 2);
    const TAbelInversion& inversion = TInversionCommands::Get(*this, Params[0]);
    const int window = StrToInt(Params[1]);
    if (!IsImageChannel(window)) Fail("Image window must be IM1 or IM2");
    ScriptHost().AssignImage(ImageOfCode(window) + 1,
                             std::make_shared<const TImageData>(inversion.Slice()));
    return {};
}
