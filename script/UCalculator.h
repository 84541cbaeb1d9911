#pragma once
// The arithmetic evaluator of the script language: muParser with its own operators, functions
// and constants switched off and the script vocabulary defined on it. Names are matched without
// regard to case. Only the text between braces reaches it, after the interpreter has replaced
// the script's names by their values.

#include <memory>
#include <string>

namespace mu {
class Parser;
}

class TCalculator {
public:
    TCalculator();
    ~TCalculator();
    TCalculator(const TCalculator&) = delete;
    TCalculator& operator=(const TCalculator&) = delete;

    // The value of Expression. Fails with an EVesquinError "Cannot compute <expression>:
    // <reason>" when the text cannot be read, divides by zero or gives no finite number.
    double Compute(const std::string& Expression);

private:
    std::unique_ptr<mu::Parser> FParser;
};
