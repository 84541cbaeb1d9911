/*
 * Turns an instrument settings record into field texts and back, and compares two records.
 * SettingsFormOf and ReadSettingsForm mirror each other field by field, so a new setting has to go
 * into both and into SameSettings, or a change to it goes unnoticed. Nothing is kept between
 * calls, and a field that fails to read ends the reading before a record is returned.
 */
#include "ui/main/USettingsForm.h"

#include "backend/USettingsFile.h"
#include "core/UNumberText.h"

#include <bit>
#include <cmath>

namespace {

bool SameBits(double A, double B) {
    return std::bit_cast<uint64_t>(A) == std::bit_cast<uint64_t>(B);
}

} // namespace

TSettingsForm SettingsFormOf(const TRSettings& S) {
    TSettingsForm form;
    form.HexD = IntToStr(S.HexD);
    form.RoentdekSize = IntToStr(S.RoentdekSize);
    form.ImageSize = IntToStr(S.ImageSize);
    form.MonoDelay = IntToStr(S.MonoDelay);
    form.EPICSTimeout = IntToStr(S.EPICSTimeout);
    form.MinFreqSum = FloatToStrGeneral(S.MinFreqSum);
    form.TOFOnTheGoMax = IntToStr(S.TOFOnTheGoMax);
    form.TOFOnTheGoBin = IntToStr(S.TOFOnTheGoBin);
    form.RootFolder = S.RootFolder;
    // The sign of DetProt carries the tick: -1E-5 shows as an unticked box beside 1.00E-5. Zero
    // counts as unticked.
    form.HVProtection = S.DetProt > 0;
    form.DetProt = FloatToStrScientific(std::fabs(S.DetProt), 3, 1);
    for (int k = 0; k < 3; ++k) {
        form.DetVoltage[k] = IntToStr(S.DetVoltage[k]);
        form.DetChannel[k] = IntToStr(S.DetChannel[k]);
    }
    form.Images = S.Images;
    form.EventsChecked = S.EventsChecked;
    return form;
}

TRSettings ReadSettingsForm(const TSettingsForm& F, const std::string& ProgramFolder) {
    TRSettings s;
    s.HexD = StrToInt(F.HexD);
    s.RoentdekSize = StrToInt(F.RoentdekSize);
    s.ImageSize = StrToInt(F.ImageSize);
    s.MonoDelay = StrToInt(F.MonoDelay);
    s.EPICSTimeout = StrToInt(F.EPICSTimeout);
    s.MinFreqSum = StrToFloat(F.MinFreqSum);
    s.TOFOnTheGoMax = StrToInt(F.TOFOnTheGoMax);
    s.TOFOnTheGoBin = StrToInt(F.TOFOnTheGoBin);
    // Read whether or not the box is ticked, so an unreadable limit fails even when it is not in
    // force.
    const double limit = StrToFloat(F.DetProt);
    s.DetProt = F.HVProtection ? limit : -limit;
    for (int k = 0; k < 3; ++k) {
        s.DetVoltage[k] = StrToInt(F.DetVoltage[k]);
        s.DetChannel[k] = StrToInt(F.DetChannel[k]);
    }
    s.Images = F.Images;
    s.EventsChecked = F.EventsChecked;
    s.RootFolder = NormalizedRootFolder(F.RootFolder, ProgramFolder);
    return s;
}

bool SameSettings(const TRSettings& A, const TRSettings& B) {
    return A.HexD == B.HexD && A.RoentdekSize == B.RoentdekSize && A.ImageSize == B.ImageSize &&
           A.MonoDelay == B.MonoDelay && A.EPICSTimeout == B.EPICSTimeout &&
           A.TOFOnTheGoMax == B.TOFOnTheGoMax && A.TOFOnTheGoBin == B.TOFOnTheGoBin &&
           A.DetVoltage == B.DetVoltage && A.DetChannel == B.DetChannel &&
           SameBits(A.MinFreqSum, B.MinFreqSum) && SameBits(A.DetProt, B.DetProt) &&
           A.Images == B.Images && A.EventsChecked == B.EventsChecked &&
           A.RootFolder == B.RootFolder;
}

std::vector<int> ChangedDetectorChannels(const TRSettings& Old, const TRSettings& New) {
    // Collects positions in rising order, not the channel numbers: {5, 6, 7} against {5, 8, 7}
    // gives {1}.
    std::vector<int> changed;
    for (int k = 0; k < 3; ++k)
        if (Old.DetChannel[k] != New.DetChannel[k]) changed.push_back(k);
    return changed;
}
