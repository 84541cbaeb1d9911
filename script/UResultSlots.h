#pragma once
// What a run knows about each of its data slots beyond the counts, so that a slot can be saved
// as a result file entry: the definitions the load sorted with and the processing steps behind
// the counts (the load of an event data file, or the steps of a result file read back).

#include "backend/UResultFile.h"
#include "core/UTypes.h"

#include <string>
#include <vector>

struct TSlotRecord {
    bool Complete = false; // false while its load runs and after a load that failed
    TLoadProvenance Provenance;
};

// The criteria of the engine's definitions as a result file records them.
std::vector<std::vector<TResultCriterion>>
ResultDefinitions(const std::vector<TCoincidenceCriteria>& Criteria);

// The step of a load of Path (its size and modification time read from the file system).
TResultStep LoadStep(const std::string& Path, const std::string& SHA256,
                     const std::string& ScriptName, const std::string& ScriptText,
                     const TResultsList& Results);
