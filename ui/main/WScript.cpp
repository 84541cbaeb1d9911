/*
 * Shows the script workspace model as a tree, an editor and an output pane, and turns clicks and
 * typing into calls on that model. Most actions get back a TWorkspaceChange, and Apply redraws the
 * parts it flags. Redrawing fires some of the same Qt signals as the user does, so FShowing is set
 * meanwhile to keep them away from the model. A running script reports through SetCurrentLine and
 * AddOutputLine, which move the line mark and fill the output pane. The constructor builds the
 * controls, and Open then fills them from the model.
 */
#include "ui/main/WScript.h"

#include "core/UText.h"
#include "script/UScript.h"
#include "script/UScriptSyntaxCheck.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// Command words, comments, labels and quoted text of the script language, as the interpreter
// reads them: "!" and ":" count only in the first column. A word in command position that is
// neither a command nor a variable the script assigns is underlined: most often a misspelt
// command, which the interpreter would take for the text it spells.
class TScriptHighlighter : public QSyntaxHighlighter {
public:
    explicit TScriptHighlighter(QTextDocument* Document) : QSyntaxHighlighter(Document) {
        // The predefined names are kept in a set of their own, so that SetAssigned can rebuild
        // FKnown from them and a name the script no longer assigns drops out.
        for (const std::string& name : TScript::PredefinedNames()) FPredefined.insert(name);
        FKnown = FPredefined;
        FUnknown.setUnderlineStyle(QTextCharFormat::WaveUnderline);
        FUnknown.setUnderlineColor(QColor(0xD0, 0x10, 0x10));
        FUnknown.setBackground(QColor(0xFF, 0xE4, 0xE4));
        QStringList words;
        // The words are escaped, so a character with a meaning in patterns matches only itself.
        // Joined, two words A and B give \b(A|B)\b, which finds whole words and not parts of
        // longer ones.
        for (const TCommandRow& row : TScript::CommandList())
            words << QRegularExpression::escape(ToQ(row.Word));
        FWords.setPattern(QStringLiteral("\\b(") + words.join('|') + QStringLiteral(")\\b"));
        FWords.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
        FCommand.setForeground(QColor(0x00, 0x33, 0x99));
        FCommand.setFontWeight(QFont::Bold);
        FComment.setForeground(QColor(0x70, 0x70, 0x70));
        FComment.setFontItalic(true);
        FLabel.setForeground(QColor(0x99, 0x22, 0x00));
        FLabel.setFontWeight(QFont::Bold);
        FQuoted.setForeground(QColor(0x1A, 0x7F, 0x37));
    }

    // The names the script assigns, upper case; the marks are drawn afresh when they change.
    void SetAssigned(const std::unordered_set<std::string>& Assigned) {
        // The editor calls this on each text change, but the set of names seldom differs.
        // Returning here spares a new pass over the whole document for each key typed.
        if (Assigned == FAssigned) return;
        FAssigned = Assigned;
        FKnown = FPredefined;
        FKnown.insert(FAssigned.begin(), FAssigned.end());
        rehighlight();
    }

