/*
 * Shows the labels and designed values of the calibration constants as two columns of text, one
 * line per constant. The strings come from two arrays, and entry n of one belongs to entry n of
 * the other, so both must keep the same order. The label and the editor share font, height and top
 * edge, which keeps their lines level.
 */
#include "ui/analysis/WCalibration.h"

#include "ui/analysis/UScanParameters.h"
#include "ui/common/WSelectAll.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TForm4::TForm4(QWidget* MainWindow)
    : TToolWindow(MainWindow, QStringLiteral("WCalibration"), QStringLiteral("Calibration")) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* row = new QHBoxLayout;
    QStringList labels, values;
    for (const char* label : CalibrationLabels) labels << QString::fromLatin1(label);
    for (const char* value : CalibrationDesignedValues) values << QString::fromLatin1(value);
    auto* names = new QLabel(labels.join('\n'), this);
    names->setAlignment(Qt::AlignRight | Qt::AlignTop);
    FValues = new QPlainTextEdit(values.join('\n'), this);
    FValues->setObjectName(QStringLiteral("Values"));
    FValues->setLineWrapMode(QPlainTextEdit::NoWrap);
    FValues->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FValues->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A text document has a margin of its own by default, which would push the values below their
    // labels.
    FValues->document()->setDocumentMargin(0);
    // The label lines and the value lines stand side by side.
    FValues->setFont(names->font());
    FValues->setFrameShape(QFrame::NoFrame);
    const QFontMetrics metrics(names->font());
    // Height for three lines plus 4 pixels: a line spacing of 16 gives 16 * 3 + 4 = 52. The scroll
    // bars are off, so a further constant needs a larger factor here.
    FValues->setFixedSize(metrics.horizontalAdvance(QStringLiteral("0000000000")),
                          metrics.lineSpacing() * 3 + 4);
    names->setFixedHeight(FValues->height());
    SelectAllOnClick(*FValues);
    row->addWidget(names);
    row->addWidget(FValues);
    row->addStretch(1);
    layout->addLayout(row);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
    // "Cancel" leaves the window as it is.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}
