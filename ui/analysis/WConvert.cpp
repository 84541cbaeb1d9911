/*
 * Shows a square table of line edits in which the top left cell is the input and the others are
 * results. Typing raises textChanged, which leads through SetInput to the model; ShowCells then
 * copies the computed texts from the model into the read-only cells. Rows and columns follow the
 * order of EnergyUnitNames, shifted by one in the grid to leave room for the headers.
 */
#include "ui/analysis/WConvert.h"

#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/common/WSelectAll.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TForm5::TForm5(QWidget* MainWindow)
    : TToolWindow(MainWindow, QStringLiteral("WConvert"), QStringLiteral("Energy conversion")) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* group = new QGroupBox(QStringLiteral("Energy conversion table"), this);
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(4);
    for (int j = 0; j < EnergyUnitCount; ++j) {
        auto* header = new QLabel(QString::fromUtf8(EnergyUnitNames[j]), group);
        header->setAlignment(Qt::AlignCenter);
        grid->addWidget(header, 0, j + 1);
    }
    for (int i = 0; i < EnergyUnitCount; ++i) {
        auto* unit = new QLabel(QString::fromUtf8(EnergyUnitNames[i]), group);
        unit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(unit, i + 1, 0);
        for (int j = 0; j < EnergyUnitCount; ++j) {
            auto* box = new QLineEdit(group);
            // Room for fifteen digits with sign, point and exponent.
            box->setFixedWidth(
                box->fontMetrics().horizontalAdvance(QStringLiteral("-8.88888888888888E-88")) + 12);
            if (i != 0 || j != 0) {
                box->setReadOnly(true);
                SelectAllOnClick(*box);
            }
            // The input row and column stand out from the results.
            if (i == j) box->setStyleSheet(QStringLiteral("QLineEdit { background: #FFFFE0; }"));
            Boxes[i][j] = box;
            grid->addWidget(box, i + 1, j + 1);
        }
        Diagonal[i] = Boxes[i][i];
    }
    Boxes[0][0]->setObjectName(QStringLiteral("Input"));
    // Replaces the yellow style that the loop gave this cell as part of the diagonal, so it must
    // come after the loop.
    Boxes[0][0]->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; font-weight: bold; }"));
    connect(Boxes[0][0], &QLineEdit::textChanged, this,
            Guard([this](const QString& Text) { SetInput(Text); }));
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, Guard([this] { Cancel(); }));
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void TForm5::SetInput(const QString& Text) {
    // For a call from code, setText emits textChanged and enters SetInput a second time. There the
    // texts are equal, so the nesting ends after one step.
    if (Boxes[0][0]->text() != Text) Boxes[0][0]->setText(Text); // comes back here
    FModel.SetInput(FromQ(Text));
    ShowCells();
}

void TForm5::Cancel() {
    // The input keeps its text, so typing the table full again needs a change of that text or a
    // call of SetInput.
    FModel.ClearTable();
    ShowCells();
    hide();
}

// Cell [0][0] is left out: writing it would raise textChanged again and move the cursor while the
// user types.
void TForm5::ShowCells() {
    for (int i = 0; i < EnergyUnitCount; ++i)
        for (int j = 0; j < EnergyUnitCount; ++j)
            if (i || j) {
                Boxes[i][j]->setText(ToQ(FModel.Cell(i, j)));
                Boxes[i][j]->setCursorPosition(0); // a long number shows its leading digits
            }
}