    // The marked words of a line, as written.
    QStringList UnknownWords(const QString& Line) const {
        // Uses the same function and the same FKnown as highlightBlock, so the words named in the
        // hint are the ones underlined in the editor.
        const std::string line = FromQ(Line);
        QStringList words;
        for (const TWordSpan& span : UnknownCommandWords(line, FKnown))
            words << ToQ(line.substr(span.Start, span.Length));
        return words;
    }

protected:
    // Qt calls this for one line at a time, and a later setFormat replaces an earlier one. The
    // order therefore matters: command words first, then quoted text, which takes back the colour
    // of a command word inside quotes, and last the underline, which is merged over both.
    void highlightBlock(const QString& Text) override {
        if (Text.startsWith('!')) {
            setFormat(0, static_cast<int>(Text.size()), FComment);
            return;
        }
        if (Text.startsWith(':')) {
            setFormat(0, static_cast<int>(Text.size()), FLabel);
            return;
        }
        for (auto match = FWords.globalMatch(Text); match.hasNext();) {
            const QRegularExpressionMatch word = match.next();
            setFormat(static_cast<int>(word.capturedStart()),
                      static_cast<int>(word.capturedLength()), FCommand);
        }
        // The closing quote is optional, so an open quote colours the rest of the line: in a "b c
        // the match is "b c. The pattern is static because this runs for each line, and building
        // it again each time would be wasted work.
        static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"?"));
        for (auto match = quoted.globalMatch(Text); match.hasNext();) {
            const QRegularExpressionMatch piece = match.next();
            setFormat(static_cast<int>(piece.capturedStart()),
                      static_cast<int>(piece.capturedLength()), FQuoted);
        }
        // The spans are in bytes of the line's UTF-8; the editor counts UTF-16 units.
        const std::string line = FromQ(Text);
        for (const TWordSpan& span : UnknownCommandWords(line, FKnown)) {
            // The text before the span is converted back to count its UTF-16 units. In "ü foo" the
            // word starts at byte 3, as ü takes two bytes, but the prefix "ü " has two units, so
            // start is 2. Using the byte offset would shift the mark to the right.
            const int start = static_cast<int>(ToQ(line.substr(0, span.Start)).size());
            const int length = static_cast<int>(ToQ(line.substr(span.Start, span.Length)).size());
            // Goes one character at a time because the characters of a span may already have
            // different formats. Merging adds the underline and background to each and keeps its
            // own text colour and weight; one setFormat over the span would flatten them.
            for (int i = start; i < start + length; ++i) {
                QTextCharFormat marked = format(i);
                marked.merge(FUnknown);
                setFormat(i, 1, marked);
            }
        }
    }

private:
    QRegularExpression FWords;
    QTextCharFormat FCommand, FComment, FLabel, FQuoted, FUnknown;
    // FKnown is the union of the other two sets and is what both lookups read. Change FAssigned
    // only through SetAssigned, or the union and the marks fall out of step.
    std::unordered_set<std::string> FPredefined, FAssigned, FKnown;
};

namespace {

// Index i of the result is line i of the editor, counted from 0. Empty lines are kept, and an
// empty text gives one empty line rather than none.
std::vector<std::string> LinesOf(const QString& Text) {
    std::vector<std::string> lines;
    for (const QString& line : Text.split(QLatin1Char('\n'))) lines.push_back(FromQ(line));
    return lines;
}

TScriptWorkspaceSetup Setup(const std::string& SettingsFile, const std::string& DatabaseFile,
                            std::function<void(const TScriptNode&)> ShowNode) {
    TScriptWorkspaceSetup setup;
    setup.SettingsFile = SettingsFile;
    setup.DatabaseFile = DatabaseFile;
    setup.ShowNode = std::move(ShowNode);
    return setup;
}

// Each tree item stores the address of its node under this role. AddItems writes it and the
// handler of currentItemChanged reads it back.
constexpr int NodeRole = Qt::UserRole;

} // namespace

TForm14::TForm14(QWidget* MainWindow, const std::string& SettingsFile,
                 const std::string& DatabaseFile)
    : TToolWindow(MainWindow, QStringLiteral("WScript"), QStringLiteral("Script")),
      FModel(Setup(SettingsFile, DatabaseFile, [this](const TScriptNode& Node) { Reveal(Node); })) {
    BuildControls();
}

TForm14::~TForm14() = default;

// The icon comes as an int, so the header needs no QStyle. The form is only the first parent of
// the button: once the button's layout is added to that of a group box, Qt moves the button there.
// The connection calls the member function given in Action on this form.
QToolButton* TForm14::AddButton(const QString& Hint, int StandardIcon, void (TForm14::*Action)()) {
    auto* button = new QToolButton(this);
    button->setToolTip(Hint);
    button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(StandardIcon)));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, Guard([this, Action] { (this->*Action)(); }));
    return button;
}

