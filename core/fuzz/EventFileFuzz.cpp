// Arbitrary bytes as an event data file through TCoincidences::Load with a few definitions
// that use forks, regions, negative windows and the measurement start, once with definitions for
// the general sorter, once with definitions for the pair sorter, and once with pairs whose
// windows end where the histogram does, split into ranges of 20 records on two threads, and once
// with the benchmark's kinds, whose windows end there too, split for the general sorter. Any
// failure must be an EVesquinError; crashes, leaks, hangs, races and undefined behaviour are
// findings.

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/UStream.h"
#include "core/fuzz/FuzzSupport.h"
#include "core/tests/CriterionBuilder.h"

#include <cstdint>
#include <vector>

namespace {

void InstallImageSize() {
    static TFixedImageSize size;
    // Installed for the life of the fuzzing process: there is no program around it.
    InstallImageSizeStore(&size);
}

// An engine for the life of the fuzzing process.
TCoincidences* NewEngine(const std::vector<TCoincidenceCriteria>& Definitions,
                         const TSortingThreads& Threads = {}) {
    InstallImageSize();
    auto* engine = new TCoincidences;
    for (const TCoincidenceCriteria& definition : Definitions) engine->AddCoincidence(definition);
    engine->SetSortingThreads(Threads);
    return engine;
}

// Definitions the general sorter takes.
TCoincidences& Engine() {
    static TCoincidences* engine =
        NewEngine({{Criterion(ImagingDetector1Code, 0, 0, true, false, true, false),
                    Criterion(ImagingDetector2Code, 0, 4000, false, true, false, true,
                              "RING, 0, 0, 0.1, 0.4, 1")},
                   {Criterion(MeasurementStartCode, 0, 0, true, false, false, false),
                    Criterion(1, 0, 100000, false, true, false, false),
                    Criterion(2, -500, -10, false, false, true, false, "CIRCLE, 0.1, 0, 0.3, 1"),
                    Criterion(1, 0, 100000, false, true, false, false)},
                   {Criterion(ImagingDetector2Code, 0, 0, false, false, false, true)}});
    return *engine;
}

// Two-criteria definitions, which the pair sorter takes: a region on the opening, an opening
// on the measurement start, both criteria of one code.
TCoincidences& PairEngine() {
    static TCoincidences* engine = NewEngine(
        {{Criterion(ImagingDetector1Code, 0, 0, true, false, true, false, "CIRCLE, 0, 0, 0.2, 1"),
          Criterion(ImagingDetector2Code, 0, 4000, false, true, false, true)},
         {Criterion(MeasurementStartCode, 0, 0, true, false, false, false),
          Criterion(1, 10, 3000, false, true, false, false)},
         {Criterion(1, 0, 0, true, false, false, false),
          Criterion(1, 0, 200, false, true, false, false)}});
    return *engine;
}

// Pairs whose windows end at the TOF maximum of the loads below (0.1 us = 4000 ticks): files may
// be split into ranges. Small ranges give many boundaries even in short inputs.
TCoincidences& SplitEngine() {
    static TCoincidences* engine = NewEngine(
        {{Criterion(ImagingDetector1Code, 0, 0, true, false, true, false, "CIRCLE, 0, 0, 0.2, 1"),
          Criterion(ImagingDetector2Code, 0, 4000, false, true, false, true)},
         {Criterion(MeasurementStartCode, 0, 0, true, false, false, false),
          Criterion(1, 10, 4000, false, true, false, false)}},
        {2, 20});
    return *engine;
}

// The kinds of the benchmark with every window ending at 4000 ticks: the pairs split into
// ranges of 20 records for the general sorter (the electron with two ions is no pair).
TCoincidences& GeneralSplitEngine() {
    static TCoincidences* engine =
        NewEngine({{Criterion(ImagingDetector1Code, 0, 0, true, false, true, false),
                    Criterion(ImagingDetector2Code, 0, 4000, false, true, false, true)},
                   {Criterion(ImagingDetector1Code, 0, 0, true, false, true, false,
                              "RING, 0, 0, 0.1, 0.3, 1"),
                    Criterion(ImagingDetector2Code, 0, 4000, false, true, false, true,
                              "CIRCLE, 0, 0, 0.1, 1")},
                   {Criterion(ImagingDetector1Code, 0, 0, true, false, true, false),
                    Criterion(ImagingDetector2Code, 0, 4000, false, true, false, true),
                    Criterion(ImagingDetector2Code, 0, 4000, false, false, false, false)}},
                  {3, 20});
    return *engine;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    for (TCoincidences* engine :
         {&Engine(), &PairEngine(), &SplitEngine(), &GeneralSplitEngine()}) {
        TMemoryStream stream(std::vector<uint8_t>(Data, Data + Size));
        TResultsList results;
        try {
            engine->Load(stream, -0.01, 0.1, 0.001, results, nullptr);
        } catch (const EVesquinError&) {
        }
    }
    return 0;
}
