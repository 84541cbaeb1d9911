// AccountMount: the stand-alone helper that mounts the user's account share into a folder.
#include "AccountWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("AccountMount"));
    TAccountWindow window;
    window.show();
    return QApplication::exec();
}