void TForm14::BuildControls() {
    using namespace ScriptWorkspaceText;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* database = new QGroupBox(QStringLiteral("Database"), this);
    auto* left = new QVBoxLayout(database);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(0);
    tools->addWidget(
        AddButton(QStringLiteral("Save"), QStyle::SP_DialogSaveButton, &TForm14::SaveEditor));
    tools->addWidget(AddButton(QStringLiteral("Delete selected"), QStyle::SP_TrashIcon,
                               &TForm14::DeleteSelected));
    tools->addWidget(AddButton(QStringLiteral("Load script into script tree"),
                               QStyle::SP_DialogOpenButton, &TForm14::ImportFile));
    tools->addWidget(AddButton(QStringLiteral("Save selected script to file"),
                               QStyle::SP_FileDialogEnd, &TForm14::ExportEditor));
    tools->addWidget(AddButton(QStringLiteral("Add folder"), QStyle::SP_FileDialogNewFolder,
                               &TForm14::AddFolder));
    tools->addWidget(AddButton(QStringLiteral("Save all scripts to text file"),
                               QStyle::SP_DriveFDIcon, &TForm14::ExportTree));
    tools->addWidget(AddButton(QStringLiteral("Toggle expand/collapse"),
                               QStyle::SP_ToolBarVerticalExtensionButton, &TForm14::ToggleExpand));
    // This button and the custom one are kept in fields because ShowHints replaces their tool tips
    // later; the texts given here serve until then.
    FLoadButton = AddButton(ToQ(LoadButtonHint), QStyle::SP_ArrowDown, &TForm14::SetLoadScript);
    tools->addWidget(FLoadButton);
    tools->addWidget(AddButton(QStringLiteral("Move selected script/folder to folder specified"),
                               QStyle::SP_ArrowRight, &TForm14::MoveSelected));
    FCustomButton =
        AddButton(ToQ(CustomButtonHint), QStyle::SP_DialogYesButton, &TForm14::SetCustomScript);
    tools->addWidget(FCustomButton);
    tools->addStretch();
    left->addLayout(tools);
    FTree = new QTreeWidget(database);
    FTree->setHeaderHidden(true);
    FTree->setMinimumWidth(230);
    // The signal also fires when the program clears the tree or sets the current item, hence the
    // FShowing test. Without it, rebuilding the tree would select nodes in the model. An item of
    // null means that nothing is current and is passed on as a null node.
    connect(FTree, &QTreeWidget::currentItemChanged, this,
            Guard([this](QTreeWidgetItem* Item, QTreeWidgetItem*) {
                if (FShowing) return;
                SelectNode(Item ? reinterpret_cast<const TScriptNode*>(
                                      Item->data(0, NodeRole).value<quintptr>())
                                : nullptr);
            }));
    left->addWidget(FTree, 1);
    FName = new QLineEdit(database);
    FName->setPlaceholderText(QStringLiteral("Name"));
    // textEdited fires for the user's typing but not for setText, so ShowEditor can fill this
    // field without the name going back to the model, and no FShowing test is needed.
    connect(FName, &QLineEdit::textEdited, this,
            Guard([this](const QString& Text) { FModel.SetNameText(FromQ(Text)); }));
    left->addWidget(FName);
    layout->addWidget(database);

    FScriptGroup = new QGroupBox(QStringLiteral("Script"), this);
    auto* right = new QVBoxLayout(FScriptGroup);
    FEditor = new QPlainTextEdit(FScriptGroup);
    FEditor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    FEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEditor->setMinimumSize(420, 180);
    // The document is the parent and deletes the highlighter, so FHighlighter is valid as long as
    // the editor keeps this document.
    FHighlighter = new TScriptHighlighter(FEditor->document());
    // Only the user's edits go to the model, but the assigned names are collected for text loaded
    // by the program too, since a newly shown script brings its own variables. SetAssigned comes
    // before ShowWordHint because the hint reads the set it updates.
    connect(FEditor, &QPlainTextEdit::textChanged, this, Guard([this] {
                if (!FShowing) FModel.SetEditorText(FromQ(FEditor->toPlainText()));
                FHighlighter->SetAssigned(AssignedNames(LinesOf(FEditor->toPlainText())));
                ShowWordHint();
            }));
    connect(FEditor, &QPlainTextEdit::cursorPositionChanged, this, Guard([this] {
                ShowCaretLine();
                ShowWordHint();
            }));
    auto* splitter = new QSplitter(Qt::Vertical, FScriptGroup);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(FEditor);
    splitter->addWidget(BuildOutputPane(splitter));
    // The indexes follow the order of the addWidget calls: 0 is the editor and 1 the output pane,
    // so extra height goes mainly to the editor.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    right->addWidget(splitter, 1);
    FWordHint = new QLabel(FScriptGroup);
    FWordHint->setObjectName(QStringLiteral("WordHint"));
    FWordHint->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    right->addWidget(FWordHint);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Current line:"), FScriptGroup));
    FCurrentLine = new QLineEdit(FScriptGroup);
    FCurrentLine->setReadOnly(true);
    bottom->addWidget(FCurrentLine, 1);
    auto* run = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay),
                                QStringLiteral("Run script"), FScriptGroup);
    connect(run, &QPushButton::clicked, this, Guard([this] { RunSelected(); }));
    auto* close = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                                  QStringLiteral("Close window"), FScriptGroup);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    bottom->addWidget(run);
    bottom->addWidget(close);
    bottom->addSpacing(SizeGripExtent());
    right->addLayout(bottom);
    layout->addWidget(FScriptGroup, 1);
    // A long script reads better in a larger editor.
    SetResizable(minimumSizeHint());
    resize(860, 620);
}

