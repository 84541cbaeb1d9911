/*
 * Collects, each time the window is shown, which sources are in alarm and lists them under a fixed
 * banner. Other code registers query functions beforehand; showEvent runs them in order of
 * registration, skips empty ones, and turns the answers into the text that SourcesText reads back.
 * Between two show events the text stays as it is, even if an alarm comes or goes.
 */
#include "ui/monitor/WAlarm.h"

#include "ui/common/UQtText.h"
#include "ui/monitor/UBeamlineParams.h"

#include <QLabel>
#include <QVBoxLayout>

TForm12::TForm12(QWidget* MainWindow)
    : TToolWindow(MainWindow, QStringLiteral("WAlarm"), QStringLiteral("Alarm")) {
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel(QStringLiteral("Alarm! Alarm! Alarm!"), this);
    banner->setStyleSheet(QStringLiteral("QLabel { font-size: 24pt; font-weight: bold; }"));
    banner->setAlignment(Qt::AlignCenter);
    FSources = new QLabel(this);
    FSources->setObjectName(QStringLiteral("Sources"));
    FSources->setStyleSheet(QStringLiteral("QLabel { font-size: 12pt; }"));
    FSources->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner);
    layout->addWidget(FSources);
}

void TForm12::RegisterAlarmStateQuery(TGetAlarmState GetAlarmState) {
    FAlarmStates.push_back(std::move(GetAlarmState));
}

QString TForm12::SourcesText() const {
    return FSources->text();
}

void TForm12::showEvent(QShowEvent* Event) {
    std::vector<std::string> answers;
    for (const TGetAlarmState& query : FAlarmStates)
        if (query) answers.push_back(query());
    FSources->setText(ToQ(AlarmWindowText(answers)));
    TToolWindow::showEvent(Event);
    // Red, where every other tool window is silver.
    QPalette red = palette();
    // Set after the base class's showEvent, so the red prevails over a palette applied there.
    red.setColor(QPalette::Window, QColor(0xD0, 0x10, 0x10));
    red.setColor(QPalette::WindowText, Qt::white);
    setPalette(red);
}
