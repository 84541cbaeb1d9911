/*
 * Shows the coincidence setup held by FModel as editable controls and hands the user's edits back
 * to it. A changed field, list or option runs through Edit, which alters the model and then calls
 * Show; the set and ROI buttons call the model and Show themselves. Show writes the model into the
 * widgets with FShowing set, so that the signals this causes are not taken for edits. The settings
 * are read before the controls are built and saved on destruction, both only when a settings file
 * was named. List rows serve as model indices, so the lists must keep the model's order.
 */
#include "ui/analysis/WCoincidence.h"

#include "backend/UIniFile.h"
#include "core/UNumberText.h"
#include "core/UText.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace C = CoincidenceCaptions;

namespace {

// Count is deduced from the array, so a caption table can grow without a change here. Call it
// before connecting the list: the first addItem makes index 0 current, which would already emit
// currentIndexChanged.
template <size_t Count> QComboBox* ListOf(QWidget* Parent, const char* const (&Entries)[Count]) {
    auto* list = new QComboBox(Parent);
    for (const char* entry : Entries) list->addItem(QString::fromUtf8(entry));
    return list;
}

// An Index of -1, or one past the end, leaves the list without a current entry, as setCurrentIndex
// does in Qt.
void Choose(QComboBox& List, int Index) {
    if (List.currentIndex() != Index) List.setCurrentIndex(Index);
}

// Events count from 0 in the code and from 1 in object names: Named("TOFMin", 0) gives "TOFMin1".
QString Named(const char* Prefix, int Event) {
    return QString::fromLatin1(Prefix) + QString::number(Event + 1);
}

} // namespace

// The order matters: the model takes its settings first, the controls must exist before Show
// touches them, and Show then gives them their first values. Without a settings file the model
// keeps the state it was constructed with.
TForm9::TForm9(QWidget* MainWindow, TSettings& Settings, const std::string& SettingsFile)
    : TToolWindow(MainWindow, QStringLiteral("WCoincidence"), QString::fromUtf8(C::Window)),
      FModel(Settings), FSettingsFile(SettingsFile) {
    if (!FSettingsFile.empty()) FModel.ReadSettings(TMemIniFile(FSettingsFile));
    BuildControls();
    Show();
}

// The body runs before the members are destroyed, so FModel can still be written. An exception
// leaving a destructor would end the program, hence Guarded.
TForm9::~TForm9() {
    Guarded([this] { SaveSettings(); });
}

// Opens the file anew, since the ini object of the constructor was only a temporary. With an empty
// file name nothing is written, the counterpart of the test in the constructor.
void TForm9::SaveSettings() const {
    if (FSettingsFile.empty()) return;
    TMemIniFile ini(FSettingsFile);
    FModel.WriteSettings(ini);
    ini.UpdateFile();
}

// The path of an edit from a widget to the model. Show runs after the action because one edit can
// change other controls too, such as which event boxes are visible or whether the ROI list is
// enabled.
template <typename TAction> void TForm9::Edit(TAction Action) {
    // Setting a combo box from Show emits currentIndexChanged just as a user's choice does.
    // Without this test, clearing an ROI list in Show would send index -1 to SetROI, and Show
    // would call itself again through Edit.
    if (FShowing) return;
    Action();
    Show();
}

// ---------------------------------------------------------------------------------------------
// Controls

