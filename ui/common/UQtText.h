#pragma once
// The program keeps text in UTF-8 std::strings; Qt wants QStrings. Numbers never pass through
// here: they are formatted and read by the number-text module, never by the user's locale.

#include <QString>
#include <string>

inline QString ToQ(const std::string& Text) {
    return QString::fromStdString(Text);
}

inline std::string FromQ(const QString& Text) {
    return Text.toStdString();
}
