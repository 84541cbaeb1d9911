#pragma once
// Plain records that more than one subsystem exchanges: measurement results, coincidence
// definitions, the persisted settings record, voltage sets, beamline channel values and the
// callback signatures.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Days since 30 December 1899, the fraction being the local time of day.
using TDateTime = double;

// One detector image, AxisLength x AxisLength counts; pixel index = row * AxisLength + column.
using TImageData = std::vector<double>;
// A time-of-flight histogram, one count per bin.
using TTOF = std::vector<double>;

// Calibration coefficients recorded with a measurement; stored and shown, never computed with.
struct TCalibration {
    double Offset = 0;
    double K = 0;
    double d = 0;
    bool operator==(const TCalibration&) const = default;
};

// One beamline channel value as stored in data files and logbooks (16 bytes there: the ID,
// 4 bytes of padding, the value).
struct TCAToLog {
    int32_t ID = 0;
    double Value = 0;
    bool operator==(const TCAToLog&) const = default;
};
using TCAToLogArray = std::vector<TCAToLog>;

// One point of a channel's history as the logbook reader extracts it.
struct TEPICSTime {
    TDateTime Time = 0;
    double Value = 0;
    bool operator==(const TEPICSTime&) const = default;
};
using TEPICSTimes = std::vector<TEPICSTime>;

// The result of one coincidence definition.
struct TResults {
    // [0] image 1, [1] image 2; empty when no criterion of the definition feeds that image.
    std::array<TImageData, 2> Images;
    // Empty when the definition has no TOF start and stop pair.
    TTOF TOF;
    double TOFConversion_us = 0; // bin width
    double TOFMin_us = 0;        // lower edge of bin 0
    double TOFMax_us = 0;        // upper limit requested for the histogram
    bool operator==(const TResults&) const = default;
};

// Everything obtained from one event data file.
struct TResultsList {
    std::vector<TResults> List;                 // one element per coincidence definition
    std::array<TCAToLogArray, 2> BLStatus;      // [0] at the start, [1] at the end
    std::array<uint32_t, 32> ChannelCounts{};   // events counted per channel code
    int64_t Identifier = 0;
    int64_t MeasTime = 0;                       // units of 100 ns
    TDateTime MeasStart = 0;
    TCalibration Calibration;
    int32_t Restarts = 0;                       // events skipped because the clock went back
    bool operator==(const TResultsList&) const = default;

    void Clear() { *this = TResultsList(); }
};

class TImageROI;

// One event condition of a coincidence definition.
struct TCoincidenceCriterium {
    int32_t Event = 0;   // channel code the event must carry
    int64_t TOFMin = 0;  // window, ticks of 25 ps; a negative TOFMin measures from the TOF stop
    int64_t TOFMax = 0;
    // Region the event's pixel must lie in. Shared: an event condition keeps its region alive
    // after the objects that made it are gone.
    std::shared_ptr<TImageROI> ROI;
    std::string sROI;    // ROI signature; when non-empty it takes precedence over ROI
    std::array<bool, 2> IsTOF{};   // [0] TOF start, [1] TOF stop
    std::array<bool, 2> IsImage{}; // pixel counted into [0] image 1, [1] image 2
};
using TCoincidenceCriteria = std::vector<TCoincidenceCriterium>;

// A named coincidence definition.
struct TCoincidenceSet {
    std::string Name;
    std::string Comment;
    TCoincidenceCriteria CoincidenceCriteria;
};

// A point in normalised image coordinates (-0.5 ... +0.5).
struct TDoublePoint {
    double X = 0;
    double Y = 0;
    bool operator==(const TDoublePoint&) const = default;
};

// The ROI geometry an image window remembers between ROI kinds and program runs.
struct TROIParams {
    double CenterX = 0;
    double CenterY = 0;
    double Radius = 0;
    double Radius2 = 0;
    double Anisotropy = 0;
    double Width = 0;
    bool operator==(const TROIParams&) const = default;
};

// The persisted instrument settings record. RootFolder defaults to the program folder; the
// settings store fills it in, because only it knows that folder.
struct TRSettings {
    int32_t HexD = 0;
    int32_t RoentdekSize = 80;
    int32_t ImageSize = 400;
    int32_t MonoDelay = 1500;
    int32_t EPICSTimeout = 20000;
    int32_t TOFOnTheGoMax = 50; // us
    int32_t TOFOnTheGoBin = 8;  // ns
    std::array<int32_t, 3> DetVoltage{0, 0, 0};
    std::array<int32_t, 3> DetChannel{1, 1, 1};
    double MinFreqSum = 0.1;
    double DetProt = 1e-5;
    std::array<std::array<int32_t, 4>, 2> Images{{{0, 1, 2, 3}, {0, 1, 2, 3}}};
    std::array<bool, 18> EventsChecked{};
    std::string RootFolder;
    bool operator==(const TRSettings&) const = default;
};

constexpr int VoltageChannelCount = 44;

// One named set of power-supply values.
struct TVoltageSet {
    std::string Name;
    std::string Comment;
    std::array<int32_t, VoltageChannelCount> Voltages{}; // V
    std::array<int32_t, VoltageChannelCount> Currents{}; // uA
    int32_t Tolerance = 0;
    int32_t ToleranceUnit = 0; // 0: percentage, 1: absolute
    bool operator==(const TVoltageSet&) const = default;
};

// Callback signatures. The holder of a callback never owns the object behind it.
using TUpdater = std::function<void(int32_t ID, double Value)>;
using TAlarmHandler = std::function<void(int32_t ID, double Value, int32_t AlarmState)>;
using TGetAlarmState = std::function<std::string()>;
using TStatusString = std::function<std::string()>;
// One script command: takes its parameter list (which it may evaluate in place), returns its value.
using TFunction = std::function<std::string(std::vector<std::string>& Params)>;
