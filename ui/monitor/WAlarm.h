#pragma once
// The alarm window (TForm12): a red banner "Alarm! Alarm! Alarm!" above the list of the parts
// of the system in alarm. Always on top, and never takes the focus from the window the user
// works in.

#include "core/UTypes.h"
#include "ui/common/WToolWindow.h"

#include <vector>

class QLabel;

class TForm12 : public TToolWindow {
    Q_OBJECT
public:
    explicit TForm12(QWidget* MainWindow);

    void RegisterAlarmStateQuery(TGetAlarmState GetAlarmState);
    // The text under the banner, as computed when the window was last shown.
    QString SourcesText() const;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    std::vector<TGetAlarmState> FAlarmStates;
    QLabel* FSources = nullptr;
};
