/*
 * Builds the beamline parameters window and links its widgets to FModel through their "tag"
 * property. The tag tells which channel, limit or condition a widget stands for: eventFilter reads
 * it to put a clicked value into the big text, PickChannel rewrites it when a selectable row
 * changes channel, and SaveSection uses it as the key for what it stores. The constructor lays out
 * the panels, and the destructor saves the section while the widgets still exist.
 */
#include "ui/monitor/WBLParams.h"

#include "backend/UEPICS.h"
#include "backend/UIniFile.h"
#include "core/UDateTime.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int CountsInterval = 5000; // ms

// Without GEPICS, or with an empty description, channel 16 appears as "Channel 16".
QString ChannelName(int ID) {
    const std::string description = GEPICS ? GEPICS->GetDescription(ID) : std::string();
    return description.empty() ? QStringLiteral("Channel %1").arg(ID) : ToQ(description);
}

} // namespace

TForm6::TForm6(QWidget* MainWindow, std::string IniFileName)
    : TToolWindow(MainWindow, QStringLiteral("WBLParams"), QStringLiteral("Beamline parameters")),
      FIniFileName(std::move(IniFileName)) {
    auto* outer = new QHBoxLayout(ScrollingBody());
    outer->setContentsMargins(6, 6, 6, 6);
    auto* left = new QVBoxLayout;

    auto* pressures = new QGroupBox(QStringLiteral("Pressures"), this);
    auto* pressureGrid = new QGridLayout(pressures);
    // Counts on through both loops: the six fixed channels take rows 0 to 5 and the selectable
    // ones follow from 6. Column 0 stays free for their arrow buttons.
    int row = 0;
    for (int id : {1, 3, 5, 16, 108, 109}) {
        auto* name = new QLabel(ChannelName(id), pressures);
        name->setProperty("tag", NameLabelTag(id));
        pressureGrid->addWidget(name, row, 1);
        pressureGrid->addWidget(ValueLabel(pressures, id), row++, 2);
    }
    FChannelList = new QListWidget(this);
    FChannelList->setObjectName(QStringLiteral("ChannelList"));
    FChannelList->hide();
    for (int r = 0; r < SelectableRowCount; ++r) {
        auto* open = new QToolButton(pressures);
        open->setObjectName(QStringLiteral("Option%1").arg(r));
        open->setArrowType(Qt::DownArrow);
        open->setFixedSize(14, 14);
        const int id = FModel.RowChannel(r);
        FOptions[r].Name = new QLabel(ChannelName(id), pressures);
        FOptions[r].Name->setProperty("tag", NameLabelTag(id));
        FOptions[r].Value = ValueLabel(pressures, id);
        pressureGrid->addWidget(open, row, 0);
        pressureGrid->addWidget(FOptions[r].Name, row, 1);
        pressureGrid->addWidget(FOptions[r].Value, row++, 2);
        // A second click on the same arrow closes the list; a click on another row's arrow moves
        // the open list there.
        connect(open, &QToolButton::clicked, this, Guard([this, r, open] {
                    if (FChannelList->isVisible() && FListRow == r) {
                        FChannelList->hide();
                        return;
                    }
                    FListRow = r;
                    // Marks the row's present channel. Setting the current row does not emit
                    // itemClicked, so nothing is picked by it.
                    for (int i = 0; i < FChannelList->count(); ++i)
                        if (FChannelList->item(i)->data(Qt::UserRole).toInt() ==
                            FModel.RowChannel(r))
                            FChannelList->setCurrentRow(i);
                    // The button sits in the group box but the list belongs to the window, so the
                    // position goes through global coordinates. 16 px leaves a gap of 2 px beside
                    // the 14 px button.
                    FChannelList->move(mapFromGlobal(open->mapToGlobal(QPoint(16, 0))));
                    FChannelList->show();
                    FChannelList->raise();
                }));
    }
    // Nothing in this program fills the list: there is no live channel source to offer.
    connect(FChannelList, &QListWidget::itemClicked, this, Guard([this](QListWidgetItem* Item) {
                if (FListRow >= 0) PickChannel(FListRow, Item->data(Qt::UserRole).toInt());
            }));
    left->addWidget(pressures);

    auto* light = new QGroupBox(QStringLiteral("Light"), this);
    auto* lightGrid = new QGridLayout(light);
    row = 0;
    for (int id : {0, 8, 12, 13, 14, 15}) {
        lightGrid->addWidget(new QLabel(ChannelName(id), light), row, 0);
        lightGrid->addWidget(ValueLabel(light, id), row++, 1);
    }
    left->addWidget(light);
    auto* detector = new QGroupBox(QStringLiteral("Detector voltages"), this);
    auto* detectorGrid = new QGridLayout(detector);
    row = 0;
    for (int id : {6, 7}) {
        detectorGrid->addWidget(new QLabel(ChannelName(id), detector), row, 0);
        detectorGrid->addWidget(ValueLabel(detector, id), row++, 1);
    }
    left->addWidget(detector);
    left->addStretch();
    outer->addLayout(left);

    auto* right = new QVBoxLayout;
    FAlarms = new QGroupBox(QStringLiteral(" Alarms "), this);
    FAlarms->setObjectName(QStringLiteral("Alarms"));
    auto* alarmsLayout = new QGridLayout(FAlarms);
    for (int id : {0, 1, 3, 5, 6, 7, 8}) LimitRow(FAlarms, id);
    for (int r = 0; r < SelectableRowCount; ++r) {
        // Copied field by field, because LimitRow leaves Name and Value unset and assigning the
        // whole row would lose the labels stored above.
        const TRow limits = LimitRow(FAlarms, FModel.RowChannel(r));
        FOptions[r].LowerBox = limits.LowerBox;
        FOptions[r].LowerEdit = limits.LowerEdit;
        FOptions[r].UpperBox = limits.UpperBox;
        FOptions[r].UpperEdit = limits.UpperEdit;
    }
    auto* lightThrough = new QCheckBox(QStringLiteral("Light through?"), FAlarms);
    lightThrough->setProperty("tag", ConditionTag(13));
    auto* cryo = new QCheckBox(QStringLiteral("Cryo cooling"), FAlarms);
    cryo->setProperty("tag", ConditionTag(16));
    // rowCount() is asked anew for the second box, since adding the first has made the grid one
    // row longer.
    alarmsLayout->addWidget(lightThrough, alarmsLayout->rowCount(), 0, 1, 5);
    alarmsLayout->addWidget(cryo, alarmsLayout->rowCount(), 0, 1, 5);
    right->addWidget(FAlarms);

    auto* counts = new QGroupBox(QStringLiteral("Counts"), this);
    auto* countsGrid = new QGridLayout(counts);
    const QStringList captions = {"1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "Im1 ", "Im2 "};
    for (int i = 0; i < captions.size(); ++i) {
        auto* caption = new QLabel(captions[i], counts);
        caption->setFrameShape(QFrame::Panel);
        caption->setProperty("tag", CountCaptionTag(i));
        // Two rows of five: "Im1 " has index 8 and lands in row 1, column 3.
        countsGrid->addWidget(caption, i / 5, i % 5);
    }
    right->addWidget(counts);

    FBigText = new QLabel(this);
    FBigText->setObjectName(QStringLiteral("BigText"));
    FBigText->setProperty("tag", -1);
    FBigText->setMinimumHeight(60);
    FBigText->setAlignment(Qt::AlignCenter);
    FBigText->setStyleSheet(QStringLiteral("QLabel { font-size: 28pt; font-weight: bold; }"));
    // A QLabel has no clicked signal, so presses are caught in eventFilter.
    FBigText->installEventFilter(this);
    right->addWidget(FBigText);
    // Borderless: without this button the window could only be put away by restarting.
    auto* close = new QPushButton(QStringLiteral("Close window"), this);
    close->setObjectName(QStringLiteral("Close"));
    // The local button named close hides the window's method of that name, hence this->.
    connect(close, &QPushButton::clicked, this, Guard([this] { this->close(); }));
    right->addWidget(close, 0, Qt::AlignRight);
    right->addSpacing(SizeGripExtent());
    outer->addLayout(right);
    FitContent();

    FTimer = new QTimer(this);
    FTimer->setInterval(CountsInterval);
    // No tile is ever registered, so there is nothing to grey; the check stays as specified.
    connect(FTimer, &QTimer::timeout, this, Guard([this] { FModel.StaleTiles(Now()); }));
    FTimer->start();
}

// An exception leaving a destructor would end the program, hence Guarded. The child widgets and
// FModel are still alive here; Qt deletes the children later, in the base class's destructor.
TForm6::~TForm6() {
    Guarded([this] { SaveSection(); });
}

QLabel* TForm6::ValueLabel(QWidget* Parent, int ID) {
    auto* value = new QLabel(ToQ(NoChannelValue), Parent);
    value->setObjectName(QStringLiteral("Value%1").arg(ID));
    value->setProperty("tag", ID);
    value->setMinimumWidth(60);
    value->installEventFilter(this);
    return value;
}

// Parent must already have a QGridLayout, because the cast below is not checked. Name and Value of
// the returned row stay unset.
TForm6::TRow TForm6::LimitRow(QWidget* Parent, int ID) {
    TRow row;
    // The whole name, always: a narrower window scrolls instead of cutting it off.
    auto* name = new QLabel(ChannelName(ID), Parent);
    name->setMinimumWidth(std::max(110, name->sizeHint().width()));
    row.LowerBox = new QCheckBox(QStringLiteral("<"), Parent);
    row.LowerEdit = new QLineEdit(Parent);
    row.UpperBox = new QCheckBox(QStringLiteral(">"), Parent);
    row.UpperEdit = new QLineEdit(Parent);
    // Box and edit of one limit share a tag. They do not clash in SaveSection, which keeps edits
    // and checks in separate maps.
    for (QWidget* w : {static_cast<QWidget*>(row.LowerBox), static_cast<QWidget*>(row.LowerEdit)})
        w->setProperty("tag", LowerLimitTag(ID));
    for (QWidget* w : {static_cast<QWidget*>(row.UpperBox), static_cast<QWidget*>(row.UpperEdit)})
        w->setProperty("tag", UpperLimitTag(ID));
    row.LowerEdit->setFixedWidth(60);
    row.UpperEdit->setFixedWidth(60);
    auto* grid = static_cast<QGridLayout*>(Parent->layout());
    // Read once, before anything is added: the first widget lengthens the grid, so asking again
    // would put the next one a row lower. An empty grid already counts one row, so the first
    // limits land in row 1.
    const int line = grid->rowCount();
    grid->addWidget(name, line, 0);
    grid->addWidget(row.LowerBox, line, 1);
    grid->addWidget(row.LowerEdit, line, 2);
    grid->addWidget(row.UpperBox, line, 3);
    grid->addWidget(row.UpperEdit, line, 4);
    return row;
}

bool TForm6::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonPress) {
        // Must come before the label test below, since the big text is a QLabel too and would be
        // taken for a channel value. Returning true ends the event here.
        if (Watched == FBigText) {
            Guarded([this] {
                FModel.BigTextClicked();
                ShowBigText();
            });
            return true;
        }
        if (auto* label = qobject_cast<QLabel*>(Watched)) {
            Guarded([this, label] {
                FModel.ValueLabelClicked(label->property("tag").toInt(), FromQ(label->text()));
                ShowBigText();
            });
            return true;
        }
    }
    return TToolWindow::eventFilter(Watched, Event);
}

