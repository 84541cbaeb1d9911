#pragma once
// Pictures of windows for `make screenshots`: window tests save them into the folder that the
// environment variable VESQUIN_SCREENSHOTS names, and nothing when it is not set. Their names
// begin with "test-", so that they never take the place of the program's own pictures of the
// demo, which carry the plain names.

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QWidget>

inline QString ScreenshotFolder() {
    return qEnvironmentVariable("VESQUIN_SCREENSHOTS");
}

// Saves Window as the file Name in that folder once the pending events have drawn it; false
// only when a picture was asked for and could not be saved.
inline QString ScreenshotFile(const QString& Name) {
    const QString prefix = QStringLiteral("test-");
    return ScreenshotFolder() + QLatin1Char('/') + (Name.startsWith(prefix) ? Name : prefix + Name);
}

inline bool SaveScreenshot(QWidget& Window, const QString& Name) {
    if (ScreenshotFolder().isEmpty()) return true;
    QDir().mkpath(ScreenshotFolder());
    QCoreApplication::processEvents();
    return Window.grab().save(ScreenshotFile(Name));
}

// The window with a message box over its middle, as the user sees the two.
inline bool SaveScreenshotWithBox(QWidget& Window, QWidget& Box, const QString& Name) {
    if (ScreenshotFolder().isEmpty()) return true;
    QDir().mkpath(ScreenshotFolder());
    QCoreApplication::processEvents();
    QPixmap picture = Window.grab();
    const QPixmap box = Box.grab();
    const QSize size = picture.size().expandedTo(box.size());
    QPixmap canvas(size);
    canvas.fill(Qt::black);
    QPainter painter(&canvas);
    painter.drawPixmap((size.width() - picture.width()) / 2, (size.height() - picture.height()) / 2,
                       picture);
    // The box with the frame a window manager gives it, so that it stands out of the window.
    const QRect boxPlace((size.width() - box.width()) / 2, (size.height() - box.height()) / 2,
                         box.width(), box.height());
    painter.drawPixmap(boxPlace.topLeft(), box);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    painter.drawRect(boxPlace.adjusted(1, 1, -1, -1));
    painter.end();
    return canvas.save(ScreenshotFile(Name));
}
