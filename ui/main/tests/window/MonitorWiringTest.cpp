// The monitoring windows inside the desktop program: what the script host hands them arrives,
// by mail at a local SMTP server where it is a notification.

#include "backend/UEPICS.h"
#include "backend/UIniFile.h"
#include "backend/ULogbook.h"
#include "core/UByteCodec.h"
#include "core/UText.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WMain.h"
#include "ui/main/WProgram.h"
#include "ui/monitor/WBLParams.h"
#include "ui/monitor/WNotify.h"
#include "ui/monitor/tests/SmtpTestServer.h"

#include <QtTest>

namespace {

// A program folder whose settings send every notification to Ann at the server.
void PrepareHome(const TTempDir& Home, const TSmtpTestServer& Server) {
    // Set before the program is built, so its runtime, data and configuration folders lie in the
    // temporary home and not in the account running the test.
    for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(folder, QByteArray::fromStdString(Home.Path()));
    InstallChannelList(Home.Path());
    TMemIniFile ini(Home / "Vesquin.ini");
    ini.WriteString("Mail", "Host", "127.0.0.1");
    // The port comes from the running server, which is why the server has to exist before this
    // function is called.
    ini.WriteInteger("Mail", "Port", Server.Port());
    ini.WriteString("Mail", "SMSGateway", "sms.example");
    ini.WriteString("Addresses", "Addressbook0", "Ann +4917100 ann@x.org");
    ini.WriteString("Addresses", "Contact0", "Ann");
    // Only the e-mail switch is set for contact 0, so Ann's mail address is the one recipient the
    // first test expects, without her phone number.
    ini.WriteBool("Addresses", "Email0", true);
    ini.UpdateFile();
}

} // namespace

// Each test creates the home, the server and the settings before the program that uses them. As
// locals they go in reverse order, so the program is gone before its server and its folder.
class MonitorWiringTest : public QObject {
    Q_OBJECT
private slots:
    void ScriptMessagesAndScriptEndsArriveAndErrorsAreHandled() {
        TTempDir home;
        TSmtpTestServer server;
        PrepareHome(home, server);
        TScopedDialogs dialogs;
        TScopedClock clock(45000.5);
        TDesktopProgram program(home.Path(), {}, false);
        TForm13& notify = program.NotifyWindow();
        QCOMPARE(notify.Centre().Recipients().All(), std::string("ann@x.org"));

        program.Host().SetBigText("3.142");
        QCOMPARE(program.BLParamsWindow().BigText(), std::string("3.142"));

        program.Host().SetAlarmMessaging(true);
        QVERIFY(notify.Messaging());
        program.Host().EventMessage(ScriptMessageKind, "Sample changed");
        // The mail arrives some time after EventMessage returns, so the check polls while events
        // are processed. A timeout leaves the test here, so the index below is not reached on an
        // empty list.
        QTRY_COMPARE_WITH_TIMEOUT(server.Received().size(), size_t(1), 30000);
        QCOMPARE(server.Received()[0].Body(), std::string("Sample changed ScriptMessage\r\n"));
        QCOMPARE(server.Received()[0].RcptTo, std::vector<std::string>{"ann@x.org"});

        notify.Centre().SetScriptOver(true);
        // One second past the limit, counted from the first message; without the step the next
        // notification would fall inside the limit.
        clock.Advance(NotifyRateLimit + std::chrono::seconds(1));
        TScript script; // not one of the workspace's: its end is reported, and it ran long
        // Counted before the script's end is reported, so that dialogs shown earlier do not matter
        // to the check for exactly one more.
        const size_t shown = dialogs.Shown.size();
        program.Host().ScriptFinished(script, "Normal termination.");
        QTRY_COMPARE_WITH_TIMEOUT(server.Received().size(), size_t(2), 30000);
        QCOMPARE(server.Received()[1].Body(), std::string("Normal termination. ScriptOver\r\n"));
        QCOMPARE(dialogs.Shown.size(), shown + 1); // the quotation
        QVERIFY(!dialogs.Shown.back().empty());

        // The program's error handler is the notification centre's.
        clock.Advance(NotifyRateLimit + std::chrono::seconds(1));
        // The dialog is checked right after the call, without waiting, while the mail is waited
        // for.
        HandleError("Load log first.");
        QCOMPARE(dialogs.Shown.back(), std::string("Load log first."));
        QTRY_COMPARE_WITH_TIMEOUT(server.Received().size(), size_t(3), 30000);
        // An error's text is followed by a line break before the kind, where the two mails above
        // have both on one line.
        QCOMPARE(server.Received()[2].Body(), std::string("Load log first.\r\n Alarm\r\n"));
    }

    void ASlowServerNeverHoldsUpAScriptAndItsFailureIsListedAndLogged() {
        TTempDir home;
        TSmtpTestServer server("slow");
        PrepareHome(home, server);
        TScopedDialogs dialogs;
        TDesktopProgram program(home.Path(), {}, false);
        program.Start();
        // The logbook is dereferenced at the end of this test, so it must exist before going on.
        QTRY_VERIFY(GLogbook != nullptr);
        TForm13& notify = program.NotifyWindow();
        program.Host().SetAlarmMessaging(true);
        TScript script;
        // Two more statements follow the message, so a send that blocked would hold them up and
        // the script would end only after the server had answered.
        script.SetText("SENDMESSAGE[Sample changed]\r\nX:=1\r\nPRINTLN[X]\r\n");
        script.RunScript();
        // The script has ended while the server still keeps its answer back.
        QVERIFY(notify.Centre().Sending());
        // Waits for the send to end before reading the list, because the failure is reported only
        // then.
        QTRY_VERIFY_WITH_TIMEOUT(!notify.Centre().Sending(), 30000);
        const TOperatorMessage& listed = program.MainWindow().Model().Messages()[0];
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix and leaves the rest of the text free.
        QVERIFY2(listed.Text.rfind("Send exception occurred.", 0) == 0, listed.Text.c_str());
        QVERIFY(listed.Value != NotBlinking);
        // The logbook keeps texts in UTF-16.
        QVERIFY(ReadWholeFile(GLogbook->FileName())
                    .find(Utf16LEBytes(Utf8ToUtf16("Send exception occurred."))) !=
                std::string::npos);
        QVERIFY(server.Received().empty());
    }
};

QTEST_MAIN(MonitorWiringTest)
#include "MonitorWiringTest.moc"
