/*
 * Loads a logbook and shows its entries as text, and the history of one channel as text and as a
 * chart. The constructor builds the controls group by group, and their signals lead through Guard
 * to the methods further down. Load comes first: it makes the TLogbookBrowser that browsing,
 * searching, saving attachments and channel histories reach through LoadedLog, which throws while
 * there is none. Browse and Search hand the result of their jump to ShowJumpResult. ChannelData
 * reads a history, has PlotHistory draw it, and puts its lines in the memo or in a file.
 */
#include "ui/main/WLogBrowser.h"

#include "backend/UEPICS.h"
#include "backend/ULogbook.h"
#include "backend/ULogbookBrowser.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/main/ULogBrowserModel.h"
#include "ui/main/WBusy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtCharts/QChartView>
#include <algorithm>
#include <cmath>

namespace {

// The whole part of a TDateTime is the day and the fraction the time of day: 45000.75 is decoded
// as 45000, so a time late in the day stays on its own date.
QDate ToQDate(TDateTime Value) {
    const TDateTimeParts parts = DecodeDateTime(std::floor(Value));
    return QDate(parts.Year, parts.Month, parts.Day);
}

// No time of day is passed on. Load and ChannelData add the one typed beside the date through
// DateAndTypedTime.
TDateTime FromQDate(const QDate& Date) {
    return EncodeDateTime({Date.year(), Date.month(), Date.day()});
}

// Starts at today's date; for the two history pickers Load replaces it with the range of the log.
// The fixed display format keeps the year-month-day order whatever the user's locale.
QDateEdit* DatePicker(QWidget* Parent, const QString& Name) {
    auto* picker = new QDateEdit(ToQDate(Now()), Parent);
    picker->setObjectName(Name);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    picker->setCalendarPopup(true);
    // The date and the calendar button beside it.
    picker->setMinimumWidth(picker->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) +
                            picker->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 24);
    return picker;
}

// A plain text field without a validator: the format is a hint, and the text, which may be empty,
// is read by DateAndTypedTime when a load or a channel history is asked for. A mistyped time
// therefore shows up then, not while typing.
QLineEdit* TimeEdit(QWidget* Parent, const QString& Name) {
    auto* edit = new QLineEdit(Parent);
    edit->setObjectName(Name);
    edit->setPlaceholderText(QStringLiteral("hh:mm:ss"));
    // Room for the longest time the window writes there itself.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) +
                          16);
    edit->setMaximumWidth(110);
    return edit;
}

// Without a Hint the caption serves as the tool tip. The parent owns the button; connecting it and
// placing it in a layout is left to the caller.
QPushButton* Button(QWidget* Parent, const QString& Name, const QString& Text,
                    const QString& Hint = {}) {
    auto* button = new QPushButton(Text, Parent);
    button->setObjectName(Name);
    button->setToolTip(Hint.isEmpty() ? Text : Hint);
    return button;
}

// The 14 entry-type names as a list of check boxes.
QListWidget* EntryTypeList(QWidget* Parent, const QString& Name, bool Ticked) {
    auto* list = new QListWidget(Parent);
    list->setObjectName(Name);
    // The row of an item stands for its entry type: MaskOf turns row n into bit n. The rows must
    // therefore keep the order of LogEntryTypeNames; sorting the list or leaving out a name would
    // shift the mask.
    for (const char* type : LogEntryTypeNames) {
        auto* item = new QListWidgetItem(QString::fromUtf8(type), list);
        // Without the selectable flag a click leaves no highlighted row, which could be mistaken
        // for a choice; the tick alone counts.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Ticked ? Qt::Checked : Qt::Unchecked);
    }
    list->setMinimumHeight(90);
    // All the names where there is room, and no taller.
    list->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    // Measured from the items, so it has to come after the loop: an empty list has no row to
    // measure. With 14 rows of 17 pixels and a frame of 1 pixel the limit is 14 * 17 + 2 = 240.
    list->setMaximumHeight(list->sizeHintForRow(0) * list->count() + 2 * list->frameWidth());
    // Every name readable beside the scroll bar, however narrow the window.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth() +
                          list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    return list;
}

// Ticks in rows 0 and 3 give 1 + 8 = 9, and a list without ticks gives 0. The same numbering
// serves the types to load and the types to browse.
int MaskOf(const QListWidget& List) {
    int mask = 0;
    for (int n = 0; n < List.count(); ++n)
        if (List.item(n)->checkState() == Qt::Checked) mask |= 1 << n;
    return mask;
}

// A label that keeps to one line: what does not fit is elided in the middle, so that both the
// start of a file name and the words after it stay in sight.
class TOneLineLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The width of 0 lets a layout make the label narrower than its text. With QLabel's own hint a
    // long file name in the caption would keep the whole window wide.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Takes the place of QLabel's painting. The text is elided anew at each paint for the width of
    // that moment, while text() keeps the full string, so widening the window brings the hidden
    // words back.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// The busy notice and the disabled browse group for as long as a piece of work runs, also when
