#pragma once
// The status bar: a strip directly above the main window with the clock, the running script,
// its data file and two indicators (messaging, grace period), and the detailed status as its
// tool tip. The main window places it and writes its texts.

#include <QWidget>

class QLabel;
struct TStatusTexts;

class TForm19 : public QWidget {
    Q_OBJECT
public:
    explicit TForm19(QWidget* MainWindow);

    // Puts the bar's bottom edge on the main window's top edge, at its left edge.
    void FollowMainWindow(const QRect& MainFrame);
    void ShowStatus(const TStatusTexts& Texts, bool Messaging, bool CountdownToTerminate);
    // Panel 1, otherwise empty, follows a long load: Done of Total bytes read.
    void ShowLoadProgress(int64_t Done, int64_t Total);
    // A second line under the panels while the main window follows a file being written: the
    // rates per channel and the file's growth; "" takes it away.
    void ShowFollowStatus(const QString& Text);
    QString FollowText() const { return FFollowText; }
    QString PanelText(int Panel) const;
    bool MessagingShown() const { return FMessaging; }
    bool CountdownShown() const { return FCountdown; }

private:
    // Shows Text in the panel, shortened at its end with "..." where the panel is too narrow
    // (the tool tip has everything); PanelText keeps the whole text.
    void SetPanelText(int Panel, const QString& Text);

    QLabel* FPanels[6] = {};
    QString FTexts[6];
    QLabel* FFollow = nullptr;
    QString FFollowText;
    int FPanelRowWidth = 0;
    bool FMessaging = false;
    bool FCountdown = false;
};
