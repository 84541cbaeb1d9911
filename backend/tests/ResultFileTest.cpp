/*
 * Builds small measurement entries from a seed and takes them through writing, reading, merging
 * and hashing. Valid file images are altered through the HDF5 library to check that the reader
 * refuses them with the file and object named, and a reader run in a child process is made to
 * crash. The merge tests combine entries from different seeds and compare sums, order and
 * provenance, down to the bytes of the resulting files. Expected values often follow from the
 * seeds and from the names in1.nxs, in2.nxs, so changing the shared helpers shifts many tests.
 */
#include "backend/UIsolatedRead.h"
#include "backend/UResultFile.h"
#include "backend/UResultMerge.h"
#include "backend/USha256.h"
#include "core/UError.h"
#include "core/UStream.h"
#include "core/tests/TestSupport.h"

#include <csignal>
#include <cstring>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <random>

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

// A small measurement: one definition with a TOF of Bins bins and two Side x Side images.
TResultEntry SampleEntry(uint64_t Seed, const std::string& SHA256, int64_t Identifier = 0,
                         size_t Bins = 10, int32_t Side = 4) {
    // The generator's sequence is fixed by the standard, so equal arguments give equal entries.
    // The draws go to channels, TOF and then images, so a different Bins also changes the image
    // contents.
    std::mt19937_64 random(Seed);
    TResultEntry e;
    e.Identifier = Identifier;
    // A higher Seed means a later start; the merge tests rely on this to know which measurement is
    // the earliest and which the latest.
    e.MeasStart = 45365.5 + static_cast<double>(Seed);
    e.MeasTime = 600'000'000 + static_cast<int64_t>(Seed);
    // Seeds 1, 2 and 3 give 1, 2 and 0 restarts, the terms the merge test adds up.
    e.Restarts = static_cast<int64_t>(Seed % 3);
    for (size_t c = 0; c < 32; ++c) e.ChannelCounts[c] = random() % 100000;
    e.Calibration = {1.5 + static_cast<double>(Seed), 2.5, 3.5};
    e.BLStatus[0] = {{0, 100.0 + static_cast<double>(Seed)}, {1, 1e-6}};
    e.BLStatus[1] = {{0, 200.0 + static_cast<double>(Seed)}};
    TResultHistograms h;
    h.Criteria = {{30, 0, 0, "", true, false, true, false},
                  {31, 0, 800000, "CIRCLE, 0, 0, 0.1, 1", false, true, false, true}};
    h.HasTOF = true;
    h.TOFMin_us = 0;
    // Range, bin width and bin count must agree: 10 bins of 0.01 us end at 0.1 us.
    h.TOFMax_us = 0.01 * static_cast<double>(Bins);
    h.TOFConversion_us = 0.01;
    for (size_t i = 0; i < Bins; ++i) h.TOF.push_back(random() % 50);
    h.AxisLength = Side;
    h.HasImage = {true, true};
    for (auto& image : h.Images)
        for (int32_t i = 0; i < Side * Side; ++i) image.push_back(random() % 7);
    e.Definitions.push_back(h);
    TResultStep step = ProgramStep("load");
    step.InputPath = "/data/run_" + std::to_string(Seed) + ".vqd";
    step.InputSize = 1234;
    step.InputSHA256 = SHA256;
    step.Identifier = Identifier;
    step.MeasStart = e.MeasStart;
    step.ScriptName = "Load";
    step.ScriptText = "LOAD[CURRINFOLDER, CURRINFILE, 0, 0.1, 0.01]\r\n";
    e.Steps.push_back(step);
    return e;
}

TResultFile OneEntry(const TResultEntry& Entry) {
    return TResultFile{{Entry}};
}

// A digest in hex has 64 digits. Different digits make inputs count as different measurements,
// equal ones as the same.
std::string Sha(char Digit) {
    return std::string(64, Digit);
}