// it fails.
class TBusyScope {
public:
    // The notice is shown and the event loop served before the work starts, since the work may
    // hold up the loop and the notice would then stay undrawn. Either pointer may be null:
    // ChannelData passes no widget to disable.
    TBusyScope(TForm11* Busy, QWidget* Disabled) : FBusy(Busy), FDisabled(Disabled) {
        if (FBusy) FBusy->ShowCentred();
        ProcessMessages();
        if (FDisabled) FDisabled->setEnabled(false);
    }
    // Runs on a normal end and on an exception alike. The widget is enabled whatever its state was
    // before, so a second scope on the same widget inside the first would end the disabling too
    // early.
    ~TBusyScope() {
        if (FDisabled) FDisabled->setEnabled(true);
        if (FBusy) FBusy->hide();
    }
    // A copy would hide the notice and enable the widget at its own end, while the work of the
    // first scope still runs.
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TForm11* FBusy;
    QWidget* FDisabled;
};

// The whole text is put together first and written in one call. The last line ends with a newline
// too, and no lines at all give an empty text.
void WriteLines(const std::string& FileName, const std::vector<std::string>& Lines) {
    std::string text;
    for (const std::string& line : Lines) text += line + "\n";
    WriteFileAtomically(FileName, text);
}

// An empty result means that no file was chosen; the callers then write nothing. Proposal may be
// empty, as it is for channel data.
std::string AskSaveFile(QWidget* Parent, const std::string& Proposal) {
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = QStringLiteral("Save file");
    request.DefaultSuffix = QStringLiteral("txt");
    request.Start = ToQ(Proposal);
    return FromQ(AskFileName(Parent, request));
}

} // namespace

// Either pointer may be null: without Channels the channel list stays empty, and without Busy no
// notice appears. The order inside matters at the end: ClearHistoryChart uses FChart and
// FNoSamples, and ShowCaption uses FCaption, so both calls come after these are made.
TForm20::TForm20(QWidget* MainWindow, const TEPICS* Channels, TForm11* Busy)
    : TToolWindow(MainWindow, QStringLiteral("WLogBrowser"), QStringLiteral("Log browser")),
      FChannels(Channels), FBusy(Busy) {
    // Numbers in the fields are the program's own, whatever the user's locale.
    setLocale(QLocale::c());
    auto* layout = new QVBoxLayout(ScrollingBody());
    layout->setContentsMargins(8, 6, 8, 8);
    FCaption = new TOneLineLabel(this);
    FCaption->setObjectName(QStringLiteral("Caption"));
    FCaption->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    layout->addWidget(FCaption);

    // The log's controls on the left; on the right what they show, with the channel history's
    // controls above its chart, so that neither column grows taller than a small screen.
    auto* body = new QHBoxLayout;
    auto* controls = new QVBoxLayout;
    controls->addWidget(BuildLoadGroup());
    controls->addWidget(BuildBrowseGroup());
    controls->addWidget(BuildSaveGroup());
    controls->addStretch();
    body->addLayout(controls, 0);

    auto* display = new QSplitter(Qt::Vertical, this);
    // Dragging the divider can make the entries or the history small, but not hide them
    // altogether.
    display->setChildrenCollapsible(false);
    // The entries and the chart keep a readable width when the window is small.
    display->setMinimumWidth(400);
    FMemo = new QPlainTextEdit(display);
    FMemo->setObjectName(QStringLiteral("Memo1"));
    FMemo->setReadOnly(true);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setMinimumHeight(80);
    auto* history = new QWidget(display);
    auto* historyLayout = new QVBoxLayout(history);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    historyLayout->addWidget(BuildChannelGroup(), 0);
    FChart = new QChart;
    FChart->setLocalizeNumbers(false);
    FChart->legend()->hide();
    FChartView = new QChartView(FChart, history);
    FChartView->setObjectName(QStringLiteral("HistoryChart"));
    FChartView->setRenderHint(QPainter::Antialiasing);
    FChartView->setMinimumHeight(180);
    // Over the empty chart, where the line would be.
    FNoSamples = new QLabel(QStringLiteral("no samples in this window"), FChartView->viewport());
    FNoSamples->setObjectName(QStringLiteral("NoSamples"));
    FNoSamples->setAlignment(Qt::AlignCenter);
    FNoSamples->setStyleSheet(QStringLiteral("QLabel { color: #707070; font-size: 14pt; }"));
    FNoSamples->hide();
    // A layout on the viewport keeps the label centred over the chart when the window is resized.
    // The label is a child of the viewport, so it is drawn on top of the chart.
    auto* overlay = new QVBoxLayout(FChartView->viewport());
    overlay->addWidget(FNoSamples, 0, Qt::AlignCenter);
    historyLayout->addWidget(FChartView, 1);
    display->addWidget(FMemo);
    display->addWidget(history);
    // The stretch factors go by position: 0 is the memo and 1 the history, as the two addWidget
    // calls above set them. Swapping those calls would swap the shares as well.
    display->setStretchFactor(0, 3);
    display->setStretchFactor(1, 2);
    auto* shown = new QVBoxLayout;
    shown->addWidget(display, 1);
    body->addLayout(shown, 1);
    layout->addLayout(body, 1);

    // The window has no frame of the window manager's; the grip in its lower right corner
    // resizes it, and the close button keeps clear of the grip.
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* closeButton = Button(this, QStringLiteral("BitBtn1"), QStringLiteral("Close"));
    connect(closeButton, &QPushButton::clicked, this, Guard([this] { close(); }));
    bottom->addWidget(closeButton);
    bottom->addSpacing(SizeGripExtent());
    shown->addLayout(bottom);

    ClearHistoryChart();
    ShowCaption();
    FitContent();
    resize(1120, 760);
}

