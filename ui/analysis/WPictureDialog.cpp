/*
 * Asks the user for a picture's file and then its size, and returns both as one request without
 * writing anything itself. Cancelling either question gives an empty result, while an unreadable
 * size is thrown as an error.
 */
#include "ui/analysis/WPictureDialog.h"

#include "core/UError.h"
#include "core/UNumberText.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtText.h"
#include "ui/picture/UPictureWriter.h"

// Descriptions and patterns alternate between the bars; QtFileFilter converts the list before the
// dialog gets it.
const char* const PictureFilter =
    "PNG picture (*.png)|*.png|SVG picture (*.svg)|*.svg|PDF document (*.pdf)|*.pdf";

std::optional<std::pair<int, int>> AskPictureSize(QWidget* Parent, QSize Suggested) {
    TTextDialogRequest request;
    request.Title = QStringLiteral("Picture size");
    request.Label = QStringLiteral("Width x height in pixels (points for a PDF):");
    // A suggested size of 800 by 600 is offered as "800 x 600", the form the answer is read in.
    request.Text = QStringLiteral("%1 x %2").arg(Suggested.width()).arg(Suggested.height());
    const std::optional<QString> text = AskText(Parent, request);
    if (!text) return std::nullopt;
    const std::optional<std::pair<int, int>> size = ReadPictureSize(FromQ(*text));
    // A wrong text ends the whole request with the exception; the question is not repeated.
    if (!size)
        throw EVesquinError("'" + FromQ(*text) + "' is no picture size: give width x height, " +
                            "each " + IntToStr(PictureMinSide) + " to " + IntToStr(PictureMaxSide) +
                            ".");
    return size;
}

std::optional<TPictureRequest> AskPicture(QWidget* Parent, QSize Suggested) {
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = QStringLiteral("Save picture");
    request.Filter = QtFileFilter(PictureFilter);
    request.DefaultSuffix = QStringLiteral("png");
    const QString file = AskFileName(Parent, request);
    // An empty name means the dialog was cancelled, so the size is not asked.
    if (file.isEmpty()) return std::nullopt;
    const std::optional<std::pair<int, int>> size = AskPictureSize(Parent, Suggested);
    if (!size) return std::nullopt;
    return TPictureRequest{FromQ(file), size->first, size->second};
}
