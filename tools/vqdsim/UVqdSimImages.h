#pragma once
// Where particles hit the imaging detectors, as pixel indices row * AxisLength + column.

#include "tools/vqdsim/USimRandom.h"
#include "tools/vqdsim/UVqdSimConfig.h"

#include <cstdint>

// An electron: on one of the velocity-map rings, or (with the background share) anywhere on
// the detector disc. With velocity-map bands configured, from one of them instead of a ring;
// Band then receives its index, or -1 for the background.
uint32_t ElectronPixel(const TVqdSimConfig& Config, TSimRandom& Random, int* Band = nullptr);

// An ion: in the spot at the centre of the detector.
uint32_t IonPixel(const TVqdSimConfig& Config, TSimRandom& Random);