// Freeing the TLogbookBrowser needs its full type, which the includes of this file provide.
TForm20::~TForm20() = default;

// All entry types start ticked, so a load without further choices asks for every type. The ticks
// and the time constraints are read when Load runs; changing them later has no effect on the log
// already loaded.
QGroupBox* TForm20::BuildLoadGroup() {
    auto* group = new QGroupBox(QStringLiteral("Load log file"), this);
    FLogFileName = new QLineEdit(group);
    FLogFileName->setObjectName(QStringLiteral("LabeledEdit1"));
    auto* select = Button(group, QStringLiteral("BitBtn18"), QStringLiteral("..."),
                          QStringLiteral("File selection"));
    connect(select, &QPushButton::clicked, this, Guard([this] { SelectFile(); }));
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel(QStringLiteral("Log file name"), group));
    file->addWidget(FLogFileName, 1);
    file->addWidget(select);
    auto* column = new QVBoxLayout(group);
    column->addLayout(file);

    auto* types = new QVBoxLayout;
    types->addWidget(new QLabel(QStringLiteral("Entries to load"), group));
    FEntriesToLoad = EntryTypeList(group, QStringLiteral("CheckListBox1"), true);
    types->addWidget(FEntriesToLoad, 1);

    auto* time = new QGroupBox(QStringLiteral("Time constraints"), group);
    auto* timeGrid = new QGridLayout(time);
    FTimeEnabled = new QCheckBox(QStringLiteral("Enabled"), time);
    FTimeEnabled->setObjectName(QStringLiteral("CheckBox1"));
    FLoadStartDate = DatePicker(time, QStringLiteral("DateTimePicker1"));
    FLoadStartTime = TimeEdit(time, QStringLiteral("Edit1"));
    FLoadEndDate = DatePicker(time, QStringLiteral("DateTimePicker2"));
    FLoadEndTime = TimeEdit(time, QStringLiteral("Edit2"));
    timeGrid->addWidget(FTimeEnabled, 0, 0, 1, 3);
    timeGrid->addWidget(new QLabel(QStringLiteral("Start"), time), 1, 0);
    timeGrid->addWidget(FLoadStartDate, 1, 1);
    timeGrid->addWidget(FLoadStartTime, 1, 2);
    timeGrid->addWidget(new QLabel(QStringLiteral("End"), time), 2, 0);
    timeGrid->addWidget(FLoadEndDate, 2, 1);
    timeGrid->addWidget(FLoadEndTime, 2, 2);
    auto* load = Button(group, QStringLiteral("BitBtn2"), QStringLiteral("Load log file"));
    connect(load, &QPushButton::clicked, this, Guard([this] { Load(); }));
    auto* when = new QVBoxLayout;
    when->addWidget(time);
    when->addStretch();
    when->addWidget(load);

    auto* choices = new QHBoxLayout;
    choices->addLayout(types, 1);
    choices->addLayout(when, 0);
    column->addLayout(choices, 1);
    return group;
}

