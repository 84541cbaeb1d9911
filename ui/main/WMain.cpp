/*
 * Builds the frameless main window and turns its buttons, menus, file drops and timer into script
 * runs, logbook entries and changes of the input fields. The constructor creates the controls and
 * opens the day's logbook; the first show then restores the saved state and starts the timer, from
 * which delayed loads, lab book saves, the status texts and the change of day are driven. The two
 * input fields are the shared state of the load paths: a dialog, a drop, a recent file or a step
 * fills them, and the default load script is run afterwards. The workspace, the placer and the
 * status bar are tested before use, because they are attached after construction. Closing may be
 * refused; once accepted, it saves the settings, hides the other windows and quits the event loop.
 */
#include "ui/main/WMain.h"

#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "backend/USettings.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "core/UText.h"
#include "script/UProgramContext.h"
#include "script/UScript.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/main/WFollow.h"
#include "ui/main/WPlacement.h"
#include "ui/main/WScript.h"
#include "ui/main/WStatusBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Section of the ini file for the input folder, the input file, the recent files and the first-run
// key.
const std::string Section = "WMain";
// What counts is that the key exists, not its value: FirstShow tests for it and SaveWindowSection
// writes it. A session that never reaches an accepted close therefore shows the first-run message
// again next time.
const std::string RegisteredKey = "AskedToRegister300";
const char* const MaintainerAddress = "vesquin-maintainers@beamline.invalid";
// Gives 20 ticks a second. The model is driven by these ticks, and the waits passed to RequestLoad
// are named in ticks, so another interval also changes how long they last.
constexpr int TickInterval = 50; // ms

// Formatted in the user's locale, for showing in the status texts and not for parsing.
std::string NowText() {
    return FromQ(QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

// The locale's long time format, used for the stamps in the lab book.
std::string TimeText() {
    return FromQ(QLocale().toString(QTime::currentTime(), QLocale::LongFormat));
}

// A resource that cannot be opened gives an empty list, which Quote answers with an empty text.
// Trimming also removes the carriage return of files with Windows line ends, and blank lines are
// dropped.
std::vector<std::string> LoadQuotes() {
    QFile file(QStringLiteral(":/vesquin/Quotes.txt"));
    std::vector<std::string> quotes;
    if (!file.open(QIODevice::ReadOnly)) return quotes;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (!line.trimmed().isEmpty()) quotes.push_back(FromQ(line.trimmed()));
    return quotes;
}

// Scripts join the input folder with names; a relative folder would change meaning whenever the
// working folder does, so the field always holds an absolute one.
QString WithDelimiter(const QString& Folder) {
    // An empty field must stay empty: QDir takes an empty path as the working folder, so a blank
    // field would otherwise turn into a real one.
    if (Folder.isEmpty()) return Folder;
    const QString absolute = QDir(Folder).absolutePath();
    // With the working folder /home/lab, "run" becomes "/home/lab/run/". The test keeps a root
    // such as "/", which already ends in the delimiter, from getting a second one.
    return absolute.endsWith('/') ? absolute : absolute + '/';
}

} // namespace

TForm1::TForm1(TProgramContext& Context, std::vector<std::string> CommandLine)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), FContext(Context),
      FCommandLine(std::move(CommandLine)) {
    // Registers the resources in case they are linked in from a static library; it has to come
    // before LoadQuotes, which reads one of them.
    Q_INIT_RESOURCE(Vesquin);
    setObjectName(QStringLiteral("WMain"));
    setWindowTitle(QStringLiteral("Vesquin"));
    setAcceptDrops(true);
    FQuotes = LoadQuotes();
    // Must precede ChangeDayIfDue and MessageToGUI below, which write to the date label and the
    // message list created here.
    BuildControls();
    FTimer = new QTimer(this);
    FTimer->setInterval(TickInterval);
    // The timer is only connected here. FirstShow starts it, so no tick comes before the saved
    // fields are restored.
    connect(FTimer, &QTimer::timeout, this, Guard([this] { TimerTick(); }));
    move(50, 50);
    // The day's logbook opens before any other window exists and anything can run, so that
    // what the windows find wrong at their start, and a load from the command line with its
    // messages and alarms, are logged like everything later.
    Guarded([this] { ChangeDayIfDue(); });
    // Reported after the logbook was opened, because MessageToGUI logs a message only when there
    // is a logbook.
    if (!FContext.ChannelError().empty()) MessageToGUI(FContext.ChannelError(), true);
}

// The lab book widget still exists in this body: Qt deletes the child widgets later, in the base
// class destructor. The modified flag tells whether there is text that LogLabBook has not written.
TForm1::~TForm1() {
    // Whatever the lab book holds that was not logged yet goes into the day's logbook.
    if (FLabBook->document()->isModified()) Guarded([this] { LogLabBook(); });
}

// ---------------------------------------------------------------------------------------------
// Controls

QToolButton* TForm1::ToolButton(QWidget* Parent, const QString& Hint, int StandardIcon) {
    // StandardIcon is a QStyle::StandardPixmap passed as an int and cast back below, so only
    // values of that enum make sense. The button belongs to Parent.
    auto* button = new QToolButton(Parent);
    button->setToolTip(Hint);
    button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(StandardIcon)));
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    return button;
}