void TForm9::BuildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto* title = new QLabel(windowTitle(), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    auto* top = new QHBoxLayout;
    auto* setup = new QGroupBox(QString::fromUtf8(C::Setup), this);
    auto* setupLayout = new QHBoxLayout(setup);
    setupLayout->addWidget(new QLabel(QString::fromUtf8(C::EventCount), setup));
    FEventCount = ListOf(setup, C::EventCounts);
    FEventCount->setObjectName(QStringLiteral("EventCount"));
    // The list index counts from 0 and the events from 1: the first entry gives SetEventCount(1).
    // Show reverses this with EventCount() - 1.
    connect(FEventCount, &QComboBox::currentIndexChanged,
            Guard([this](int Index) { Edit([&] { FModel.SetEventCount(Index + 1); }); }));
    setupLayout->addWidget(FEventCount);
    setupLayout->addStretch();
    top->addWidget(setup);
    top->addWidget(BuildSortGroup());
    auto* cancel = new QPushButton(QString::fromUtf8(C::Cancel), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    // Only hides the window. Edits went into the model as they were made and stay there, and the
    // window keeps its state for the next time it is shown.
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
    top->addStretch();
    top->addWidget(cancel, 0, Qt::AlignTop);
    layout->addLayout(top);

    auto* events = new QHBoxLayout;
    // The boxes for the largest number of events are built once; Show hides those beyond the
    // chosen count, so FEvents has valid widgets for every index below MaxEvents.
    for (int e = 0; e < TCoincidenceSetupModel::MaxEvents; ++e)
        events->addWidget(BuildEventGroup(e));
    events->addStretch();
    layout->addLayout(events);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BuildSetsGroup(), 1);
    bottom->addWidget(BuildROIGroup(), 1);
    layout->addLayout(bottom);
    // Ties the window to the layout's size hint, so that it shrinks and grows as Show hides and
    // shows event boxes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QGroupBox* TForm9::BuildEventGroup(int Event) {
    TEventGroup& group = FEvents[Event];
    group.Box = new QGroupBox(QString::fromUtf8(C::EventGroups[Event]), this);
    group.Box->setObjectName(Named("Event", Event));
    auto* grid = new QGridLayout(group.Box);

    // Radio buttons with the same parent exclude each other, so this pair must stay directly in
    // group.Box; the pairs of other events are independent of it.
    group.Image = new QRadioButton(QString::fromUtf8(C::ImageOption), group.Box);
    group.Channel = new QRadioButton(QString::fromUtf8(C::SingleChannelOption), group.Box);
    group.Detector = ListOf(group.Box, C::Detectors);
    group.ChannelList = ListOf(group.Box, C::Channels);
    grid->addWidget(group.Image, 0, 0);
    grid->addWidget(group.Detector, 0, 1);
    grid->addWidget(group.Channel, 1, 0);
    grid->addWidget(group.ChannelList, 1, 1);
    // clicked rather than toggled: setChecked in Show does not emit clicked, so only the user's
    // choice arrives here.
    connect(group.Image, &QRadioButton::clicked,
            Guard([this, Event] { Edit([&] { FModel.ChooseImage(Event); }); }));
    connect(group.Channel, &QRadioButton::clicked,
            Guard([this, Event] { Edit([&] { FModel.ChooseSingleChannel(Event); }); }));
    connect(group.Detector, &QComboBox::currentIndexChanged,
            Guard([this, Event](int Index) { Edit([&] { FModel.SetDetector(Event, Index); }); }));
    connect(group.ChannelList, &QComboBox::currentIndexChanged,
            Guard([this, Event](int Index) { Edit([&] { FModel.SetChannel(Event, Index); }); }));

    auto* window = new QGroupBox(QString::fromUtf8(C::TOFWindow), group.Box);
    auto* windowLayout = new QFormLayout(window);
    group.TOFMin = new QLineEdit(window);
    group.TOFMax = new QLineEdit(window);
    group.TOFMin->setObjectName(Named("TOFMin", Event));
    group.TOFMax->setObjectName(Named("TOFMax", Event));
    windowLayout->addRow(QString::fromUtf8(C::Minimum), group.TOFMin);
    windowLayout->addRow(QString::fromUtf8(C::Maximum), group.TOFMax);
    // The answer depends on the event number alone, so it is asked once while building and Show
    // need not repeat it.
    if (!TCoincidenceSetupModel::TOFWindowUsable(Event)) {
        // Only the fields are disabled: a disabled group would grey its captions into the
        // window's silver, and the user should still read what is not offered.
        for (QLineEdit* field : {group.TOFMin, group.TOFMax}) {
            field->setEnabled(false);
            field->setToolTip(QString::fromUtf8(C::FirstEventHint));
        }
        window->setToolTip(QString::fromUtf8(C::FirstEventHint));
    }
    // textEdited comes with each change the user types, not with setText. The text goes to the
    // model unparsed, so a half-typed number is passed on as well.
    connect(group.TOFMin, &QLineEdit::textEdited, Guard([this, Event](const QString& Text) {
                Edit([&] { FModel.SetTOFMin(Event, FromQ(Text)); });
            }));
    connect(group.TOFMax, &QLineEdit::textEdited, Guard([this, Event](const QString& Text) {
                Edit([&] { FModel.SetTOFMax(Event, FromQ(Text)); });
            }));
    grid->addWidget(window, 2, 0, 1, 2);

    auto* choices = new QFormLayout;
    group.TOFType = ListOf(group.Box, C::TOFTypes);
    group.TOFType->setToolTip(QString::fromUtf8(C::TOFDistributionHint));
    // Starts empty, unlike the lists with fixed entries: Show fills it from the model's ROI
    // entries and refills it when they change.
    group.ROI = new QComboBox(group.Box);
    group.ROI->setObjectName(Named("ROI", Event));
    // The width follows the minimum length of 14 characters instead of the longest entry, so a
    // long ROI text does not widen the event box.
    group.ROI->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    group.ROI->setMinimumContentsLength(14);
    group.ImageIndex = ListOf(group.Box, C::ImageIndices);
    group.ImageIndex->setToolTip(QString::fromUtf8(C::AsImageHint));
    group.TOFType->setObjectName(Named("TOFType", Event));
    group.ImageIndex->setObjectName(Named("AsImage", Event));
    group.Detector->setObjectName(Named("Detector", Event));
    group.ChannelList->setObjectName(Named("Channel", Event));
    group.Image->setObjectName(Named("IsImage", Event));
    group.Channel->setObjectName(Named("IsChannel", Event));
    choices->addRow(QString::fromUtf8(C::TOFDistribution), group.TOFType);
    choices->addRow(QStringLiteral("ROI"), group.ROI);
    choices->addRow(QString::fromUtf8(C::AsImage), group.ImageIndex);
    grid->addLayout(choices, 3, 0, 1, 2);
    connect(group.TOFType, &QComboBox::currentIndexChanged,
            Guard([this, Event](int Index) { Edit([&] { FModel.SetTOFType(Event, Index); }); }));
    connect(group.ROI, &QComboBox::currentIndexChanged,
            Guard([this, Event](int Index) { Edit([&] { FModel.SetROI(Event, Index); }); }));
    connect(group.ImageIndex, &QComboBox::currentIndexChanged,
            Guard([this, Event](int Index) { Edit([&] { FModel.SetImageIndex(Event, Index); }); }));
    // Row 4 is empty and takes the spare height, which keeps the controls together at the top when
    // the box is stretched.
    grid->setRowStretch(4, 1);
    return group.Box;
}