TEST(ResultFile, WhatIsWrittenIsReadBack) {
    TTempDir dir;
    TResultFile file{{SampleEntry(1, Sha('a'), 77), SampleEntry(2, Sha('b'))}};
    // The flag and the pixels change together, since an image marked absent holds no pixels. The
    // two slots now differ in shape, so mixing them up would show.
    file.Entries[1].Definitions[0].HasImage = {false, true};
    file.Entries[1].Definitions[0].Images[0].clear();
    // Near 2^63 doubles lie 2048 apart, so a detour through double would lose the 5.
    file.Entries[1].Definitions[0].TOF.front() = (uint64_t{1} << 63) + 5; // no double holds it
    WriteResultFile(dir / "r.nxs", file);
    EXPECT_EQ(ReadResultFile(dir / "r.nxs"), file);
}

// Converts a slot to an entry and back without loss. Presence is derived from the arrays: the
// empty first image and the second result's empty TOF become false flags.
TEST(ResultFile, ASlotBecomesAnEntryAndBack) {
    TResultsList results;
    results.Identifier = 5;
    results.MeasTime = 10;
    // Above the signed 32-bit range but within the unsigned one, so a signed step on the way would
    // show.
    results.ChannelCounts[30] = 4000000000u;
    results.BLStatus[0] = {{0, 21.5}};
    TResults r;
    r.TOF = {0, 3, 1};
    // Three bins of 0.1 us from 1 to 1.3 us, consistent with the range and width below.
    r.TOFMin_us = 1;
    r.TOFMax_us = 1.3;
    r.TOFConversion_us = 0.1;
    // Four pixels make a square of side 2, the AxisLength expected below.
    r.Images[1] = {1, 2, 3, 4};
    results.List = {r, TResults()};
    TLoadProvenance provenance;
    // One list of criteria for each result in List, in the same order.
    provenance.Definitions = {{{30, 0, 0, "", true, false, false, false}},
                              {{29, 0, 0, "", false, false, false, false}}};
    provenance.Steps = {ProgramStep("load")};
    const TResultEntry entry = EntryFromResults(results, provenance);
    ASSERT_EQ(entry.Definitions.size(), 2u);
    EXPECT_EQ(entry.Definitions[0].TOF, (std::vector<uint64_t>{0, 3, 1}));
    EXPECT_EQ(entry.Definitions[0].AxisLength, 2);
    EXPECT_FALSE(entry.Definitions[0].HasImage[0]);
    EXPECT_FALSE(entry.Definitions[1].HasTOF);
    EXPECT_EQ(ResultsFromEntry(entry), results);
}

// A slot holds its counts as doubles and an entry as 64-bit integers. A fraction, a negative, a
// value above 2^64 (about 1.8e19) and NaN have no exact counterpart and are refused instead of
// rounded. The bin in the message counts from 0, the definition from 1.
TEST(ResultFile, CountsThatAreNoCountsAreRefused) {
    for (double bad : {2.5, -1.0, 1e20, std::nan("")}) {
        TResultsList results;
        TResults r;
        r.TOF = {1, bad};
        r.TOFConversion_us = 0.1;
        results.List = {r};
        EXPECT_THAT(ErrorOf([&] { EntryFromResults(results, {}); }),
                    HasSubstr("coincidence_1: TOF bin 1 holds"))
            << bad;
    }
}

TEST(ResultFile, ASumBeyondWhatASlotHoldsIsHeldAndSaid) {
    TResultEntry entry = SampleEntry(1, Sha('a'));
    // 5 * 2^32 = 21474836480 does not fit the slot's 32-bit counter. The slot gets the largest
    // value, 4294967295, instead of the 0 that truncation would leave, and the text names the true
    // count.
    entry.ChannelCounts[31] = uint64_t{5} << 32;
    std::string clipped;
    const TResultsList results = ResultsFromEntry(entry, &clipped);
    EXPECT_EQ(results.ChannelCounts[31], 4294967295u);
    EXPECT_THAT(clipped, HasSubstr("channel code 31 counted 21474836480"));
}

TEST(ResultFile, CriteriaReadAsTheProgramWritesThem) {
    const TResultCriterion c{31, -400, 800000, "RING, 0, 0, 0.1, 0.2, 1", false, true, false, true};
    // The window is stored in steps of 1/40000 us: -400 prints as -0.01, 800000 as 20 and 40 as
    // 0.001. The channel code counts from 0, so 3 prints as CH4.
    EXPECT_EQ(CriterionText(c),
              "IM2; window -0.01 to 20 us; ROI RING, 0, 0, 0.1, 0.2, 1; TOF stop; image 2");
    EXPECT_EQ(CriterionText({3, 0, 40, "", false, false, false, false}),
              "CH4; window 0 to 0.001 us; ROI none; no TOF role; no image");
}

