/*
 * Puts the program's questions to the user through modal Qt dialogs and hands back plain answers.
 * A message box goes through one table twice: button flags become Qt buttons, and the pressed Qt
 * button becomes a result code. File and text questions first look for a replacement function held
 * in a file-wide variable; if one is set, it answers and no dialog opens. The setters swap that
 * function and return the former one, so that a caller can put it back.
 */
#include "ui/common/UQtDialogs.h"

#include "ui/common/UQtText.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {

TFileDialogSeam GFileDialogSeam;
TTextDialogSeam GTextDialogSeam;

struct TButtonCode {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
    int Code;
};

constexpr TButtonCode ButtonCodes[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrHelp},
    {mbClose, QMessageBox::Close, mrClose},
};

QMessageBox::Icon IconOf(TMsgDlgType Type) {
    switch (Type) {
    case TMsgDlgType::Warning:
        return QMessageBox::Warning;
    case TMsgDlgType::Error:
        return QMessageBox::Critical;
    case TMsgDlgType::Information:
        return QMessageBox::Information;
    case TMsgDlgType::Confirmation:
        return QMessageBox::Question;
    case TMsgDlgType::Custom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int ShowMessageBox(QWidget* Parent, const std::string& Msg, TMsgDlgType DlgType,
                   TMsgDlgButtons Buttons, int DefaultResult) {
    // The box starts without buttons because the loop below adds them itself and needs the pointer
    // to the one that becomes the default.
    QMessageBox box(IconOf(DlgType), QStringLiteral("Vesquin"), ToQ(Msg), QMessageBox::NoButton,
                    Parent);
    // An empty set is shown as a lone OK button, which answers mrOk.
    if (Buttons == 0) Buttons = mbOK;
    for (const TButtonCode& code : ButtonCodes) {
        if (!(Buttons & code.Button)) continue;
        QPushButton* button = box.addButton(code.Standard);
        if (code.Code == DefaultResult) box.setDefaultButton(button);
    }
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const TButtonCode& code : ButtonCodes)
        if (code.Standard == pressed) return code.Code;
    // Reached when the pressed button has no row in the table, or when the box ended without a
    // pressed button.
    return DefaultResult;
}

// Reads the pieces in pairs of name and pattern: "Logs|*.log" becomes "Logs (*.log)". A name that
// already has a bracket is kept as it is and its pattern dropped. A last name without a pattern is
// left out.
QString QtFileFilter(const std::string& PipeFilter) {
    const QStringList pieces = ToQ(PipeFilter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const QString& name = pieces[i];
        filters << (name.contains('(') ? name : name + " (" + pieces[i + 1] + ")");
    }
    return filters.join(QStringLiteral(";;"));
}

QString AskFileName(QWidget* Parent, const TFileDialogRequest& Request) {
    if (GFileDialogSeam) return GFileDialogSeam(Request);
    switch (Request.Kind) {
    case TFileDialogRequest::Folder:
        return QFileDialog::getExistingDirectory(Parent, Request.Title, Request.Start);
    case TFileDialogRequest::Save: {
        QFileDialog dialog(Parent, Request.Title, Request.Start, Request.Filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt appends this suffix when the typed name has none.
        dialog.setDefaultSuffix(Request.DefaultSuffix);
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    }
    case TFileDialogRequest::Open:
        break;
    }
    QFileDialog dialog(Parent, Request.Title, Request.Start, Request.Filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(Request.DefaultSuffix);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

TFileDialogSeam SetFileDialogSeam(TFileDialogSeam Seam) {
    std::swap(GFileDialogSeam, Seam);
    return Seam;
}

std::optional<QString> AskText(QWidget* Parent, const TTextDialogRequest& Request) {
    if (GTextDialogSeam) return GTextDialogSeam(Request);
    bool ok = false;
    const QString text = QInputDialog::getText(
        Parent, Request.Title, Request.Label,
        Request.Secret ? QLineEdit::Password : QLineEdit::Normal, Request.Text, &ok);
    // Cancelling must differ from confirming an empty field, which returns an empty string.
    if (!ok) return std::nullopt;
    return text;
}

TTextDialogSeam SetTextDialogSeam(TTextDialogSeam Seam) {
    std::swap(GTextDialogSeam, Seam);
    return Seam;
}