QGroupBox* TForm9::BuildSetsGroup() {
    auto* box = new QGroupBox(QString::fromUtf8(C::Coincidences), this);
    auto* layout = new QVBoxLayout(box);
    auto* fields = new QFormLayout;
    FName = new QLineEdit(box);
    FName->setObjectName(QStringLiteral("Name"));
    FComment = new QLineEdit(box);
    FComment->setObjectName(QStringLiteral("Comment"));
    FComment->setPlaceholderText(QStringLiteral("Comment"));
    fields->addRow(QString::fromUtf8(C::Name), FName);
    fields->addRow(FComment);
    layout->addLayout(fields);
    connect(FName, &QLineEdit::textEdited,
            Guard([this](const QString& Text) { Edit([&] { FModel.SetName(FromQ(Text)); }); }));
    connect(FComment, &QLineEdit::textEdited,
            Guard([this](const QString& Text) { Edit([&] { FModel.SetComment(FromQ(Text)); }); }));
    FSavedSets = new QListWidget(box);
    FSavedSets->setObjectName(QStringLiteral("ListBox2"));
    FSavedSets->setMinimumHeight(90);
    // Clicked or chosen with the keyboard and Enter: the definition is shown.
    connect(FSavedSets, &QListWidget::itemClicked,
            Guard([this](QListWidgetItem* Item) { LoadSetup(FSavedSets->row(Item)); }));
    // Where the platform also activates an item by mouse, both signals arrive and LoadSetup loads
    // the same row a second time.
    connect(FSavedSets, &QListWidget::itemActivated,
            Guard([this](QListWidgetItem* Item) { LoadSetup(FSavedSets->row(Item)); }));
    layout->addWidget(FSavedSets);
    auto* save = new QPushButton(QString::fromUtf8(C::SaveSetup), box);
    save->setObjectName(QStringLiteral("SaveSetup"));
    auto* remove = new QPushButton(QString::fromUtf8(C::DeleteSelected), box);
    remove->setObjectName(QStringLiteral("DeleteSetup"));
    connect(save, &QPushButton::clicked, Guard([this] { SaveSetup(); }));
    connect(remove, &QPushButton::clicked, Guard([this] { DeleteSelectedSetup(); }));
    layout->addWidget(save);
    layout->addWidget(remove);
    return box;
}

