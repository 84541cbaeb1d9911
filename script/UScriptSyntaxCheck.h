#pragma once
// Words that look like commands but that the interpreter will not know, found in the text alone:
// a word in command position (the word of a line whose value is dropped, or a word followed by
// "[") that is neither a name every run knows nor one that the script assigns anywhere. The
// workspace editor marks them as the user types. The language itself is unchanged: such a word
// still stands for itself when the line runs.

#include <string>
#include <unordered_set>
#include <vector>

// A part of a line as written, in bytes.
struct TWordSpan {
    int Start = 0;
    int Length = 0;
    bool operator==(const TWordSpan&) const = default;
};

// The names Lines assign, upper case: the word before ":=" (A for A[I]:=...), the variable of
// FOR and SET (their first parameter's word) and the array of READARRAY (its second).
std::unordered_set<std::string> AssignedNames(const std::vector<std::string>& Lines);

// The words in command position of Line that Known (upper-case names) does not hold, left to
// right. Comments, labels, numbers, words computed in braces and texts behind a backslash inside
// a call are never marked; the word of an assignment's line is the variable, never marked.
std::vector<TWordSpan> UnknownCommandWords(const std::string& Line,
                                           const std::unordered_set<std::string>& Known);
