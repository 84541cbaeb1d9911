// The plain models tell their listeners of every change once: the TOF chart, the image view,
// the scan fields and the loaded parameters, which the windows and both hosts share.

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/analysis/UCurveFitting.h"
#include "ui/analysis/UImageView.h"
#include "ui/analysis/UModelChanges.h"
#include "ui/analysis/UParamsListing.h"
#include "ui/analysis/UScanParameters.h"
#include "ui/analysis/UTOFChart.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// How often a model told its listener while a test watched it.
class TTold {
public:
    // The callback captures this, so the counter must stay where it was built: a copied or moved
    // object would leave the callback counting in the old one. Listening lasts as long as the
    // object does.
    explicit TTold(TModelChanges& Changes) : FListening(Changes.Listen([this] { ++Count; })) {}
    // Declared before the listening, so it is zero before the first call can come and still exists
    // when the listening ends, members being destroyed in reverse order.
    int Count = 0;

private:
    TModelChanges::TListening FListening;
};

// A peak of area 1000 and sigma 0.05 us at 15 us over 5 counts a bin, bins of 0.01 us from 14.
TTOF Peak() {
    TTOF counts;
    // The curve is taken at the middle of each bin and multiplied by the bin width to turn a
    // density into counts. The 200 bins reach from 14 to 16 us; the two beside the centre, at
    // 14.995 and 15.005, hold about 79.4 + 5, rounded to 84.
    for (int i = 0; i < 200; ++i)
        counts.push_back(std::round(
            5 + Gaussian(14.005 + i * 0.01, std::array<double, 3>{1000, 0.05, 15}) * 0.01));
    return counts;
}

// The spectrum with integration and fit ranges around the peak.
void PreparePeak(TTOFChart& Chart) {
    // The start and bin width must match those in Peak(), or the centre would not appear at 15 us,
    // where the ranges below expect it. The fit range is four sigmas to either side, the
    // background range ends 16 sigmas before the centre, and the width of 0.1 is near the true
    // 2.355 * 0.05 = 0.118.
    Chart.PlotISeries(Peak(), 14, 0.01);
    const std::pair<TTOFField, const char*> fields[] = {
        {TTOFField::IntMin, "14.5"},     {TTOFField::IntMax, "15.5"},
        {TTOFField::FitBckgMin, "14.0"}, {TTOFField::FitBckgMax, "14.2"},
        {TTOFField::FitMin, "14.8"},     {TTOFField::FitMax, "15.2"},
        {TTOFField::FitFWHM, "0.1"}};
    for (const auto& [field, text] : fields) Chart.SetField(field, text);
}

// The peak fitted as mass 40 at 15 us, then moved to 14 us and fitted as mass 28.
void AddTwoCalibrationPeaks(TTOFChart& Chart) {
    // The fit has to come first: a calibration peak takes its time from the centre of the last
    // fit, and without one it is refused.
    Chart.Fit();
    Chart.AddCalibrationPeak("40");
    // The same counts with the axis starting 1 us earlier put the centre at 14 us without a second
    // spectrum.
    Chart.PlotISeries(Peak(), 13, 0.01);
    // The background and fit ranges move by the same 1 us. The width stays, as the shape of the
    // peak has not changed.
    const std::pair<TTOFField, const char*> fields[] = {{TTOFField::FitBckgMin, "13.0"},
                                                        {TTOFField::FitBckgMax, "13.2"},
                                                        {TTOFField::FitMin, "13.8"},
                                                        {TTOFField::FitMax, "14.2"}};
    for (const auto& [field, text] : fields) Chart.SetField(field, text);
    Chart.Fit();
    // A second, different mass is what lets FitCalibration succeed. Through 40 at 15 us and 28 at
    // 14 us the line has a slope of about 1 / (6.325 - 5.292) = 0.97 us per root of mass.
    Chart.AddCalibrationPeak("28");
}

} // namespace

