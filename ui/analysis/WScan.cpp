/*
 * Edits the parameters of a scan, with the model holding the values and the window only showing
 * them. Typing in a field writes that one field to the model, and choosing a preset goes through
 * the model as well. The model's change notice then leads to ShowFields, which brings the edits in
 * line with it.
 */
#include "ui/analysis/WScan.h"

#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The order is shared by position with FEdits and the constructor's labels: index 0 is Start under
// "From:", index 4 is Out under "Save to:". Reordering one means reordering all three.
constexpr TScanField Fields[] = {TScanField::Start, TScanField::Stop, TScanField::Step,
                                 TScanField::IntTime, TScanField::Out};
}

TForm18::TForm18(QWidget* MainWindow, TScanParameters* Model)
    : TToolWindow(MainWindow, QStringLiteral("WScan"), QStringLiteral("Scan")),
      FOwnModel(Model ? nullptr : std::make_unique<TScanParameters>()),
      FModel(Model ? *Model : *FOwnModel) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* group = new QGroupBox(QStringLiteral(" Scan parameters "), this);
    auto* form = new QFormLayout(group);
    FPresets = new QComboBox(group);
    for (const std::string& label : TScanParameters::PresetLabels()) FPresets->addItem(ToQ(label));
    // Adding items to an empty combo box selects the first one; this clears it, so no preset
    // appears chosen before the user picks one.
    FPresets->setCurrentIndex(-1);
    connect(FPresets, &QComboBox::activated, this,
            Guard([this](int Index) { ChoosePreset(Index); }));
    form->addRow(FPresets);
    const char* labels[] = {"From:", "To:", "Step:", "Int time:", "Save to:"};
    for (size_t i = 0; i < FEdits.size(); ++i) {
        FEdits[i] = new QLineEdit(group);
        // textEdited fires for the user's typing but not for setText, so ShowFields can fill the
        // edits without writing back to the model.
        connect(FEdits[i], &QLineEdit::textEdited, this,
                Guard([this, field = Fields[i]](const QString& Text) {
                    FModel.SetField(field, FromQ(Text));
                }));
    }
    // The first four edits go here; the fifth, Out, goes into the second group, whose layout takes
    // it over as its child.
    for (size_t i = 0; i < 4; ++i) form->addRow(QString::fromLatin1(labels[i]), FEdits[i]);
    layout->addWidget(group);

    auto* output = new QGroupBox(QStringLiteral(" Scan parameters "), this);
    auto* outputForm = new QFormLayout(output);
    outputForm->addRow(QString::fromLatin1(labels[4]), FEdits[4]);
    auto* run = new QPushButton(QStringLiteral("Run scan"), output);
    outputForm->addRow(run);
    layout->addWidget(output);

    auto* close = new QPushButton(QStringLiteral("Close window"), this);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(close);
    ShowFields();
    FListening = FModel.Changes().Listen([this] { ShowFields(); });
}

void TForm18::ChoosePreset(int Index) {
    FModel.ChoosePreset(Index);
    // Moves the box along when the call did not come from it. This does not call back here, since
    // activated is emitted only for the user's own choice.
    if (FPresets->currentIndex() != Index) FPresets->setCurrentIndex(Index);
}

// A field the user is typing in already shows its text and is left alone, so its cursor stays
// where it is.
void TForm18::ShowFields() {
    for (size_t i = 0; i < FEdits.size(); ++i) {
        const QString text = ToQ(FModel.Field(Fields[i]));
        // Calling setText even with an equal text would move the cursor to the end.
        if (FEdits[i]->text() != text) FEdits[i]->setText(text);
    }
}

QLineEdit* TForm18::FieldEdit(TScanField Field) const {
    for (size_t i = 0; i < FEdits.size(); ++i)
        if (Fields[i] == Field) return FEdits[i];
    return nullptr;
}
