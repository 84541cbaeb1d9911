/*
 * Turns script text into words, parameters and bracket positions by scanning characters, with no
 * state kept between calls. SplitCall separates the word from the bracketed text and hands that
 * text to SplitParams, which cuts it at commas and rejoins the pieces of nested calls. Double
 * quotes matter only to RemoveUnquotedSpaces, single quotes only to the comma cutting.
 */
#include "script/UScriptSyntax.h"

#include <algorithm>

std::string RemoveUnquotedSpaces(const std::string& Line) {
    std::string result;
    result.reserve(Line.size());
    bool quoted = false;
    for (char c : Line) {
        if (c == '"')
            quoted = !quoted;
        else if (c != ' ' || quoted)
            result += c;
    }
    return result;
}

TCall SplitCall(const std::string& Text) {
    TCall call;
    const size_t open = Text.find('[');
    if (open == std::string::npos) {
        call.Word = Text;
        return call;
    }
    call.Word = Text.substr(0, open);
    const size_t close = Text.rfind(']');
    // In "]a[" the last "]" lies before the "[", and the length computed below would wrap around.
    if (close != std::string::npos && close > open)
        call.Params = SplitParams(Text.substr(open + 1, close - open - 1));
    return call;
}

namespace {

// Pieces between commas; a single quote opens a run that only the next single quote closes.
std::vector<std::string> CutAtCommas(const std::string& Text) {
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    for (char c : Text) {
        if (c == '\'') quoted = !quoted;
        if (c == ',' && !quoted) {
            pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece is added even when empty; SplitParams drops it.
    pieces.push_back(std::move(piece));
    return pieces;
}

int BracketBalance(const std::string& Piece) {
    return static_cast<int>(std::count(Piece.begin(), Piece.end(), '[')) -
           static_cast<int>(std::count(Piece.begin(), Piece.end(), ']'));
}

} // namespace

// "F[1,2],3" is cut into "F[1", "2]" and "3". The depth goes to 1 and back to 0, so the result is
// "F[1,2]" and "3".
TParams SplitParams(const std::string& Text) {
    TParams params;
    std::string collected;
    bool collecting = false;
    int depth = 0;
    for (std::string& piece : CutAtCommas(Text)) {
        // In a piece of spaces only, the search gives npos and the erase empties the piece.
        piece.erase(0, piece.find_first_not_of(' '));
        if (piece.empty()) continue;
        if (collecting)
            collected += "," + piece;
        else
            collected = piece;
        collecting = true;
        depth += BracketBalance(piece);
        // A surplus "]" also ends the parameter, and the reset keeps it from counting against the
        // next one.
        if (depth <= 0) {
            params.push_back(std::move(collected));
            collected.clear();
            collecting = false;
            depth = 0;
        }
    }
    // An unclosed bracket keeps the rest of the list together as one parameter.
    if (collecting) params.push_back(std::move(collected));
    return params;
}

size_t FindMatching(const std::string& Text, size_t Open, char OpenChar, char CloseChar) {
    int depth = 0;
    for (size_t i = Open; i < Text.size(); ++i) {
        if (Text[i] == OpenChar)
            ++depth;
        else if (Text[i] == CloseChar && --depth == 0)
            return i;
    }
    return std::string::npos;
}

bool IsExpressionDelimiter(char C) {
    switch (C) {
    case ' ':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
        return true;
    default:
        return false;
    }
}
