#pragma once
// The one error type of the program. Its message is part of the interface: the script
// interpreter shows it verbatim in its farewell text, windows show it in their dialogs.

#include <stdexcept>
#include <string>

class EVesquinError : public std::runtime_error {
public:
    explicit EVesquinError(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};