// Builds the caption, the two buttons and the read-only text. ShowOutputButtons comes at the end
// because it uses all three controls of the head row; while FOutput has no lines it leaves Copy
// and Save disabled.
QWidget* TForm14::BuildOutputPane(QWidget* Parent) {
    auto* pane = new QWidget(Parent);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 4, 0, 0);
    auto* head = new QHBoxLayout;
    FOutputCaption = new QLabel(ToQ(FOutput.Caption()), pane);
    FOutputCaption->setObjectName(QStringLiteral("OutputCaption"));
    head->addWidget(FOutputCaption, 1);
    FCopyOutput = new QPushButton(QStringLiteral("Copy"), pane);
    FCopyOutput->setObjectName(QStringLiteral("CopyOutput"));
    FCopyOutput->setToolTip(QStringLiteral("Copy the output table to the clipboard"));
    connect(FCopyOutput, &QPushButton::clicked, this, Guard([this] { CopyOutput(); }));
    FSaveOutput = new QPushButton(QStringLiteral("Save\u2026"), pane);
    FSaveOutput->setObjectName(QStringLiteral("SaveOutput"));
    FSaveOutput->setToolTip(QStringLiteral("Save the output table to a file"));
    connect(FSaveOutput, &QPushButton::clicked, this, Guard([this] { SaveOutput(); }));
    head->addWidget(FCopyOutput);
    head->addWidget(FSaveOutput);
    layout->addLayout(head);
    FOutputPane = new QPlainTextEdit(pane);
    FOutputPane->setObjectName(QStringLiteral("OutputPane"));
    FOutputPane->setReadOnly(true);
    FOutputPane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FOutputPane->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Columns of a table are separated by tabs: eight spaces wide is too wide for numbers.
    FOutputPane->setTabStopDistance(FOutputPane->fontMetrics().horizontalAdvance(QLatin1Char('0')) *
                                    14);
    FOutputPane->setMinimumHeight(90);
    layout->addWidget(FOutputPane, 1);
    ShowOutputButtons();
    return pane;
}

void TForm14::Open() {
    TWorkspaceChange change = FModel.Open();
    // The four flags are forced on, whatever the model reports, because the controls are still
    // empty and each needs its first fill. The other members of the change keep what the model
    // set.
    change.Tree = change.Selection = change.Editor = change.Hints = true;
    Apply(change);
}

