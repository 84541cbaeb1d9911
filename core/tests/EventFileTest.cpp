// Reading the start, header and trailer of event data files, sound and damaged.

#include "core/UCoincidence.h"
#include "core/UEventFile.h"
#include "core/tests/EngineTestSupport.h"
#include "core/tests/EventFileWriter.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class EventFile : public ::testing::Test {
protected:
    TFakeImageSizeStore Store{400};
    TCoincidences Engine;

    // One definition whose TOF histogram shows the time (in ticks) between a code-0 and a
    // code-1 event, in 1-tick bins up to 100 ticks.
    void AddTimingDefinition() {
        Engine.AddCoincidence({Criterion(0, 0, 0, true), Criterion(1, 0, 99, false, true)});
    }
    TResultsList Load(const TEventFileWriter& W) {
        return LoadBytes(Engine, W.Bytes(), 0, 0.0025, 2.5e-5);
    }
    std::string LoadError(const TEventFileWriter& W, const std::string& Name = "") {
        TTempDir dir;
        return ErrorOf([&] {
            TResultsList r;
            if (Name.empty()) {
                TMemoryStream s(W.Bytes());
                Engine.Load(s, 0, 0.0025, 2.5e-5, r, nullptr);
            } else {
                TFileStream s(dir.Write(Name, W.Text()), TFileMode::OpenRead);
                Engine.Load(s, 0, 0.0025, 2.5e-5, r, nullptr);
            }
        });
    }
};

// The TOF bin that the pair 0 -> 1 lands in reveals the time unit of the file.
TEST_F(EventFile, VersionWordDecidesTheTimeUnit) {
    AddTimingDefinition();
    struct TCase {
        const char* Name;
        bool HasVersion;
        int64_t Version;
        size_t Bin;
    };
    for (const TCase& c :
         {TCase{"none", false, 0, 64}, TCase{"20120510", true, 20120510, 64},
          TCase{"20120614", true, 20120614, 2}, TCase{"20160919", true, 20160919, 2}}) {
        SCOPED_TRACE(c.Name);
        TEventFileWriter w;
        if (c.HasVersion) w.Version(c.Version);
        w.Event(10, 0).Event(12, 1).Event(1000, 7).EndMarker();
        TResultsList r = Load(w);
        ASSERT_EQ(r.List[0].TOF.size(), 100u);
        for (size_t i = 0; i < 100; ++i) EXPECT_EQ(r.List[0].TOF[i], i == c.Bin ? 1 : 0) << i;
    }
}

TEST_F(EventFile, FileWithoutVersionStartingWithAHeaderRecordIsShifted) {
    AddTimingDefinition();
    TEventFileWriter w;
    w.Record(rtMeasStart, PayloadOf(44000.5)).Event(10, 0).Event(11, 1).Event(1000, 7).EndMarker();
    TResultsList r = Load(w);
    EXPECT_EQ(r.MeasStart, 44000.5);
    EXPECT_EQ(r.List[0].TOF[32], 1);
}

// A later date is not a version word: it is the first event's time stamp, and the file counts
// in 800 ps like any file without version.
TEST_F(EventFile, UnknownVersionWordIsTheFirstEventTime) {
    AddTimingDefinition();
    TEventFileWriter w;
    w.Version(20991231).Int32(0 << 24); // completes the record: code 0
    w.Event(20991233, 1).Event(20999999, 7).EndMarker();
    TResultsList r = Load(w);
    EXPECT_EQ(r.List[0].TOF[64], 1);
}

TEST_F(EventFile, OnlyVqdFilesMayLackTheVersionWord) {
    TEventFileWriter w;
    w.Event(5, 0).EndMarker();
    EXPECT_EQ(LoadError(w, "data.dat"), "Input file (data.dat) not recognized");
    EXPECT_EQ(LoadError(w, "data.VqD"), "");
    EXPECT_EQ(LoadError(w), ""); // a stream without a file name
    TEventFileWriter versioned;
    versioned.Version(VersionCurrent).EndMarker();
    EXPECT_EQ(LoadError(versioned, "data.dat"), "");
}

TEST_F(EventFile, FewerThanEightBytesCannotBeRead) {
    TEventFileWriter w;
    w.Int32(20160919);
    EXPECT_EQ(LoadError(w), "Cannot read input file");
    EXPECT_EQ(LoadError(TEventFileWriter()), "Cannot read input file");
}

TEST_F(EventFile, HeaderAndTrailerFieldsInAnyOrderLastOneWins) {
    TEventFileWriter w;
    w.Version(VersionCurrent);
    w.Record(rtIdentifier, PayloadOf<int64_t>(1)).Record(-10, {1, 2, 3}).Record(-1000, {});
    w.Record(rtCalibration, PayloadOf(std::vector<double>{1.5, 2.5, -3.5}));
    w.Record(rtBeamlineStatus, StatusPayload({{12, 3.25}, {13, -1}}))
        .Record(rtImageSize, PayloadOf<int32_t>(400));
    w.Record(rtIdentifier, PayloadOf<int64_t>(987654321012LL))
        .Record(rtMeasStart, PayloadOf(45123.75));
    w.Event(1, 3).EndMarker();
    std::vector<uint32_t> counts(32);
    for (uint32_t c = 0; c < 32; ++c) counts[c] = 1000 * c + 4000000000u * (c == 31);
    w.Record(rtBeamlineStatus, {})
        .Record(rtMeasTime, PayloadOf<int64_t>(600000000))
        .Record(42, {9, 9});
    w.Record(rtChannelCounts, PayloadOf(counts));
    TResultsList r = Load(w);
    EXPECT_EQ(r.Identifier, 987654321012LL);
    EXPECT_EQ(r.Calibration, (TCalibration{1.5, 2.5, -3.5}));
    EXPECT_EQ(r.MeasStart, 45123.75);
    EXPECT_EQ(r.BLStatus[0], (TCAToLogArray{{12, 3.25}, {13, -1}}));
    EXPECT_TRUE(r.BLStatus[1].empty());
    EXPECT_EQ(r.MeasTime, 600000000);
    for (uint32_t c = 0; c < 32; ++c) EXPECT_EQ(r.ChannelCounts[c], counts[c]);
    EXPECT_TRUE(Store.Stored.empty()); // an equal image size changes nothing
}

