#pragma once
// What the desktop program does with a result file it opens: it shows the data as the default
// load script shows a load (the first definition's TOF in the TOF window, its images in the
// image windows, the file's values in the loaded parameters window), through the script host.

#include "backend/UResultFile.h"

#include <string>

class TScriptHost;

// Shows entry 0 of File. Fails with an EVesquinError, showing nothing, when the file holds no
// data slot or images of another size than the program's.
void ShowResultFile(const std::string& FileName, const TResultFile& File, TScriptHost& Host);

// The name "Save results…" proposes: the loaded file's with ".nxs", else "results.nxs" in the
// input folder.
std::string ProposedResultFileName(const std::string& InputFolder, const std::string& InputFile);