// The grid has two columns, stretched 3 to 2. The groups for messages, tools, analysis and
// scripting are stacked in rows 2 to 5 on the left, and the lab book spans the same four rows on
// the right.
void TForm1::BuildControls() {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Every window of the program opens from here, also those without a button; beside the
    // title, so that the window keeps its height.
    FMenuBar = new QMenuBar(this);
    // On platforms with a global menu bar, such as macOS, a native bar would leave the window and
    // its cell beside the title.
    FMenuBar->setNativeMenuBar(false);
    layout->addWidget(FMenuBar, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    auto* title = new QLabel(QStringLiteral("<b style='font-size:15pt'>Vesquin</b> "
                                            "<span style='color:#555'>3.0</span>"),
                             this);
    layout->addWidget(title, 0, 0);
    FBigText = new QLabel(this);
    FBigText->setStyleSheet(QStringLiteral(
        "QLabel { color: navy; background: white; font-size: 20pt; font-weight: bold; }"));
    FBigText->setAlignment(Qt::AlignCenter);
    // Hidden until SetBigText gets a text, so that the row takes no height before.
    FBigText->hide();
    layout->addWidget(FBigText, 1, 0, 1, 2);
    layout->addWidget(BuildMessageGroup(), 2, 0);
    layout->addWidget(BuildToolGroup(), 3, 0);
    layout->addWidget(BuildAnalysisGroup(), 4, 0);
    layout->addWidget(BuildScriptGroup(), 5, 0);
    layout->addWidget(BuildLabBookGroup(), 2, 1, 4, 1);
    auto* powerOff = new QPushButton(QStringLiteral("Power off"), this);
    powerOff->setToolTip(QStringLiteral("Power off and goodbye"));
    powerOff->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Goes through closeEvent, which may still refuse.
    connect(powerOff, &QPushButton::clicked, this, Guard([this] { close(); }));
    layout->addWidget(powerOff, 6, 1, Qt::AlignRight);
    layout->setColumnStretch(0, 3);
    layout->setColumnStretch(1, 2);
    resize(760, 470);
}

QGroupBox* TForm1::BuildMessageGroup() {
    auto* group = new QGroupBox(QStringLiteral("Messages"), this);
    auto* layout = new QHBoxLayout(group);
    FMessages = new QListWidget(group);
    FMessages->setMouseTracking(true);
    FMessages->setMinimumHeight(110);
    // The row serves directly as the index into the model's messages. This holds because
    // RepaintMessages keeps row i for message i, so the list must not be sorted or filtered by
    // itself.
    connect(FMessages, &QListWidget::itemClicked, this, Guard([this] {
                FModel.ClickMessage(static_cast<size_t>(FMessages->currentRow()));
                RepaintMessages();
            }));
    layout->addWidget(FMessages, 1);
    auto* buttons = new QVBoxLayout;
    auto* deleteLast = new QPushButton(QStringLiteral("Delete last"), group);
    deleteLast->setToolTip(QStringLiteral("Delete last message"));
    connect(deleteLast, &QPushButton::clicked, this, Guard([this] {
                // The model owns the messages and the list widget is a mere copy, hence the change
                // in the model first and the repaint after it.
                FModel.DeleteLastMessage();
                RepaintMessages();
            }));
    auto* deleteAll = new QPushButton(QStringLiteral("Delete all"), group);
    deleteAll->setToolTip(QStringLiteral("Delete all messages"));
    connect(deleteAll, &QPushButton::clicked, this, Guard([this] {
                FModel.DeleteAllMessages();
                RepaintMessages();
            }));
    buttons->addWidget(deleteLast);
    buttons->addWidget(deleteAll);
    buttons->addStretch();
    layout->addLayout(buttons);
    return group;
}

QGroupBox* TForm1::BuildToolGroup() {
    auto* group = new QGroupBox(QStringLiteral("Tools"), this);
    auto* layout = new QHBoxLayout(group);
    auto* conversion =
        ToolButton(group, QStringLiteral("Energy conversion"), QStyle::SP_FileDialogContentsView);
    conversion->setText(QStringLiteral("eV"));
    conversion->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The window is looked up when the button is clicked, so the button can exist before
    // SetToolWindow has registered its window.
    connect(conversion, &QToolButton::clicked, this,
            Guard([this] { OpenToolWindow(TToolWindowButton::EnergyConversion); }));
    layout->addWidget(conversion);
    layout->addStretch();
    return group;
}

QGroupBox* TForm1::BuildAnalysisGroup() {
    auto* group = new QGroupBox(QStringLiteral("Analysis"), this);
    auto* layout = new QGridLayout(group);
    FInputFolder = new QLineEdit(group);
    FInputFolder->setToolTip(QStringLiteral("Input folder"));
    FInputFolder->setAlignment(Qt::AlignRight);
    FInputFile = new QLineEdit(group);
    FInputFile->setToolTip(QStringLiteral("Input file"));
    FInputFile->setAlignment(Qt::AlignRight);
    // Lets eventFilter see the key presses of this field, where Enter starts the load.
    FInputFile->installEventFilter(this);
    auto* select = new QPushButton(QStringLiteral("..."), group);
    select->setToolTip(QStringLiteral("File selection"));
    select->setFixedWidth(32);
    connect(select, &QPushButton::clicked, this, Guard([this] { ChooseInputFile(); }));
    // The files loaded last, also in the File menu.
    FRecentMenu = new QMenu(QStringLiteral("Recent data files"), this);
    FRecentMenu->setObjectName(QStringLiteral("RecentFiles"));
    // The entries are rebuilt whenever the menu opens, so that a file deleted in the meantime is
    // greyed. The button here and the File menu share this one menu object.
    connect(FRecentMenu, &QMenu::aboutToShow, this, Guard([this] { ListRecentFiles(); }));
    auto* recent = new QToolButton(group);
    recent->setObjectName(QStringLiteral("RecentButton"));
    recent->setToolTip(QStringLiteral("Recent data files"));
    recent->setArrowType(Qt::DownArrow);
    recent->setPopupMode(QToolButton::InstantPopup);
    recent->setMenu(FRecentMenu);
    recent->setFixedWidth(24);
    // The button already shows a down arrow; the style's own menu mark would be a second one.
    recent->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    layout->addWidget(FInputFolder, 0, 0, 1, 4);
    layout->addWidget(FInputFile, 1, 0, 1, 2);
    layout->addWidget(recent, 1, 2);
    layout->addWidget(select, 1, 3);

    auto* row = new QHBoxLayout;
    FLoadButton = ToolButton(group, QStringLiteral("Load file"), QStyle::SP_DialogOpenButton);
    FLoadButton->setObjectName(QStringLiteral("LoadButton"));
    connect(FLoadButton, &QToolButton::clicked, this, Guard([this] { LoadInputFile(); }));
    auto* back = ToolButton(group, QStringLiteral("Step backward"), QStyle::SP_MediaSeekBackward);
    connect(back, &QToolButton::clicked, this, Guard([this] { StepInputFile(-1); }));
    auto* forward = ToolButton(group, QStringLiteral("Step forward"), QStyle::SP_MediaSeekForward);
    connect(forward, &QToolButton::clicked, this, Guard([this] { StepInputFile(1); }));
    row->addWidget(FLoadButton);
    row->addWidget(back);
    row->addWidget(forward);
    row->addWidget(BuildFollowButton(group));
    row->addSpacing(12);
    const struct {
        TToolWindowButton Button;
        const char* Hint;
        const char* Text;
    } windows[] = {
        {TToolWindowButton::CoincidenceSetup, "Coincidence setup", "Coinc"},
        {TToolWindowButton::Image1, "1st image window", "Im 1"},
        {TToolWindowButton::TOF, "TOF and 2D-Plot window", "TOF"},
        {TToolWindowButton::Image2, "2nd image window", "Im 2"},
        {TToolWindowButton::LoadedParameters, "Loaded parameters", "Par"},
    };
    for (const auto& window : windows) {
        auto* button = new QToolButton(group);
        button->setText(QString::fromUtf8(window.Text));
        button->setToolTip(QString::fromUtf8(window.Hint));
        // A copy for the handler to keep: the table and the loop reference are gone by the time
        // the button is clicked.
        const TToolWindowButton which = window.Button;
        connect(button, &QToolButton::clicked, this,
                Guard([this, which] { OpenToolWindow(which); }));
        row->addWidget(button);
    }
    row->addStretch();
    layout->addLayout(row, 2, 0, 1, 4);
    return group;
}

// Pause, stop and terminate only set a request on the running script and return; the script itself
// acts on it. Without a running script there is nothing to set. The script is looked up at the
// click, since another one may be running by then.
QGroupBox* TForm1::BuildScriptGroup() {
    auto* group = new QGroupBox(QStringLiteral("Scripting"), this);
    auto* layout = new QHBoxLayout(group);
    auto* pause = ToolButton(group, QStringLiteral("Pause script after current line is completed"),
                             QStyle::SP_MediaPause);
    connect(pause, &QToolButton::clicked, this, Guard([] {
                if (TScript* running = TScript::RunningScript()) running->SetPauseRequested(true);
            }));
    auto* stop = ToolButton(group, QStringLiteral("Stop script after current line is completed"),
                            QStyle::SP_MediaStop);
    connect(stop, &QToolButton::clicked, this, Guard([this] {
                // Following starts loads of its own, so it is ended before the script is asked to
                // stop; otherwise the next load could start right after the stop.
                FFollow->Stop();
                if (TScript* running = TScript::RunningScript()) running->SetStopRequested(true);
            }));
    auto* terminate = ToolButton(group, QStringLiteral("Stop script ASAP"), QStyle::SP_BrowserStop);
    connect(terminate, &QToolButton::clicked, this, Guard([this] {
                FFollow->Stop();
                if (TScript* running = TScript::RunningScript())
                    running->SetTerminateRequested(true);
            }));
    auto* scripts = ToolButton(group, QStringLiteral("Scripts"), QStyle::SP_FileDialogDetailedView);
    connect(scripts, &QToolButton::clicked, this,
            Guard([this] { OpenToolWindow(TToolWindowButton::Scripts); }));
    FCustomButton = ToolButton(group, QStringLiteral("Start custom script"), QStyle::SP_MediaPlay);
    // Works without a workspace or a custom script: the first is tested here, and RunScript
    // ignores a null script.
    connect(FCustomButton, &QToolButton::clicked, this, Guard([this] {
                if (FWorkspace) RunScript(FWorkspace->Model().Database().CustomScript());
            }));
    for (QWidget* button : {static_cast<QWidget*>(pause), static_cast<QWidget*>(stop),
                            static_cast<QWidget*>(terminate), static_cast<QWidget*>(scripts),
                            static_cast<QWidget*>(FCustomButton)})
        layout->addWidget(button);
    layout->addStretch();
    return group;
}

QGroupBox* TForm1::BuildLabBookGroup() {
    auto* group = new QGroupBox(QStringLiteral("Lab book"), this);
    auto* layout = new QVBoxLayout(group);
    FDateLabel = new QLabel(QStringLiteral("Date"), group);
    FDateLabel->setObjectName(QStringLiteral("DateLabel"));
    layout->addWidget(FDateLabel);
    FLabBook = new QPlainTextEdit(group);
    FLabBook->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A change of the text alone does not ask for a save; the document must also be marked as
    // modified. LogLabBook clears that mark once the text is in the logbook.
    connect(FLabBook, &QPlainTextEdit::textChanged, this, Guard([this] {
                if (FLabBook->document()->isModified()) FModel.RequestLabBookSave();
            }));
    layout->addWidget(FLabBook, 1);
    auto* buttons = new QHBoxLayout;
    auto* stamp = new QPushButton(QStringLiteral("Time"), group);
    stamp->setToolTip(QStringLiteral("Add time stamp"));
    connect(stamp, &QPushButton::clicked, this, Guard([this] { InsertTimeStamp(); }));
    auto* attach = new QPushButton(QStringLiteral("File"), group);
    attach->setToolTip(QStringLiteral("Add a file"));
    connect(attach, &QPushButton::clicked, this, Guard([this] { AttachFileToLabBook(); }));
    auto* logs = new QPushButton(QStringLiteral("Milk logs"), group);
    logs->setToolTip(QStringLiteral("Milk logs"));
    connect(logs, &QPushButton::clicked, this,
            Guard([this] { OpenToolWindow(TToolWindowButton::LogBrowser); }));
    buttons->addWidget(stamp);
    buttons->addWidget(attach);
    buttons->addWidget(logs);
    layout->addLayout(buttons);
    return group;
}

// Stores the bare pointer and takes no ownership, so the window has to live as long as its button
// can be clicked. A second call for the same button replaces the first.
void TForm1::SetToolWindow(TToolWindowButton Button, QWidget* Window) {
    FToolWindows[Button] = Window;
}

// A window opens where it was, or beside the main window: never over the main window's controls
// unless the user puts it there.
void TForm1::OpenToolWindow(TToolWindowButton Button) {
    // A button without a registered window does nothing.
    if (QWidget* window = FToolWindows[Button]) ShowToolWindow(*window);
}

// The placer exists only after SetPlacedWindows; until then a window is shown wherever the system
// puts it.
void TForm1::ShowToolWindow(QWidget& Window) {
    if (FPlacer)
        FPlacer->Open(Window);
    else
        Window.show();
}

void TForm1::SetPlacedWindows(std::vector<QWidget*> Windows) {
    // Created at the first call with the status bar known at that moment, so the status bar should
    // be set before. Later calls keep the placer and hand it a new list.
    if (!FPlacer) FPlacer = new TWindowPlacer(*this, FStatusBar);
    FPlacer->SetWindows(std::move(Windows));
}

// Adds the menu to the bar, so it is meant to be called once; the order of the calls of the three
// menu methods is the order of the menus. It needs FRecentMenu, which BuildAnalysisGroup has
// created during construction.
void TForm1::SetFileMenu(std::function<void()> SaveResults, std::function<void()> OpenResults) {
    QMenu* menu = FMenuBar->addMenu(QStringLiteral("&File"));
    QAction* openData = menu->addAction(QStringLiteral("Open data file\u2026"));
    openData->setObjectName(QStringLiteral("OpenDataFile"));
    openData->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Lets the shortcut work while another window of the program has the focus.
    openData->setShortcutContext(Qt::ApplicationShortcut);
    connect(openData, &QAction::triggered, this, Guard([this] { OpenDataFile(); }));
    menu->addMenu(FRecentMenu);
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save results\u2026"));
    save->setObjectName(QStringLiteral("SaveResults"));
    connect(save, &QAction::triggered, this, Guard(std::move(SaveResults)));
    QAction* open = menu->addAction(QStringLiteral("Open results\u2026"));
    open->setObjectName(QStringLiteral("OpenResults"));
    connect(open, &QAction::triggered, this, Guard(std::move(OpenResults)));
}

void TForm1::SetScriptMenu() {
    QMenu* menu = FMenuBar->addMenu(QStringLiteral("&Script"));
    // Holds references to locals of this method, which is fine because it is only called before
    // the method returns. The actions passed in outlive it, and so capture nothing but the window
    // itself.
    const auto add = [&](const char* Name, const QString& Text, const QKeySequence& Key,
                         std::function<void()> Action) {
        QAction* action = menu->addAction(Text);
        action->setObjectName(QString::fromLatin1(Name));
        action->setShortcut(Key);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, Guard(std::move(Action)));
    };
    add("SaveScript", QStringLiteral("Save script"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] {
        // The workspace is tested when the action is triggered, so the menu can be built before
        // there is one.
        if (FWorkspace) FWorkspace->SaveEditor();
    });
    add("RunScript", QStringLiteral("Run script"), QKeySequence(Qt::Key_F5), [this] {
        if (FWorkspace) FWorkspace->RunSelected();
    });
    menu->addSeparator();
    // Escape asks for an end after the current line, Shift+Escape for one as soon as possible.
    // Both shortcuts belong to the application, so the tool windows need no handling of their own.
    add("StopScript", QStringLiteral("Stop script after current line is completed"),
        QKeySequence(Qt::Key_Escape), [] {
            if (TScript* running = TScript::RunningScript()) running->SetStopRequested(true);
        });
    add("TerminateScript", QStringLiteral("Stop script ASAP"),
        QKeySequence(Qt::SHIFT | Qt::Key_Escape), [] {
            if (TScript* running = TScript::RunningScript()) running->SetTerminateRequested(true);
        });
}

