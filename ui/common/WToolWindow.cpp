/*
 * Gives a borderless window what a window manager's border would offer: a frame, dragging, a
 * resize grip and closing. Mouse presses that no control took record an offset, and the moves that
 * follow shift the window by it. A derived window with much content first asks for the scrolling
 * body, fills it, then fits the window to it, which also creates the grip. The resize handler
 * keeps that grip in the corner, and the frame width is left free around the body.
 */
#include "ui/common/WToolWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSizeGrip>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The grip that resizes the window, drawn as the three diagonal ridges a user looks for: the
// style's own faint dots vanish on the silver surface.
class TCornerGrip : public QSizeGrip {
public:
    using QSizeGrip::QSizeGrip;

protected:
    // Each line runs from the bottom edge to the right edge, 4 pixels further in than the last. A
    // grip of 13 by 13 pixels gets offsets 2, 6 and 10, hence three ridges.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::WindowText).lighter(250), 1));
        const QRect r = rect();
        for (int offset = 2; offset < std::min(r.width(), r.height()); offset += 4)
            painter.drawLine(r.right() - offset, r.bottom(), r.right(), r.bottom() - offset);
    }
};

} // namespace

// Measured once on a temporary grip and then remembered, so the QApplication must exist before the
// first call.
int TToolWindow::SizeGripExtent() {
    static const int extent = QSizeGrip(nullptr).sizeHint().width();
    return extent;
}

TToolWindow::TToolWindow(QWidget* MainWindow, const QString& Name, const QString& Caption)
    : QWidget(MainWindow, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName(Name);
    setWindowTitle(Caption);
}

void TToolWindow::ShowAt(const QPoint& Position) {
    // A window already on screen stays where the user dragged it.
    if (!isVisible()) move(Position);
    show();
    raise();
    activateWindow();
}

void TToolWindow::SetResizable(const QSize& Minimum) {
    setMinimumSize(Minimum);
    // Lifts an earlier fixed or maximum size, which would keep the grip from enlarging the window.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (!FSizeGrip) {
        FSizeGrip = new TCornerGrip(this);
        FSizeGrip->setObjectName(QStringLiteral("SizeGrip"));
        FSizeGrip->setToolTip(QStringLiteral("Drag to resize the window"));
    }
    FSizeGrip->resize(FSizeGrip->sizeHint());
    FSizeGrip->raise();
}

// The grip stays in the corner, inside the frame, above the content.
void TToolWindow::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    if (!FSizeGrip) return;
    FSizeGrip->move(width() - FSizeGrip->width() - FrameWidth,
                    height() - FSizeGrip->height() - FrameWidth);
    FSizeGrip->raise();
}

// Builds the layout on the first call and returns the same body afterwards. The window must not
// have a layout of its own before that.
QWidget* TToolWindow::ScrollingBody() {
    if (FBody) return FBody;
    auto* outer = new QVBoxLayout(this);
    // Children paint over their parent, so the margins keep the frame drawn by paintEvent
    // uncovered.
    outer->setContentsMargins(FrameWidth, FrameWidth, FrameWidth, FrameWidth);
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("ScrollingBody"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    FBody = new QWidget;
    area->setWidget(FBody);
    outer->addWidget(area);
    return FBody;
}

QSize TToolWindow::ContentMinimum() const {
    if (!FBody) return minimumSize();
    const int frame = 2 * FrameWidth;
    return FBody->minimumSizeHint() + QSize(frame, frame);
}

// Call it once the body holds its controls, since their size hint decides the result; without a
// body it does nothing.
void TToolWindow::FitContent() {
    if (!FBody) return;
    // A scroll area asks for little room of its own; the window wants all its content shows.
    const int frame = 2 * FrameWidth;
    const QSize content = FBody->sizeHint() + QSize(frame, frame);
    // Content of 500 by 180 gives a minimum of 320 by 180. This comes before the resize, which an
    // older maximum size could otherwise cut short.
    SetResizable(QSize(std::min(content.width(), 320), std::min(content.height(), 240)));
    resize(content);
}

void TToolWindow::paintEvent(QPaintEvent* Event) {
    QWidget::paintEvent(Event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), FrameWidth));
    // A one-pixel pen draws the right and bottom lines one pixel beyond the rectangle's size, so
    // without the -1 they would fall outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// A press on a free point (one no control took) starts moving the window.
void TToolWindow::mousePressEvent(QMouseEvent* Event) {
    if (Event->button() == Qt::LeftButton) {
        FDragging = true;
        // Pressed at (510, 320) with the window at (500, 300), the offset is (10, 20); a move to
        // (600, 400) then puts the window at (590, 380).
        FDragOffset = Event->globalPosition().toPoint() - frameGeometry().topLeft();
        Event->accept();
        return;
    }
    QWidget::mousePressEvent(Event);
}

void TToolWindow::mouseMoveEvent(QMouseEvent* Event) {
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
    // An accepted close event would let Qt go on closing the window; ignored, it leaves the widget
    // hidden with its state, ready for ShowAt.
    Event->ignore();
}

// Shown windows turn silver, as every window of the program does.
void TToolWindow::showEvent(QShowEvent* Event) {
    // Starting from the current palette keeps the other colours, such as the WindowText that the
    // frame and the grip are drawn with.
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);
    setAutoFillBackground(true);
    QWidget::showEvent(Event);
}

// Qt sends ShortcutOverride before it tries shortcuts; accepting it makes the key arrive as an
// ordinary key press, which the window must then handle itself. Esc with a modifier is not
// claimed.
bool TToolWindow::ClaimPlainEscape(QEvent* Event) {
    if (Event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    Event->accept();
    return true;
}