TEST(ModelChanges, NestedPartsOfAChangeAreToldOnceAndAStoppedListenerHearsNothing) {
    TModelChanges changes;
    int first = 0, second = 0;
    TModelChanges::TListening a = changes.Listen([&] { ++first; });
    {
        // Lives only in this block, so that its end at the closing brace shows that destroying a
        // listening stops it.
        TModelChanges::TListening b = changes.Listen([&] { ++second; });
        {
            const TModelChanges::TChange outer(changes);
            changes.Announce();
            {
                // The end of the inner change must tell nothing while the outer one is open. Both
                // announcements, one at each depth, become a single call when the outer change
                // ends.
                const TModelChanges::TChange inner(changes);
                changes.Announce();
            }
            EXPECT_EQ(first, 0); // not before the change is whole
        }
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        {
            const TModelChanges::TChange nothing(changes); // no part announced: nothing told
        }
        EXPECT_EQ(first, 1);
    }
    // Outside any change an announcement is told at once. The second listener is gone by now and
    // stays at 1.
    changes.Announce();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
    // A listener that stops listening while it is told leaves the others to be told.
    TModelChanges::TListening self;
    int third = 0;
    // The callback refers to the very handle this assignment fills, so the handle is declared
    // beforehand and must outlive the listening.
    self = changes.Listen([&] {
        ++third;
        self.Stop();
    });
    // The first call reaches both listeners, the second only the one left: from 2, the first count
    // rises to 4, while the third stays at 1.
    changes.Announce();
    changes.Announce();
    EXPECT_EQ(third, 1);
    EXPECT_EQ(first, 4);
}