TEST_F(EventFile, MinimalFilesLoadEmpty) {
    AddTimingDefinition();
    Engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, false, false, true)});
    TEventFileWriter w;
    w.Version(VersionCurrent).EndMarker();
    TResultsList r = Load(w);
    EXPECT_EQ(r.List[0].TOF, TTOF(100, 0.0));
    EXPECT_EQ(r.List[1].Images[0], TImageData(160000, 0.0));
    EXPECT_TRUE(r.List[1].Images[1].empty());
    EXPECT_EQ(r.ChannelCounts, (std::array<uint32_t, 32>{}));
    // Without end marker the events end with the data and there is no trailer, even when
    // what follows looks like one.
    TEventFileWriter cut;
    cut.Version(VersionCurrent).Event(1, 0).Event(3, 1).Record(rtMeasTime, PayloadOf<int64_t>(5));
    r = Load(cut);
    EXPECT_EQ(r.MeasTime, 0);
}

TEST_F(EventFile, ImageSizeOfTheFileMustMatchTheSettings) {
    TEventFileWriter w;
    w.Version(VersionCurrent).Record(rtImageSize, PayloadOf<int32_t>(512)).EndMarker();
    EXPECT_EQ(LoadError(w), "Image size changed.\r\nPlease restart the Vesquin program.");
    EXPECT_EQ(Store.Stored, std::vector<int>{512});
}

// Damaged framing: a clear error naming the file and where the damaged record starts.
TEST_F(EventFile, DamagedRecordsNameFileAndOffset) {
    struct TCase {
        const char* Name;
        TEventFileWriter File;
        std::string Error;
    };
    auto start = [] {
        TEventFileWriter w;
        w.Version(VersionCurrent);
        return w;
    };
    std::vector<TCase> cases;
    cases.push_back({"tag without length",
                     start().Int64(rtMeasStart).Int32(8).Double(1).Int64(rtIdentifier), ""});
    cases.back().Error = "at byte 28: record -5 is cut off in its length field";
    cases.push_back({"payload cut off", start().Int64(rtMeasStart).Int32(8).Int32(1),
                     "at byte 8: record -7 of length 8 is cut off by the end of the file"});
    cases.push_back({"negative length", start().Int64(-1000).Int32(-1).Event(1, 1),
                     "at byte 8: record -1000 has the negative length -1"});
    cases.push_back({"huge length", start().Int64(rtBeamlineStatus).Int32(INT32_MAX).Event(1, 1),
                     "at byte 8: record -3 of length 2147483647 is cut off by the end of the "
                     "file"});
    cases.push_back({"wrong fixed length",
                     start().Record(rtCalibration, PayloadOf(std::vector<double>{1, 2})),
                     "at byte 8: record -8 has length 16 instead of 24"});
    cases.push_back({"image size zero", start().Record(rtImageSize, PayloadOf<int32_t>(0)),
                     "at byte 8: image side length 0 is impossible"});
    cases.push_back({"trailer cut off", start().Event(1, 1).EndMarker().Int64(rtMeasTime).Int32(8),
                     "at byte 32: record -6 of length 8 is cut off by the end of the file"});
    cases.push_back({"trailer wrong length",
                     start().EndMarker().Record(rtChannelCounts, {1, 2, 3, 4}),
                     "at byte 20: record -4 has length 4 instead of 128"});
    for (TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(LoadError(c.File, "run7.vqd"), "Input file (run7.vqd) is damaged " + c.Error);
        EXPECT_EQ(LoadError(c.File), "Input file is damaged " + c.Error);
    }
    EXPECT_TRUE(Store.Stored.empty());
}

TEST_F(EventFile, DocumentedSafeReadings) {
    AddTimingDefinition();
    // A beamline status of 40 bytes holds two entries; its last 8 bytes are skipped and the
    // next record is read where it starts.
    std::vector<uint8_t> status = StatusPayload({{1, 1.0}, {2, 2.0}, {3, 3.0}});
    status.resize(40);
    TEventFileWriter w;
    w.Version(VersionCurrent).Record(rtBeamlineStatus, status).Record(rtMeasStart, PayloadOf(2.0));
    // The events end in a record cut off after 7 bytes: it is ignored like a missing end.
    w.Event(1, 0).Event(4, 1).Event(500, 7).Int32(1).Int16(0).Raw("x", 1);
    TResultsList r = Load(w);
    EXPECT_EQ(r.BLStatus[0], (TCAToLogArray{{1, 1.0}, {2, 2.0}}));
    EXPECT_EQ(r.MeasStart, 2.0);
    EXPECT_EQ(r.List[0].TOF[3], 1);
    // 1 to 7 bytes after the last trailer record are no record.
    TEventFileWriter t;
    t.Version(VersionCurrent)
        .EndMarker()
        .Record(rtMeasTime, PayloadOf<int64_t>(9))
        .Int32(-4)
        .Raw("ab", 2);
    EXPECT_EQ(Load(t).MeasTime, 9);
}

} // namespace
