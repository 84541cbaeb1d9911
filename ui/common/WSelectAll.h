#pragma once
// Read-outs and fields whose whole text a click selects, ready to be copied or overwritten.

class QLineEdit;
class QPlainTextEdit;

// After the click has placed the caret, the whole text is selected.
void SelectAllOnClick(QLineEdit& Edit);
void SelectAllOnClick(QPlainTextEdit& Edit);
