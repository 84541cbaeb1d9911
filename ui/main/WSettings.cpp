/*
 * Builds the settings dialog and carries values between its controls and TSettings. FormShow
 * copies the stored settings into the controls each time the window is shown, and ReadForm turns
 * the controls back into a record. Ok stores that record, while Cancel compares it with the stored
 * one and asks before dropping changes. Nothing typed reaches TSettings before Ok. FormShow also
 * keeps a copy of the settings in FShown, from which ReadForm takes inputs that the combo boxes
 * cannot show.
 */
#include "ui/main/WSettings.h"

#include "backend/USettings.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/main/USettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The timing channels 1 to 16, in the order of the record, as the dialog names their boxes.
constexpr int ChannelBoxNumbers[16] = {3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 17, 13, 15, 19, 18};

// The number becomes the object name, so 16 gives "Edit16". The fields and the root folder box
// (Edit4) use 1 to 16 once each, in no order of place, so a new field needs a number outside that
// range. The text is not checked here; ReadSettingsForm interprets it.
QLineEdit* NumberEdit(QWidget* Parent, int Number, int Width = 70) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(QStringLiteral("Edit%1").arg(Number));
    edit->setMaximumWidth(Width);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

QLabel* Label(QWidget* Parent, const char* Text) {
    return new QLabel(QString::fromUtf8(Text), Parent);
}

} // namespace

