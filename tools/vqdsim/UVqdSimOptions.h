#pragma once
// The vqdsim command line: options to configuration, the help text, and the ground truth as
// JSON.

#include "tools/vqdsim/UVqdSimConfig.h"
#include "tools/vqdsim/UVqdSimRealtime.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <string>
#include <vector>

struct TVqdSimCommand {
    TVqdSimConfig Config;
    std::string Output;
    bool Help = false;
    // Written at the pace of the measurement (--realtime), in blocks, with pauses.
    bool Realtime = false;
    TRealtimeOptions Pace;
};

// Args without the program name. Fails with a message naming the offending option.
TVqdSimCommand ParseVqdSimArguments(const std::vector<std::string>& Args);

std::string VqdSimHelpText();

std::string VqdSimTruthJson(const TVqdSimTruth& Truth, const std::string& Output);
