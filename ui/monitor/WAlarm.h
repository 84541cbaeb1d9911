#pragma once
// The alarm window (TForm12): a red banner "Alarm! Alarm! Alarm!" above the list of the parts
// of the system in alarm. Always on top, and never takes the focus from the window the user
// works in.
//
// A banner that claims an alarm nobody has is worse than none: the window is up only while a
// registered source reports one. It follows the sources by itself, appearing when an alarm
// begins and going when the last one ends, and however else it is asked to show (a placement
// saved visible, a menu) it stays hidden while all is well. Its close button puts an alarm the
// user has seen away until the set of sources in alarm changes.

#include "core/UTypes.h"
#include "ui/common/WToolWindow.h"

#include <string>
#include <vector>

class QLabel;
class QTimer;

class TForm12 : public TToolWindow {
    Q_OBJECT
public:
    explicit TForm12(QWidget* MainWindow);

    void RegisterAlarmStateQuery(TGetAlarmState GetAlarmState);
    // The text under the banner, as computed when the window was last shown or refreshed.
    QString SourcesText() const;
    // The sources in alarm as the banner lists them, "(Voltages)"; "" while none is.
    std::string AlarmText() const;
    bool InAlarm() const { return !AlarmText().empty(); }
    // Asks the sources again: shows the banner for an alarm the user has not closed, hides it
    // when no alarm is left. The window's timer does this every second.
    void Refresh();

    void setVisible(bool Visible) override;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Dismiss();

    std::vector<TGetAlarmState> FAlarmStates;
    QLabel* FSources = nullptr;
    QTimer* FTimer = nullptr;
    std::string FDismissed; // the alarm text the user closed the banner on
};
