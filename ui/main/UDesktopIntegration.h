#pragma once
// The data-file association of a Linux desktop: a desktop entry for Vesquin that opens *.vqd
// files, and a shared-mime-info type for them, in the user's data folder. Written only when
// they differ from what is there, so that the desktop's databases are refreshed only then.

#include <string>

struct TDesktopIntegration {
    std::string EntryFile; // DataHome/applications/vesquin.desktop
    std::string EntryText;
    std::string MimeFile; // DataHome/mime/packages/vesquin-vqd.xml
    std::string MimeText;
};

constexpr const char* VqdMimeType = "application/x-vesquin-vqd";

// What the files hold for the program at Exe (an absolute path).
TDesktopIntegration DesktopIntegration(const std::string& DataHome, const std::string& Exe);
// Writes the files that differ; true when one was written.
bool WriteDesktopIntegration(const TDesktopIntegration& Files);
// Exe as one argument of a desktop entry's Exec key.
std::string DesktopExecQuote(const std::string& Exe);