TForm3::TForm3(QWidget* MainWindow, TSettings& Settings, std::function<void()> RequestProgramEnd)
    : TToolWindow(MainWindow, QStringLiteral("WSettings"), QStringLiteral("Settings")),
      FSettings(Settings), FRequestProgramEnd(std::move(RequestProgramEnd)) {
    // Numbers in the fields are the program's own, whatever the user's locale.
    setLocale(QLocale::c());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    auto* title = Label(this, "Settings");
    title->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    layout->addWidget(title);

    // Wiring of the two imaging detectors and the enabled event sources.
    auto* sources = new QHBoxLayout;
    for (int detector = 0; detector < 2; ++detector) {
        auto* frame = new QGroupBox(this);
        auto* grid = new QGridLayout(frame);
        auto* enabled = new QCheckBox(QStringLiteral("Image %1").arg(detector + 1), frame);
        enabled->setObjectName(QStringLiteral("CheckBox%1").arg(detector + 1));
        // The order of this array is that of EventsChecked in the form record: 0 and 1 are the two
        // image boxes, 2 to 17 the channels 1 to 16. FormShow and ReadForm copy by index and rely
        // on it.
        FEventCheckboxes[detector] = enabled;
        grid->addWidget(enabled, 0, 0, 1, 2);
        const char* wires[] = {"x1", "x2", "y1", "y2"};
        for (int q = 0; q < 4; ++q) {
            auto* combo = new QComboBox(frame);
            // Four wires for each detector: y1 of the second has detector 1 and q 2, which gives
            // index 6 and the name "ComboBox7".
            combo->setObjectName(QStringLiteral("ComboBox%1").arg(detector * 4 + q + 1));
            // The entries read 1 to 8, but the settings hold the index, 0 to 7: the entry "3"
            // stands for the stored value 2.
            for (int input = 1; input <= 8; ++input) combo->addItem(QString::number(input));
            FImageCombos[detector * 4 + q] = combo;
            grid->addWidget(Label(frame, wires[q]), q + 1, 0);
            grid->addWidget(combo, q + 1, 1);
        }
        sources->addWidget(frame);
    }
    // clicked fires for the user's clicks and not for setChecked, so filling the boxes in FormShow
    // does not trigger the rule in Image2Ticked.
    connect(FEventCheckboxes[1], &QCheckBox::clicked, this,
            Guard([this](bool Checked) { Image2Ticked(Checked); }));
    auto* channels = new QGroupBox(QStringLiteral("Channels"), this);
    auto* channelGrid = new QGridLayout(channels);
    for (int c = 0; c < 16; ++c) {
        auto* box = new QCheckBox(QString::number(c + 1), channels);
        // The names do not follow the channels: channel 9 has c = 8 and is "CheckBox12". The
        // numbers 1, 2 and 11 are missing from the table because the image boxes and "HV Prot."
        // use them.
        box->setObjectName(QStringLiteral("CheckBox%1").arg(ChannelBoxNumbers[c]));
        FEventCheckboxes[2 + c] = box;
        channelGrid->addWidget(box, c / 4, c % 4);
    }
    sources->addWidget(channels, 1);
    layout->addLayout(sources);

    // Timing and display parameters.
    auto* parameters = new QGroupBox(QStringLiteral("Parameters"), this);
    auto* grid = new QGridLayout(parameters);
    int row = 0;
    // row is captured by reference, so each call goes one line further down, and the rows added by
    // hand below carry on from there. The calls also assign the member pointers inside their
    // arguments.
    const auto addRow = [&](const char* Text, QLineEdit* Edit, const char* Unit) {
        grid->addWidget(Label(parameters, Text), row, 0);
        grid->addWidget(Edit, row, 1);
        if (*Unit) grid->addWidget(Label(parameters, Unit), row, 2);
        ++row;
    };
    addRow("HexanoDe =", FHexD = NumberEdit(parameters, 16), "");
    addRow("Roentdek", FRoentdekSize = NumberEdit(parameters, 2), "ns");
    addRow("Image size", FImageSize = NumberEdit(parameters, 3), "px");
    addRow("Monochromator delay:", FMonoDelay = NumberEdit(parameters, 5), "ms");
    addRow("EPICS scan timeout:", FEPICSTimeout = NumberEdit(parameters, 6), "ms");
    addRow("Non-0 frequency sum >", FMinFreqSum = NumberEdit(parameters, 7), "kHz");
    grid->addWidget(Label(parameters, "TOF max. in meas"), row, 0);
    FTOFMax = NumberEdit(parameters, 13);
    FTOFBin = NumberEdit(parameters, 14);
    grid->addWidget(FTOFMax, row, 1);
    auto* bin = new QHBoxLayout;
    bin->addWidget(Label(parameters, "us, bin:"));
    bin->addWidget(FTOFBin);
    bin->addWidget(Label(parameters, "ns"));
    // row is used for this line and then moves on, so it must be raised in the last cell of the
    // line and not earlier.
    grid->addLayout(bin, row++, 2);
    FHVProtection = new QCheckBox(QStringLiteral("HV Prot."), parameters);
    FHVProtection->setObjectName(QStringLiteral("CheckBox11"));
    FDetProt = NumberEdit(parameters, 12);
    grid->addWidget(FHVProtection, row, 0);
    grid->addWidget(FDetProt, row, 1);
    grid->addWidget(Label(parameters, "mbar"), row++, 2);
    grid->setColumnStretch(3, 1);

    // Detector voltages and the supply channels that carry them.
    auto* detectors = new QGroupBox(QStringLiteral("Detectors"), this);
    auto* detectorGrid = new QGridLayout(detectors);
    detectorGrid->addWidget(Label(detectors, "V"), 0, 1);
    detectorGrid->addWidget(Label(detectors, "EPICS"), 0, 2);
    // Each entry gives the label and the numbers of its two fields, so EFront has "Edit9" for the
    // voltage and "Edit10" for the channel. The position k is also the index into DetVoltage and
    // DetChannel of the form record; reordering the entries would swap stored values.
    const struct {
        const char* Name;
        int Voltage, Channel;
    } rows[] = {{"EFront", 9, 10}, {"EBack", 8, 15}, {"IBack", 11, 1}};
    for (int k = 0; k < 3; ++k) {
        FDetVoltage[k] = NumberEdit(detectors, rows[k].Voltage);
        FDetChannel[k] = NumberEdit(detectors, rows[k].Channel, 50);
        detectorGrid->addWidget(Label(detectors, rows[k].Name), k + 1, 0);
        detectorGrid->addWidget(FDetVoltage[k], k + 1, 1);
        detectorGrid->addWidget(FDetChannel[k], k + 1, 2);
    }
    // Row 0 has the headings and 1 to 3 the detectors; the empty row 4 takes the spare height and
    // keeps them together at the top.
    detectorGrid->setRowStretch(4, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(parameters, 1);
    middle->addWidget(detectors);
    layout->addLayout(middle);

    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(Label(this, "Root folder"));
    FRootFolder = new QLineEdit(this);
    FRootFolder->setObjectName(QStringLiteral("Edit4"));
    auto* browse = new QPushButton(QStringLiteral("Browse"), this);
    browse->setObjectName(QStringLiteral("BitBtn2"));
    connect(browse, &QPushButton::clicked, this, Guard([this] { BrowseRoot(); }));
    rootRow->addWidget(FRootFolder, 1);
    rootRow->addWidget(browse);
    layout->addLayout(rootRow);
    FSaveResultsBeside =
        new QCheckBox(QStringLiteral("Save the results of each load beside its file (.nxs)"), this);
    FSaveResultsBeside->setObjectName(QStringLiteral("SaveResultsBeside"));
    FSaveResultsBeside->setToolTip(
        QStringLiteral("Every load also writes a NeXus/HDF5 result file next to the loaded data "
                       "file, with the same name and the extension .nxs"));
    layout->addWidget(FSaveResultsBeside);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("BitBtn4"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("BitBtn1"));
    connect(ok, &QPushButton::clicked, this, Guard([this] { Ok(); }));
    connect(cancel, &QPushButton::clicked, this, Guard([this] { Cancel(); }));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Must come after the last control is made, since it writes to all of them. It also fills
    // FShown, so ReadForm has its values even before the window is first shown.
    FormShow();
}

void TForm3::showEvent(QShowEvent* Event) {
    // Reads the stored settings again, so edits dropped by Cancel, which merely hides the window,
    // do not come back.
    FormShow();
    TToolWindow::showEvent(Event);
}

bool TForm3::event(QEvent* Event) {
    // ClaimPlainEscape sees each event first, and TToolWindow gets just those it does not take.
    return ClaimPlainEscape(Event) || TToolWindow::event(Event);
}

void TForm3::keyPressEvent(QKeyEvent* Event) {
    // Escape takes the same way as the Cancel button, so it also asks about changes. Returning
    // without the base call keeps the key from being handled a second time.
    if (Event->key() == Qt::Key_Escape) {
        Guarded([this] { Cancel(); });
        return;
    }
    TToolWindow::keyPressEvent(Event);
}

void TForm3::FormShow() {
    // This copy stays as it was at the time of showing, while FSettings may change later; ReadForm
    // uses it for combo boxes without a choice.
    FShown = FSettings.RSettings();
    const TSettingsForm form = SettingsFormOf(FShown);
    FHexD->setText(ToQ(form.HexD));
    FRoentdekSize->setText(ToQ(form.RoentdekSize));
    FImageSize->setText(ToQ(form.ImageSize));
    FMonoDelay->setText(ToQ(form.MonoDelay));
    FEPICSTimeout->setText(ToQ(form.EPICSTimeout));
    FMinFreqSum->setText(ToQ(form.MinFreqSum));
    FTOFMax->setText(ToQ(form.TOFOnTheGoMax));
    FTOFBin->setText(ToQ(form.TOFOnTheGoBin));
    FRootFolder->setText(ToQ(form.RootFolder));
    FHVProtection->setChecked(form.HVProtection);
    FDetProt->setText(ToQ(form.DetProt));
    for (int k = 0; k < 3; ++k) {
        FDetVoltage[k]->setText(ToQ(form.DetVoltage[k]));
        FDetChannel[k]->setText(ToQ(form.DetChannel[k]));
    }
    // An input outside 1 to 8 in the settings file shows as no choice and stays as it is.
    for (int i = 0; i < 8; ++i) {
        const int input = form.Images[i / 4][i % 4];
        FImageCombos[i]->setCurrentIndex(input >= 0 && input < 8 ? input : -1);
    }
    for (size_t e = 0; e < FEventCheckboxes.size(); ++e)
        FEventCheckboxes[e]->setChecked(form.EventsChecked[e]);
    // This option is not part of the settings record, so it is read, compared and stored
    // separately here and in Ok and Cancel.
    FSaveResultsBeside->setChecked(FSettings.SaveResultsBeside());
}

TRSettings TForm3::ReadForm() const {
    TSettingsForm form;
    form.HexD = FromQ(FHexD->text());
    form.RoentdekSize = FromQ(FRoentdekSize->text());
    form.ImageSize = FromQ(FImageSize->text());
    form.MonoDelay = FromQ(FMonoDelay->text());
    form.EPICSTimeout = FromQ(FEPICSTimeout->text());
    form.MinFreqSum = FromQ(FMinFreqSum->text());
    form.TOFOnTheGoMax = FromQ(FTOFMax->text());
    form.TOFOnTheGoBin = FromQ(FTOFBin->text());
    form.RootFolder = FromQ(FRootFolder->text());
    form.HVProtection = FHVProtection->isChecked();
    form.DetProt = FromQ(FDetProt->text());
    for (int k = 0; k < 3; ++k) {
        form.DetVoltage[k] = FromQ(FDetVoltage[k]->text());
        form.DetChannel[k] = FromQ(FDetChannel[k]->text());
    }
    for (int i = 0; i < 8; ++i) {
        const int index = FImageCombos[i]->currentIndex();
        // Puts back the value that could not be shown: a stored 12 leaves the box without a
        // choice, index -1, and comes back as 12. Otherwise opening and closing the dialog would
        // count as a change.
        form.Images[i / 4][i % 4] = index >= 0 ? index : FShown.Images[i / 4][i % 4];
    }
    for (size_t e = 0; e < FEventCheckboxes.size(); ++e)
        form.EventsChecked[e] = FEventCheckboxes[e]->isChecked();
    return ReadSettingsForm(form, ProgramFolder());
}

void TForm3::Ok() {
    const TRSettings settings = ReadForm();
    // Has to be worked out before SetRSettings, which replaces the old values it compares with.
    const std::vector<int> changed = ChangedDetectorChannels(FSettings.RSettings(), settings);
    // The message appears once for each changed channel, so two changes show it twice; the request
    // to end the program below is made once.
    for (size_t i = 0; i < changed.size(); ++i)
        LoggedMessageDlg("Detectors changed. Please restart measurement program",
                         TMsgDlgType::Confirmation, mbOK, false, mrOk);
    // The settings are stored after this call returns, so the callback must let the rest of Ok
    // run. It may also be empty, hence the test.
    if (!changed.empty() && FRequestProgramEnd) FRequestProgramEnd();
    if (FSaveResultsBeside->isChecked() != FSettings.SaveResultsBeside())
        FSettings.SetSaveResultsBeside(FSaveResultsBeside->isChecked());
    FSettings.SetRSettings(settings); // a changed image size is saved, then reported
    hide();
}

void TForm3::Cancel() {
    // Compares the values as Ok would store them, not the texts in the fields, with the settings
    // in force now.
    const bool same = SameSettings(ReadForm(), FSettings.RSettings()) &&
                      FSaveResultsBeside->isChecked() == FSettings.SaveResultsBeside();
    // The question is asked only if something differs. On No the window stays open with its edits;
    // any other answer hides it, and the next FormShow restores the fields.
    if (!same && LoggedMessageDlg("Discard changes to settings?", TMsgDlgType::Confirmation,
                                  mbYes | mbNo, false, mrNo) == mrNo)
        return;
    hide();
}

void TForm3::BrowseRoot() {
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Folder;
    request.Title = QStringLiteral("Select root folder");
    // The dialog starts in the folder now in the field, even if that has not been stored yet.
    request.Start = FRootFolder->text();
    const QString chosen = AskFileName(this, request);
    if (chosen.isEmpty()) return;
    // Changes the field alone; the folder is stored with the rest on Ok. A closing delimiter is
    // removed, so "/data/" becomes "/data".
    FRootFolder->setText(ToQ(ExcludeTrailingPathDelimiter(FromQ(chosen))));
}

void TForm3::Image2Ticked(bool Checked) {
    // Ticking Image 2 ticks Image 1 as well; unticking it leaves Image 1 as it is.
    if (Checked) FEventCheckboxes[0]->setChecked(true);
}