QGroupBox* TForm9::BuildROIGroup() {
    auto* box = new QGroupBox(QString::fromUtf8(C::ROISetup), this);
    auto* layout = new QVBoxLayout(box);
    auto* fields = new QFormLayout;
    // Not connected to the model: the text is read only when AddImageROI runs, and Show leaves it
    // alone. The same holds for the choice in FROIWindow.
    FDescription = new QLineEdit(box);
    FDescription->setObjectName(QStringLiteral("Description"));
    FDescription->setToolTip(QString::fromUtf8(C::DescriptionHint));
    fields->addRow(QString::fromUtf8(C::Description), FDescription);
    layout->addLayout(fields);
    FROIList = new QListWidget(box);
    FROIList->setObjectName(QStringLiteral("ListBox1"));
    FROIList->setMinimumHeight(90);
    layout->addWidget(FROIList);
    auto* add = new QHBoxLayout;
    FROIWindow = ListOf(box, C::Windows);
    FROIWindow->setObjectName(QStringLiteral("ROIWindow"));
    FROIWindow->setToolTip(QString::fromUtf8(C::WindowHint));
    auto* addButton = new QPushButton(QString::fromUtf8(C::AddROI), box);
    addButton->setObjectName(QStringLiteral("AddROI"));
    connect(addButton, &QPushButton::clicked, Guard([this] { AddImageROI(); }));
    add->addWidget(FROIWindow);
    add->addWidget(addButton, 1);
    layout->addLayout(add);
    auto* remove = new QPushButton(QString::fromUtf8(C::DeleteROI), box);
    remove->setObjectName(QStringLiteral("DeleteROI"));
    connect(remove, &QPushButton::clicked, Guard([this] { DeleteImageROI(); }));
    layout->addWidget(remove);
    return box;
}

