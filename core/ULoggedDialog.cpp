/*
 * Asks the user, or answers for them when silent, then logs that answer and returns it unchanged.
 */
#include "core/ULoggedDialog.h"

#include "core/UDateTime.h"

int LoggedMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                     bool Silent, int DefaultResult) {
    // Both paths meet here, so a silent default is logged with the same suffix as a clicked
    // button.
    const int result = Silent ? DefaultResult : ShowDialog(Msg, DlgType, Buttons, DefaultResult);
    const char* suffix = "";
    switch (result) {
    case mrOk:
        suffix = " - Ok";
        break;
    case mrCancel:
        suffix = " - Cancel";
        break;
    case mrYes:
        suffix = " - Yes";
        break;
    case mrNo:
        suffix = " - No";
        break;
    default:
        break;
    }
    MessageToGUI(Msg + suffix + ", " + FormatTimeOfDay(Now()), Silent);
    return result;
}
