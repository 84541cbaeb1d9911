// The pure text rules of the line syntax.

#include "script/UScriptSyntax.h"

#include <gtest/gtest.h>

TEST(ScriptSyntax, SpacesOutsideDoubleQuotesAreRemovedAndQuotesDropped) {
    EXPECT_EQ(RemoveUnquotedSpaces("X := 5"), "X:=5");
    EXPECT_EQ(RemoveUnquotedSpaces("PRINT[\"a b\", c d]"), "PRINT[a b,cd]");
    EXPECT_EQ(RemoveUnquotedSpaces("A\t B"), "A\tB"); // tabs stay
    EXPECT_EQ(RemoveUnquotedSpaces("\"open quote  keeps"), "open quote  keeps");
}

TEST(ScriptSyntax, SplitCallTakesWordAndParametersUpToTheLastBracket) {
    struct TCase {
        const char* Text;
        const char* Word;
        std::vector<std::string> Params;
    } cases[] = {
        {"PRINTLN[a,b]", "PRINTLN", {"a", "b"}},
        {"PRINTLN", "PRINTLN", {}},
        {"PRINTLN[]", "PRINTLN", {}},
        {"PRINTLN[abc", "PRINTLN", {}}, // missing closing bracket: no parameters
        {"A[1]tail", "A", {"1"}},       // text after the last "]" is dropped
        {"LOAD[a,IMAGEINT[x,y],b]", "LOAD", {"a", "IMAGEINT[x,y]", "b"}},
        {"a]b[c", "a]b", {}}, // the only "]" comes before the "["
    };
    for (const TCase& c : cases) {
        TCall call = SplitCall(c.Text);
        EXPECT_EQ(call.Word, c.Word) << c.Text;
        EXPECT_EQ(call.Params, c.Params) << c.Text;
    }
}

TEST(ScriptSyntax, SplitParamsDropsEmptyPiecesKeepsQuotedCommasAndNestedCalls) {
    struct TCase {
        const char* Text;
        std::vector<std::string> Params;
    } cases[] = {
        {"a,,b", {"a", "b"}},
        {"", {}},
        {"  a,  b", {"a", "b"}},     // leading spaces trimmed
        {"a ,b", {"a ", "b"}},       // trailing ones stay
        {"'x,y',z", {"'x,y'", "z"}}, // single quotes protect commas, stay
        {"F[a,G[b,c]],d", {"F[a,G[b,c]]", "d"}},
        {"F[a,,b]", {"F[a,b]"}}, // empty piece dropped inside a call too
        {"F[a,b", {"F[a,b"}},    // unclosed bracket keeps the rest together
        {"a],b", {"a]", "b"}},
    };
    for (const TCase& c : cases) EXPECT_EQ(SplitParams(c.Text), c.Params) << c.Text;
}

TEST(ScriptSyntax, FindMatchingCountsNesting) {
    EXPECT_EQ(FindMatching("{a{b}c}d", 0, '{', '}'), 6u);
    EXPECT_EQ(FindMatching("x{a{b}c", 1, '{', '}'), std::string::npos);
}
