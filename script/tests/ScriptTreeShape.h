#pragma once
// The script tree as one line of text, for comparing whole trees in tests.

#include "script/UScriptDatabase.h"

#include <memory>
#include <string>
#include <vector>

// "caption(children),next", scripts marked with "*".
inline std::string Shape(const std::vector<std::unique_ptr<TScriptNode>>& Nodes) {
    std::string shape;
    for (const auto& node : Nodes) {
        if (!shape.empty()) shape += ",";
        shape += node->Caption + (node->IsScript() ? "*" : "");
        if (!node->Children.empty()) shape += "(" + Shape(node->Children) + ")";
    }
    return shape;
}
