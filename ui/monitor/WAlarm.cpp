/*
 * Shows a red banner while registered sources report an alarm. A timer calls Refresh, which
 * gathers the answers through AlarmText and shows or hides the window; FDismissed holds the text
 * the user closed it on, so that the same alarm stays away. Requests to show pass through
 * setVisible, which asks the sources again and refuses when all is well.
 */
#include "ui/monitor/WAlarm.h"

#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/monitor/UBeamlineParams.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int RefreshInterval = 1000; // ms
const QColor AlarmRed(0xD0, 0x10, 0x10);

// Red, where every other tool window is silver; the frame is drawn in white.
void PaintRed(QWidget& Window) {
    QPalette red = Window.palette();
    red.setColor(QPalette::Window, AlarmRed);
    red.setColor(QPalette::WindowText, Qt::white);
    Window.setPalette(red);
    Window.setAutoFillBackground(true);
}

} // namespace

TForm12::TForm12(QWidget* MainWindow)
    : TToolWindow(MainWindow, QStringLiteral("WAlarm"), QStringLiteral("Alarm")) {
    // Set before the window is first shown, since Qt hides a visible window when its flags change.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // White on this red is the readable pair; the labels carry the colour themselves, since a
    // style sheet of their own would otherwise draw them in the style's black.
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* banner = new QLabel(QStringLiteral("Alarm! Alarm! Alarm!"), this);
    banner->setObjectName(QStringLiteral("Banner"));
    banner->setStyleSheet(
        QStringLiteral("QLabel { color: white; font-size: 24pt; font-weight: bold; }"));
    banner->setAlignment(Qt::AlignCenter);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("Close"));
    close->setText(QStringLiteral("\u00d7"));
    close->setToolTip(QStringLiteral("Close: the banner comes back when another part is in alarm"));
    close->setFocusPolicy(Qt::NoFocus);
    close->setAutoRaise(true);
    close->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; font-size: 16pt; font-weight: bold; border: 1px solid "
        "white; padding: 0px 5px; } QToolButton:hover { background: #a00808; }"));
    connect(close, &QToolButton::clicked, this, Guard([this] { Dismiss(); }));
    // A blank as wide as the button on the left keeps the banner centred.
    top->addSpacing(close->sizeHint().width());
    top->addWidget(banner, 1);
    top->addWidget(close, 0, Qt::AlignTop);
    FSources = new QLabel(this);
    FSources->setObjectName(QStringLiteral("Sources"));
    FSources->setStyleSheet(QStringLiteral("QLabel { color: white; font-size: 12pt; }"));
    FSources->setAlignment(Qt::AlignCenter);
    layout->addLayout(top);
    layout->addWidget(FSources);
    // Runs while the window is hidden too; otherwise no new alarm could bring it up.
    FTimer = new QTimer(this);
    FTimer->setInterval(RefreshInterval);
    connect(FTimer, &QTimer::timeout, this, Guard([this] { Refresh(); }));
    FTimer->start();
    // Also drawn red when pictured without having been shown.
    PaintRed(*this);
}

// The query is called at every refresh and every request to show, so whatever it refers to must
// outlive this window.
void TForm12::RegisterAlarmStateQuery(TGetAlarmState GetAlarmState) {
    FAlarmStates.push_back(std::move(GetAlarmState));
}

QString TForm12::SourcesText() const {
    return FSources->text();
}

std::string TForm12::AlarmText() const {
    std::vector<std::string> answers;
    for (const TGetAlarmState& query : FAlarmStates)
        if (query) answers.push_back(query());
    return AlarmWindowText(answers);
}

void TForm12::Refresh() {
    const std::string text = AlarmText();
    if (text.empty()) {
        // Forgetting the closed text lets the same alarm show again later: "(Voltages)" closed,
        // then "", then "(Voltages)" brings the banner back.
        FDismissed.clear();
        hide();
        return;
    }
    // Any other text reopens the banner, even a shorter one after one of two sources has
    // recovered.
    if (text == FDismissed) return;
    FDismissed.clear();
    FSources->setText(ToQ(text));
    if (!isVisible()) show();
}

void TForm12::Dismiss() {
    // Asks the sources afresh instead of reading the label, so a change since the last tick counts
    // as seen.
    FDismissed = AlarmText();
    hide();
}

void TForm12::setVisible(bool Visible) {
    // Qt's show() and hide() both arrive here. A request to show without an alarm even hides a
    // banner still up; the qualified calls keep this override from calling itself.
    if (Visible && !InAlarm()) {
        if (isVisible()) TToolWindow::setVisible(false);
        return;
    }
    TToolWindow::setVisible(Visible);
}

void TForm12::showEvent(QShowEvent* Event) {
    FSources->setText(ToQ(AlarmText()));
    TToolWindow::showEvent(Event);
    // After the base class's handler, so that the red is set last.
    PaintRed(*this);
}