// The group is kept in a member because Load disables it during its work and ShowJumpResult writes
// the position in its title. No type is ticked at first, so the browse mask is 0 until the user
// ticks one.
QGroupBox* TForm20::BuildBrowseGroup() {
    FBrowseGroup = new QGroupBox(QStringLiteral("Browse Items"), this);
    FBrowseGroup->setObjectName(QStringLiteral("GroupBox2"));
    auto* grid = new QGridLayout(FBrowseGroup);
    FEntriesToBrowse = EntryTypeList(FBrowseGroup, QStringLiteral("CheckListBox2"), false);
    grid->addWidget(FEntriesToBrowse, 0, 0, 1, 5);
    FAll = new QCheckBox(QStringLiteral("All"), FBrowseGroup);
    FAll->setObjectName(QStringLiteral("CheckBox2"));
    // The link goes one way: a click here sets all the ticks of the list, but ticking single types
    // in the list leaves this box as it is.
    connect(FAll, &QCheckBox::clicked, this, Guard([this](bool Checked) { TickAll(Checked); }));
    grid->addWidget(FAll, 1, 0, 1, 5);

    // The sign of Tag is the direction. Browse takes 2 and -2 as jumps to an end, and multiplies 1
    // and -1 by the step size.
    const struct {
        const char* Name;
        const char* Text;
        const char* Hint;
        int Tag;
    } navigation[] = {
        {"BitBtn6", "|<", "Go to first", -2},
        {"BitBtn3", "<", "Step backward", -1},
        {"BitBtn4", ">", "Step forward", 1},
        {"BitBtn7", ">|", "Go to last", 2},
    };
    int column = 0;
    for (const auto& n : navigation) {
        // The step size is put in just before the forward button, so the row reads first, back,
        // step size, forward, last in columns 0 to 4. The list and the All box above span these
        // five columns.
        if (n.Tag == 1) {
            FStepSize = new QSpinBox(FBrowseGroup);
            FStepSize->setObjectName(QStringLiteral("SpinEdit1"));
            FStepSize->setRange(0, 1000);
            // One entry, so that the step buttons step at once; 0 shows the current entry again.
            FStepSize->setValue(1);
            FStepSize->setToolTip(QStringLiteral("Step size (0: the current entry again)"));
            grid->addWidget(FStepSize, 2, column++);
        }
        auto* button = Button(FBrowseGroup, QString::fromUtf8(n.Name), QString::fromUtf8(n.Text),
                              QString::fromUtf8(n.Hint));
        // The click handler outlives this loop and the local array, so it takes a copy of the
        // number and no reference into the array.
        const int tag = n.Tag;
        connect(button, &QPushButton::clicked, this, Guard([this, tag] { Browse(tag); }));
        grid->addWidget(button, 2, column++);
    }

    FSearchWord = new QLineEdit(FBrowseGroup);
    FSearchWord->setObjectName(QStringLiteral("SearchWord"));
    FSearchWord->setPlaceholderText(QStringLiteral("Word to find"));
    auto* find = Button(FBrowseGroup, QStringLiteral("SearchButton"), QStringLiteral("Find next"),
                        QStringLiteral("Next entry of the ticked types holding the word"));
    connect(find, &QPushButton::clicked, this, Guard([this] { Search(); }));
    connect(FSearchWord, &QLineEdit::returnPressed, this, Guard([this] { Search(); }));
    grid->addWidget(FSearchWord, 3, 0, 1, 3);
    grid->addWidget(find, 3, 3, 1, 2);
    return FBrowseGroup;
}

// The index typed here is separate from the entry on show: browsing leaves it alone until "Get
// current index" copies the position.
QGroupBox* TForm20::BuildSaveGroup() {
    auto* group = new QGroupBox(QStringLiteral("Save file as"), this);
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("File name index:"), group));
    FFileIndex = new QLineEdit(group);
    FFileIndex->setObjectName(QStringLiteral("LabeledEdit2"));
    FFileIndex->setMaximumWidth(80);
    row->addWidget(FFileIndex);
    auto* current = Button(group, QStringLiteral("BitBtn8"), QStringLiteral("Get current index"));
    connect(current, &QPushButton::clicked, this, Guard([this] { GetCurrentIndex(); }));
    auto* save = Button(group, QStringLiteral("BitBtn5"), QStringLiteral("Save"),
                        QStringLiteral("Save the attached file"));
    connect(save, &QPushButton::clicked, this, Guard([this] { SaveAttachedFile(); }));
    row->addWidget(current);
    row->addWidget(save);
    return group;
}

