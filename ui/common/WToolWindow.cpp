/*
 * Gives tool windows what a borderless window lacks: a drawn frame and dragging by the mouse. A
 * left press stores the pointer's offset from the window's corner, moves keep that offset, and a
 * release ends the drag. Closing only hides the window, so the same object can be shown again with
 * ShowAt.
 */
#include "ui/common/WToolWindow.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>

TToolWindow::TToolWindow(QWidget* MainWindow, const QString& Name, const QString& Caption)
    : QWidget(MainWindow, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(Name);
    setWindowTitle(Caption);
}

void TToolWindow::ShowAt(const QPoint& Position) {
    // A visible window keeps the place the user dragged it to.
    if (!isVisible()) move(Position);
    show();
    raise();
    activateWindow();
}

void TToolWindow::paintEvent(QPaintEvent* Event) {
    QWidget::paintEvent(Event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), FrameWidth));
    // A one-pixel pen draws on the right and bottom edges of the rectangle, so without the -1
    // those two lines would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A press on a free point (one no control took) starts moving the window.
void TToolWindow::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) {
        FDragging = true;
        // Pressing at (510, 310) in a window at (500, 300) stores (10, 10); a pointer at (530,
        // 320) then moves the window to (520, 310).
        FDragOffset = Event->globalPosition().toPoint() - frameGeometry().topLeft();
        Event->accept();
        return;
    }
    QWidget::mousePressEvent(Event);
}

void TToolWindow::mouseMoveEvent(QMouseEvent* Event) {
    // The button is checked as well, so a drag whose release never arrived here does not go on.
    if (FDragging && (Event->buttons() & Qt::LeftButton)) {
        move(Event->globalPosition().toPoint() - FDragOffset);
        Event->accept();
        return;
    }
    QWidget::mouseMoveEvent(Event);
}

void TToolWindow::mouseReleaseEvent(QMouseEvent* Event) {
    FDragging = false;
    QWidget::mouseReleaseEvent(Event);
}

void TToolWindow::closeEvent(QCloseEvent* Event) {
    hide();
    // An accepted event would let Qt carry on with the close.
    Event->ignore();
}

// Shown windows turn silver, as every window of the program does.
void TToolWindow::showEvent(QShowEvent* Event) {
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);
    setAutoFillBackground(true);
    QWidget::showEvent(Event);
}