void TForm1::SetMenuWindows(const std::vector<TMenuWindow>& Windows) {
    QMenu* menu = FMenuBar->addMenu(QStringLiteral("&Windows"));
    for (const TMenuWindow& entry : Windows) {
        // The handler below captures this pointer and not the entry, which belongs to the caller's
        // list. The window must live as long as its action.
        QWidget* window = entry.Window;
        // The title is read once; a window that changes its title later keeps the old one in the
        // menu.
        QAction* action = menu->addAction(window->windowTitle());
        action->setObjectName(window->objectName());
        connect(action, &QAction::triggered, this, Guard([this, window] {
                    // A dialog of its own opens over the main window, as dialogs do.
                    if (auto* dialog = qobject_cast<QDialog*>(window)) {
                        // Shows the dialog window-modal and returns at once, unlike exec, so no
                        // nested event loop starts here. Dialogs do not go through the placer.
                        dialog->open();
                        return;
                    }
                    ShowToolWindow(*window);
                }));
        // Without an Openable test the entry stays enabled. With one, the answer is asked for anew
        // each time the menu opens, and the action as the receiver ends the connection when it is
        // deleted.
        if (entry.Openable)
            connect(menu, &QMenu::aboutToShow, action,
                    Guard([action, openable = entry.Openable] { action->setEnabled(openable()); }));
    }
}

