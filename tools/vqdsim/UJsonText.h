#pragma once
// Just enough JSON to print the simulator's ground truth: values are composed as texts.

#include <string>
#include <utility>
#include <vector>

using TJsonMembers = std::vector<std::pair<std::string, std::string>>;

std::string JsonString(const std::string& Text);
std::string JsonNumber(double Value);
std::string JsonInteger(int64_t Value);
std::string JsonBool(bool Value);
// Arrays of plain values on one line; objects, and arrays of objects, one element per line,
// indented by Depth levels.
std::string JsonArray(const std::vector<std::string>& Values);
std::string JsonList(const std::vector<std::string>& Values, int Depth);
std::string JsonObject(const TJsonMembers& Members, int Depth = 0);
