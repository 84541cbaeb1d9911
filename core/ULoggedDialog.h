#pragma once
// Dialogs whose outcome is kept in the main window's message list.

#include "core/UServices.h"

#include <string>

// A message dialog whose outcome goes to the main window's message list as
// Msg + (" - Ok" | " - Cancel" | " - Yes" | " - No" | "") + ", " + time of day.
// Silent dialogs show nothing, answer DefaultResult and blink in the list.
int LoggedMessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                     bool Silent, int DefaultResult);
