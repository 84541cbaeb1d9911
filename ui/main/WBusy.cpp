/*
 * Draws a frameless notice of fixed size over its parent window and lets a click put it away.
 */
#include "ui/main/WBusy.h"

#include <QLabel>
#include <QVBoxLayout>

TForm11::TForm11(QWidget* MainWindow) : QWidget(MainWindow, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("WBusy"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QLabel(QStringLiteral("I am really busy..."), this);
    panel->setAlignment(Qt::AlignCenter);
    panel->setStyleSheet(QStringLiteral("QLabel { color: blue; background: #FFFFE1; "
                                        "font-size: 18pt; font-weight: bold; "
                                        "border: 1px solid #808080; }"));
    layout->addWidget(panel);
    setFixedSize(335, 80);
}

void TForm11::ShowCentred() {
    // Half the notice's size is taken off the centre to get its top left corner: 167 and 40 for
    // 335 by 80.
    if (const QWidget* main = parentWidget())
        move(main->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    show();
    raise();
    // Paints at once, without waiting for the event loop.
    repaint();
}

void TForm11::mousePressEvent(QMouseEvent*) {
    hide();
}