void TForm14::Close() {
    FModel.Close();
}

// ---------------------------------------------------------------------------------------------
// Showing the model

void TForm14::Apply(const TWorkspaceChange& Change) {
    // The order is needed: RebuildTree deletes the old items, ShowSelection then looks up the new
    // ones, and Reveal can scroll only to an item that exists. A new tree also needs its bold mark
    // and current item back, and a new selection brings another text, so both conditions are wider
    // than their own flag.
    if (Change.Tree) RebuildTree();
    if (Change.Tree || Change.Selection) ShowSelection();
    if (Change.Editor || Change.Selection) ShowEditor();
    if (Change.Hints) ShowHints();
    if (Change.Reveal) Reveal(*Change.Reveal);
}

void TForm14::RebuildTree() {
    // FShowing is a plain flag, not a counter. The methods that set it must not call each other
    // while it is on, as the inner one would switch it off too early.
    FShowing = true;
    FTree->clear();
    // The tree has just deleted the items this map points to, so it must be emptied with it.
    FItems.clear();
    for (const auto& root : FModel.Database().Roots()) {
        auto* item = new QTreeWidgetItem(FTree);
        AddItems(item, *root);
    }
    // New items start collapsed, so a rebuild shows the tree as the last ToggleExpand left it;
    // folders the user opened or closed one by one are not remembered.
    if (FExpanded) FTree->expandAll();
    FShowing = false;
}

void TForm14::AddItems(QTreeWidgetItem* Item, const TScriptNode& Node) {
    Item->setText(0, ToQ(Node.Caption));
    // This is a bare address that does not keep the node alive. When the model removes nodes, the
    // tree has to be rebuilt before an item is used to reach its node.
    Item->setData(0, NodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(&Node)));
    Item->setIcon(0, style()->standardIcon(Node.IsScript()     ? QStyle::SP_FileIcon
                                           : Node.Level() == 0 ? QStyle::SP_DriveHDIcon
                                                               : QStyle::SP_DirIcon));
    FItems[&Node] = Item;
    // Creating an item with Item as its parent appends it there and gives it to that parent to
    // delete. The recursion keeps the order of the children.
    for (const auto& child : Node.Children) AddItems(new QTreeWidgetItem(Item), *child);
}

// Gives null for a node without an item, and also for a null node, since the keys of the map are
// addresses of real nodes. Callers can pass the selection without testing it first.
QTreeWidgetItem* TForm14::ItemOf(const TScriptNode* Node) const {
    const auto found = FItems.find(Node);
    return found == FItems.end() ? nullptr : found->second;
}

// The selected node is shown bold.
void TForm14::ShowSelection() {
    FShowing = true;
    // Goes over all items, not just the new one, so that the previously selected node loses its
    // bold font.
    for (auto& [node, item] : FItems) {
        QFont font = item->font(0);
        font.setBold(node == FModel.Selected());
        item->setFont(0, font);
    }
    FTree->setCurrentItem(ItemOf(FModel.Selected()));
    FShowing = false;
}

void TForm14::ShowEditor() {
    FShowing = true;
    // The text is set only if it differs, because setPlainText puts the caret at the start and
    // clears the undo history. When a save leaves the text as it was, the user keeps both.
    if (FromQ(FEditor->toPlainText()) != FModel.EditorText())
        FEditor->setPlainText(ToQ(FModel.EditorText()));
    // Has to follow setPlainText, which resets the modified flag of the document.
    FEditor->document()->setModified(FModel.EditorModified());
    FName->setText(ToQ(FModel.NameText()));
    FShowing = false;
    // The selection may have moved to or away from the running script, so the mark is worked out
    // again for the text now shown.
    MarkRunningLine();
}

void TForm14::ShowHints() {
    FLoadButton->setToolTip(ToQ(FModel.LoadButtonHint()));
    FCustomButton->setToolTip(ToQ(FModel.CustomButtonHint()));
    if (FHintsChanged) FHintsChanged();
}

