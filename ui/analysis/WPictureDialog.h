#pragma once
// What the windows' "Save picture…" asks: the file (PNG, SVG or PDF) and the picture's size.

#include <QSize>
#include <optional>
#include <string>
#include <utility>

class QWidget;

// The save dialog's filter: PNG, SVG and PDF files.
extern const char* const PictureFilter;

// The size of the picture in pixels (points for a PDF), asked as "width x height" starting from
// Suggested; nothing when the user cancels. A text that is no such size fails with an
// EVesquinError saying what is wanted.
std::optional<std::pair<int, int>> AskPictureSize(QWidget* Parent, QSize Suggested);

struct TPictureRequest {
    std::string FileName;
    int Width = 0, Height = 0;
};

// Both questions of "Save picture…", the file first; nothing when the user cancels either.
std::optional<TPictureRequest> AskPicture(QWidget* Parent, QSize Suggested);
