/*
 * Builds a small fixed-size window with a message and one button, and fits the message's font to
 * the width at construction. Button and Escape both end in hide(), so the same object can be shown
 * again.
 */
#include "ui/main/WPause.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TForm15::TForm15(QWidget* MainWindow)
    : TToolWindow(MainWindow, QStringLiteral("WPause"), QStringLiteral("Pause")) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Script paused."), this);
    label->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(4, 4, 4, 4);
    // The window's size is fixed; the large serif letters shrink until the text fits whatever
    // serif font this desktop has.
    QFont font(QStringLiteral("serif"));
    font.setStyleHint(QFont::Serif);
    font.setBold(true);
    // Width left for the text: 180 less the two 4-pixel margins and the frame on both sides. It
    // has to follow the margins set above and the fixed width set below.
    const int room = 180 - 2 * 4 - 2 * FrameWidth;
    for (int size = 16; size > 8; --size) {
        font.setPointSize(size);
        // Stops at the largest size that fits; if none does, the font keeps 9, the last size
        // tried.
        if (QFontMetrics(font).horizontalAdvance(label->text()) <= room) break;
    }
    label->setFont(font);
    auto* resume = new QPushButton(QStringLiteral("Continue"), this);
    resume->setToolTip(QStringLiteral("Cancel"));
    resume->setObjectName(QStringLiteral("Resume"));
    connect(resume, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(label);
    layout->addWidget(resume);
    setFixedSize(180, 73);
}

void TForm15::ShowBeside(const QWidget& MainWindow) {
    move(MainWindow.frameGeometry().topLeft() + QPoint(50, 50));
    show();
    raise();
}

bool TForm15::event(QEvent* Event) {
    // ClaimPlainEscape gets each event first; the base class sees only those it does not claim.
    return ClaimPlainEscape(Event) || TToolWindow::event(Event);
}

void TForm15::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    TToolWindow::keyPressEvent(Event);
}