void TForm14::ShowCaretLine() {
    // Block numbers count from 0 and the caption from 1: with the caret in the first line it reads
    // "Script (1)".
    FScriptGroup->setTitle(
        QStringLiteral("Script (%1)").arg(FEditor->textCursor().blockNumber() + 1));
}

QString TForm14::ScriptGroupCaption() const {
    return FScriptGroup->title();
}

void TForm14::Reveal(const TScriptNode& Node) {
    if (QTreeWidgetItem* item = ItemOf(&Node)) FTree->scrollToItem(item);
    // Lets the scrolling be painted while the caller is still at work. Other waiting events run
    // here too, so handlers of this form may be called before Reveal returns; Apply therefore
    // calls it last.
    QCoreApplication::processEvents();
}

// While the shown script runs, the line it executes is marked in the editor.
void TForm14::MarkRunningLine() {
    // The list stays empty if no script runs or another one is shown, and setting an empty list
    // removes the old mark.
    QList<QTextEdit::ExtraSelection> marks;
    const TScript* running = TScript::RunningScript();
    const TScriptNode* selected = FModel.Selected();
    if (running && selected && selected->Script.get() == running) {
        QTextEdit::ExtraSelection mark;
        // ActLine is used as a block number counted from 0, so 0 marks the first line of the
        // editor.
        mark.cursor = QTextCursor(FEditor->document()->findBlockByNumber(running->ActLine()));
        mark.format.setBackground(QColor(0xFF, 0xF1, 0x9C));
        // The cursor selects no text, so without this property there would be nothing to colour;
        // with it the whole width of the line is painted.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks << mark;
    }
    FEditor->setExtraSelections(marks);
}

// The output pane belongs to the run that executes lines now: a new run empties it, the end of
// a run (an empty current line) leaves its lines to be read until the next one begins.
void TForm14::FollowRun() {
    const TScript* running = TScript::RunningScript();
    if (!running) return;
    // The same script can run twice, so its address alone does not tell two runs apart; the start
    // time and FOutputOpen do. FOutputScript is only compared here and not used to reach the
    // script, which may be gone by then.
    if (FOutputOpen && running == FOutputScript && running->StartTime() == FOutputStart) return;
    FOutputOpen = true;
    FOutputScript = running;
    FOutputStart = running->StartTime();
    FOutput.StartRun(running->Name(), running->StartTime());
    FOutputPane->clear();
    ShowOutputButtons();
}

void TForm14::AddOutputLine(const std::string& Line) {
    // Comes before the line is added, so that the first line of a new run lands in the emptied
    // pane and not below the lines of the last run.
    FollowRun();
    // The line goes to both FOutput and the pane. Copy, Save and the caption read FOutput, so the
    // two must be filled and emptied together.
    FOutput.AddLine(Line);
    FOutputPane->appendPlainText(ToQ(Line));
    ShowOutputButtons();
}

void TForm14::ShowOutputButtons() {
    FOutputCaption->setText(ToQ(FOutput.Caption()));
    FCopyOutput->setEnabled(!FOutput.Lines().empty());
    FSaveOutput->setEnabled(!FOutput.Lines().empty());
}

void TForm14::CopyOutput() {
    QGuiApplication::clipboard()->setText(ToQ(FOutput.Text()));
}

void TForm14::SaveOutput() {
    const QString file = AskFileName(this, {TFileDialogRequest::Save,
                                            QStringLiteral("Save output table"),
                                            QStringLiteral("Text files (*.txt);;All files (*)"),
                                            QStringLiteral("txt"),
                                            {}});
    if (!file.isEmpty()) FOutput.Save(FromQ(file));
}

void TForm14::ShowWordHint() {
    // Looks at the line of the caret alone. With no unknown word there the hint is cleared; one
    // word takes the singular sentence, and several are joined by commas before the plural one.
    const QStringList words = FHighlighter->UnknownWords(FEditor->textCursor().block().text());
    FWordHint->setText(words.isEmpty() ? QString()
                                       : words.join(QStringLiteral(", ")) +
                                             (words.size() == 1
                                                  ? QStringLiteral(" is neither a command nor a "
                                                                   "variable of this script: it "
                                                                   "stands for itself.")
                                                  : QStringLiteral(" are neither commands nor "
                                                                   "variables of this script: "
                                                                   "they stand for themselves.")));
}