QGroupBox* TForm9::BuildSortGroup() {
    auto* box = new QGroupBox(QString::fromUtf8(C::SortGroup), this);
    auto* layout = new QGridLayout(box);
    // Makes one field of the group; the connections follow below, as each field has its own
    // setter.
    const auto field = [&](const char* Name, const char* Hint) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QString::fromLatin1(Name));
        edit->setToolTip(QString::fromUtf8(Hint));
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00000.000")));
        return edit;
    };
    FSortTOFMin = field("SortTOFMin", C::Minimum);
    FSortTOFMax = field("SortTOFMax", C::Maximum);
    FSortBinWidth = field("SortBinWidth", C::SortBinWidth);
    layout->addWidget(new QLabel(QString::fromUtf8(C::SortRange), box), 0, 0);
    layout->addWidget(FSortTOFMin, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("to"), box), 0, 2);
    layout->addWidget(FSortTOFMax, 0, 3);
    layout->addWidget(new QLabel(QString::fromUtf8(C::SortBinWidth), box), 1, 0);
    layout->addWidget(FSortBinWidth, 1, 1);
    connect(FSortTOFMin, &QLineEdit::textEdited, Guard([this](const QString& Text) {
                Edit([&] { FModel.SetSortTOFMin(FromQ(Text)); });
            }));
    connect(FSortTOFMax, &QLineEdit::textEdited, Guard([this](const QString& Text) {
                Edit([&] { FModel.SetSortTOFMax(FromQ(Text)); });
            }));
    connect(FSortBinWidth, &QLineEdit::textEdited, Guard([this](const QString& Text) {
                Edit([&] { FModel.SetSortBinWidth(FromQ(Text)); });
            }));
    auto* sort = new QPushButton(QString::fromUtf8(C::Sort), box);
    sort->setObjectName(QStringLiteral("Sort"));
    sort->setToolTip(QString::fromUtf8(C::SortHint));
    sort->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    connect(sort, &QPushButton::clicked, Guard([this] { SortCurrentFile(); }));
    layout->addWidget(sort, 1, 2, 1, 2);
    return box;
}

// ---------------------------------------------------------------------------------------------
// Showing the model

void TForm9::Show() {
    // Set before the first widget is touched. The local object below clears it when Show is left,
    // also by an exception; a flag left set would make Edit ignore all later input.
    FShowing = true;
    const struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FShowing};

    Choose(*FEventCount, FModel.EventCount() - 1);
    const auto& entries = FModel.ROIEntries();
    // The ROI list and the event's lists are refilled only when the entries changed, so that a
    // list open under the mouse is not rebuilt by an unrelated edit.
    QStringList texts;
    for (const TROIEntry& entry : entries) texts << ToQ(entry.Text);
    QStringList shown;
    for (int i = 0; i < FROIList->count(); ++i) shown << FROIList->item(i)->text();
    if (shown != texts) {
        // Read before clear(), which resets the current row to -1.
        const int row = FROIList->currentRow();
        FROIList->clear();
        FROIList->addItems(texts);
        // Keeps the row, or moves to the new last one: with row 2 of three entries current and one
        // deleted, min(2, 1) selects row 1. An empty list gives -1, no current row.
        FROIList->setCurrentRow(std::min(row, static_cast<int>(texts.size()) - 1));
    }
    for (int e = 0; e < TCoincidenceSetupModel::MaxEvents; ++e) {
        TEventGroup& group = FEvents[e];
        const TEventControls& event = FModel.Event(e);
        group.Box->setVisible(e < FModel.EventCount());
        // Both calls are needed. Qt ignores unchecking the checked button of an exclusive pair, so
        // on a change to a single channel the first call does nothing and the second moves the
        // mark.
        group.Image->setChecked(event.IsImage);
        group.Channel->setChecked(!event.IsImage);
        Choose(*group.Detector, event.Detector);
        Choose(*group.ChannelList, event.Channel);
        // Text is set only when it differs, because setText puts the cursor at the end, which
        // would disturb someone typing in the middle of the field.
        if (group.TOFMin->text() != ToQ(event.TOFMin)) group.TOFMin->setText(ToQ(event.TOFMin));
        if (group.TOFMax->text() != ToQ(event.TOFMax)) group.TOFMax->setText(ToQ(event.TOFMax));
        Choose(*group.TOFType, event.TOFType);
        // The event's list is compared on its own, as it holds its entries separately from
        // FROIList.
        QStringList roiTexts;
        for (int i = 0; i < group.ROI->count(); ++i) roiTexts << group.ROI->itemText(i);
        if (roiTexts != texts) {
            group.ROI->clear();
            group.ROI->addItems(texts);
        }
        // Must follow the refill, which leaves the first entry current whatever ROI the event has.
        Choose(*group.ROI, event.ROI);
        Choose(*group.ImageIndex, event.ImageIndex);
        const bool usable = FModel.ROIUsable(e);
        group.ROI->setEnabled(usable);
        group.ImageIndex->setEnabled(usable);
    }
    // The pairs hold pointers to the strings the model returns by reference, so the texts are not
    // copied into the list.
    for (const auto& [field, text] : {std::pair{FSortTOFMin, &FModel.SortTOFMin()},
                                      std::pair{FSortTOFMax, &FModel.SortTOFMax()},
                                      std::pair{FSortBinWidth, &FModel.SortBinWidth()}})
        if (field->text() != ToQ(*text)) field->setText(ToQ(*text));
    if (FName->text() != ToQ(FModel.Name())) FName->setText(ToQ(FModel.Name()));
    if (FComment->text() != ToQ(FModel.Comment())) FComment->setText(ToQ(FModel.Comment()));
    ShowSavedNames();
}

