/*
 * Builds the text form of a point and parses it back; ReadPointText goes through SplitPointText,
 * so both accept the same shapes of text.
 */
#include "script/UPointText.h"

#include "core/UNumberText.h"

#include <vector>

std::string PointText(const std::string& X, const std::string& Y) {
    return "(" + X + ";" + Y + ")";
}

bool SplitPointText(const std::string& Text, std::string& X, std::string& Y) {
    std::vector<std::string> pieces;
    std::string piece;
    // The added ";" ends the last piece when no bracket does, so "0.1;-0.2" splits like
    // "(0.1;-0.2)".
    for (char c : Text + ";") {
        if (c == '(' || c == ')' || c == ';') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (pieces.size() != 2 || !IsNumber(pieces[0]) || !IsNumber(pieces[1])) return false;
    X = pieces[0];
    Y = pieces[1];
    return true;
}

bool ReadPointText(const std::string& Text, TDoublePoint& Point) {
    std::string x, y;
    return SplitPointText(Text, x, y) && TryStrToFloat(x, Point.X) && TryStrToFloat(y, Point.Y);
}