void TForm14::SetCurrentLine(const std::string& Line) {
    if (Line.empty())
        FOutputOpen = false;
    else
        FollowRun();
    FModel.SetCurrentLine(Line);
    FCurrentLine->setText(ToQ(Line));
    // Paints at once instead of waiting for the event loop, which a running script may not return
    // to before its next line.
    FCurrentLine->repaint();
    MarkRunningLine();
}

// ---------------------------------------------------------------------------------------------
// Actions

void TForm14::SelectNode(const TScriptNode* Node) {
    // The tree hands out const nodes while the model selects a mutable one, hence the cast. When
    // called from the tree, its current item has already moved, which is why a refusal has to be
    // undone on screen as well.
    const TWorkspaceChange change = FModel.Select(const_cast<TScriptNode*>(Node));
    // A refused change puts the old selection back.
    if (!change.Done) {
        ShowSelection();
        return;
    }
    Apply(change);
}

void TForm14::SaveEditor() {
    Apply(FModel.Save());
}

void TForm14::DeleteSelected() {
    Apply(FModel.Delete());
}

void TForm14::AddFolder() {
    Apply(FModel.AddFolder());
}

void TForm14::MoveSelected() {
    Apply(FModel.Move());
}

void TForm14::ImportFile() {
    using namespace ScriptWorkspaceText;
    const QString file = AskFileName(this, {TFileDialogRequest::Open,
                                            ToQ(ImportTitle),
                                            QtFileFilter(FileFilter),
                                            ToQ(DefaultExtension),
                                            {}});
    // An empty name means that the dialog was cancelled, and the model is left alone.
    if (!file.isEmpty()) Apply(FModel.Import(FromQ(file)));
}

// Both exports ask to save a modified editor first, then for the file.
void TForm14::Export(void (TScriptWorkspace::*Write)(const std::string&) const) {
    using namespace ScriptWorkspaceText;
    const TWorkspaceChange prepared = FModel.PrepareExport();
    // Applied even when the export does not go on, so that the view shows whatever the preparation
    // changed.
    Apply(prepared);
    if (!prepared.Done) return;
    const QString file = AskFileName(this, {TFileDialogRequest::Save,
                                            ToQ(ExportTitle),
                                            QtFileFilter(FileFilter),
                                            ToQ(DefaultExtension),
                                            {}});
    // Write is a const member function of the model, so it has no change to report and no Apply
    // follows. The two exports differ in this pointer alone.
    if (!file.isEmpty()) (FModel.*Write)(FromQ(file));
}

void TForm14::ExportEditor() {
    Export(&TScriptWorkspace::ExportEditor);
}

void TForm14::ExportTree() {
    Export(&TScriptWorkspace::ExportTree);
}

void TForm14::SetLoadScript() {
    Apply(FModel.SetLoadScript());
}

void TForm14::SetCustomScript() {
    Apply(FModel.SetCustomScript());
}

void TForm14::RunSelected() {
    // The change is applied before the script starts, so the view is up to date while it runs. A
    // null Script means there is nothing to run.
    const TScriptWorkspace::TRunRequest request = FModel.PrepareRun();
    Apply(request.Change);
    if (!request.Script) return;
    MarkRunningLine();
    request.Script->RunScript();
    // RunScript has returned, so the mark is worked out again: it goes away if no script is
    // running any more.
    MarkRunningLine();
}

void TForm14::ToggleExpand() {
    // Starts as true, so the first click collapses the tree. The value is kept for RebuildTree,
    // which brings later trees into the same state.
    FExpanded = !FExpanded;
    if (FExpanded)
        FTree->expandAll();
    else
        FTree->collapseAll();
}