// Refilled whenever the names differ, also when only their letter case changed.
void TForm9::ShowSavedNames() {
    QStringList names;
    for (const std::string& name : FModel.SavedNames()) names << ToQ(name);
    QStringList shown;
    for (int i = 0; i < FSavedSets->count(); ++i) shown << FSavedSets->item(i)->text();
    // Leaving an unchanged list alone keeps its current row and selection, which
    // DeleteSelectedSetup needs after unrelated edits.
    if (shown == names) return;
    const QSignalBlocker quiet(FSavedSets);
    FSavedSets->clear();
    FSavedSets->addItems(names);
}

// ---------------------------------------------------------------------------------------------
// Actions

void TForm9::SaveSetup() {
    // Edit has already passed on what was typed; reading the fields again also covers text put
    // there by setText, which emits no textEdited.
    FModel.SetName(FromQ(FName->text()));
    FModel.SetComment(FromQ(FComment->text()));
    const bool saved = FModel.SaveSet();
    Show();
    if (!saved) return;
    // Comes after Show, which has filled the list in the order of SavedNames, so that index i is
    // also the row of the saved set.
    const auto& names = FModel.SavedNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (SameText(names[i], FModel.Name())) FSavedSets->setCurrentRow(static_cast<int>(i));
}

void TForm9::DeleteSelectedSetup() {
    const int row = FSavedSets->currentRow();
    // The row is tested first because currentItem() is null without one. A current row need not be
    // selected: keyboard focus can make a row current without selecting it, and such a row must
    // not be deleted.
    if (row < 0 || !FSavedSets->currentItem()->isSelected()) return;
    FModel.DeleteSet(row);
    Show();
}

// Row is an index into the saved names. QListWidget::row gives -1 for an item that is not in the
// list, and then the shown definition stays.
void TForm9::LoadSetup(int Row) {
    if (Row < 0) return;
    FModel.LoadSet(Row);
    Show();
}

void TForm9::AddImageROI() {
    // Windows count from 1 in the model and from 0 in the list: the first entry is passed as 1.
    // The Show that follows brings the new entry into FROIList and each event's ROI list.
    FModel.AddCurrentImageROI(FROIWindow->currentIndex() + 1, FromQ(FDescription->text()));
    Show();
}

// Reads no widgets: Edit has already stored the range and bin width in the model with each change
// typed.
void TForm9::SortCurrentFile() {
    FModel.Sort();
}

// The row matches the index in ROIEntries, since Show fills the list in that order; it is -1 when
// no row is current, and is passed on as such.
void TForm9::DeleteImageROI() {
    FModel.DeleteImageROI(FROIList->currentRow());
    Show();
}