std::string TForm6::BigText() const {
    return FModel.BigText().Text;
}

void TForm6::SetBigText(const std::string& Text) {
    FModel.SetBigText(Text);
    ShowBigText();
    // Called for texts set through this method; clicks on labels go straight to ShowBigText and do
    // not reach it.
    if (FBigTextShown) FBigTextShown(Text);
}

void TForm6::ShowBigText() {
    FBigText->setText(ToQ(FModel.BigText().Text));
    FBigText->setProperty("tag", FModel.BigText().Tag);
}

void TForm6::PickChannel(int Row, int ID) {
    // When the model refuses the channel, the row keeps its limits and the list stays open.
    if (!FModel.SelectChannel(Row, ID)) return;
    TRow& row = FOptions[static_cast<size_t>(Row)];
    const TChannelRowTags tags = ChannelRowTags(ID);
    // The limits were meant for the previous channel, so they are not carried over to the new one.
    row.LowerBox->setChecked(false);
    row.UpperBox->setChecked(false);
    row.LowerEdit->clear();
    row.UpperEdit->clear();
    // The tags must follow the channel: with old ones, SaveSection would file the new limits under
    // the previous channel, and a click on the value would report the wrong ID.
    row.Name->setProperty("tag", tags.Name);
    row.Name->setText(ChannelName(ID));
    row.Value->setProperty("tag", tags.Value);
    row.LowerBox->setProperty("tag", tags.Lower);
    row.LowerEdit->setProperty("tag", tags.Lower);
    row.UpperBox->setProperty("tag", tags.Upper);
    row.UpperEdit->setProperty("tag", tags.Upper);
    FChannelList->hide();
}

void TForm6::SaveSection() {
    if (FIniFileName.empty()) return;
    std::map<int, std::string> edits;
    // The search goes through all nested children, and widgets without a tag are skipped. If two
    // edits carry the same tag, the one found last is stored.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (edit->property("tag").isValid())
            edits[edit->property("tag").toInt()] = FromQ(edit->text());
    std::map<int, bool> checks;
    for (QCheckBox* box : findChildren<QCheckBox*>())
        if (box->property("tag").isValid()) checks[box->property("tag").toInt()] = box->isChecked();
    TMemIniFile ini(FIniFileName);
    // isVisibleTo(this) asks whether the widget would show if the window did, so the answer does
    // not turn false just because the window is closed by now.
    FModel.Save(ini, edits, checks, FBigText->isVisibleTo(this), FAlarms->isVisibleTo(this));
    ini.UpdateFile();
}