// ---------------------------------------------------------------------------------------------
// Messages

void TForm1::MessageToGUI(const std::string& Msg, bool Blink) {
    // The model returns the text to be logged, so the logbook gets that one and not the raw Msg.
    const std::string text = FModel.AddMessage(Msg, Blink);
    if (Blink && FNotification.OperatorMessage) FNotification.OperatorMessage();
    // There is no logbook while the first one could not be opened; the message is then only shown.
    // ChangeDayIfDue depends on this when it reports such a failure.
    if (GLogbook) GLogbook->LogText(text, ltMessageToOperator);
    RepaintMessages();
}

// Brings the list in line with the model without rebuilding it: first the number of rows is
// matched, then each row gets the text of the message with its index. With 5 rows and 3 messages,
// two rows are taken from the top and the other three are refilled. The delete is needed because
// takeItem hands the item over to the caller.
void TForm1::RepaintMessages() {
    const auto& messages = FModel.Messages();
    while (FMessages->count() > static_cast<int>(messages.size())) delete FMessages->takeItem(0);
    while (FMessages->count() < static_cast<int>(messages.size())) FMessages->addItem(QString());
    for (size_t i = 0; i < messages.size(); ++i) {
        QListWidgetItem* item = FMessages->item(static_cast<int>(i));
        const QString text = ToQ(messages[i].Text);
        // A blinking message brings this method back again and again, so texts that have not
        // changed are left alone.
        if (item->text() != text) {
            item->setText(text);
            item->setToolTip(text);
        }
        // The default brush removes an earlier highlight.
        item->setBackground(FModel.Highlighted(i) ? QBrush(Qt::yellow) : QBrush());
    }
}

