/*
 * Supplies the standard simulation settings and builds each coincidence definition as an ordered
 * list of electron and ion criteria.
 */
#include "tools/vqdsim/UVqdSimWorkload.h"

#include "core/UNumberText.h"
#include "core/UVqdWriter.h"

namespace {

// The flag pairs hold the start and stop of the TOF, and image 1 and image 2; an electron takes
// the first of each.
TCoincidenceCriterium Electron(const std::string& Region = "") {
    TCoincidenceCriterium c;
    c.Event = ImagingDetector1Code;
    c.IsTOF = {true, false};
    c.IsImage = {true, false};
    c.sROI = Region;
    return c;
}

TCoincidenceCriterium Ion(bool Image, const std::string& Region = "") {
    TCoincidenceCriterium c;
    c.Event = ImagingDetector2Code;
    c.TOFMin = MicrosecondsToTicks(WorkloadTOFMin_us);
    c.TOFMax = MicrosecondsToTicks(WorkloadTOFMax_us);
    c.IsTOF = {false, true};
    c.IsImage = {false, Image};
    c.sROI = Region;
    return c;
}

} // namespace

// Rates and fraction are set even though they equal the current defaults, so that the workload
// stays the same if those change.
TVqdSimConfig StandardWorkloadConfig(int64_t Events) {
    TVqdSimConfig config;
    config.Events = Events;
    config.ElectronRateHz = 150e3;
    config.IonRateHz = 50e3;
    config.TrueFraction = 1.0 / 3;
    return config;
}

TCoincidenceCriteria ElectronIonDefinition() {
    return {Electron(), Ion(true)};
}

TCoincidenceCriteria ElectronIonInRegionsDefinition() {
    return {Electron("RING, 0, 0, 0.1, 0.3, 1"), Ion(true, "CIRCLE, 0, 0, 0.1, 1")};
}

// The last ion feeds no image.
TCoincidenceCriteria ElectronTwoIonsDefinition() {
    return {Electron(), Ion(true), Ion(false)};
}
