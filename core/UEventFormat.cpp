/*
 * Turns an event's channel code into its script name; timing codes count from 0, so 15 gives CH16.
 */
#include "core/UEventFormat.h"

std::string ChannelCodeName(int Code) {
    if (Code >= 0 && Code < TimingChannelCount) return "CH" + std::to_string(Code + 1);
    switch (Code) {
    case MeasurementStartCode:
        return "MEASSTART";
    case ImagingDetector1Code:
        return "IM1";
    case ImagingDetector2Code:
        return "IM2";
    default:
        return "";
    }
}
