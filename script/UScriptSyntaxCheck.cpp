#include "script/UScriptSyntaxCheck.h"

#include "core/UNumberText.h"
#include "core/UText.h"
#include "script/UScriptSyntax.h"

namespace {

// A line as the interpreter reads it (spaces outside double quotes and the quotes removed),
// with the position in the written line of each character kept.
struct TReadLine {
    std::string Text;
    std::vector<int> Written;
};

TReadLine ReadLine(const std::string& Line) {
    TReadLine read;
    bool quoted = false;
    for (size_t i = 0; i < Line.size(); ++i) {
        const char c = Line[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c != ' ' || quoted) {
            read.Text += c;
            read.Written.push_back(static_cast<int>(i));
        }
    }
    return read;
}

bool Skipped(const std::string& Line) {
    return !Line.empty() && (Line[0] == '!' || Line[0] == ':');
}

bool WordChar(char C) {
    const auto u = static_cast<unsigned char>(C);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || C == '_' ||
           C == '.' || C == '~' || u >= 0x80;
}

// Where the word of the call whose "[" stands at Open begins.
size_t CallWordStart(const std::string& Text, size_t Open) {
    size_t start = Open;
    while (start > 0 && WordChar(Text[start - 1])) --start;
    return start;
}

// The parameters of the call whose "[" stands at Open; an unclosed one takes the rest.
TParams CallParams(const std::string& Text, size_t Open) {
    const size_t close = FindMatching(Text, Open, '[', ']');
    const size_t end = close == std::string::npos ? Text.size() : close;
    return SplitParams(Text.substr(Open + 1, end - Open - 1));
}

std::string BaseName(const std::string& Name) {
    return UpperCase(SplitCall(Name).Word);
}

} // namespace

std::unordered_set<std::string> AssignedNames(const std::vector<std::string>& Lines) {
    std::unordered_set<std::string> names;
    for (const std::string& line : Lines) {
        if (Skipped(line)) continue;
        const std::string text = RemoveUnquotedSpaces(line);
        const size_t assignment = text.find(":=");
        if (assignment != std::string::npos) names.insert(BaseName(text.substr(0, assignment)));
        for (size_t open = text.find('['); open != std::string::npos;
             open = text.find('[', open + 1)) {
            const std::string word =
                UpperCase(text.substr(CallWordStart(text, open), open - CallWordStart(text, open)));
            const size_t variable = word == "FOR" || word == "SET" ? 0
                                    : word == "READARRAY"          ? 1
                                                                   : 2;
            if (variable > 1) continue;
            const TParams params = CallParams(text, open);
            if (params.size() > variable) names.insert(BaseName(params[variable]));
        }
    }
    // A name computed in braces is known only when the line runs.
    std::erase_if(names, [](const std::string& Name) {
        return Name.empty() || Name.find('{') != std::string::npos;
    });
    return names;
}

std::vector<TWordSpan> UnknownCommandWords(const std::string& Line,
                                           const std::unordered_set<std::string>& Known) {
    std::vector<TWordSpan> spans;
    if (Skipped(Line)) return spans;
    const TReadLine read = ReadLine(Line);
    const std::string& text = read.Text;
    const auto mark = [&](size_t Start, size_t End) {
        const std::string word = text.substr(Start, End - Start);
        if (word.empty() || IsNumber(word) || Known.count(UpperCase(word))) return;
        const int first = read.Written[Start];
        spans.push_back({first, read.Written[End - 1] - first + 1});
    };
    // The word of a line whose value is dropped: all of the text before the first "[". The word
    // of an assignment is its variable.
    const size_t lineWordEnd = std::min(text.find('['), text.size());
    const size_t assignment = text.find(":=");
    const bool lineWordMarked = assignment == std::string::npos &&
                                text.substr(0, lineWordEnd).find('{') == std::string::npos;
    if (lineWordMarked) mark(0, lineWordEnd);
    for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
        const bool variable = assignment != std::string::npos && open < assignment;
        if (open == lineWordEnd && (lineWordMarked || variable)) continue;
        const size_t start = CallWordStart(text, open);
        if (start > 0 && text[start - 1] == '\\') continue; // a text, not a name
        mark(start, open);
    }
    return spans;
}
