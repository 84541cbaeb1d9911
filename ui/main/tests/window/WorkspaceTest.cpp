// The script workspace as a scientist uses it while writing and running scripts: the output
// pane that shows what the current run prints, and the words that would do nothing, marked as
// they are typed and told when their line runs.

#include "backend/UEPICS.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WPause.h"
#include "ui/main/WProgram.h"
#include "ui/main/WScript.h"
#include "ui/main/tests/WindowControls.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// The words of the editor's line Line (from 0) that are drawn with the wavy underline.
QStringList UnderlinedWords(QPlainTextEdit& Editor, int Line) {
    const QTextBlock block = Editor.document()->findBlockByNumber(Line);
    // Neighbouring ranges of one word (a word is marked character by character) join.
    QStringList joined;
    int end = -1;
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (range.format.underlineStyle() != QTextCharFormat::WaveUnderline) continue;
        const QString part = block.text().mid(range.start, range.length);
        if (range.start == end && !joined.isEmpty())
            joined.back() += part;
        else
            joined << part;
        end = range.start + range.length;
    }
    return joined;
}

// Types each line and ends it with the Return key, as a user does.
void TypeLines(QWidget& Editor, const QStringList& Lines) {
    for (const QString& line : Lines) {
        QTest::keyClicks(&Editor, line);
        QTest::keyClick(&Editor, Qt::Key_Return);
    }
}

} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TTempDir> FHome;
    std::unique_ptr<TScopedDialogs> FDialogs;

private slots:
    void init() {
        FHome = std::make_unique<TTempDir>();
        InstallChannelList(FHome->Path());
        for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            qputenv(folder, QByteArray::fromStdString(FHome->Path()));
        TScriptDatabase database;
        TScriptNode* process = database.AddFolder(nullptr, "Process");
        database.AddScript(process, "Table",
                           "! Masses and their times of flight, no output file named.\r\n"
                           "FOR[M,1,3]\r\n"
                           "PRINTLN[{M*4}, {M*1.25}]\r\n"
                           "NEXT\r\n");
        database.AddScript(process, "Other", "PRINTLN[other]\r\n");
        database.SaveToFile(FHome->Path() + "/script.dat");
        FDialogs = std::make_unique<TScopedDialogs>();
    }
    void cleanup() {
        SetFileDialogSeam({});
        FDialogs.reset();
        FHome.reset();
    }

    void theOutputPaneFillsDuringTheRunAndIsCopiedAndSaved() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        TForm14& workspace = program.Workspace();
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Table"));
        // Paused after its first round, the run has shown what it printed so far.
        QString duringRun;
        std::function<void()> pauseWhenPrinted = [&] {
            if (!TScript::RunningScript() || workspace.Output().Lines().empty()) {
                QTimer::singleShot(0, pauseWhenPrinted);
                return;
            }
            TScript::RunningScript()->SetPauseRequested(true);
            QTimer::singleShot(50, [&] {
                duringRun = workspace.OutputPane()->toPlainText();
                program.PauseWindow().hide();
            });
        };
        QTimer::singleShot(0, pauseWhenPrinted);
        workspace.RunSelected();
        QCOMPARE(duringRun, QStringLiteral("4\t1.25"));
        QCOMPARE(workspace.OutputPane()->toPlainText(),
                 QStringLiteral("4\t1.25\n8\t2.5\n12\t3.75"));
        const QString caption = Control<QLabel>(workspace, "OutputCaption")->text();
        QVERIFY2(caption.startsWith(QStringLiteral("Output of Table (run started ")) &&
                     caption.endsWith(QStringLiteral("): 3 lines")),
                 qPrintable(caption));

        Click(workspace, "CopyOutput");
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("4\t1.25\n8\t2.5\n12\t3.75\n"));
        const std::string saved = FHome->Path() + "/table.txt";
        SetFileDialogSeam([&](const TFileDialogRequest&) { return QString::fromStdString(saved); });
        Click(workspace, "SaveOutput");
        QCOMPARE(ReadWholeFile(saved), std::string("4\t1.25\r\n8\t2.5\r\n12\t3.75\r\n"));

        workspace.show();
        workspace.resize(860, 620);
        QVERIFY(SaveScreenshot(workspace, QStringLiteral("workspace-output.png")));

        // The next run shows its own lines only.
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Other"));
        workspace.RunSelected();
        QCOMPARE(workspace.OutputPane()->toPlainText(), QStringLiteral("other"));
        QVERIFY(Control<QLabel>(workspace, "OutputCaption")->text().endsWith(": 1 line"));
    }

    void aWordThatWouldDoNothingIsMarkedAsTypedAndToldWhenItsLineRuns() {
        TDesktopProgram program(FHome->Path(), {"-R"}, false);
        TForm14& workspace = program.Workspace();
        workspace.SelectNode(workspace.Model().Database().FindScriptNode("Other"));
        QPlainTextEdit& editor = *workspace.Editor();
        editor.clear();
        TypeLines(editor, {"X:=5", "PLOTOF[TOFRES[1]]", "X", "Y"});
        QCOMPARE(UnderlinedWords(editor, 1), QStringList{"PLOTOF"});
        QCOMPARE(UnderlinedWords(editor, 2), QStringList());
        QCOMPARE(UnderlinedWords(editor, 3), QStringList{"Y"});
        // Assigned anywhere, also further down, the name is no longer marked.
        QTest::keyClicks(&editor, "Y:=1");
        QCOMPARE(UnderlinedWords(editor, 3), QStringList());
        // The caret's line says what the mark means.
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(1)));
        QVERIFY(Control<QLabel>(workspace, "WordHint")
                    ->text()
                    .startsWith("PLOTOF is neither a command"));
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(2)));
        QCOMPARE(Control<QLabel>(workspace, "WordHint")->text(), QString());
        editor.setTextCursor(QTextCursor(editor.document()->findBlockByNumber(1)));
        workspace.show();
        QVERIFY(SaveScreenshot(workspace, QStringLiteral("workspace-marked-word.png")));

        // The run tells the lines that did nothing with the variables that exist then: Y is
        // assigned only after its line has run.
        workspace.SaveEditor();
        workspace.RunSelected();
        const auto& messages = program.MainWindow().Model().Messages();
        const auto told = [&](const std::string& Text) {
            return std::any_of(messages.begin(), messages.end(), [&](const TOperatorMessage& M) {
                return M.Text == Text && M.Value != NotBlinking;
            });
        };
        QVERIFY(told("Line 2: PLOTOF is not a command; the line has no effect."));
        QVERIFY(told("Line 4: Y is not a command; the line has no effect."));
        QCOMPARE(messages.front().Text, std::string("Other: Normal termination."));
    }
};

QTEST_MAIN(WorkspaceTest)
#include "WorkspaceTest.moc"
