#include "ui/main/WPause.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TForm15::TForm15(QWidget* MainWindow)
    : TToolWindow(MainWindow, QStringLiteral("WPause"), QStringLiteral("Pause")) {
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Script paused."), this);
    label->setStyleSheet(
        QStringLiteral("QLabel { font-family: serif; font-size: 16pt; font-weight: bold; }"));
    label->setAlignment(Qt::AlignCenter);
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

void TForm15::keyPressEvent(QKeyEvent* Event) {
    if (Event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    TToolWindow::keyPressEvent(Event);
}
