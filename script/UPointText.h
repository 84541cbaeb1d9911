#pragma once
// Point texts such as "(0.1;-0.2)": what POINT and IMAGECENTER write and what the ROI and
// image commands read as a centre or a direction.

#include "core/UTypes.h"

#include <string>

std::string PointText(const std::string& X, const std::string& Y);

// Cuts Text at "(", ")" and ";" (empty pieces dropped); true when exactly two pieces remain
// and both are numbers.
bool SplitPointText(const std::string& Text, std::string& X, std::string& Y);
bool ReadPointText(const std::string& Text, TDoublePoint& Point);
