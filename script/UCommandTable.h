#pragma once
// The command table: one command a line, the word, a tab or a space, and the declared
// parameter count (-1 = any). The row index is the command's number. The table is a text
// resource embedded into the program at build time (Commands.txt).

#include <string>
#include <string_view>
#include <vector>

struct TCommandRow {
    std::string Word;
    int DeclaredCount = 0;
};

// Lines end at CR LF (or LF); pieces are cut at runs of tabs and spaces. Blank lines are
// skipped. A line whose count is not a whole number fails with an EVesquinError.
std::vector<TCommandRow> ParseCommandTable(std::string_view Text);

// The embedded "Commands" resource.
std::string_view CommandsResource();