// Only input channels are offered, so a row of the list need not equal the channel's ID. With IDs
// 0, 1 and 2 of which 1 is no input channel, row 1 holds ID 2. The ID is therefore stored as the
// item's data, and ChannelData and ShowChannelHistory work with that.
QGroupBox* TForm20::BuildChannelGroup() {
    auto* group = new QGroupBox(QStringLiteral("Get EPICS data"), this);
    auto* grid = new QGridLayout(group);
    FChannel = new QComboBox(group);
    FChannel->setObjectName(QStringLiteral("ComboBox1"));
    if (FChannels)
        for (int id = 0; id < FChannels->Count(); ++id)
            if (FChannels->GetInputChannel(id))
                FChannel->addItem(ToQ(FChannels->GetDescription(id)), id);
    if (FChannel->count() > 0) FChannel->setCurrentIndex(0);
    grid->addWidget(FChannel, 0, 0, 1, 3);

    FHistoryStartDate = DatePicker(group, QStringLiteral("DateTimePicker3"));
    FHistoryStartTime = TimeEdit(group, QStringLiteral("Edit3"));
    FHistoryEndDate = DatePicker(group, QStringLiteral("DateTimePicker4"));
    FHistoryEndTime = TimeEdit(group, QStringLiteral("Edit4"));
    grid->addWidget(new QLabel(QStringLiteral("Start"), group), 1, 0);
    grid->addWidget(FHistoryStartDate, 1, 1);
    grid->addWidget(FHistoryStartTime, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("End"), group), 2, 0);
    grid->addWidget(FHistoryEndDate, 2, 1);
    grid->addWidget(FHistoryEndTime, 2, 2);

    FTimeFormat = new QComboBox(group);
    FTimeFormat->setObjectName(QStringLiteral("ComboBox2"));
    // ChannelData casts the row to THistoryTimeFormat, so the order of these texts must match the
    // values of that enumeration.
    FTimeFormat->addItems({QStringLiteral("Fractional day"),
                           QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"),
                           QStringLiteral("HH:mm:ss:zzz")});
    FTimeFormat->setCurrentIndex(2);
    FResolution = new QComboBox(group);
    FResolution->setObjectName(QStringLiteral("ComboBox3"));
    // The row is cast to THistoryResolution in the same way; a new choice needs its value at the
    // same place there.
    FResolution->addItems(
        {QStringLiteral("All"), QStringLiteral("1 / s"), QStringLiteral("1 / min")});
    FResolution->setCurrentIndex(0);
    grid->addWidget(new QLabel(QStringLiteral("Format"), group), 3, 0);
    grid->addWidget(FTimeFormat, 3, 1);
    grid->addWidget(FResolution, 3, 2);

    auto* asText = Button(group, QStringLiteral("BitBtn9"), QStringLiteral("Get as text"),
                          QStringLiteral("Get channel data as text"));
    connect(asText, &QPushButton::clicked, this, Guard([this] { ChannelData(false); }));
    auto* save = Button(group, QStringLiteral("BitBtn10"), QStringLiteral("Save"),
                        QStringLiteral("Save channel data"));
    connect(save, &QPushButton::clicked, this, Guard([this] { ChannelData(true); }));
    grid->addWidget(asText, 4, 0, 1, 2);
    grid->addWidget(save, 4, 2);
    // In a wide window the fields keep their width; the room is left free on the right.
    grid->setColumnStretch(3, 1);
    return group;
}

// Throws instead of returning null, so that callers need no check of their own and the user gets
// the message. The reference holds until the next Load, which frees the object.
TLogbookBrowser& TForm20::LoadedLog() const {
    if (!FLogbookBrowser) throw EVesquinError("Load log first.");
    return *FLogbookBrowser;
}

// Read from the ticks at each call, so a changed tick counts from the next step or search without
// another load.
int TForm20::BrowseMask() const {
    return MaskOf(*FEntriesToBrowse);
}

// Load calls this twice: after dropping the old log, when the plain title comes back, and after
// the new one is in place. FLoadedFile must be set before the second call.
void TForm20::ShowCaption() {
    QString caption = QStringLiteral("Log browser");
    if (FLogbookBrowser) {
        caption += QStringLiteral(" - ") + ToQ(ExtractFileName(FLoadedFile));
        if (FLogbookBrowser->Live())
            caption += QStringLiteral(" (live: still being written; load again for later entries)");
    }
    setWindowTitle(caption);
    FCaption->setText(caption);
    FCaption->setToolTip(caption); // all of it where the line is too short
}

// An empty field starts the dialog in the program's folder, a filled one at its own path. A
// cancelled dialog leaves the field as it was, which Load uses to tell whether a file was chosen.
void TForm20::SelectFile() {
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Open;
    request.Title = QStringLiteral("Open");
    request.Filter = QtFileFilter("Log files (*.log)|*.log");
    request.DefaultSuffix = QStringLiteral("log");
    request.Start = FLogFileName->text().isEmpty() ? ToQ(ProgramFolder()) : FLogFileName->text();
    const QString chosen = AskFileName(this, request);
    if (chosen.isEmpty()) return;
    FLogFileName->setText(chosen);
    // With the cursor at the end a long path shows its file name, not its first folders.
    FLogFileName->setCursorPosition(static_cast<int>(chosen.size()));
}

// Goes through the field and Load, so the ticks and time constraints set in the window apply here
// too, and an empty FileName opens the file dialog.
void TForm20::LoadLog(const std::string& FileName) {
    FLogFileName->setText(ToQ(FileName));
    Load();
}

