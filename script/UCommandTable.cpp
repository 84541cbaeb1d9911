/*
 * Turns the command table's text into rows in their order of appearance, cutting it into lines and
 * each line into a word and a count.
 */
#include "script/UCommandTable.h"

#include "core/UError.h"
#include "core/UNumberText.h"

namespace {

std::vector<std::string> Pieces(std::string_view Line) {
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < Line.size()) {
        while (i < Line.size() && (Line[i] == '\t' || Line[i] == ' ')) ++i;
        size_t start = i;
        while (i < Line.size() && Line[i] != '\t' && Line[i] != ' ') ++i;
        // Blanks at the end of a line leave start equal to i, and no empty piece is added.
        if (i > start) pieces.emplace_back(Line.substr(start, i - start));
    }
    return pieces;
}

} // namespace

std::vector<TCommandRow> ParseCommandTable(std::string_view Text) {
    std::vector<TCommandRow> rows;
    size_t start = 0;
    while (start < Text.size()) {
        size_t end = Text.find('\n', start);
        if (end == std::string_view::npos) end = Text.size();
        std::string_view line = Text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Advanced before the blank-line continue, which would otherwise loop forever.
        start = end + 1;
        std::vector<std::string> pieces = Pieces(line);
        if (pieces.empty()) continue;
        int32_t count = 0;
        // Pieces after the second are ignored. The reported row counts from 0 and leaves out blank
        // lines.
        if (pieces.size() < 2 || !TryStrToInt(pieces[1], count))
            throw EVesquinError("Command table row " + IntToStr(rows.size()) +
                                " has no parameter count: " + std::string(line));
        rows.push_back({pieces[0], count});
    }
    return rows;
}
