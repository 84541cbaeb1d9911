#pragma once
// The beamline status the acquisition stores at the start and the end of a measurement: every
// channel of a typical channel table with a plausible value.

#include "core/UTypes.h"

#include <cstdint>

TCAToLogArray SimBeamlineStatusAtStart(uint64_t Seed);
// The same channels read again at the end: the analogue values differ a little.
TCAToLogArray SimBeamlineStatusAtEnd(uint64_t Seed);
