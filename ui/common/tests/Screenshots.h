#pragma once
// Pictures of windows for `make screenshots`: window tests save them into the folder that the
// environment variable VESQUIN_SCREENSHOTS names, and nothing when it is not set.

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

inline QString ScreenshotFolder() {
    return qEnvironmentVariable("VESQUIN_SCREENSHOTS");
}

// Saves Window as the file Name in that folder once the pending events have drawn it; false
// only when a picture was asked for and could not be saved.
inline bool SaveScreenshot(QWidget& Window, const QString& Name) {
    const QString folder = ScreenshotFolder();
    if (folder.isEmpty()) return true;
    QDir().mkpath(folder);
    QCoreApplication::processEvents();
    return Window.grab().save(folder + QLatin1Char('/') + Name);
}