// ---------------------------------------------------------------------------------------------
// Hostile files

// The bytes of Image after Change has been made to it through the library.
std::string Changed(const std::string& Image, const std::function<void(hid_t)>& Change) {
    TTempDir dir;
    const std::string path = dir.Write("changed.nxs", Image);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    EXPECT_GE(file, 0);
    Change(file);
    // The file must be closed before its bytes are read, or changes still held by the library
    // could be absent from the image.
    H5Fclose(file);
    return ReadWholeFile(path);
}

// Replaces dataset Path by one of Type and Dims, written with Data when given.
std::function<void(hid_t)> Replace(const std::string& Path, hid_t Type, std::vector<hsize_t> Dims,
                                   const void* Data = nullptr) {
    // Path, Type, Dims and Data are captured by value because the function runs after Replace has
    // returned. For Data that copies only the pointer, so the array behind it must live until
    // Changed has run.
    return [=](hid_t File) {
        // The old link has to go first; creating a dataset under a name in use fails.
        H5Ldelete(File, Path.c_str(), H5P_DEFAULT);
        const hid_t space =
            Dims.empty() ? H5Screate(H5S_SCALAR)
                         : H5Screate_simple(static_cast<int>(Dims.size()), Dims.data(), nullptr);
        const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
        // Late allocation reserves no space until something is written. A dataset can thus declare
        // 2^40 bins while the file stays small, and one without Data stays declared but empty.
        H5Pset_alloc_time(create, H5D_ALLOC_TIME_LATE);
        const hid_t set =
            H5Dcreate2(File, Path.c_str(), Type, space, H5P_DEFAULT, create, H5P_DEFAULT);
        if (Data) H5Dwrite(set, Type, H5S_ALL, H5S_ALL, H5P_DEFAULT, Data);
        H5Dclose(set);
        H5Pclose(create);
        H5Sclose(space);
    };
}

hid_t StringOfSize(size_t Size) {
    // The predefined type cannot be modified, so its size is set on a copy.
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, Size);
    return type;
}