// A blank name opens the file dialog first. If that is cancelled the method returns before
// anything is reset, and the log loaded before stays usable.
void TForm20::Load() {
    if (FLogFileName->text().trimmed().isEmpty()) {
        SelectFile();
        if (FLogFileName->text().trimmed().isEmpty()) return;
    }
    // Nothing shown may stay from the log before, also when this one fails to load.
    FLogbookBrowser.reset();
    ShowCaption();
    FBrowseGroup->setTitle(QStringLiteral("Browse Items"));
    ClearHistoryChart();
    const int mask = MaskOf(*FEntriesToLoad);
    // Lasts to the end of the method. If a typed time or the file makes a later step throw, the
    // browse group is enabled again with no log behind it, and LoadedLog answers its buttons with
    // a message.
    const TBusyScope busy(FBusy, FBrowseGroup);
    // Without time constraints these limits stand; 1e99 days lies far beyond any calendar date, so
    // the end cuts off nothing.
    TDateTime start = 0, end = 1e99;
    if (FTimeEnabled->isChecked()) {
        // The last argument is false for a start and true for an end, here as in the calls of
        // TimeFieldOf and in ChannelData.
        start = DateAndTypedTime(FromQDate(FLoadStartDate->date()), FromQ(FLoadStartTime->text()),
                                 false);
        end = DateAndTypedTime(FromQDate(FLoadEndDate->date()), FromQ(FLoadEndTime->text()), true);
    }
    const std::string file = FromQ(FLogFileName->text());
    // The member is assigned once the constructor has succeeded. If that throws, the member stays
    // empty from the reset above, and no half-read log can be browsed.
    FLogbookBrowser = std::make_unique<TLogbookBrowser>(file, mask, start, end, FChannels,
                                                        TLogbookSharing::ReadWhileWritten);
    // Kept apart from the field, which the user may edit after the load; the caption goes on
    // naming the file that was read.
    FLoadedFile = file;
    ShowCaption();
    // The range of the log fills the history fields, so that a channel can be asked for over the
    // whole log without typing a time. Times typed there before are overwritten by each successful
    // load.
    const TTimeField from = TimeFieldOf(FLogbookBrowser->MinTime(), false);
    const TTimeField to = TimeFieldOf(FLogbookBrowser->MaxTime(), true);
    FHistoryStartDate->setDate(ToQDate(from.Day));
    FHistoryStartTime->setText(ToQ(from.Text));
    FHistoryEndDate->setDate(ToQDate(to.Day));
    FHistoryEndTime->setText(ToQ(to.Text));
    // What was damaged is said once; the entries before the damage are there to browse.
    const std::string damage = FLogbookBrowser->DamageText();
    if (!damage.empty()) MessageToGUI(damage, true);
}

