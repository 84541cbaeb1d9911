#pragma once
// Result files: what one load (or a sum of loads) produced, as NeXus in HDF5, for h5py, scipp,
// Mantid, Igor or MATLAB, and for adding up a beamtime exactly.
//
// One NXentry per data slot ("slot_0", "slot_1", ...). In each: the loaded file's values in
// "measurement" (NXcollection), one NXdata "coincidence_N" per coincidence definition (N from 1,
// as TOFRES numbers them) with the TOF histogram as its signal and NXdata "image_1"/"image_2"
// below it, and one NXprocess "process_NN" per processing step: every load that went into the
// counts, and every merge. Counts are unsigned 64-bit, so that sums never wrap. The README has
// the table of groups and fields.

#include "core/UTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One criterion of a coincidence definition as the load used it.
struct TResultCriterion {
    int32_t Event = 0;
    int64_t TOFMin = 0; // ticks of 25 ps
    int64_t TOFMax = 0;
    std::string ROI; // the region's signature, "" for none
    bool TOFStart = false;
    bool TOFStop = false;
    bool Image1 = false;
    bool Image2 = false;
    bool operator==(const TResultCriterion&) const = default;
};

// The text of a criterion in the forms the program writes elsewhere: the channel's name, the
// window in us (general number form), the ROI signature, the roles; one line.
std::string CriterionText(const TResultCriterion& Criterion);

// The histograms of one coincidence definition.
struct TResultHistograms {
    std::vector<TResultCriterion> Criteria;
    bool HasTOF = false;
    double TOFMin_us = 0;        // lower edge of bin 0
    double TOFMax_us = 0;        // upper limit the load was asked for
    double TOFConversion_us = 0; // bin width
    std::vector<uint64_t> TOF;
    int32_t AxisLength = 0; // of the images; 0 without images
    std::array<bool, 2> HasImage{};
    std::array<std::vector<uint64_t>, 2> Images; // pixel = row * AxisLength + column
    bool operator==(const TResultHistograms&) const = default;
};

// One processing step (an NXprocess): a load of an event data file, or a merge of result files.
struct TResultStep {
    std::string Kind; // "load" or "merge"
    std::string Program = "Vesquin";
    std::string Version;
    std::string Commit;
    std::string Date; // ISO 8601 with the local offset
    std::string Host;
    std::string User;
    std::string CommandLine;
    std::string ScriptName;
    std::string ScriptText;
    // A load: its input file.
    std::string InputPath;
    int64_t InputSize = 0;
    std::string InputModified; // ISO 8601
    std::string InputSHA256;
    int64_t Identifier = 0;
    TDateTime MeasStart = 0;
    // A merge: the result files it summed, in order.
    std::vector<std::string> MergedFiles;
    bool operator==(const TResultStep&) const = default;
};

// One data slot.
struct TResultEntry {
    int64_t Identifier = 0; // 0 when absent, and for a sum of several measurements
    TDateTime MeasStart = 0;
    int64_t MeasTime = 0; // units of 100 ns
    int64_t Restarts = 0; // events skipped because the clock went back
    std::array<uint64_t, 32> ChannelCounts{};
    TCalibration Calibration;
    std::array<TCAToLogArray, 2> BLStatus; // at the start, at the end
    std::vector<TResultHistograms> Definitions;
    std::vector<TResultStep> Steps; // in sequence order
    bool operator==(const TResultEntry&) const = default;
};

struct TResultFile {
    std::vector<TResultEntry> Entries;
    bool operator==(const TResultFile&) const = default;
};

// What a data slot needs besides its TResultsList to become an entry.
struct TLoadProvenance {
    std::vector<std::vector<TResultCriterion>> Definitions; // as the engine held them
    std::vector<TResultStep> Steps; // the load, or the steps of the result file read back
};

// An entry from a loaded data slot. Counts must be whole, non-negative and below 2^64 (a slot
// changed by MULTIPLY may hold others); else an EVesquinError names the definition and bin.
TResultEntry EntryFromResults(const TResultsList& Results, const TLoadProvenance& Provenance);
// A data slot from an entry. Counts beyond 2^53 lose their last digits as the slot's doubles
// hold them; channel counts beyond 32 bits are held at 4294967295 and Restarts at 2^31 - 1, as
// the slot's fields allow; Clipped (when given) tells which fields were held.
TResultsList ResultsFromEntry(const TResultEntry& Entry, std::string* Clipped = nullptr);

// Writes the file atomically (temporary file beside it, then renamed). Fails with an
// EVesquinError naming the file.
void WriteResultFile(const std::string& FileName, const TResultFile& File);
// The file's bytes, as WriteResultFile writes them.
std::string ResultFileImage(const std::string& FileName, const TResultFile& File);

// Reads a result file this program wrote. A file that is not HDF5, not a Vesquin result, or
// whose groups, datasets or attributes are missing, of the wrong type or shape, or absurdly
// large, fails with an EVesquinError naming the file and the object; memory is sized only from
// checked shapes, within what the machine has. The HDF5 library reads in a child process
// (UIsolatedRead.h), so that a damaged file it trips over cannot end the program.
TResultFile ReadResultFile(const std::string& FileName);
// The same from bytes in memory; FileName names them in messages.
TResultFile ReadResultFileImage(const std::string& FileName, const void* Data, size_t Size);
// The same within this process: for the fuzz target of our own checks, on files the library
// itself reads safely.
TResultFile ReadResultFileHere(const std::string& FileName);
TResultFile ReadResultFileImageHere(const std::string& FileName, const void* Data, size_t Size);

// The name of entry Index ("slot_0").
std::string EntryName(size_t Index);

// The program's own step values: version, commit, host, user, command line, now.
TResultStep ProgramStep(const std::string& Kind);
// The command line the program was started with, for the steps it records.
void SetProgramCommandLine(const std::vector<std::string>& Arguments);
// ISO 8601 texts of a day number: local time without offset, and with the system's offset.
std::string IsoDateTime(TDateTime Value);
std::string IsoDateTimeWithOffset(TDateTime Value);
