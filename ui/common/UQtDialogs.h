#pragma once
// The program's dialogs in Qt: message boxes for the core's dialog presenter, and file and
// folder dialogs behind a seam that tests set.

#include "core/UServices.h"

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Message boxes: the icon of DlgType, the buttons of Buttons, DefaultResult's button as the
// default; the code of the button pressed (Escape answers Cancel, No or the default in turn).
int ShowMessageBox(QWidget* Parent, const std::string& Msg, TMsgDlgType DlgType,
                   TMsgDlgButtons Buttons, int DefaultResult);

struct TFileDialogRequest {
    enum TKind { Open, Save, Folder } Kind = Open;
    QString Title;
    QString Filter; // Qt form: "Script files (*.scr);;Text files (*.txt)"
    QString DefaultSuffix;
    QString Start; // folder or file the dialog starts from
};

// "Script files (*.scr)|*.scr|Text files (*.txt)|*.txt" as Qt writes filters.
QString QtFileFilter(const std::string& PipeFilter);

// The chosen path, or "" when the user cancelled. Save dialogs ask before overwriting.
QString AskFileName(QWidget* Parent, const TFileDialogRequest& Request);

// Tests answer file dialogs themselves; an empty function restores the real dialogs.
using TFileDialogSeam = std::function<QString(const TFileDialogRequest&)>;
TFileDialogSeam SetFileDialogSeam(TFileDialogSeam Seam);

struct TTextDialogRequest {
    QString Title;
    QString Label;
    bool Secret = false; // typed characters are not shown
    QString Text;        // what the field holds at first
};

// The text typed, or nothing when the user cancelled.
std::optional<QString> AskText(QWidget* Parent, const TTextDialogRequest& Request);

// Tests answer text dialogs themselves; an empty function restores the real dialogs.
using TTextDialogSeam = std::function<std::optional<QString>(const TTextDialogRequest&)>;
TTextDialogSeam SetTextDialogSeam(TTextDialogSeam Seam);
