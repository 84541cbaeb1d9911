#pragma once
// Summing result files: the histograms and images element by element in unsigned 64-bit (exact
// in any order), the channel counts, restarts and measurement times; every input's processing
// steps kept, followed by one step for the merge itself.
//
// Refused, with a message naming the files and what differs: inputs whose data slots,
// definitions, TOF ranges, bin widths or image sizes differ; the same input measurement twice
// (equal SHA-256); a repeated non-zero measurement identifier with different contents, unless
// allowed; a sum beyond 2^64 - 1.
//
// Merging is associative: merge(merge(a, b), c) and merge(a, merge(b, c)) have the same counts
// and file-level values bit for bit and list the same loads in the same order. The values of a
// single measurement are taken from the inputs so that this holds: the start time is the
// earliest, calibration and beamline values at the start those of the earliest measurement,
// beamline values at the end those of the latest, and the identifier that of the one
// measurement when there is just one (else 0).

#include "backend/UResultFile.h"

#include <string>
#include <vector>

struct TMergeInput {
    std::string FileName;
    TResultFile File;
};

struct TMergeOptions {
    bool AllowSameIdentifier = false;
    std::string CommandLine; // recorded in the merge step
};

TResultFile MergeResults(const std::vector<TMergeInput>& Inputs, const TMergeOptions& Options);
// Reads the files (each must be a Vesquin result file) and merges them.
TResultFile MergeResultFiles(const std::vector<std::string>& FileNames,
                             const TMergeOptions& Options);