// Shows what a jump of Browse or Search has found. A negative EntryIndex means that there was no
// entry; otherwise Value is the text of the entry, put below a line that counts within its type.
void TForm20::ShowJumpResult(int EntryIndex, const std::string& Value) {
    const TLogbookBrowser& log = LoadedLog();
    // The marks belong to the search before; Search sets new ones after this method has put in the
    // new text.
    FMemo->setExtraSelections({});
    if (EntryIndex < 0) {
        FMemo->setPlainText(QStringLiteral("Entry not found."));
        FBrowseGroup->setTitle(QStringLiteral("Browse items"));
        return;
    }
    const int type = log.GetEntryType(EntryIndex);
    std::string text = "Amongst the same type : " + IntToStr(log.GetEntryTypeIndex(EntryIndex)) +
                       " of " + IntToStr(log.GetEntryCounts(type)) + "\r\n" + Value;
    FMemo->setPlainText(ToQ(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // The title counts over all entries of the log and from 1: index 4 in a log of 20 shows as
    // 5/20.
    FBrowseGroup->setTitle(
        QStringLiteral("Browse items (%1/%2)").arg(EntryIndex + 1).arg(log.Count()));
}

// With a step size of 10 the back button asks for a jump of -10; a step size of 0 gives 0 for both
// directions. The index starts at -1, so a jump that leaves it alone is reported as not found.
void TForm20::Browse(int Tag) {
    TLogbookBrowser& log = LoadedLog();
    int index = -1;
    std::string value;
    if (Tag == 2 || Tag == -2)
        JumpToEnd(log, BrowseMask(), Tag, index, value);
    else
        log.JumpEntries(BrowseMask(), FStepSize->value() * Tag, index, value);
    ShowJumpResult(index, value);
}

// The missing log is reported before the word is looked at, while an empty word ends the search
// without a message.
void TForm20::Search() {
    TLogbookBrowser& log = LoadedLog();
    const QString word = FSearchWord->text();
    if (word.isEmpty()) return;
    const int mask = BrowseMask();
    // Finds the distance to the next hit without showing anything; the jump itself is then made by
    // JumpEntries with the same mask, as for the step buttons. No hit gives no value, so the jump
    // is left out and the index stays at -1.
    const std::optional<int> jump = SearchJumpSize(log, mask, [&](int Index) {
        return ToQ(log.GetString(Index)).contains(word, Qt::CaseInsensitive);
    });
    int index = -1;
    std::string value;
    if (jump) log.JumpEntries(mask, *jump, index, value);
    ShowJumpResult(index, value);
    // Has to follow ShowJumpResult, which replaces the text and clears the marks.
    if (index >= 0) MarkWord(word);
}

// Every place of the word in the entry shown, found as the search finds it (any letter case);
// the first one is scrolled into view.
void TForm20::MarkWord(const QString& Word) {
    QList<QTextEdit::ExtraSelection> marks;
    QTextCharFormat found;
    found.setBackground(QColor(0xFF, 0xE0, 0x40));
    found.setFontWeight(QFont::Bold);
    QTextDocument* document = FMemo->document();
    // Each search goes on behind the hit before, so hits do not overlap: "aa" is marked once in
    // "aaa". A null cursor ends the loop.
    for (QTextCursor at = document->find(Word, 0); !at.isNull(); at = document->find(Word, at)) {
        marks.append({at, found});
    }
    FMemo->setExtraSelections(marks);
    if (!marks.isEmpty()) {
        QTextCursor first = marks.front().cursor;
        // Without this the memo would select the first hit, and the selection colour would cover
        // its mark.
        first.clearSelection();
        FMemo->setTextCursor(first);
        FMemo->ensureCursorVisible();
    }
}

// Sets the ticks and leaves the entry on show alone; the new mask counts at the next step or
// search.
void TForm20::TickAll(bool Checked) {
    for (int n = 0; n < FEntriesToBrowse->count(); ++n)
        FEntriesToBrowse->item(n)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
}

// BrowseIndex counts from 0 and the field from 1, so position 4 is written as 5; SaveAttachedFile
// takes the 1 off again. Without a log the button does nothing.
void TForm20::GetCurrentIndex() {
    if (!FLogbookBrowser) return;
    FFileIndex->setText(ToQ(IntToStr(FLogbookBrowser->BrowseIndex() + 1)));
}

void TForm20::SaveAttachedFile() {
    const TLogbookBrowser& log = LoadedLog();
    // A typed 5 means entry 4 of the list. The type is checked before the entry's data is used,
    // because the string of another type is no file name.
    const int index = StrToInt(FromQ(FFileIndex->text())) - 1;
    if (log.GetEntryType(index) != ltFileName) throw EVesquinError("File name not found.");
    // The attachment's own name, not its display text, which begins with the entry's time.
    const std::string proposal =
        AttachmentSaveName(log.Entries()[static_cast<size_t>(index)].StringData);
    const std::string target = AskSaveFile(this, proposal);
    if (target.empty()) return;
    log.SaveEntryFile(index, target);
}

// Looks the channel up by its ID, not by its row, and then does what "Get as text" does, with the
// time range that stands in the fields. An ID that is not in the list leaves the selection
// unchanged.
void TForm20::ShowChannelHistory(int ID) {
    const int item = FChannel->findData(ID);
    if (item >= 0) FChannel->setCurrentIndex(item);
    ChannelData(false);
}

// Both buttons come here and both draw the chart; SaveToFile decides where the lines go. The start
// and end are read from the fields at each call, so a history can be asked for again with another
// range.
void TForm20::ChannelData(bool SaveToFile) {
    const TLogbookBrowser& log = LoadedLog();
    const TDateTime start = DateAndTypedTime(FromQDate(FHistoryStartDate->date()),
                                             FromQ(FHistoryStartTime->text()), false);
    const TDateTime end =
        DateAndTypedTime(FromQDate(FHistoryEndDate->date()), FromQ(FHistoryEndTime->text()), true);
    if (FChannel->currentIndex() < 0) throw EVesquinError("No channel to show.");
    const int id = FChannel->currentData().toInt();
    TChannelHistory history;
    {
        // The inner block ends the busy notice before the question or the file dialog below opens;
        // otherwise it would stay up while the user answers.
        const TBusyScope busy(FBusy, nullptr);
        history = ChannelHistory(log, FChannels, id, start, end,
                                 static_cast<THistoryResolution>(FResolution->currentIndex()),
                                 static_cast<THistoryTimeFormat>(FTimeFormat->currentIndex()));
        PlotHistory(history, FChannel->currentText());
    }
    if (!SaveToFile && history.Lines.size() > MaxHistoryLinesOnScreen)
        SaveToFile =
            LoggedMessageDlg("Too many lines; do you want to save to file?",
                             TMsgDlgType::Confirmation, mbYes | mbNo, false, mrNo) == mrYes;
    // Reached by the Save button or by a yes to the question above. A no goes on and puts all the
    // lines in the memo, however many there are. Cancelling the file dialog writes nothing and
    // leaves the memo as it was, with the chart already drawn.
    if (SaveToFile) {
        const std::string target = AskSaveFile(this, "");
        if (!target.empty()) WriteLines(target, history.Lines);
        return;
    }
    // Says which channel and range held no samples, where an empty memo would leave that open. It
    // also makes sure that there is a last newline to cut off below.
    if (history.Lines.empty()) {
        FMemo->setPlainText(ToQ(NoSamplesText(FromQ(FChannel->currentText()), start, end)));
        return;
    }
    QString text;
    for (const std::string& line : history.Lines) text += ToQ(line) + QLatin1Char('\n');
    text.chop(1);
    FMemo->setPlainText(text);
}

// Brings the chart back to an empty state for the constructor, for Load and before each new plot.
// An empty Title gives the hint how to get a history.
void TForm20::ClearHistoryChart(const QString& Title) {
    FChart->removeAllSeries();
    for (QAbstractAxis* axis : FChart->axes()) {
        // Taking an axis out of the chart hands its ownership to the caller, so it is deleted
        // here; otherwise each plot would leave two axes behind. The series need no such step, as
        // removeAllSeries deletes them.
        FChart->removeAxis(axis);
        delete axis;
    }
    FNoSamples->hide();
    FChart->setTitle(
        Title.isEmpty()
            ? QStringLiteral("Channel history: \"Get as text\" or \"Save\" draws it here")
            : Title);
}

void TForm20::PlotHistory(const TChannelHistory& History, const QString& Channel) {
    ClearHistoryChart(Channel);
    // Axes without points would show made-up labels; the chart says what there is instead.
    if (History.Points.empty()) {
        FNoSamples->show();
        return;
    }
    // QDateTimeAxis works in milliseconds since the epoch and writes its labels in local time.
    // Building the QDateTime from the decoded parts as local time makes the labels show the clock
    // time of the log.
    const auto onAxis = [](const TEPICSTime& Point) {
        const TDateTimeParts p = DecodeDateTime(Point.Time);
        const QDateTime when(QDate(p.Year, p.Month, p.Day),
                             QTime(p.Hour, p.Minute, p.Second, p.Millisecond));
        return QPointF(static_cast<double>(when.toMSecsSinceEpoch()), Point.Value);
    };
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(History.Points.size()));
    // These zeros are replaced by the first point. Otherwise samples of 5 and 7 would give a range
    // from 0 to 7 in place of 5 to 7.
    double low = 0, high = 0;
    for (const TEPICSTime& point : History.Points) {
        points.append(onAxis(point));
        if (points.size() == 1 || point.Value < low) low = point.Value;
        if (points.size() == 1 || point.Value > high) high = point.Value;
    }
    // A logged value holds until the next sample: the line is drawn in steps.
    auto* steps = new QLineSeries;
    steps->setName(Channel);
    QList<QPointF> corners;
    for (const TEPICSTime& corner : HistorySteps(History.Points)) corners.append(onAxis(corner));
    steps->replace(corners);
    FChart->addSeries(steps);
    // Few samples are marked, so that each one, and a single one at all, is seen.
    if (points.size() <= 60) {
        auto* samples = new QScatterSeries;
        samples->setName(Channel);
        samples->setMarkerSize(7);
        // The chart's theme gives the line its colour when it is added, so the colour is read
        // after addSeries; the markers then match the line.
        samples->setColor(steps->color());
        samples->setBorderColor(steps->color());
        samples->replace(points);
        FChart->addSeries(samples);
    }

    auto* time = new QDateTimeAxis;
    const TDateTimeParts day = DecodeDateTime(History.Points.front().Time);
    // Compares calendar days, not the time between: 45000.9 and 45001.1 are less than five hours
    // apart, but need the date in their labels.
    const bool severalDays =
        std::floor(History.Points.back().Time) != std::floor(History.Points.front().Time);
    time->setFormat(severalDays ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss"));
    time->setTickCount(5);
    // The labels give the time of day only; the title says which day.
    time->setTitleText(
        severalDays ? QStringLiteral("Date and time (month-day hours:minutes)")
                    : QString::asprintf("Time on %04d-%02d-%02d", day.Year, day.Month, day.Day));
    auto* values = new QValueAxis;
    values->setLabelFormat(QStringLiteral("%.4g"));
    values->setTitleText(ToQ(HistoryValueTitle(FromQ(Channel))));
    // A single sample gets half a minute on either side, so that the axis has a span.
    const qint64 first = static_cast<qint64>(points.front().x());
    // The first and last points are taken as the ends of the axis, which relies on the samples
    // being in order of time.
    const qint64 last = static_cast<qint64>(points.back().x());
    // Also covers several samples with one and the same time: 30000 ms on each side give an axis
    // of one minute.
    const qint64 widen = last > first ? 0 : 30000;
    time->setRange(QDateTime::fromMSecsSinceEpoch(first - widen),
                   QDateTime::fromMSecsSinceEpoch(last + widen));
    // Samples from 10 to 20 get 0.5 on each side, so the axis runs from 9.5 to 20.5. A constant
    // 200 gets 10 and runs from 190 to 210. A constant 0 gets 1e-12, so that the range is not
    // empty.
    const double margin =
        high > low ? (high - low) * 0.05 : std::max(std::fabs(high) * 0.05, 1e-12);
    values->setRange(low - margin, high + margin);
    // Widens the range to round tick values, so it has to follow setRange.
    values->applyNiceNumbers();
    FChart->addAxis(time, Qt::AlignBottom);
    FChart->addAxis(values, Qt::AlignLeft);
    // An axis must belong to the chart before a series can be attached to it. The line and the
    // markers, where there are any, share both axes; a series left out would not be scaled to
    // them.
    for (QAbstractSeries* series : FChart->series()) {
        series->attachAxis(time);
        series->attachAxis(values);
    }
}