std::string TForm1::Quote() const {
    // The list must not be empty below: bounded(n) gives 0 to n - 1, and for no quotes there is no
    // valid index.
    if (FQuotes.empty()) return {};
    return FQuotes[QRandomGenerator::global()->bounded(static_cast<quint32>(FQuotes.size()))];
}

// ---------------------------------------------------------------------------------------------
// Input file

std::string TForm1::InputFolder() const {
    // Normalised on reading too, since the user may have typed the folder. The result is empty or
    // ends in a delimiter, so a file name can be appended directly, as RunDefaultLoad does:
    // "/data/" and "a.vqd" give "/data/a.vqd".
    return FromQ(WithDelimiter(FInputFolder->text()));
}

std::string TForm1::InputFile() const {
    return FromQ(FInputFile->text());
}

void TForm1::SetInputFolder(const std::string& Folder) {
    FInputFolder->setText(WithDelimiter(ToQ(Folder)));
}

void TForm1::SetInputFile(const std::string& File) {
    FInputFile->setText(ToQ(File));
}

void TForm1::SetBigText(const std::string& Text) {
    FBigText->setText(ToQ(Text));
    // An empty text removes the label from the layout and gives its row back.
    FBigText->setVisible(!Text.empty());
}

// Copies the hints and the load icon from the workspace to the buttons. Nothing here watches the
// workspace, so a change of its scripts shows only after another call.
void TForm1::UpdateScriptButtons() {
    if (!FWorkspace) return;
    const TScriptWorkspace& workspace = FWorkspace->Model();
    FLoadButton->setToolTip(ToQ(workspace.MainLoadButtonHint()));
    FLoadButton->setIcon(
        style()->standardIcon(workspace.MainLoadButtonImage() == ScriptWorkspaceText::MainLoadImage
                                  ? QStyle::SP_DialogOpenButton
                                  : QStyle::SP_FileDialogStart));
    FCustomButton->setToolTip(ToQ(workspace.MainCustomButtonHint()));
}

bool TForm1::ChooseInputFile() {
    const QString chosen =
        AskFileName(this, {TFileDialogRequest::Open, QStringLiteral("Open vqd files"),
                           QStringLiteral("Coincidence list files (*.vqd)"), QStringLiteral("vqd"),
                           FInputFolder->text() + FInputFile->text()});
    // After a cancel both fields keep their contents, and the caller learns of it from the result.
    if (chosen.isEmpty()) return false;
    const QFileInfo file(chosen);
    FInputFolder->setText(WithDelimiter(file.absolutePath()));
    FInputFile->setText(file.fileName());
    return true;
}

// Asks for a file only if the field is empty; a name already there is loaded without a question.
void TForm1::LoadInputFile() {
    if (FInputFile->text().isEmpty()) {
        ChooseInputFile();
        if (!FInputFolder->text().isEmpty()) QDir::setCurrent(FInputFolder->text());
    }
    RunDefaultLoad();
}

void TForm1::OpenDataFile() {
    // A cancelled choice ends here. After a successful one the file field is filled, so
    // LoadInputFile does not ask a second time.
    if (ChooseInputFile()) LoadInputFile();
}

// Splits the stored path into the two fields and goes on as if the user had typed them.
void TForm1::LoadRecentFile(const std::string& Path) {
    const QFileInfo file(ToQ(Path));
    FInputFolder->setText(WithDelimiter(file.absolutePath()));
    FInputFile->setText(file.fileName());
    LoadInputFile();
}