TEST(ResultFile, DamagedOrHostileFilesAreRefusedNamingFileAndObject) {
    const std::string valid = ResultFileImage("valid.nxs", OneEntry(SampleEntry(1, Sha('a'))));
    // Ten zeros, as many as the sample has bins, so that only the element type is wrong.
    const double tofAsFloat[10] = {};
    const int64_t wrongIndex = 7;
    struct TCase {
        const char* Name;
        std::string Image;
        // Fragments that must all occur in the message; the first is also the one looked for when
        // the image is read from disk.
        std::vector<std::string> Expected;
    } cases[] = {
        {"not HDF5", "this is a text file, not a result", {"hostile.nxs is not an HDF5 file"}},
        {"truncated", valid.substr(0, valid.size() / 2), {"hostile.nxs"}},
        {"empty", "", {"hostile.nxs is not an HDF5 file"}},
        {"another program's HDF5 file",
         Changed(valid, [](hid_t File) { H5Adelete(File, "creator"); }),
         {"hostile.nxs is not a Vesquin result file"}},
        {"TOF counts as floats",
         Changed(valid, Replace("/slot_0/coincidence_1/counts", H5T_IEEE_F64LE, {10}, tofAsFloat)),
         {"hostile.nxs: /slot_0/coincidence_1/counts:", "unsigned integer"}},
        {"absurd TOF",
         Changed(valid, Replace("/slot_0/coincidence_1/counts", H5T_STD_U64LE, {1ull << 40})),
         {"/slot_0/coincidence_1/counts:", "more bins"}},
        {"TOF beyond memory",
         Changed(valid, Replace("/slot_0/coincidence_1/counts", H5T_STD_U64LE, {INT32_MAX})),
         {"/slot_0/coincidence_1/counts:", "more memory than this machine has"}},
        {"counts declared, never written",
         Changed(valid, Replace("/slot_0/coincidence_1/image_1/counts", H5T_STD_U64LE, {4, 4})),
         {"hostile.nxs: /slot_0/coincidence_1/image_1/counts: holds no data"}},
        {"image of absurd size",
         Changed(valid, Replace("/slot_0/coincidence_1/image_1/counts", H5T_STD_U64LE,
                                {1000000, 1000000})),
         {"/slot_0/coincidence_1/image_1/counts:", "square image"}},
        {"image of three dimensions",
         Changed(valid, Replace("/slot_0/coincidence_1/image_2/counts", H5T_STD_U64LE, {4, 4, 4})),
         {"/slot_0/coincidence_1/image_2/counts:", "2 dimensions"}},
        {"missing group",
         Changed(valid, [](hid_t File) { H5Ldelete(File, "/slot_0/measurement", H5P_DEFAULT); }),
         {"hostile.nxs: /slot_0/measurement: is missing"}},
        {"missing image",
         Changed(valid,
                 [](hid_t File) { H5Ldelete(File, "/slot_0/coincidence_1/image_2", H5P_DEFAULT); }),
         {"/slot_0/coincidence_1/image_2: is missing"}},
        {"short channel counts",
         Changed(valid, Replace("/slot_0/measurement/channel_counts", H5T_STD_U32LE, {31})),
         {"/slot_0/measurement/channel_counts:", "expected 32"}},
        {"huge script text",
         Changed(valid, Replace("/slot_0/process_01/script", StringOfSize(size_t{1} << 30), {})),
         {"/slot_0/process_01/script:", "1073741824 bytes"}},
        {"steps out of order",
         Changed(valid,
                 Replace("/slot_0/process_01/sequence_index", H5T_STD_I64LE, {}, &wrongIndex)),
         {"/slot_0/process_01/sequence_index: is out of order"}},
        {"a gap in the definitions",
         Changed(valid,
                 [](hid_t File) {
                     // Renaming the only definition leaves number 1 vacant; the reader must name
                     // the missing one instead of skipping to 2 or finding none.
                     H5Lmove(File, "/slot_0/coincidence_1", File, "/slot_0/coincidence_2",
                             H5P_DEFAULT, H5P_DEFAULT);
                 }),
         {"/slot_0/coincidence_1: is missing"}},
    };
    for (const TCase& c : cases) {
        // The name given with an image in memory serves the messages; no such file exists at this
        // point.
        const std::string message =
            ErrorOf([&] { ReadResultFileImage("hostile.nxs", c.Image.data(), c.Image.size()); });
        for (const std::string& part : c.Expected) EXPECT_THAT(message, HasSubstr(part)) << c.Name;
    }
    // And each from disk, as the commands read them.
    TTempDir dir;
    for (const TCase& c : cases) {
        const std::string file = dir.Write("hostile.nxs", c.Image);
        EXPECT_THAT(ErrorOf([&] { ReadResultFile(file); }), HasSubstr(c.Expected.front()))
            << c.Name;
    }
}

// A fault of the library while it reads ends only the child that reads, and is told with the
// file and the object the child had come to.
TEST(ResultFile, AReaderThatDiesIsReportedNotFollowed) {
    const std::string message = ErrorOf([] {
        // The callback runs in the child and reports each object before touching it. The last path
        // reported before the signal is the one the parent's message must name.
        ReadIsolated("dying.nxs", [](const TReadProgress& Progress) -> TIsolatedResult {
            Progress("/slot_0");
            Progress("/slot_0/coincidence_1/counts");
            std::raise(SIGSEGV);
            return {};
        });
    });
    EXPECT_THAT(message, HasSubstr("dying.nxs: /slot_0/coincidence_1/counts: the HDF5 library "
                                   "failed on this damaged file"));
    // What the child reads or refuses comes back as it was; an array it left in the file is
    // taken from there.
    TIsolatedResult sent{OneEntry(SampleEntry(4, Sha('d'))), {{0, 0, 2, 16, 3}}};
    // The child sends this image empty; the parent fills it from the location given above.
    sent.File.Entries[0].Definitions[0].Images[1].clear();
    const std::vector<uint64_t> bytes{0, 0, 7, 8, 9, 0};
    TResultFile expected = sent.File;
    expected.Entries[0].Definitions[0].Images[1] = {7, 8, 9};
    EXPECT_EQ(ReadIsolated(
                  "x.nxs", [&](const TReadProgress&) { return sent; },
                  [&](void* Target, uint64_t Offset, uint64_t Bytes) {
                      // Offset and Bytes count bytes, not elements, hence the char pointer before
                      // the addition.
                      std::memcpy(Target, reinterpret_cast<const char*>(bytes.data()) + Offset,
                                  Bytes);
                  }),
              expected);
    // A refusal thrown by the callback must arrive with its text unchanged, not as a failure of
    // the library.
    EXPECT_EQ(ErrorOf([] {
                  ReadIsolated("x.nxs", [](const TReadProgress&) -> TIsolatedResult {
                      throw EVesquinError("x.nxs: /slot_0: is missing");
                  });
              }),
              "x.nxs: /slot_0: is missing");
}

