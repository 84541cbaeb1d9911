// The evaluator's vocabulary as scripts use it.

#include "core/UError.h"
#include "core/tests/TestSupport.h"
#include "script/UCalculator.h"

#include <cmath>
#include <gtest/gtest.h>

TEST(Calculator, VocabularyOfOperatorsFunctionsAndConstants) {
    TCalculator calculator;
    // The cases fix rules that are easy to break. Power groups from the right and binds before the
    // sign: 2^3^2 is 2^9 = 512, and -2^2 is -4. The % operator is whole division towards zero, so
    // -7%2 is -3, while MOD gives the remainder of truncated operands: MOD(-7.5,3) is -7 mod 3 =
    // -1. Comparisons bind before &, and LOGN takes the base first.
    struct TCase {
        const char* Expression;
        double Value;
    } cases[] = {
        {"1+2*3", 7},         {"(1+2)*3", 9},      {"2^3^2", 512},      {"-2^2", -4},
        {"2--5", 7},          {"7%2", 3},          {"-7%2", -3},        {"7.9%2.5", 3},
        {"1&0", 0},           {"2&3", 1},          {"0|0", 0},          {"0|5", 1},
        {"1=1", 1},           {"1<>1", 0},         {"1<2", 1},          {"2>1", 1},
        {"2<=2", 1},          {"3>=4", 0},         {"1<2&3>2", 1},      {"PI", M_PI},
        {"X+Y", 0},           {"SQR(3)", 9},       {"SQRT(16)", 4},     {"SIN(0)", 0},
        {"COS(0)", 1},        {"TAN(0)", 0},       {"COTAN(PI/4)", 1},  {"ATAN(1)", M_PI / 4},
        {"SINH(0)", 0},       {"COSH(0)", 1},      {"EXP(0)", 1},       {"LN(EXP(2))", 2},
        {"LOG(1000)", 3},     {"ABS(-2.5)", 2.5},  {"SIGN(-3)", -1},    {"SIGN(0)", 0},
        {"TRUNC(-2.7)", -2},  {"CEIL(2.1)", 3},    {"FLOOR(-2.1)", -3}, {"INTPOW(2,3.9)", 8},
        {"POW(4,0.5)", 2},    {"LOGN(2,8)", 3},    {"MIN(3,-1)", -1},   {"MAX(3,-1)", 3},
        {"MOD(7,3)", 1},      {"MOD(-7.5,3)", -1}, {"IF(1,2,3)", 2},    {"IF(0,2,3)", 3},
        {"sqrt(4)+pi-PI", 2}, {"1E3+1", 1001},     {"2.5e-1", 0.25},    {"+(-2)", -2},
        {"-(-2)", 2},         {"2*-(-3)", 6},      {"+2*+3", 6},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(calculator.Compute(c.Expression), c.Value, 1e-12) << c.Expression;
}

TEST(Calculator, RandomFunctionsStayInTheirRangesAndAreDrawnEveryTime) {
    TCalculator calculator;
    bool different = false;
    double first = calculator.Compute("RND(1000000)");
    for (int i = 0; i < 200; ++i) {
        // The argument is cut to a whole number first, so 6.9 acts as 6 and the draws are 0 to 5.
        // RANDOM below gives real numbers and excludes its upper limit.
        const double whole = calculator.Compute("RND(6.9)");
        EXPECT_TRUE(whole >= 0 && whole <= 5 && whole == std::trunc(whole)) << whole;
        const double real = calculator.Compute("RANDOM(2)");
        EXPECT_TRUE(real >= 0 && real < 2) << real;
        // The same text is computed again on purpose: a result kept from the first call would
        // never differ. 200 equal draws out of a million values are practically impossible by
        // chance.
        if (calculator.Compute("RND(1000000)") != first) different = true;
    }
    EXPECT_TRUE(different);
    // An empty range gives 0 rather than an error.
    EXPECT_EQ(calculator.Compute("RND(0)"), 0);
}

TEST(Calculator, UnreadableOrNonFiniteExpressionsFailWithAClearMessage) {
    TCalculator calculator;
    struct TCase {
        const char* Expression;
        const char* Message;
    } cases[] = {
        {"1/0", "Cannot compute 1/0: division by zero"},
        {"5%0", "Cannot compute 5%0: division by zero"},
        {"MOD(5,0.5)", "Cannot compute MOD(5,0.5): division by zero"},
        {"SQRT(-1)", "Cannot compute SQRT(-1): the result is not a finite number"},
        {"10^400", "Cannot compute 10^400: the result is not a finite number"},
        {"LN(0)", "Cannot compute LN(0): the result is not a finite number"},
    };
    for (const TCase& c : cases) {
        // The whole message is compared. MOD(5,0.5) counts as a division by zero because its
        // divisor is cut to 0.
        EXPECT_EQ(ErrorOf([&] { calculator.Compute(c.Expression); }), c.Message);
    }
    for (const char* bad : {"A^2", "", "1+", "(1", "{2}", "1,2", "sin(0)x", "\x01\xff"}) {
        const std::string message = ErrorOf([&] { calculator.Compute(bad); });
        // Only the start of the message is fixed here, with the expression quoted unchanged, even
        // when empty or unprintable. Had Compute succeeded, the message would be empty and the
        // check would fail.
        EXPECT_EQ(message.rfind("Cannot compute " + std::string(bad) + ": ", 0), 0u) << message;
    }
}
