#pragma once
// The floor the engine is measured against: a plain pass written for definition (a) alone, as a
// programmer who knows only that definition would write it. It gives the same histograms as a
// load of (a), bin for bin.

#include "core/UTypes.h"

#include <string>

// Sorts File for definition (a) with the workload's TOF range into Results (TOF and both images,
// sized here) and returns the seconds taken, reading included.
double TimePlainPass(const std::string& File, int AxisLength, TResults& Results);

// The same on Threads threads: the events in as many ranges of the file, one thread each, the
// histograms summed. The workload's file has no clock restarts and ends with the end marker,
// and its ranges are far longer than the window: what this pass relies on.
double TimeThreadedPlainPass(const std::string& File, int AxisLength, unsigned Threads,
                             TResults& Results);