void TForm1::RunDefaultLoad() {
    if (!FWorkspace) return;
    // Remembered before the load runs: a file that fails to load is still the one the user
    // works on, and may be tried again once mended.
    if (!InputFile().empty() && FRecent.Add(InputFolder() + InputFile())) {
        // Written at once and not left to the close, so the list survives a session that ends
        // otherwise. When Add returns false, the file is left untouched.
        TMemIniFile ini(FContext.Settings().IniFileName());
        FRecent.Write(ini, Section);
        ini.UpdateFile();
    }
    // The database may have no default load script; RunScript then does nothing.
    RunScript(FWorkspace->Model().Database().DefaultLoad());
}

// Numbered for the keyboard; a file that is gone is shown greyed.
void TForm1::ListRecentFiles() {
    // Deletes the actions of the last opening together with their connections.
    FRecentMenu->clear();
    const auto& files = FRecent.Files();
    if (files.empty()) FRecentMenu->addAction(QStringLiteral("(none yet)"))->setEnabled(false);
    for (size_t i = 0; i < files.size(); ++i) {
        // The ampersand marks the key to press: i = 0 gives "&1", i = 8 gives "&9", and i = 9
        // gives "1&0", which reads 10 and answers to the 0 key.
        const QString number = i < 9 ? QStringLiteral("&%1  ").arg(i + 1) : QStringLiteral("1&0  ");
        QAction* action = FRecentMenu->addAction(number + ToQ(files[i]));
        action->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        action->setEnabled(FileExists(files[i]));
        // The path is copied into the handler, because loading calls FRecent.Add, which may change
        // the very list that files refers to.
        connect(action, &QAction::triggered, this,
                Guard([this, path = files[i]] { LoadRecentFile(path); }));
    }
}

// Moves the input file by one place in the folder's list of files, backward for -1 and forward for
// 1. The folder is read anew at each step, so files written since the last one are found.
void TForm1::StepInputFile(int Direction) {
    const QDir folder(FInputFolder->text());
    if (!folder.exists())
        throw EVesquinError("The input folder " + InputFolder() + " does not exist.");
    QDir::setCurrent(folder.absolutePath());
    std::vector<std::string> names;
    for (const QString& name : folder.entryList(QDir::Files)) names.push_back(FromQ(name));
    // The leading colons choose the free function; without them the name would mean this method.
    const std::string next = ::StepInputFile(names, InputFile(), Direction);
    // An empty result means there is no file to step to; the field and any waiting load stay as
    // they are.
    if (next.empty()) return;
    SetInputFile(next);
    // The load does not run here: TimerTick starts it once the model says it is due, so the click
    // returns at once.
    FModel.RequestLoad(StepLoadTicks);
}

void TForm1::DropFiles(const QList<QUrl>& Urls) {
    // Exactly one file is wanted, because the input field holds a single name; nothing is loaded
    // from a larger drop.
    if (Urls.size() != 1) {
        LoggedMessageDlg("Only one file may be dropped at a time.", TMsgDlgType::Error, mbOK, false,
                         mrOk);
        return;
    }
    // A dropped web address is a URL as well, but has no path for the input fields.
    if (!Urls.front().isLocalFile()) {
        LoggedMessageDlg("Only files of this computer can be loaded.", TMsgDlgType::Error, mbOK,
                         false, mrOk);
        return;
    }
    const QFileInfo file(Urls.front().toLocalFile());
    FInputFolder->setText(WithDelimiter(file.absolutePath()));
    FInputFile->setText(file.fileName());
    LoadInputFile();
}

// "Follow": the newest file of the input folder as it is written; its menu also offers the
// file of the input fields. Checked while following; a click on a checked one ends it, as
// either stop button does.
QToolButton* TForm1::BuildFollowButton(QWidget* Parent) {
    // Follow mode knows nothing of this window: it reads and sets the input fields, loads, reports
    // its status and asks whether a script is running through the functions given here. Its load
    // runs the script directly and not through RunDefaultLoad, so followed files do not enter the
    // recent list or cause a write of the ini file.
    FFollow = new TFollowMode(this, FContext.Settings().IniFileName(),
                              {[this] { return InputFolder(); }, [this] { return InputFile(); },
                               [this](const std::string& Folder, const std::string& File) {
                                   SetInputFolder(Folder);
                                   SetInputFile(File);
                               },
                               [this] {
                                   if (FWorkspace)
                                       RunScript(FWorkspace->Model().Database().DefaultLoad());
                               },
                               [this](const std::string& Text) {
                                   // The status bar is tested at the call, since it may be
                                   // attached after this button was built.
                                   if (FStatusBar) FStatusBar->ShowFollowStatus(ToQ(Text));
                               },
                               nullptr, [] { return TScript::RunningScript() != nullptr; }});
    FFollowButton = new QToolButton(Parent);
    FFollowButton->setObjectName(QStringLiteral("FollowButton"));
    // As wide as its longer text, so that the window keeps its size when following begins.
    FFollowButton->setText(QStringLiteral("Following"));
    FFollowButton->setPopupMode(QToolButton::MenuButtonPopup);
    FFollowButton->setMenu(new QMenu(FFollowButton));
    // Has to come between the two texts: the width is measured while the longer one is set.
    FFollowButton->setFixedWidth(FFollowButton->sizeHint().width());
    FFollowButton->setText(QStringLiteral("Follow"));
    FFollowButton->setToolTip(
        QStringLiteral("Follow the newest file of the input folder while it is written"));
    FFollowButton->setCheckable(true);
    QMenu* menu = FFollowButton->menu();
    menu->addAction(QStringLiteral("Follow the newest file of the input folder"), this,
                    Guard([this] { FFollow->Start(TFollowMode::TSource::NewestInFolder); }));
    menu->addAction(QStringLiteral("Follow the input file"), this,
                    Guard([this] { FFollow->Start(TFollowMode::TSource::InputFile); }));
    connect(FFollowButton, &QToolButton::clicked, this, Guard([this] {
                // Asks follow mode itself and not the button's check mark, which Qt has already
                // toggled when this signal arrives.
                if (FFollow->Active())
                    FFollow->Stop();
                else
                    FFollow->Start(TFollowMode::TSource::NewestInFolder);
            }));
    // Mark and text follow the reported state and not the click, so they are also right when
    // following is started from the menu or ended by a stop button.
    connect(FFollow, &TFollowMode::ActiveChanged, FFollowButton, [this](bool Active) {
        FFollowButton->setChecked(Active);
        FFollowButton->setText(Active ? QStringLiteral("Following") : QStringLiteral("Follow"));
    });
    return FFollowButton;
}

