// Another program on the same settings file, for the tests that need two: each call does what a
// run of vesquin-run or a window of a second program would do, and exits 0 when it did it.
//   vesquin_settings_peer FILE axis N             sets the image size through the settings store
//   vesquin_settings_peer FILE monodelay N        sets MonoDelay through the settings store
//   vesquin_settings_peer FILE set SECTION KEY V  writes one key, as a window saves its section
//   vesquin_settings_peer FILE keys SECTION PREFIX N
//                                                 N updates in a row, the i-th adding key PREFIXi

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "core/UError.h"
#include "core/UServices.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    try {
        if (a.size() == 3 && a[1] == "axis") {
            TSettings settings(a[0]);
            try {
                settings.SetAxisLength(std::stoi(a[2]));
            } catch (const EVesquinError& e) {
                if (e.Message() != ImageSizeChangedMessage) throw;
            }
        } else if (a.size() == 3 && a[1] == "monodelay") {
            TSettings settings(a[0]);
            TRSettings record = settings.RSettings();
            record.MonoDelay = std::stoi(a[2]);
            settings.SetRSettings(record);
        } else if (a.size() == 5 && a[1] == "set") {
            TMemIniFile ini(a[0]);
            ini.WriteString(a[2], a[3], a[4]);
            ini.UpdateFile();
        } else if (a.size() == 5 && a[1] == "keys") {
            for (int i = 0, n = std::stoi(a[4]); i < n; ++i) {
                TMemIniFile ini(a[0]);
                ini.WriteInteger(a[2], a[3] + std::to_string(i), i);
                ini.UpdateFile();
            }
        } else {
            std::fprintf(stderr, "vesquin_settings_peer: unknown command\n");
            return 2;
        }
    } catch (const EVesquinError& e) {
        std::fprintf(stderr, "vesquin_settings_peer: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