TEST(ModelChanges, TheTOFChartTellsEveryChangeOnceAndNothingThatChangesNothing) {
    const TScopedDialogs dialogs;
    const TScopedMessageList messages;
    struct TCase {
        const char* Name;
        // Brings the chart into the state the change needs; what it announces is not counted.
        // Empty where the prepared chart will do.
        std::function<void(TTOFChart&)> Before;
        std::function<void(TTOFChart&)> Change;
        int Told;
    } cases[] = {
        {"a spectrum plotted", {}, [](TTOFChart& C) { C.PlotISeries(Peak(), 14, 0.01); }, 1},
        {"a field typed", {}, [](TTOFChart& C) { C.SetField(TTOFField::IntMin, "14.5"); }, 1},
        {"a calibration typed under the mass scale", [](TTOFChart& C) { C.SetTOFConvert(true); },
         [](TTOFChart& C) { C.SetField(TTOFField::TOFcal, "7"); }, 1},
        {"the mass scale on", {}, [](TTOFChart& C) { C.SetTOFConvert(true); }, 1},
        {"the mass scale off while off", {}, [](TTOFChart& C) { C.SetTOFConvert(false); }, 0},
        {"CopyTOF ticked", {}, [](TTOFChart& C) { C.SetCopyTOF(true); }, 1},
        {"CopyTOF left unticked", {}, [](TTOFChart& C) { C.SetCopyTOF(false); }, 0},
        {"2D-plot mode", {}, [](TTOFChart& C) { C.SetTOFMode(false); }, 1},
        {"TOF mode while in it", {}, [](TTOFChart& C) { C.SetTOFMode(true); }, 0},
        {"a new series", {}, [](TTOFChart& C) { C.GetNewSeries("scan"); }, 1},
        {"a point", [](TTOFChart& C) { C.GetNewSeries("scan"); },
         [](TTOFChart& C) { C.AddXY(2, 1, 2); }, 1},
        {"a point with its error", [](TTOFChart& C) { C.GetNewSeries("scan"); },
         [](TTOFChart& C) { C.AddXYWithError(2, 1, 2, 0.5); }, 1},
        {"a point of no series",
         {},
         [](TTOFChart& C) { EXPECT_THROW(C.AddXY(7, 1, 2), EVesquinError); },
         0},
        {"a series unticked", {}, [](TTOFChart& C) { C.SetChecked(0, false); }, 1},
        {"integrated", {}, [](TTOFChart& C) { C.Integrate(); }, 1},
        {"first guess", {}, [](TTOFChart& C) { C.ObtainFirstGuess(); }, 1},
        {"fitted", {}, [](TTOFChart& C) { C.Fit(); }, 1},
        {"a fit field that is no number",
         [](TTOFChart& C) { C.SetField(TTOFField::FitFWHM, "wide"); },
         [](TTOFChart& C) { EXPECT_THROW(C.Fit(), EVesquinError); }, 0},
        {"the fit method",
         {},
         [](TTOFChart& C) { C.SetFitMethod(TFitMethod::PoissonLikelihood); },
         1},
        {"the fit deleted", [](TTOFChart& C) { C.Fit(); }, [](TTOFChart& C) { C.ClearFit(); }, 1},
        {"a calibration peak added", [](TTOFChart& C) { C.Fit(); },
         [](TTOFChart& C) { C.AddCalibrationPeak("40"); }, 1},
        {"a calibration peak removed",
         [](TTOFChart& C) {
             C.Fit();
             C.AddCalibrationPeak("40");
         },
         [](TTOFChart& C) { C.RemoveCalibrationPeak(0); }, 1},
        {"a calibration fitted", AddTwoCalibrationPeaks, [](TTOFChart& C) { C.FitCalibration(); },
         1},
        {"back to the one-point scale",
         [](TTOFChart& C) {
             // Without a fitted calibration the one-point scale is already in use, and going back
             // to it would tell nothing, as the next case shows.
             AddTwoCalibrationPeaks(C);
             C.FitCalibration();
         },
         [](TTOFChart& C) { C.UseOnePointScale(); }, 1},
        {"the one-point scale while in use", {}, [](TTOFChart& C) { C.UseOnePointScale(); }, 0},
        {"reset from a 2D plot",
         [](TTOFChart& C) {
             C.GetNewSeries("scan");
             C.SetTOFMode(false);
         },
         [](TTOFChart& C) { C.Reset(); }, 1},
        {"the fields read from the settings",
         {},
         [](TTOFChart& C) {
             // Nothing is written to the directory, so there is no settings file to read. Reading
             // the fields is still told, once.
             const TTempDir dir;
             C.ReadFields(TMemIniFile(dir / "Vesquin.ini"));
         },
         1},
        {"a logarithmic y axis", {}, [](TTOFChart& C) { C.SetLogY(true); }, 1},
        {"a linear y axis while linear", {}, [](TTOFChart& C) { C.SetLogY(false); }, 0},
        {"a pick", {}, [](TTOFChart& C) { C.PickLeft(15); }, 0},
    };
    // Each case gets its own chart, so no case depends on what an earlier one left behind.
    for (const TCase& c : cases) {
        TTOFChart chart;
        PreparePeak(chart);
        if (c.Before) c.Before(chart);
        // The revision is taken and the listener attached only after the preparation, so both
        // measure the change alone.
        const uint64_t revision = chart.Revision();
        const TTold told(chart.Changes());
        c.Change(chart);
        EXPECT_EQ(told.Count, c.Told) << c.Name;
        // What is told is what a window redraws: a change it would not see is no change.
        EXPECT_EQ(chart.Revision() != revision, c.Told > 0) << c.Name;
    }
}