void TForm1::RunScript(TScript* Script) {
    // Callers pass on what the database returns without a test; null stands for no script.
    if (!Script) return;
    // An error of the run is shown by the guard around the button or timer that started it.
    Script->RunScript();
}

// ---------------------------------------------------------------------------------------------
// Lab book

void TForm1::InsertTimeStamp() {
    // Goes in at the cursor and replaces a selection, if there is one.
    FLabBook->insertPlainText(ToQ(TimeText()));
}

void TForm1::AttachFileToLabBook() {
    // The file is stored in the logbook, so without one there is nothing to attach it to, and the
    // dialog is not even shown.
    if (!GLogbook) return;
    const QString chosen = AskFileName(
        this, {TFileDialogRequest::Open, QStringLiteral("Add file to lab book"),
               QStringLiteral("PDF files (*.pdf);;Excel files (*.xls*);;Word documents (*.doc*);;"
                              "Text files (*.txt);;All files (*)"),
               QString(), FInputFolder->text()});
    if (chosen.isEmpty()) return;
    // Comes before the note in the lab book: if logging the file throws, no line claims an
    // attachment that does not exist.
    GLogbook->LogFile(FromQ(chosen));
    FLabBook->appendPlainText(ToQ(TimeText()) + QStringLiteral(": attached ") +
                              QFileInfo(chosen).fileName());
    // The flag and the request are set by hand, so the note is logged without relying on what the
    // textChanged handler saw.
    FLabBook->document()->setModified(true);
    FModel.RequestLabBookSave();
}

// Logs the whole text and not just what was added, so a later entry repeats the earlier contents.
// Without a logbook the text stays marked as modified.
void TForm1::LogLabBook() {
    if (!GLogbook) return;
    GLogbook->LogText(FromQ(FLabBook->toPlainText()), ltLabbookEntry);
    // Cleared only after LogText has returned. If that throws, the text still counts as not
    // logged, and the destructor tries again.
    FLabBook->document()->setModified(false);
}

// ---------------------------------------------------------------------------------------------
// Start, timer, close

void TForm1::showEvent(QShowEvent* Event) {
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(silver);
    setAutoFillBackground(true);
    QWidget::showEvent(Event);
    // A window can be shown more than once, but the start must run a single time. The zero timer
    // puts it off until the event loop is back, because FirstShow may open a message box with a
    // loop of its own.
    if (!FShown) {
        FShown = true;
        QTimer::singleShot(0, this, Guard([this] { FirstShow(); }));
    }
}

void TForm1::FirstShow() {
    const TMemIniFile ini(FContext.Settings().IniFileName());
    FInputFolder->setText(WithDelimiter(ToQ(ini.ReadString(Section, "InFolder", ""))));
    FInputFile->setText(ToQ(ini.ReadString(Section, "InFile", "")));
    FRecent.Read(ini, Section);
    // Read into a variable here; the key itself is written at the close.
    const bool firstRun = !ini.ValueExists(Section, RegisteredKey);
    if (FPlacer) FPlacer->Restore(ini);
    if (firstRun)
        LoggedMessageDlg(std::string("Please send an e-mail to ") + MaintainerAddress +
                             " if you wish to recieve updates and bugfixes to the Vesquin "
                             "program.\r\n\r\nThis message will only be shown once.",
                         TMsgDlgType::Information, mbOK, false, mrOk);
    // A single argument other than -R, in either case, is taken as the file to load. It comes
    // after the ini file was read and so replaces the remembered folder and file; with two or more
    // arguments the remembered ones stay and nothing is loaded.
    if (FCommandLine.size() == 1 && UpperCase(FCommandLine[0]) != "-R") {
        const QFileInfo file(ToQ(FCommandLine[0]));
        FInputFolder->setText(WithDelimiter(file.absolutePath()));
        FInputFile->setText(file.fileName());
        // Only a request: the load waits for the timer, which starts at the end of this method.
        FModel.RequestLoad(CommandLineLoadTicks);
    }
    UpdateScriptButtons();
    if (FStatusBar) FStatusBar->show();
    // Last on purpose: ticks can start a load or log the lab book, and this must wait until the
    // fields, the windows and the buttons are ready.
    FTimer->start();
}

void TForm1::TimerTick() {
    if (FStatusBar) FStatusBar->FollowMainWindow(frameGeometry());
    // Tick returns true on those ticks where the status is due, so the texts are not rebuilt
    // needlessly, while the status bar is moved along on every tick.
    if (FModel.Tick()) UpdateStatus();
    if (FModel.LoadDue()) RunDefaultLoad();
    if (FModel.LabBookSaveDue()) LogLabBook();
}

