/*
 * Evaluates one arithmetic expression at a time with a muParser instance whose vocabulary is
 * replaced, in the constructor, by the small functions below. Compute upper-cases the text,
 * evaluates it and turns parser errors, including those raised through Refuse, into an
 * EVesquinError. Truth values are plain doubles: 0 is false, anything else counts as true, and
 * comparisons yield 1 or 0. The random functions draw from one source that all calculators share.
 */
#include "script/UCalculator.h"

#include "core/UError.h"
#include "core/UText.h"

#include <cmath>
#include <muParser.h>
#include <random>

namespace {

// Thrown by the operators and functions; Compute turns it into the error text.
[[noreturn]] void Refuse(const char* Reason) {
    // The parser's own exception type lets the one catch in Compute handle these refusals together
    // with syntax errors.
    throw mu::ParserError(Reason);
}

// Seeded once, on the first draw; later draws continue the same sequence, whichever calculator
// asks.
std::mt19937_64& RandomSource() {
    static std::mt19937_64 source{std::random_device{}()};
    return source;
}

// Rounds toward zero: -2.7 becomes -2, where FLOOR gives -3.
double Truncated(double Value) {
    return std::trunc(Value);
}
double Truth(bool Value) {
    return Value ? 1.0 : 0.0;
}

double Add(double A, double B) {
    return A + B;
}
double Subtract(double A, double B) {
    return A - B;
}
double Multiply(double A, double B) {
    return A * B;
}
double Divide(double A, double B) {
    // Without this test 1/(1/0) would pass through infinity and come out as a finite 0, which
    // Compute accepts.
    if (B == 0) Refuse("division by zero");
    return A / B;
}
double Power(double A, double B) {
    return std::pow(A, B);
}
// "%": the quotient of the truncated operands.
double Quotient(double A, double B) {
    // The truncated divisor is tested, so 7 % 0.5 is refused too; 7.9 % 2.5 becomes 7 / 2 = 3.5
    // and gives 3.
    if (Truncated(B) == 0) Refuse("division by zero");
    return Truncated(Truncated(A) / Truncated(B));
}
// The result takes the sign of the dividend: MOD(-7, 3) is -1.
double Remainder(double A, double B) {
    if (Truncated(B) == 0) Refuse("division by zero");
    return std::fmod(Truncated(A), Truncated(B));
}
// Both sides are computed before the call, so there is no short circuit: 0 & 1/0 still fails.
double BothNonZero(double A, double B) {
    return Truth(A != 0 && B != 0);
}
double EitherNonZero(double A, double B) {
    return Truth(A != 0 || B != 0);
}
// Exact comparison without tolerance: 0.1 + 0.2 = 0.3 yields 0.
double Equal(double A, double B) {
    return Truth(A == B);
}
double NotEqual(double A, double B) {
    return Truth(A != B);
}
double Less(double A, double B) {
    return Truth(A < B);
}
double Greater(double A, double B) {
    return Truth(A > B);
}
double LessOrEqual(double A, double B) {
    return Truth(A <= B);
}
double GreaterOrEqual(double A, double B) {
    return Truth(A >= B);
}
double Negate(double A) {
    return -A;
}
double Identity(double A) {
    return A;
}

double Square(double X) {
    return X * X;
}
double Cotangent(double X) {
    return 1.0 / std::tan(X);
}
double Sign(double X) {
    return X > 0 ? 1.0 : (X < 0 ? -1.0 : 0.0);
}
double Sin(double X) {
    return std::sin(X);
}
double Cos(double X) {
    return std::cos(X);
}
double Tan(double X) {
    return std::tan(X);
}
double ArcTan(double X) {
    return std::atan(X);
}
double Sinh(double X) {
    return std::sinh(X);
}
double Cosh(double X) {
    return std::cosh(X);
}
double Exp(double X) {
    return std::exp(X);
}
double Ln(double X) {
    return std::log(X);
}
double Log10(double X) {
    return std::log10(X);
}
double Abs(double X) {
    return std::fabs(X);
}
double Sqrt(double X) {
    return std::sqrt(X);
}
double Ceil(double X) {
    return std::ceil(X);
}
double Floor(double X) {
    return std::floor(X);
}
// RND(x): a whole number from 0 to Trunc(x) - 1 (0 when there is no such number).
double RandomWhole(double X) {
    const double limit = Truncated(X);
    // Written as a negation so that NaN, which fails every comparison, also returns 0 and never
    // reaches the integer cast.
    if (!(limit >= 1)) return 0;
    const double top = std::min(limit, 9007199254740992.0); // whole numbers stay exact
    std::uniform_int_distribution<int64_t> draw(0, static_cast<int64_t>(top) - 1);
    return static_cast<double>(draw(RandomSource()));
}
// RANDOM(x): a number from 0 up to x.
double RandomReal(double X) {
    return X * std::uniform_real_distribution<double>(0.0, 1.0)(RandomSource());
}
// The exponent loses its fraction: INTPOW(2, 3.9) is 8.
double IntegerPower(double A, double N) {
    return std::pow(A, Truncated(N));
}
// The base comes first: LOGN(2, 8) is about 3.
double LogarithmToBase(double Base, double X) {
    return std::log(X) / std::log(Base);
}
double Minimum(double A, double B) {
    return std::min(A, B);
}
double Maximum(double A, double B) {
    return std::max(A, B);
}
// Both branches are already computed when this runs, so IF(0, 1/0, 5) fails instead of giving 5.
double Choose(double Condition, double A, double B) {
    return Condition != 0 ? A : B;
}

void DefineVocabulary(mu::Parser& Parser) {
    using namespace mu;
    // Must come before the DefineOprt calls: muParser refuses to redefine an operator such as "+"
    // while its built-in ones are enabled.
    Parser.EnableBuiltInOprt(false);
    Parser.ClearFun();
    Parser.ClearConst();
    Parser.ClearInfixOprt();
    Parser.ClearPostfixOprt();
    Parser.ClearOprt();

    // The precedences make 1 + 2 = 3 & 1 read as ((1 + 2) = 3) & 1.
    Parser.DefineOprt("|", EitherNonZero, prLOR);
    Parser.DefineOprt("&", BothNonZero, prLAND);
    Parser.DefineOprt("=", Equal, prCMP);
    Parser.DefineOprt("<>", NotEqual, prCMP);
    Parser.DefineOprt("<", Less, prCMP);
    Parser.DefineOprt(">", Greater, prCMP);
    Parser.DefineOprt("<=", LessOrEqual, prCMP);
    Parser.DefineOprt(">=", GreaterOrEqual, prCMP);
    Parser.DefineOprt("+", Add, prADD_SUB);
    Parser.DefineOprt("-", Subtract, prADD_SUB);
    Parser.DefineOprt("*", Multiply, prMUL_DIV);
    Parser.DefineOprt("/", Divide, prMUL_DIV);
    Parser.DefineOprt("%", Quotient, prMUL_DIV);
    // Grouped from the right: 2^3^2 is 2^9 = 512, not 64.
    Parser.DefineOprt("^", Power, prPOW, oaRIGHT);
    Parser.DefineInfixOprt("-", Negate);
    Parser.DefineInfixOprt("+", Identity);

    // Names here and below must be in capitals, because Compute upper-cases the expression before
    // parsing.
    Parser.DefineConst("PI", M_PI);
    Parser.DefineConst("X", 0);
    Parser.DefineConst("Y", 0);

    Parser.DefineFun("SQR", Square);
    Parser.DefineFun("SQRT", Sqrt);
    Parser.DefineFun("SIN", Sin);
    Parser.DefineFun("COS", Cos);
    Parser.DefineFun("TAN", Tan);
    Parser.DefineFun("COTAN", Cotangent);
    Parser.DefineFun("ATAN", ArcTan);
    Parser.DefineFun("SINH", Sinh);
    Parser.DefineFun("COSH", Cosh);
    Parser.DefineFun("EXP", Exp);
    Parser.DefineFun("LN", Ln);
    Parser.DefineFun("LOG", Log10);
    Parser.DefineFun("ABS", Abs);
    Parser.DefineFun("SIGN", Sign);
    Parser.DefineFun("TRUNC", Truncated);
    Parser.DefineFun("CEIL", Ceil);
    Parser.DefineFun("FLOOR", Floor);
    // Random numbers must be drawn at every evaluation, never folded into a constant.
    Parser.DefineFun("RND", RandomWhole, false);
    Parser.DefineFun("RANDOM", RandomReal, false);
    Parser.DefineFun("INTPOW", IntegerPower);
    Parser.DefineFun("POW", Power);
    Parser.DefineFun("LOGN", LogarithmToBase);
    Parser.DefineFun("MIN", Minimum);
    Parser.DefineFun("MAX", Maximum);
    Parser.DefineFun("MOD", Remainder);
    Parser.DefineFun("IF", Choose);
}

// An expression as error messages quote it: long ones are cut.
std::string Quoted(const std::string& Expression) {
    constexpr size_t Longest = 80;
    return Expression.size() <= Longest ? Expression : Expression.substr(0, Longest) + "...";
}

std::string WithoutFinalDot(std::string Text) {
    constexpr size_t Longest = 160; // the evaluator quotes whole tokens
    if (Text.size() > Longest) Text = Text.substr(0, Longest) + "...";
    while (!Text.empty() && (Text.back() == '.' || Text.back() == ' ')) Text.pop_back();
    return Text;
}

} // namespace

TCalculator::TCalculator() : FParser(std::make_unique<mu::Parser>()) {
    DefineVocabulary(*FParser);
}

// Defined here because deleting the parser needs its complete type, which the header only
// declares.
TCalculator::~TCalculator() = default;

double TCalculator::Compute(const std::string& Expression) {
    double value = 0;
    try {
        FParser->SetExpr(UpperCase(Expression));
        value = FParser->Eval();
        // muParser accepts comma-separated expressions such as "1, 2" and Eval returns just the
        // last value, so the count is checked afterwards.
        if (FParser->GetNumResults() != 1) Refuse("more than one value");
    } catch (const mu::ParserError& error) {
        throw EVesquinError("Cannot compute " + Quoted(Expression) + ": " +
                            WithoutFinalDot(error.GetMsg()));
    }
    // Catches what the functions let through, such as LN(0) or SQRT(-1). Only the final value is
    // tested: 1/EXP(1000) overflows on the way but passes as 0.
    if (!std::isfinite(value))
        throw EVesquinError("Cannot compute " + Quoted(Expression) +
                            ": the result is not a finite number");
    return value;
}
