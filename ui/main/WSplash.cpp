/*
 * Paints a fixed-size, frameless start picture and centres it on the primary screen. The
 * constructor only sets size and place; each paint event builds the whole picture anew, first the
 * background, then the scattered dots, then the two lines of text.
 */
#include "ui/main/WSplash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QScreen>
#include <cmath>

TForm2::TForm2() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("WSplash"));
    setFixedSize(530, 355);
    // Without a primary screen the window is not moved.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// A velocity-map image of two rings above the name: what the program is for, at a glance.
void TForm2::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0x10, 0x14, 0x28));
    const QPointF centre(width() / 2.0, 150);
    // The fixed seed repeats the same dots at every repaint.
    QRandomGenerator random(1899);
    for (int i = 0; i < 9000; ++i) {
        // One dot in three belongs to the inner ring.
        const double ring = i % 3 == 0 ? 38 : 95;
        const double angle = random.generateDouble() * 2 * M_PI;
        // Scatters the radius by up to a twelfth: about 3 pixels either way at 38, 8 at 95.
        const double spread = (random.generateDouble() - 0.5) * (ring / 6);
        // Photoelectrons go mostly along the polarisation: more counts near the vertical.
        if (random.generateDouble() > 0.35 + 0.65 * std::pow(std::sin(angle), 2)) continue;
        const QPointF point = centre + QPointF(std::cos(angle), std::sin(angle)) * (ring + spread);
        // The radius also sets the hue: 162 for the inner ring, 105 for the outer.
        painter.setPen(QColor::fromHsv(200 - static_cast<int>(ring), 180, 255, 160));
        painter.drawPoint(point);
    }
    painter.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(34);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 255, width(), 50), Qt::AlignCenter, QStringLiteral("Vesquin"));
    QFont small = font();
    small.setPointSize(10);
    painter.setFont(small);
    painter.setPen(QColor(0xB0, 0xC0, 0xE0));
    painter.drawText(QRect(0, 305, width(), 30), Qt::AlignCenter,
                     QStringLiteral("photoelectron-photoion coincidences  \u00B7  3.0"));
}
