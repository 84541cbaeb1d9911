#pragma once
// The base of the tool windows: borderless children of the main window (Qt::Tool), painted with
// a thin frame, moved when dragged by any free point of their surface, hidden (not closed) by
// their close button. Each has a unique name that keys its placement in the settings file.

#include <QPoint>
#include <QWidget>

class QSizeGrip;

class TToolWindow : public QWidget {
    Q_OBJECT
public:
    // Name is the unique key of the window's placement ("WTOF0", "WImage1", ...).
    TToolWindow(QWidget* MainWindow, const QString& Name, const QString& Caption);

    // Shows the window at Position (screen coordinates) and brings it to the front; a visible
    // window only comes to the front.
    void ShowAt(const QPoint& Position);

    // A window whose content can use more room is resized by the grip at its lower-right
    // corner (it has no border to drag), down to Minimum.
    void SetResizable(const QSize& Minimum);
    bool Resizable() const { return FSizeGrip != nullptr; }
    // The room the grip takes in the corner, for layouts that keep a control clear of it.
    static int SizeGripExtent();
    // The smallest size at which all of the content is in view: the smallest size of the
    // window unless its content scrolls.
    QSize ContentMinimum() const;

protected:
    // The widget a window with much content lays its controls out on: it scrolls when the
    // window is made smaller than the content (on a small screen), and the window becomes
    // resizable down to a size that fits anywhere. FitContent then gives the window the size
    // its content asks for.
    QWidget* ScrollingBody();
    void FitContent();
    // For a window that gives Esc a meaning of its own while the program-wide Esc stops the
    // running script: true (the event taken) when Event asks whether a plain Esc is wanted here.
    static bool ClaimPlainEscape(QEvent* Event);

    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

    int FrameWidth = 1;

private:
    QPoint FDragOffset;
    bool FDragging = false;
    QSizeGrip* FSizeGrip = nullptr;
    QWidget* FBody = nullptr;
};