void TForm1::UpdateStatus() {
    // Repaints the list so that its highlights match the state of the blinking.
    if (FModel.BlinkingNow()) RepaintMessages();
    TRunningScriptStatus status;
    if (TScript* running = TScript::RunningScript()) {
        status.Running = true;
        status.Name = running->Name();
        status.ActLine = running->ActLine();
        // Times are counted in days, and a day has 86400 seconds: a difference of 0.0005 gives
        // 43.2 s.
        status.Seconds = (Now() - running->StartTime()) * 86400.0;
        status.FileName = running->FileName();
        if (FWorkspace) status.CurrentLine = FWorkspace->Model().CurrentLine();
    } else {
        ChangeDayIfDue();
    }
    // The notification functions are optional; one that was not set counts as false.
    const bool messaging = FNotification.Messaging && FNotification.Messaging();
    const bool countdown =
        FNotification.CountdownToTerminate && FNotification.CountdownToTerminate();
    const TStatusTexts texts = TMainModel::StatusTexts(NowText(), status, messaging, countdown);
    setWindowTitle(ToQ(texts.Title));
    if (FStatusBar) FStatusBar->ShowStatus(texts, messaging, countdown);
}

// The day's logbook changes only while no script runs; one that cannot be opened is tried
// again at every status update.
void TForm1::ChangeDayIfDue() {
    // Taken once, so that the test, the opening and the model's record speak of the same day even
    // when midnight passes in between.
    const TDateTime now = Now();
    if (!FModel.DayChangeDue(now)) return;
    const bool opened = FContext.OpenLogbook(now);
    // The model is told of failures as well as successes, and returns the text to be shown, or an
    // empty one if there is nothing to report.
    const std::string failure = FModel.LogbookOpened(now, opened, FContext.LogbookError());
    if (!failure.empty()) MessageToGUI(failure, true);
    // The program start is logged in the first logbook of the session only, not in those opened at
    // a later change of day.
    if (opened && FModel.FirstLogbook()) GLogbook->Log(nullptr, ltProgramStart, 0);
    FDateLabel->setText(ToQ(FContext.Settings().Date()));
}

// Both questions come before anything is changed, so a refusal leaves the program running as it
// was. First the user must agree to stop a running script, then the workspace must agree to the
// exit.
void TForm1::closeEvent(QCloseEvent* Event) {
    if (TScript::RunningScript() &&
        LoggedMessageDlg("Want me to stop whatever I'm doing?", TMsgDlgType::Confirmation,
                         mbYes | mbNo, false, mrNo) != mrYes) {
        Event->ignore();
        return;
    }
    if (FWorkspace && !FWorkspace->Model().ExitQuery()) {
        Event->ignore();
        return;
    }
    // The script may be running below this handler, inside its message pump: it is only asked
    // to stop here. Everything is freed after the event loop has returned, once it has.
    if (TScript* running = TScript::RunningScript()) running->SetTerminateRequested(true);
    // From here on no tick may start a load, change the day or touch the status while the program
    // ends.
    FTimer->stop();
    // Guarded, so that an ini file that cannot be written does not keep the window open.
    Guarded([this] { SaveWindowSection(); });
    FClosed = true;
    Event->accept();
    // The program ends now, whatever the other windows are doing. Quitting asks every shown
    // window to close and gives up when one refuses, as a tool window does (it only hides):
    // all are hidden first, which also ends a dialog's loop and keeps no window on the screen
    // while a stopped script unwinds.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != this && window->isVisible()) window->hide();
    QCoreApplication::quit();
}

void TForm1::SaveWindowSection() {
    TMemIniFile ini(FContext.Settings().IniFileName());
    ini.WriteBool(Section, RegisteredKey, true);
    // InputFolder gives the absolute form, so the folder means the same when the next session
    // starts in another working folder.
    ini.WriteString(Section, "InFolder", InputFolder());
    ini.WriteString(Section, "InFile", InputFile());
    FRecent.Write(ini, Section);
    if (FPlacer) FPlacer->Save(ini);
    ini.UpdateFile();
}

// ---------------------------------------------------------------------------------------------
// Frame, dragging, drops, keys

void TForm1::paintEvent(QPaintEvent* Event) {
    QWidget::paintEvent(Event);
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
    // A pen 2 wide lies half on either side of its line. In a window of 760 x 470 the line runs
    // from 1 to 759 and from 1 to 469, so the frame just reaches the edges and is not cut off.
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void TForm1::mousePressEvent(QMouseEvent* Event) {
    // Without a system frame there is no title bar to drag, so the window is moved from its own
    // surface. The offset from the window's corner is kept: a press at (300, 200) with the corner
    // at (50, 50) gives (250, 150).
    FDragOffset = Event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TForm1::mouseMoveEvent(QMouseEvent* Event) {
    // Global positions are needed, since local ones shift with the window. With the offset (250,
    // 150), a pointer at (320, 210) puts the corner at (70, 60).
    if (Event->buttons() & Qt::LeftButton) move(Event->globalPosition().toPoint() - FDragOffset);
}

void TForm1::dragEnterEvent(QDragEnterEvent* Event) {
    // Anything with URLs is let in here; DropFiles checks their number and kind later and can tell
    // the user why a drop is refused.
    if (Event->mimeData()->hasUrls()) Event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* Event) {
    // Copied now, because the event's data is no longer there when the delayed handler runs.
    const QList<QUrl> urls = Event->mimeData()->urls();
    Event->acceptProposedAction();
    // The drop returns to its source first; the load runs afterwards.
    QTimer::singleShot(0, this, Guard([this, urls] { DropFiles(urls); }));
}

// Enter in the input-file field loads the file.
bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FInputFile && Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // The Enter key of the number pad carries the keypad modifier, which is masked out so that
        // it counts as plain. With Shift, Ctrl or Alt held, the key goes on to the field.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Qt does not allow exceptions to leave an event handler, so an error of the load must
            // be caught here; no connected guard stands around this call.
            Guarded([this] { LoadInputFile(); });
            // Marks the key as handled, so the field does not see it as well.
            return true;
        }
    }
    return QWidget::eventFilter(Watched, Event);
}