// ---------------------------------------------------------------------------------------------
// Merging

std::vector<TMergeInput> Inputs(const std::vector<TResultEntry>& Entries) {
    // Names the files in1.nxs, in2.nxs and so on in the order given; the messages expected below
    // depend on these names. Entries are copied, so a test can alter its own and merge again.
    std::vector<TMergeInput> inputs;
    for (size_t i = 0; i < Entries.size(); ++i)
        inputs.push_back({"in" + std::to_string(i + 1) + ".nxs", OneEntry(Entries[i])});
    return inputs;
}

// Counts, times and restarts add up, while the start is that of the earliest measurement. The
// three sources have different identifiers, so the merged entry carries 0, the value for none, and
// each source's identifier stays in its own load step.
TEST(ResultMerge, SumsElementByElementAndKeepsEverySource) {
    const std::vector<TResultEntry> entries{
        SampleEntry(1, Sha('a'), 11), SampleEntry(2, Sha('b'), 12), SampleEntry(3, Sha('c'), 13)};
    const TResultFile merged = MergeResults(Inputs(entries), {});
    ASSERT_EQ(merged.Entries.size(), 1u);
    const TResultEntry& m = merged.Entries[0];
    const TResultHistograms& h = m.Definitions[0];
    for (size_t i = 0; i < h.TOF.size(); ++i)
        EXPECT_EQ(h.TOF[i], entries[0].Definitions[0].TOF[i] + entries[1].Definitions[0].TOF[i] +
                                entries[2].Definitions[0].TOF[i]);
    for (size_t k = 0; k < 2; ++k)
        for (size_t i = 0; i < h.Images[k].size(); ++i)
            EXPECT_EQ(h.Images[k][i], entries[0].Definitions[0].Images[k][i] +
                                          entries[1].Definitions[0].Images[k][i] +
                                          entries[2].Definitions[0].Images[k][i]);
    EXPECT_EQ(m.ChannelCounts[7], entries[0].ChannelCounts[7] + entries[1].ChannelCounts[7] +
                                      entries[2].ChannelCounts[7]);
    EXPECT_EQ(m.MeasTime, entries[0].MeasTime + entries[1].MeasTime + entries[2].MeasTime);
    EXPECT_EQ(m.Restarts, 1 + 2 + 0);
    EXPECT_EQ(m.MeasStart, entries[0].MeasStart);
    EXPECT_EQ(m.Identifier, 0);
    // The beamline at the start of the first measurement, at the end of the last.
    EXPECT_EQ(m.BLStatus[0], entries[0].BLStatus[0]);
    EXPECT_EQ(m.BLStatus[1], entries[2].BLStatus[1]);
    // The three load steps come first, followed by one step for the merge with its input files in
    // order.
    ASSERT_EQ(m.Steps.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(m.Steps[i], entries[i].Steps[0]);
    EXPECT_EQ(m.Steps[3].Kind, "merge");
    EXPECT_EQ(m.Steps[3].MergedFiles, (std::vector<std::string>{"in1.nxs", "in2.nxs", "in3.nxs"}));
}

TEST(ResultMerge, ABinPassing2To32IsExactAnd2To64IsRefused) {
    TResultEntry a = SampleEntry(1, Sha('a')), b = SampleEntry(2, Sha('b'));
    // Twice 4294967295 is 8589934590, and for the channel 4294967295 + 2 is 4294967297: both sums
    // need more than 32 bits and must come out exact.
    a.Definitions[0].TOF[3] = 4294967295u;
    b.Definitions[0].TOF[3] = 4294967295u;
    a.ChannelCounts[30] = 4294967295u;
    b.ChannelCounts[30] = 2;
    const TResultEntry m = MergeResults(Inputs({a, b}), {}).Entries[0];
    EXPECT_EQ(m.Definitions[0].TOF[3], 8589934590u);
    EXPECT_EQ(m.ChannelCounts[30], 4294967297u);
    // UINT64_MAX + 1 would wrap to 0, so the merge has to refuse it. In the message the image
    // counts from 1 and the pixel from 0.
    b.Definitions[0].Images[1][5] = UINT64_MAX;
    a.Definitions[0].Images[1][5] = 1;
    EXPECT_THAT(ErrorOf([&] {
                    MergeResults(Inputs({a, b}), {});
                }),
                HasSubstr("slot_0/coincidence_1: image 2 pixel 5 would count more than 2^64 - 1"));
}

// Each case alters one property of the second input, so the refusal can only come from that. The
// expected texts are fragments, and some stop in mid-sentence.
TEST(ResultMerge, InputsThatDoNotBelongTogetherAreRefusedNamingWhatDiffers) {
    const TResultEntry base = SampleEntry(1, Sha('a'));
    struct TCase {
        const char* Name;
        std::function<void(TResultEntry&)> Change;
        std::string Expected;
    } cases[] = {
        {"definitions", [](TResultEntry& e) { e.Definitions.push_back(e.Definitions[0]); },
         "slot_0: the number of coincidence definitions differs (1 in in1.nxs, 2 in in2.nxs)"},
        {"a criterion", [](TResultEntry& e) { e.Definitions[0].Criteria[1].TOFMax = 400000; },
         "coincidence_1: the definition's criterion 2 differs (\"IM2; window 0 to 20 us; ROI "
         "CIRCLE, 0, 0, 0.1, 1; TOF stop; image 2\" in in1.nxs, \"IM2; window 0 to 10 us;"},
        {"a region",
         [](TResultEntry& e) { e.Definitions[0].Criteria[1].ROI = "CIRCLE, 0, 0, 0.2, 1"; },
         "the definition's criterion 2 differs"},
        {"TOF range", [](TResultEntry& e) { e.Definitions[0].TOFMax_us = 0.2; },
         "coincidence_1: the TOF range differs (0 us to 0.1 us in in1.nxs, 0 us to 0.2 us in "
         "in2.nxs)"},
        {"bin width",
         [](TResultEntry& e) {
             // Five bins of 0.02 us still end at 0.1 us; the range stays equal and the check on
             // the width is the one that answers.
             e.Definitions[0].TOFConversion_us = 0.02;
             e.Definitions[0].TOF.resize(5);
         },
         "the TOF bin width differs (0.01 us in in1.nxs, 0.02 us in in2.nxs)"},
        {"image size",
         [](TResultEntry& e) {
             // The pixel arrays shrink along with the side, 2 * 2 = 4, to keep the entry
             // consistent.
             e.Definitions[0].AxisLength = 2;
             for (auto& image : e.Definitions[0].Images) image.resize(4);
         },
         "the image size differs (4 x 4 in in1.nxs, 2 x 2 in in2.nxs)"},
        {"an image less",
         [](TResultEntry& e) {
             e.Definitions[0].HasImage[0] = false;
             e.Definitions[0].Images[0].clear();
         },
         "image 1 differs (one in in1.nxs, none in in2.nxs)"},
        {"the same input", [](TResultEntry& e) { e.Steps[0].InputSHA256 = Sha('a'); },
         "Cannot merge in2.nxs with in1.nxs: both hold the same measurement /data/run_2.vqd "
         "(SHA-256 aaaa"},
    };
    for (const TCase& c : cases) {
        // Starts from a fresh entry in each round, so changes do not pile up. Its digest differs
        // from the base's; otherwise the duplicate check could answer in place of the one under
        // test.
        TResultEntry other = SampleEntry(2, Sha('b'));
        c.Change(other);
        EXPECT_THAT(ErrorOf([&] {
                        MergeResults(Inputs({base, other}), {});
                    }),
                    HasSubstr(c.Expected))
            << c.Name;
    }
    // Files with different numbers of slots cannot be paired slot by slot and are refused.
    TResultFile two{{base, base}};
    EXPECT_THAT(
        ErrorOf([&] {
            MergeResults({{"in1.nxs", two}, {"in2.nxs", OneEntry(SampleEntry(2, Sha('b')))}}, {});
        }),
        HasSubstr("Cannot merge in2.nxs with in1.nxs: 1 data slot in in2.nxs, 2 data "
                  "slots in in1.nxs"));
}

// The digests differ here, so only the shared identifier 42 speaks against the merge. The option
// lifts this check, and the result has two load steps and one merge step.
TEST(ResultMerge, ARepeatedIdentifierIsRefusedUnlessAllowed) {
    const std::vector<TResultEntry> entries{SampleEntry(1, Sha('a'), 42),
                                            SampleEntry(2, Sha('b'), 42)};
    EXPECT_THAT(ErrorOf([&] { MergeResults(Inputs(entries), {}); }),
                AllOf(HasSubstr("the measurement identifier 42 of /data/run_2.vqd in in2.nxs is "
                                "also that of /data/run_1.vqd in in1.nxs"),
                      HasSubstr("allow a repeated identifier")));
    TMergeOptions allow;
    allow.AllowSameIdentifier = true;
    EXPECT_EQ(MergeResults(Inputs(entries), allow).Entries[0].Steps.size(), 3u);
    // Zero means "no identifier": never a repetition.
    EXPECT_NO_THROW(MergeResults(Inputs({SampleEntry(1, Sha('a')), SampleEntry(2, Sha('b'))}), {}));
}

// The empty entry keeps its definitions, bin counts and ranges, so it passes the checks for
// compatible inputs and adds nothing to the sums.
TEST(ResultMerge, AnEmptyMeasurementIsNeutral) {
    const TResultEntry a = SampleEntry(1, Sha('a'), 9);
    TResultEntry empty = SampleEntry(2, Sha('e'));
    for (auto& definition : empty.Definitions) {
        std::fill(definition.TOF.begin(), definition.TOF.end(), 0);
        for (auto& image : definition.Images) std::fill(image.begin(), image.end(), 0);
    }
    empty.ChannelCounts = {};
    empty.MeasTime = 0;
    empty.Restarts = 0;
    // Taken as a real time, 0 would be the earliest start; the merge must keep that of the other
    // measurement.
    empty.MeasStart = 0;
    empty.Steps[0].MeasStart = 0;
    empty.BLStatus = {};
    // The empty input comes first on purpose: a merge that simply took start, beamline status or
    // calibration from its first file would fail below. The first calibration value is 3.5 in the
    // empty entry and 2.5 in the other.
    const TResultEntry m = MergeResults(Inputs({empty, a}), {}).Entries[0];
    EXPECT_EQ(m.Definitions, a.Definitions);
    EXPECT_EQ(m.ChannelCounts, a.ChannelCounts);
    EXPECT_EQ(m.MeasTime, a.MeasTime);
    EXPECT_EQ(m.MeasStart, a.MeasStart);
    EXPECT_EQ(m.BLStatus, a.BLStatus);
    EXPECT_EQ(m.Calibration, a.Calibration);
}

// Everything of an entry but the merge steps, which record when and how each merge ran.
TResultEntry WithoutMergeSteps(TResultEntry Entry) {
    // Entry is a copy, so the caller's steps stay as they are.
    std::erase_if(Entry.Steps, [](const TResultStep& Step) { return Step.Kind == "merge"; });
    return Entry;
}

// Merging in stages must give what one merge of all the files gives. Every stage goes through a
// file on disk, so a value that is lost or rounded when stored would show up as well.
TEST(ResultMerge, IsAssociativeBitForBit) {
    TTempDir dir;
    // Out of time order, so that the first file is not the earliest measurement.
    const std::vector<TResultEntry> entries{
        SampleEntry(3, Sha('c'), 3), SampleEntry(1, Sha('a'), 1), SampleEntry(2, Sha('b'), 2)};
    std::vector<std::string> files;
    for (size_t i = 0; i < entries.size(); ++i) {
        files.push_back(dir / ("in" + std::to_string(i) + ".nxs"));
        WriteResultFile(files.back(), OneEntry(entries[i]));
    }
    // Returns the path it wrote, so that one merge can serve as input of the next.
    auto merge = [&](const std::vector<std::string>& Inputs, const std::string& Output) {
        WriteResultFile(dir / Output, MergeResultFiles(Inputs, {}));
        return dir / Output;
    };
    // Groups the files as (0, 1), 2; the next two lines take 0, (1, 2) and then all three at once.
    const std::string left = merge({merge({files[0], files[1]}, "ab.nxs"), files[2]}, "l.nxs");
    const std::string right = merge({files[0], merge({files[1], files[2]}, "bc.nxs")}, "r.nxs");
    const std::string flat = merge(files, "abc.nxs");
    TResultFile l = ReadResultFile(left), r = ReadResultFile(right), f = ReadResultFile(flat);
    EXPECT_EQ(WithoutMergeSteps(l.Entries[0]), WithoutMergeSteps(r.Entries[0]));
    EXPECT_EQ(WithoutMergeSteps(l.Entries[0]), WithoutMergeSteps(f.Entries[0]));
    // The bytes of the files agree too, once their merge steps agree.
    for (TResultFile* file : {&l, &r, &f}) file->Entries[0] = WithoutMergeSteps(file->Entries[0]);
    // The same name is passed for all images, so the content alone can make their bytes differ.
    EXPECT_EQ(ResultFileImage("x.nxs", l), ResultFileImage("x.nxs", r));
    EXPECT_EQ(ResultFileImage("x.nxs", l), ResultFileImage("x.nxs", f));
}

// ---------------------------------------------------------------------------------------------
// SHA-256

TEST(Sha256, KnownDigests) {
    EXPECT_EQ(Sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc", 3),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Reads Source with the given pattern of (seek-to, read-count) steps, as a load might.
std::string HashWhileReading(const std::vector<uint8_t>& Data,
                             const std::vector<std::pair<int64_t, int64_t>>& Pattern,
                             int64_t& Passing) {
    // The stream hashes what passes through it as the reader reads, and Finish supplies the rest.
    // A negative position in Pattern means reading on without a seek.
    TMemoryStream memory(Data);
    THashingStream hashing(memory);
    std::vector<uint8_t> buffer(Data.size() + 16);
    for (const auto& [position, count] : Pattern) {
        if (position >= 0) hashing.SetPosition(position);
        hashing.Read(buffer.data(), count);
    }
    // Finish may have to move through the source to hash what was not read; it must return to
    // where the reader stood.
    const int64_t before = hashing.Position();
    const std::string digest = hashing.Finish();
    EXPECT_EQ(hashing.Position(), before);
    // Asked after Finish, yet it must count only bytes hashed during the reader's own calls, not
    // those Finish added.
    Passing = hashing.HashedInPassing();
    return digest;
}

TEST(Sha256, AStreamIsHashedWholeWhateverTheReaderDoes) {
    std::vector<uint8_t> data(100000);
    std::mt19937 random(7);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    const std::string expected = Sha256Hex(data.data(), data.size());
    struct TCase {
        const char* Name;
        std::vector<std::pair<int64_t, int64_t>> Pattern;
        // Bytes hashed while the reader read. Going back to 0 after 8 bytes and reading 20 adds
        // only 12 new ones, and a second full read adds none. After a jump from 100 to 5000
        // nothing more can be hashed in order, so the count stays at 100 and Finish does the rest.
        int64_t Passing;
    } cases[] = {
        {"straight through", {{-1, 60000}, {-1, 60000}}, 100000},
        {"a step back, as the header reader takes", {{-1, 8}, {0, 20}, {-1, 99980}}, 100000},
        {"a gap left for the end", {{-1, 100}, {5000, 95000}}, 100},
        {"nothing read", {}, 0},
        {"read twice", {{-1, 100000}, {0, 100000}}, 100000},
    };
    for (const TCase& c : cases) {
        // No case expects -1, so a count that was never set would fail the comparison.
        int64_t passing = -1;
        EXPECT_EQ(HashWhileReading(data, c.Pattern, passing), expected) << c.Name;
        EXPECT_EQ(passing, c.Passing) << c.Name;
    }
    TTempDir dir;
    const std::string file = dir.Write("d.bin", std::string(data.begin(), data.end()));
    // Hashing the file from disk must give the same digest as hashing the bytes in memory.
    EXPECT_EQ(FileSha256(file), expected);
}

} // namespace
