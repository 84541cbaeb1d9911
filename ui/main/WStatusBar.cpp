/*
 * Builds a frameless strip of six fixed-width panels with an optional text line beneath, and
 * writes texts and icons into it on request. The constructor measures the panel row once, and the
 * follow line never makes the window narrower than that. Each Show method fills its own part:
 * ShowStatus the tool tip and the panels except 1, ShowLoadProgress panel 1, ShowFollowStatus the
 * second line. Members hold the last texts and flags, so that unchanged icons, progress and follow
 * lines are skipped and whole texts survive where a label shows a shortened one.
 */
#include "ui/main/WStatusBar.h"

#include "core/UEventFile.h"
#include "ui/common/UQtText.h"
#include "ui/main/UMainModel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int PanelWidths[6] = {125, 110, 155, 115, 24, 23};

// The two indicators: an envelope, grey while messaging is off and green while it is on, and
// an hourglass while the grace period runs.
QPixmap Indicator(bool Envelope, const QColor& Colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Colour.darker(160), 1));
    painter.setBrush(Colour);
    if (Envelope) {
        painter.drawRect(1, 3, 14, 10);
        painter.drawLine(1, 3, 8, 9);
        painter.drawLine(15, 3, 8, 9);
    } else {
        // The outline runs round the upper half to the centre (8, 8), then round the lower half
        // back to it, so two triangles meet in the neck.
        const QPointF glass[] = {{3, 1}, {13, 1}, {8, 8}, {13, 15}, {3, 15}, {8, 8}};
        painter.drawPolygon(glass, 6);
    }
    return pixmap;
}

} // namespace

TForm19::TForm19(QWidget* MainWindow)
    : QWidget(MainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("WStatusBar"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    lines->addLayout(layout);
    // The clock's panel is as wide as the longest date and time this desktop's fonts and
    // locale write, so that the seconds are never cut off.
    const QString longestTime =
        QStringLiteral(" ") +
        QLocale().toString(QDateTime(QDate(2027, 12, 28), QTime(23, 59, 59)), QLocale::ShortFormat);
    // Starts at -1 because each panel adds a gap of 1 and the last needs none: the table's widths
    // give 552 + 6 - 1 = 557, more where the clock is wider.
    int total = -1;
    for (int i = 0; i < 6; ++i) {
        FPanels[i] = new QLabel(this);
        int width = PanelWidths[i];
        if (i == 0)
            width = std::max(width, FPanels[i]->fontMetrics().horizontalAdvance(longestTime) +
                                        2 * FPanels[i]->frameWidth() + 6);
        FPanels[i]->setFixedWidth(width);
        total += width + 1;
        FPanels[i]->setFrameShape(QFrame::Panel);
        FPanels[i]->setFrameShadow(QFrame::Sunken);
        layout->addWidget(FPanels[i]);
    }
    // Takes the surplus when a long follow line widens the window, so that the panels stay
    // together at the left.
    layout->addStretch();
    // Has to agree with FMessaging starting as false, since ShowStatus draws the icon only on a
    // change; panel 5 starts empty likewise.
    FPanels[4]->setPixmap(Indicator(true, Qt::lightGray));
    FFollow = new QLabel(this);
    FFollow->setObjectName(QStringLiteral("FollowStatus"));
    FFollow->setFrameShape(QFrame::Panel);
    FFollow->setFrameShadow(QFrame::Sunken);
    FFollow->setFixedHeight(20);
    FFollow->hide();
    lines->addWidget(FFollow);
    FPanelRowWidth = std::max(total, 551);
    setFixedSize(FPanelRowWidth, 21);
}

void TForm19::ShowFollowStatus(const QString& Text) {
    if (Text == FFollowText) return;
    FFollowText = Text;
    FFollow->setVisible(!Text.isEmpty());
    // As wide as the line needs, up to the main window's width; the panels keep theirs.
    const QString line = QStringLiteral(" ") + Text;
    const int wanted =
        FFollow->fontMetrics().horizontalAdvance(line) + 2 * FFollow->frameWidth() + 8;
    // The max keeps the upper bound from falling below the lower one, as std::clamp requires, when
    // the main window is narrower than the panels: 557 and 400 give 557.
    const int limit = parentWidget() ? std::max(FPanelRowWidth, parentWidget()->width()) : wanted;
    const int width = Text.isEmpty() ? FPanelRowWidth : std::clamp(wanted, FPanelRowWidth, limit);
    // 42 is the panel row's 21, the spacing of 1 and the line's 20. Resizing keeps the top left
    // corner, so FollowMainWindow has to run afterwards to bring the bottom edge back to the main
    // window.
    setFixedSize(width, Text.isEmpty() ? 21 : 42);
    const int room = width - 2 * FFollow->frameWidth() - 2;
    FFollow->setText(
        FFollow->fontMetrics().elidedText(QStringLiteral(" ") + Text, Qt::ElideRight, room));
    FFollow->setToolTip(Text);
}

void TForm19::FollowMainWindow(const QRect& MainFrame) {
    // With the main window's top at 100 and a bar 21 high, the bar starts at 79 and its last row
    // is 99.
    const QPoint place(MainFrame.left(), MainFrame.top() - frameGeometry().height());
    if (pos() != place) move(place);
}

void TForm19::ShowStatus(const TStatusTexts& Texts, bool Messaging, bool CountdownToTerminate) {
    SetPanelText(0, ToQ(Texts.Panel0));
    SetPanelText(2, ToQ(Texts.Panel2));
    SetPanelText(3, ToQ(Texts.Panel3));
    QString hint = ToQ(Texts.Hint);
    hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setToolTip(hint);
    if (Messaging != FMessaging) {
        FMessaging = Messaging;
        FPanels[4]->setPixmap(
            Indicator(true, Messaging ? QColor(0x2E, 0xA0, 0x43) : Qt::lightGray));
    }
    if (CountdownToTerminate != FCountdown) {
        FCountdown = CountdownToTerminate;
        FPanels[5]->setPixmap(CountdownToTerminate ? Indicator(false, QColor(0xE0, 0x40, 0x30))
                                                   : QPixmap());
    }
}

void TForm19::ShowLoadProgress(int64_t Done, int64_t Total) {
    const int percent = LoadProgressPercent(Done, Total);
    // A negative percentage stands for no load to show and empties the panel.
    QString text = percent < 0 ? QString() : QStringLiteral(" Loading: %1%").arg(percent);
    if (percent >= 0 && LoadThreads() > 1)
        text += QStringLiteral(" on %1 threads").arg(LoadThreads());
    if (FTexts[1] == text) return;
    SetPanelText(1, text);
    // The load serves the message pump right after reporting, which paints the panel.
    FPanels[1]->update();
}

QString TForm19::PanelText(int Panel) const {
    return Panel >= 0 && Panel < 6 ? FTexts[Panel] : QString();
}

void TForm19::SetPanelText(int Panel, const QString& Text) {
    FTexts[Panel] = Text;
    QLabel* panel = FPanels[Panel];
    const int room = panel->width() - 2 * panel->frameWidth() - 2;
    panel->setText(panel->fontMetrics().elidedText(Text, Qt::ElideRight, room));
}