TEST(ModelChanges, TheImageViewTellsEveryChangeOnce) {
    // With a size of 4 an image of 16 values fits and one of 9 is refused. The refused one must
    // leave the listener uncalled.
    const TFakeImageSizeStore size(4);
    struct TCase {
        const char* Name;
        std::function<void(TImageViewModel&)> Change;
        int Told;
    } cases[] = {
        {"an image assigned", [](TImageViewModel& V) { V.AssignImage(TImageData(16, 1.0)); }, 1},
        {"an image of another size",
         [](TImageViewModel& V) { EXPECT_THROW(V.AssignImage(TImageData(9, 1.0)), EVesquinError); },
         0},
        {"recoloured", [](TImageViewModel& V) { V.PlotImage(); }, 1},
        {"false colours", [](TImageViewModel& V) { V.SetBlackAndWhite(false); }, 1},
        {"slider 1", [](TImageViewModel& V) { V.MoveSlider1(20); }, 1},
        {"slider 2", [](TImageViewModel& V) { V.MoveSlider2(80); }, 1},
        {"the region drawn by exclusive-or",
         [](TImageViewModel& V) { V.SetROIDrawing(TROIDrawing::ExclusiveOr); }, 1},
        {"a region kind", [](TImageViewModel& V) { V.SelectROIKind(TROIKind::Circle); }, 1},
        {"a region parameter typed",
         [](TImageViewModel& V) {
             // Two separate calls outside a common change, so each is told by itself and the count
             // is 2.
             V.SelectROIKind(TROIKind::Circle);
             V.TypeROIParameter(TROIParameter::Radius, "0.3");
         },
         2},
        {"the mouse target", [](TImageViewModel& V) { V.SetMouseTarget(TMouseTarget::Radius); }, 1},
        {"Get threshold ticked", [](TImageViewModel& V) { V.SetSubtractChecked(true); }, 1},
        {"the field range", [](TImageViewModel& V) { V.SetRangeText("120"); }, 1},
        {"the display size", [](TImageViewModel& V) { V.SetDisplaySize(200, 200); }, 1},
        {"1:1", [](TImageViewModel& V) { V.RestoreAspectRatio(); }, 1},
        {"a press, a move, a release",
         [](TImageViewModel& V) {
             // The press, the drag with the left button held and the release are each told once,
             // giving 3.
             V.MousePress(10, 10);
             V.MouseMove(50, 50, {.Left = true}, 1000);
             V.MouseRelease(50, 50, true);
         },
         3},
        {"a move too soon after the last",
         [](TImageViewModel& V) {
             // The last argument is the time of the move. The second comes only 50 after the first
             // and is dropped, though the position differs, so 1 is told.
             V.MouseMove(50, 50, {}, 1000);
             V.MouseMove(60, 60, {}, 1050);
         },
         1},
        {"the settings read",
         [](TImageViewModel& V) {
             const TTempDir dir;
             V.ReadSettings(TMemIniFile(dir / "Vesquin.ini"), 1);
         },
         1},
    };
    for (const TCase& c : cases) {
        TImageViewModel view(4);
        const TTold told(view.Changes());
        c.Change(view);
        EXPECT_EQ(told.Count, c.Told) << c.Name;
    }
}

TEST(ModelChanges, TheScanFieldsAndTheLoadedParametersTellEveryChangeOnce) {
    TScanParameters scan;
    // One listener watches all the steps below, so the expected counts add up rather than starting
    // again from 0.
    const TTold scanTold(scan.Changes());
    scan.SetField(TScanField::Step, "0.001");
    EXPECT_EQ(scanTold.Count, 1);
    scan.ChoosePreset(1);
    EXPECT_EQ(scanTold.Count, 2);
    // The count used as an index is one past the last preset; it must be ignored without a call.
    scan.ChoosePreset(ScanPresetCount); // no such preset: nothing changes
    EXPECT_EQ(scanTold.Count, 2);

    TLoadedParams params;
    const TTold paramsTold(params.Changes());
    TResultsList results;
    results.List.emplace_back();
    params.FillParams(results);
    EXPECT_EQ(paramsTold.Count, 1);
    // The lines must equal a listing made directly from the same results, so the call came with
    // the new contents in place and not merely with a signal.
    EXPECT_EQ(params.Lines(), LoadedParamsListing(results, nullptr));
}
