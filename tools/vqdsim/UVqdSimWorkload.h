#pragma once
// The standard sorting workload: a simulated file and the coincidence definitions the
// benchmark and the simulator's own checks load it with.

#include "core/UTypes.h"
#include "tools/vqdsim/UVqdSimConfig.h"

#include <cstdint>

// Electrons at 150 kHz, ions at 50 kHz, a third of the ions true coincidences.
TVqdSimConfig StandardWorkloadConfig(int64_t Events);

// TOF range and bin width of the workload, us.
constexpr double WorkloadTOFMin_us = 0;
constexpr double WorkloadTOFMax_us = 20;
constexpr double WorkloadTOFBin_us = 0.001;

// (a) an electron on imaging detector 1 starts the TOF and feeds image 1; an ion on imaging
// detector 2 within 0 to 20 us stops it and feeds image 2.
TCoincidenceCriteria ElectronIonDefinition();
// (b) the same with the electron inside a ring and the ion inside a circle.
TCoincidenceCriteria ElectronIonInRegionsDefinition();
// (c) an electron followed by two ions within 0 to 20 us; the later ion stops the TOF.
TCoincidenceCriteria ElectronTwoIonsDefinition();
