// vqdsim: writes a simulated event data file and prints its ground truth as JSON.

#include "core/UError.h"
#include "tools/vqdsim/UVqdSimOptions.h"
#include "tools/vqdsim/UVqdSimulator.h"

#include <iostream>

int main(int argc, char** argv) {
    try {
        // The first argument, the program's own name, is left out, so the parser sees only what
        // the user typed.
        const TVqdSimCommand command =
            ParseVqdSimArguments(std::vector<std::string>(argv + 1, argv + argc));
        if (command.Help) {
            std::cout << VqdSimHelpText();
            return 0;
        }
        // Built on every run, but its address reaches the writer only with --realtime; without it
        // the writer gets null.
        TRealtimePace pace(command.Pace);
        const TVqdSimTruth truth =
            TVqdSimulator(command.Config)
                .WriteFile(command.Output, command.Realtime ? &pace : nullptr);
        // Reached only once WriteFile has returned, so a run that throws prints no truth.
        std::cout << VqdSimTruthJson(truth, command.Output);
        return 0;
    } catch (const EVesquinError& error) {
        std::cerr << "vqdsim: " << error.Message() << "\n";
        return 2;
    }
}
