#pragma once
// The line syntax of the script language, as pure text operations: removing spaces outside
// double quotes, cutting a call into its word and parameters, cutting parameter lists, finding
// matching brackets. Nothing here looks up a name or runs a command.

#include <string>
#include <vector>

using TParams = std::vector<std::string>;

struct TCall {
    std::string Word; // the text before the first "[" (the whole text without one)
    TParams Params;   // the parameters between the first "[" and the last "]"
};

// Removes every space that is not between double quotes, then every double quote. Tabs stay.
std::string RemoveUnquotedSpaces(const std::string& Line);

// The word is the text before the first "["; the parameter text runs from after it up to the
// last "]" (what follows that is dropped). Without a "]" after the "[" there are no parameters.
TCall SplitCall(const std::string& Text);

// Cuts at commas outside single-quoted runs, trims leading spaces, drops empty pieces, then
// joins pieces again while square brackets are open, so a nested call stays one parameter.
TParams SplitParams(const std::string& Text);

// Position of the partner of the opening character at Open, nesting counted; npos without one.
size_t FindMatching(const std::string& Text, size_t Open, char OpenChar, char CloseChar);

// The characters at which the evaluator's operands end.
bool IsExpressionDelimiter(char C);
