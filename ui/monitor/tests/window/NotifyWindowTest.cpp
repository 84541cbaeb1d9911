// The notification centre window, clicked as a user would, sending to a local SMTP server.

#include "backend/UIniFile.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtText.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/monitor/WNotify.h"
#include "ui/monitor/tests/SmtpTestServer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <memory>

namespace {

// Everything one test needs on disk and on the network: a temporary folder with a settings file,
// and a mail server on this machine that the file points to. The tests declare it before the
// window, so the window is destroyed first and never outlives the folder or the server it works
// with. Dir is declared before Server, so the folder exists before the server starts and is
// removed after the server has stopped.
class TMailHome {
public:
    // With a User, the server takes mail only after STARTTLS and a login with Password. Mode
    // "unreachable": the port of a server that has gone, where nothing listens.
    explicit TMailHome(const std::string& Mode = "accept", const std::string& User = "",
                       const std::string& Password = "")
        : Server(std::make_unique<TSmtpTestServer>(Mode == "unreachable" ? "accept" : Mode, User,
                                                   Password)) {
        // The settings have to reach the disk before a window is made, because the window is given
        // only the path. No encryption setting is written here, so tests that don't write one
        // start from the default.
        TMemIniFile ini(Ini());
        ini.WriteString("Mail", "Host", "127.0.0.1");
        ini.WriteInteger("Mail", "Port", Server->Port());
        ini.WriteString("Mail", "SenderAddress", "pepico@beamline.example");
        ini.WriteString("Mail", "SMSGateway", "sms.example");
        // With a login the file also names the server's certificate, so the client can check the
        // encrypted connection against it. The password is deliberately not among the values
        // written: a test that logs in has to supply it through the window.
        if (!User.empty()) {
            ini.WriteString("Mail", "User", User);
            ini.WriteString("Mail", "CAFile", Server->CertificateFile());
        }
        ini.UpdateFile();
        // The server is started even for this mode, since only a running server has a port number
        // to write into the file. Dropping it afterwards leaves a port that was valid a moment
        // ago. Server is null from here on, so a test using this mode must not ask it for mails or
        // refusals.
        if (Mode == "unreachable") Server.reset();
    }
    std::string Ini() const { return Dir / "Vesquin.ini"; }
    TTempDir Dir;
    std::unique_ptr<TSmtpTestServer> Server;
};

// Finds a control by object name at any depth below the window. A missing one ends the whole test
// program, so callers use the result without a null check. QVERIFY would not do here: on failure
// it executes a plain return, which a function with a result cannot contain.
template <class T> T* Child(QWidget& Window, const char* Name) {
    T* child = Window.findChild<T*>(QString::fromLatin1(Name));
    if (!child) qFatal("no control %s", Name);
    return child;
}

// Finds a button by its exact caption, so the leading space in " Test" counts. If two buttons had
// the same caption, the first one found would win.
QPushButton* Button(QWidget& Window, const QString& Caption) {
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (button->text() == Caption) return button;
    qFatal("no button %s", qPrintable(Caption));
}

// The same search for check boxes. The whole caption is compared, which keeps "Alarm" apart from
// "Alarm sign".
QCheckBox* Box(QWidget& Window, const QString& Caption) {
    for (QCheckBox* box : Window.findChildren<QCheckBox*>())
        if (box->text() == Caption) return box;
    qFatal("no box %s", qPrintable(Caption));
}

// Replaces the whole address book by way of the panel: open it, overwrite the text, press OK.
// Nothing here checks that OK was accepted. After a refused line the panel is still open when this
// returns, and a test that expects this asks EditingBook itself.
void TypeBook(TForm13& Window, const QString& Text) {
    QTest::mouseClick(Child<QToolButton>(Window, "AddressBook"), Qt::LeftButton);
    QPlainTextEdit* memo = Child<QPlainTextEdit>(Window, "Memo");
    memo->selectAll();
    memo->insertPlainText(Text); // as typed: the memo counts as edited
    QTest::mouseClick(Child<QPushButton>(Window, "BookOk"), Qt::LeftButton);
}

// Picks a contact in a row counted from 0, while the combo boxes are named from 1: Row 0 is
// "ComboBox1", but its check boxes are "SMS0" and "Email0".
void Choose(TForm13& Window, int Row, const QString& Name) {
    QComboBox* combo =
        Child<QComboBox>(Window, qPrintable(QStringLiteral("ComboBox%1").arg(Row + 1)));
    const int index = combo->findText(Name);
    // findText gives -1 for an unknown name, and entry 0 stands before the contacts, so a real
    // contact has an index of at least 1. A failure returns from this helper only; it is recorded,
    // but the calling test goes on.
    QVERIFY(index > 0);
    combo->setCurrentIndex(index);
    // Qt sends activated only when a user picks an entry, not for setCurrentIndex. It is emitted
    // by hand so that the window reacts as it would to a real choice.
    emit combo->activated(index);
}

// Keeps the event loop running until the centre reports that nothing is being sent, for at most 30
// seconds. The sending must have been started before the call, otherwise the condition is true at
// once and nothing is waited for. What the window does after the sending ends may still be pending
// on return, which is why some tests go on with QTRY checks.
void WaitUntilSent(TForm13& Window) {
    QTRY_VERIFY_WITH_TIMEOUT(!Window.Centre().Sending(), 30000);
}

// Whether any file below Folder holds Text as it is.
bool AnyFileHolds(const std::string& Folder, const std::string& Text) {
    // Reads each regular file whole and compares bytes, stopping at the first hit. Text stored in
    // another encoding is not found, so a false result means only that the text does not occur
    // literally. The iterator throws if the folder does not exist.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder))
        if (entry.is_regular_file() &&
            ReadWholeFile(entry.path().string()).find(Text) != std::string::npos)
            return true;
    return false;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each test makes its own folder,
// settings file and window, so no settings carry over from one to the next. A failed check returns
// from its test function, and the steps below it are not run.
class NotifyWindowTest : public QObject {
    Q_OBJECT
private slots:
    void TestGoesBlindCopyToTheGatewayAndRowsSurviveAKill() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home;
        {
            auto window = std::make_unique<TForm13>(nullptr, home.Ini(), TPasswordSource());
            window->show();
            // With no contact chosen there is nobody to write to, so neither a test message nor
            // the alarm notification can be switched on yet. Both become available once row 0 has
            // a contact and a ticked box.
            QVERIFY(!Button(*window, " Test")->isEnabled());
            QVERIFY(!Box(*window, "Alarm")->isEnabled());
            TypeBook(*window, "Zoe 0171 zoe@x.org\nann +4917100 ann@x.org\n");
            // The names come back sorted without regard to case. "Zoe" was typed first, and by
            // plain byte values 'Z' (90) would also stand before 'a' (97), yet "ann" is expected
            // in front.
            QCOMPARE(window->Centre().Book().Names(), (std::vector<std::string>{"ann", "Zoe"}));
            Choose(*window, 0, "Zoe");
            QTest::mouseClick(Child<QCheckBox>(*window, "SMS0"), Qt::LeftButton);
            QVERIFY(Button(*window, " Test")->isEnabled());
            QCOMPARE(Child<QComboBox>(*window, "ComboBox1")->toolTip(),
                     QString("Zoe 0171 zoe@x.org"));
            // One click on "Alarm" has two further effects checked here: "Alarm sign" is ticked
            // along with it, and messaging as a whole is on.
            QTest::mouseClick(Box(*window, "Alarm"), Qt::LeftButton);
            QVERIFY(Box(*window, "Alarm sign")->isChecked());
            QVERIFY(window->Messaging());
            SaveScreenshot(*window, "notify.png");
            QTest::mouseClick(Button(*window, " Test"), Qt::LeftButton);
            WaitUntilSent(*window);
            const std::vector<TReceivedMail> mails = home.Server->Received();
            QCOMPARE(mails.size(), size_t(1));
            // RcptTo is the address given to the server during delivery, not a header of the mail.
            // For an SMS it is built from the phone number and the gateway, here "0171" + "@" +
            // "sms.example". The To header names nobody, so recipients do not see each other's
            // addresses.
            QCOMPARE(mails[0].RcptTo, std::vector<std::string>{"0171@sms.example"});
            QCOMPARE(mails[0].Header("To"), std::string("undisclosed-recipients:;"));
            QCOMPARE(mails[0].Body(), std::string(" Test\r\n"));
            // A contact sorting before the chosen one joins the book.
            TypeBook(*window, "Zoe 0171 zoe@x.org\nann +4917100 ann@x.org\nAbe 0170 abe@x.org\n");
            // Abe moves Zoe from the second place among the contacts to the third. A row that
            // remembered only its position would now show "ann", so this holds only if the choice
            // follows the name.
            QCOMPARE(Child<QComboBox>(*window, "ComboBox1")->currentText(), QString("Zoe"));
            // The window is never destroyed: as after a kill, only the file is left.
            window.release();
        }
        // The first window was neither closed nor destroyed, so whatever the second one shows must
        // have been written at the time of each change. Saving on close or in a destructor would
        // fail here.
        TForm13 restarted(nullptr, home.Ini(), TPasswordSource());
        QCOMPARE(Child<QComboBox>(restarted, "ComboBox1")->currentText(), QString("Zoe"));
        QVERIFY(Child<QCheckBox>(restarted, "SMS0")->isChecked());
        QCOMPARE(restarted.Centre().Recipients().All(), std::string("0171@sms.example"));
    }

    void ABadLineIsRefusedAndCancelAsksBeforeDropping() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home;
        TForm13 window(nullptr, home.Ini(), TPasswordSource());
        window.show();
        TypeBook(window, "Ann +4917100 ann@x.org\nBob 0172\n");
        QVERIFY(window.EditingBook());
        QCOMPARE(dialogs.Shown.back(),
                 std::string("Address book line 2 \"Bob 0172\": a contact needs "
                             "a name, a phone number and an e-mail address."));
        QVERIFY(window.Centre().Book().Names().empty());
        // While the book is being edited the rows are locked, so no contact can be chosen that the
        // edit may remove. The lock is lifted when the panel closes.
        QVERIFY(!Child<QComboBox>(window, "ComboBox1")->isEnabled());
        SaveScreenshot(window, "notify-address-book.png");
        // Answer is what the faked dialog returns from now on. With mrNo the panel must stay open
        // with its edits; the same click with mrYes closes it.
        dialogs.Answer = mrNo;
        QTest::mouseClick(Child<QPushButton>(window, "BookCancel"), Qt::LeftButton);
        QCOMPARE(dialogs.Shown.back(), std::string("Address book changed.\r\nDiscard changes?"));
        QVERIFY(window.EditingBook());
        dialogs.Answer = mrYes;
        QTest::mouseClick(Child<QPushButton>(window, "BookCancel"), Qt::LeftButton);
        QVERIFY(!window.EditingBook());
        QVERIFY(Child<QComboBox>(window, "ComboBox1")->isEnabled());
    }

    void ARefusingServerLeavesABlinkingMessageAndNoBox() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home("refuse");
        TForm13 window(nullptr, home.Ini(), TPasswordSource());
        window.show();
        TypeBook(window, "Ann +4917100 ann@x.org\n");
        Choose(window, 1, "Ann");
        QTest::mouseClick(Child<QCheckBox>(window, "Email1"), Qt::LeftButton);
        // Switching the alarm on from code has to tick the box as a click would. From then on an
        // error passed to HandleException is shown in a box and also sent to the recipients.
        window.SetAlarmMessaging(true);
        QVERIFY(Box(window, "Alarm")->isChecked());
        window.HandleException("Load log first.");
        QCOMPARE(dialogs.Shown, std::vector<std::string>{"Load log first."});
        WaitUntilSent(window);
        // Read only after the sending has ended, since the server counts refusals while the window
        // is still trying. The count expected for this sequence is two.
        QCOMPARE(home.Server->Refusals(), 2);
        // The second value of a listed message tells whether it blinks. Nobody was waiting for
        // this mail, so its failure blinks in the list instead of opening a box: the only box
        // shown is still the one for "Load log first.".
        QVERIFY(messages.Messages.back().second);
        QVERIFY(messages.Messages.back().first.rfind("Send exception occurred.", 0) == 0);
        QCOMPARE(dialogs.Shown.size(), size_t(1));
    }

    // The user pressed " Test" and looks at the window: what became of it is shown there, and
    // a failure also in a box, as for any error the user caused.
    void WhatBecameOfTheTestIsShownBesideTheButton() {
        const struct {
            const char* Mode;
            bool Sent;
        } cases[] = {{"accept", true}, {"unreachable", false}, {"refuse", false}};
        for (const auto& c : cases) {
            TScopedMessageList messages;
            TScopedDialogs dialogs;
            // The clock counts in days, so the fraction .5 is noon. That fixes the time in the
            // status texts below to 12:00:00.
            TScopedClock clock(45000.5);
            TMailHome home(c.Mode);
            TForm13 window(nullptr, home.Ini(), TPasswordSource());
            window.show();
            TypeBook(window, "Ann +4917100 ann@x.org\n");
            Choose(window, 0, "Ann");
            QTest::mouseClick(Child<QCheckBox>(window, "Email0"), Qt::LeftButton);
            QLabel* status = Child<QLabel>(window, "TestStatus");
            QVERIFY(status->text().isEmpty());
            QTest::mouseClick(Button(window, " Test"), Qt::LeftButton);
            // Checked before any event is processed, so the click itself must set the text and
            // lock the button. Were this left to a later event, the status would still be empty
            // here.
            QCOMPARE(status->text(), QString("Sending the test message..."));
            QVERIFY(!Button(window, " Test")->isEnabled()); // one at a time
            WaitUntilSent(window);
            // The button may be released slightly later than the centre stops sending, so this
            // waits instead of checking once. The final status text is read only after that.
            QTRY_VERIFY(Button(window, " Test")->isEnabled());
            QVERIFY(status->isVisible());
            if (c.Sent) {
                QCOMPARE(status->text(), QString("Test sent at 12:00:00 to ann@x.org."));
                QVERIFY(dialogs.Shown.empty());
                QVERIFY(messages.Messages.empty());
                continue;
            }
            // The fixed beginning is 27 characters long, so a size above 30 demands at least four
            // characters of actual reason after it.
            QVERIFY2(status->text().startsWith("Test not sent at 12:00:00: ") &&
                         status->text().size() > 30,
                     qPrintable(status->text()));
            // The box is shown once the sending has settled, outside the window's timer.
            QTRY_COMPARE(dialogs.Shown.size(), size_t(1));
            QVERIFY(dialogs.Shown[0].rfind("Send exception occurred.\r\n", 0) == 0);
            // The box and the label must give the same reason. "Send exception occurred." has 24
            // characters and the line break 2, so the reason starts at 26 in the box; in the label
            // it starts at 27, after "Test not sent at 12:00:00: ". Changing either wording means
            // changing its number here.
            QCOMPARE(ToQ(dialogs.Shown[0].substr(26)), status->text().mid(27));
            // Listed once, as every box is, and not blinking: the user has seen it.
            QCOMPARE(messages.Messages.size(), size_t(1));
            QVERIFY(messages.Messages[0].first.rfind("Send exception occurred.", 0) == 0);
            QVERIFY(!messages.Messages[0].second);
            if (std::string(c.Mode) == "unreachable")
                SaveScreenshot(window, "notify-test-failed.png");
        }
    }

    // The server, port, encryption, sender and gateway are typed beside the address book and
    // kept in the section "Mail"; the next message goes out with them, without a restart.
    void TheMailServerIsSetBesideTheAddressBook() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home;
        {
            TMemIniFile ini(home.Ini());
            ini.WriteInteger("Mail", "ConnectTimeout", 2500); // no field: kept as it was
            ini.UpdateFile();
        }
        // A second server runs beside the first. With both listening, the test can show that a
        // message went to the new port and also that none went to the old one.
        TSmtpTestServer moved;
        TForm13 window(nullptr, home.Ini(), TPasswordSource());
        window.show();
        TypeBook(window, "Ann +4917100 ann@x.org\n");
        Choose(window, 0, "Ann");
        QTest::mouseClick(Child<QCheckBox>(window, "SMS0"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
        // These pointers are used to the end of the test, across several openings and closings of
        // the panel. That works because the panel's controls are hidden and shown again, not made
        // anew.
        QLineEdit* host = Child<QLineEdit>(window, "MailHost");
        QLineEdit* port = Child<QLineEdit>(window, "MailPort");
        QLineEdit* sender = Child<QLineEdit>(window, "MailSenderAddress");
        QLineEdit* gateway = Child<QLineEdit>(window, "MailSMSGateway");
        QLineEdit* user = Child<QLineEdit>(window, "MailUser");
        QComboBox* tls = Child<QComboBox>(window, "MailTLS");
        QPushButton* password = Child<QPushButton>(window, "MailPassword");
        QCOMPARE(host->text(), QString("127.0.0.1"));
        QCOMPARE(port->text(), QString::number(home.Server->Port()));
        QCOMPARE(sender->text(), QString("pepico@beamline.example"));
        QCOMPARE(gateway->text(), QString("sms.example"));
        // The settings file says nothing about encryption, so this is the default. The password
        // button is disabled for a similar reason: without a user name there is no login a
        // password could belong to.
        QCOMPARE(tls->currentText(), QString("STARTTLS when offered"));
        QVERIFY(!password->isEnabled());
        QVERIFY(host->isVisible() && password->isVisible());
        SaveScreenshot(window, "notify-mail-server.png");

        // Each wrong value is refused with its reason; the panel stays open, the field marked,
        // and nothing is written.
        const struct {
            QLineEdit* Field;
            QString Typed;
            std::string Message;
        } refused[] = {
            {host, "smtp facility",
             "SMTP server \"smtp facility\" is not a host name or an IP "
             "address."},
            {port, "99999", "SMTP port \"99999\" is not a number from 1 to 65535."},
            {sender, "pepico", "Sender address \"pepico\" is not an e-mail address."},
            {gateway, "sms example", "SMS gateway \"sms example\" is not a domain name."},
        };
        // The earlier value is put back at the end of each round, so only one field is wrong at a
        // time and the message can only be about that one. The refused text is expected to be
        // selected, ready to be typed over.
        for (const auto& c : refused) {
            const QString before = c.Field->text();
            c.Field->setText(c.Typed);
            QTest::mouseClick(Child<QPushButton>(window, "BookOk"), Qt::LeftButton);
            QCOMPARE(dialogs.Shown.back(), c.Message);
            QVERIFY(window.EditingBook());
            QCOMPARE(c.Field->selectedText(), c.Typed);
            c.Field->setText(before);
        }
        user->setText("pepico");
        QVERIFY(password->isEnabled());
        // Entry 0 is the choice that does not go with a login. The user name is valid by itself;
        // only the two together are refused, so this is checked apart from the single fields
        // above.
        tls->setCurrentIndex(0);
        QTest::mouseClick(Child<QPushButton>(window, "BookOk"), Qt::LeftButton);
        QCOMPARE(dialogs.Shown.back(),
                 std::string("A login needs an encrypted connection: choose \"STARTTLS "
                             "required\" or \"TLS from the start\"."));
        QVERIFY(window.EditingBook());
        user->clear();
        tls->setCurrentIndex(1);
        // Five presses of OK have been refused by now, four for a field and one for the login. The
        // file is read afresh and still has the first server's port, so none of them wrote
        // anything.
        QCOMPARE(ReadMailSettings(TMemIniFile(home.Ini())).Port, home.Server->Port());

        port->setText(QString::number(moved.Port()));
        Child<QLineEdit>(window, "MailSenderName")->setText("PEPICO end station");
        // The blanks at both ends are dropped before the name is checked and saved. A blank in the
        // middle, as in "sms example" above, is refused.
        gateway->setText(" sms.other.example ");
        QTest::mouseClick(Child<QPushButton>(window, "BookOk"), Qt::LeftButton);
        QVERIFY(!window.EditingBook());
        // Opened only now, after OK, so it shows what is on disk. ConnectTimeout has no field in
        // the panel and must still be 2500: saving changes the values that were edited and leaves
        // other keys of the section alone.
        const TMemIniFile ini(home.Ini());
        const TMailSettings saved = ReadMailSettings(ini);
        QCOMPARE(saved.Port, moved.Port());
        QCOMPARE(saved.SenderName, std::string("PEPICO end station"));
        QCOMPARE(saved.SMSGateway, std::string("sms.other.example"));
        QCOMPARE(saved.ConnectTimeout, 2500);
        QCOMPARE(ini.ReadString("Addresses", "Addressbook0", ""),
                 std::string("Ann +4917100 ann@x.org"));
        // The recipient was chosen while the old gateway applied. Its address is derived anew from
        // the phone number and the current gateway, so the row needs no second choice.
        QCOMPARE(window.Centre().Recipients().All(), std::string("+4917100@sms.other.example"));
        QTest::mouseClick(Button(window, " Test"), Qt::LeftButton);
        WaitUntilSent(window);
        QVERIFY(home.Server->Received().empty());
        const std::vector<TReceivedMail> mails = moved.Received();
        QCOMPARE(mails.size(), size_t(1));
        QCOMPARE(mails[0].RcptTo, std::vector<std::string>{"+4917100@sms.other.example"});
        QCOMPARE(mails[0].Header("From"),
                 std::string("\"PEPICO end station\" <pepico@beamline.example>"));
        // Cancel puts edited fields back and asks first.
        QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
        host->setText("elsewhere.example");
        dialogs.Answer = mrYes;
        QTest::mouseClick(Child<QPushButton>(window, "BookCancel"), Qt::LeftButton);
        QCOMPARE(dialogs.Shown.back(), std::string("Address book changed.\r\nDiscard changes?"));
        // Two things are checked after the discard: the sender in use never took the typed host,
        // and the field shows the old one again when the panel is reopened.
        QCOMPARE(window.Sender().Settings().Host, std::string("127.0.0.1"));
        QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
        QCOMPARE(host->text(), QString("127.0.0.1"));
    }

    // A book written by hand: what in it cannot be used is listed, blinking, as the window is
    // made at start, and a ticked box that reaches nobody says so under the rows.
    void ABookFromTheFileIsCheckedAtStartAndNothingIsSkippedSilently() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home;
        {
            // Row 0 asks for an SMS to Cy, whose number contains a letter, and row 1 for an e-mail
            // to Ann, which works. One notification thus has a recipient that fails and one that
            // does not.
            TMemIniFile ini(home.Ini());
            ini.WriteString("Addresses", "Addressbook0", "Ann +4917100 ann@x.org");
            ini.WriteString("Addresses", "Addressbook1", "Cy 22x cy@x.org");
            ini.WriteString("Addresses", "Contact0", "Cy");
            ini.WriteBool("Addresses", "SMS0", true);
            ini.WriteString("Addresses", "Contact1", "Ann");
            ini.WriteBool("Addresses", "Email1", true);
            ini.UpdateFile();
        }
        TForm13 window(nullptr, home.Ini(), TPasswordSource());
        // Compared before show, so the message must come from making the window. Only the SMS is
        // ruled out; the entry itself stays in the book and Cy can still be chosen.
        QCOMPARE(messages.Messages,
                 (std::vector<std::pair<std::string, bool>>{
                     {"Address book entry \"Cy 22x cy@x.org\": \"22x\" is not a phone number; no "
                      "SMS can go to Cy.",
                      true}}));
        window.show();
        QLabel* unreachable = Child<QLabel>(window, "Unreachable");
        QVERIFY(unreachable->isVisible());
        QCOMPARE(unreachable->text(),
                 QString("Not reached: SMS to Cy (\"22x\" is not a phone number)"));
        SaveScreenshot(window, "notify-unreachable.png");
        // Unticking the box removes the complaint, since nothing is asked of the bad number any
        // more. The next click ticks it again, because the alarm below needs the unreachable
        // recipient.
        QTest::mouseClick(Child<QCheckBox>(window, "SMS0"), Qt::LeftButton);
        QVERIFY(!unreachable->isVisible());
        QTest::mouseClick(Child<QCheckBox>(window, "SMS0"), Qt::LeftButton);
        window.SetAlarmMessaging(true);
        window.EventMessage(nkAlarm, "pressure");
        WaitUntilSent(window);
        // A recipient that cannot be reached does not hold up the others: Ann's mail goes out
        // alone, and the list names who was left out and why.
        QCOMPARE(home.Server->Received().size(), size_t(1));
        QCOMPARE(home.Server->Received()[0].RcptTo, std::vector<std::string>{"ann@x.org"});
        QCOMPARE(messages.Messages.back(),
                 std::make_pair(std::string("Left out of the Alarm notification: SMS to Cy "
                                            "(\"22x\" is not a phone number)."),
                                true));
    }

    // A name or field of any length keeps the window inside the screen: the rows and the line
    // that says whom a box cannot reach show it shortened, the tool tips in full.
    void ALongNameIsShortenedAndShownInFullInTheToolTip() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home;
        const std::string name(20000, 'N'), phone(20000, '2');
        const std::string line = name + " 22x long@x.org";
        {
            TMemIniFile ini(home.Ini());
            ini.WriteString("Addresses", "Addressbook0", "Ann +4917100 ann@x.org");
            ini.WriteString("Addresses", "Addressbook1", line);
            ini.WriteString("Addresses", "Addressbook2", "Zed " + phone + "x zed@x.org");
            // Rows 0 and 1 both choose the contact with the long name, row 2 the one with the long
            // phone number. The e-mail boxes are ticked too, but those addresses are usable, so
            // three complaints are expected later and not six.
            for (int row = 0; row < 3; ++row) {
                ini.WriteString("Addresses", "Contact" + std::to_string(row),
                                row < 2 ? name : "Zed");
                ini.WriteBool("Addresses", "SMS" + std::to_string(row), true);
                ini.WriteBool("Addresses", "Email" + std::to_string(row), true);
            }
            ini.UpdateFile();
        }
        TForm13 window(nullptr, home.Ini(), TPasswordSource());
        window.show();
        // The frame around a window is known only once the window system has shown it. Without
        // this wait the sizes below could be measured without title bar and borders.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Also with the address book opened beside the rows.
        const QRect screen = window.screen()->availableGeometry();
        for (const bool book : {false, true}) {
            if (book) QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
            // Opening the panel changes the layout through posted events. They have to be handled
            // first, or the old size would be measured.
            QCoreApplication::processEvents();
            QVERIFY2(window.frameGeometry().width() <= screen.width(),
                     qPrintable(QString::number(window.frameGeometry().width())));
            QVERIFY2(window.frameGeometry().height() <= screen.height(),
                     qPrintable(QString::number(window.frameGeometry().height())));
            if (!book) SaveScreenshot(window, "notify-long-name.png");
        }
        for (int row = 0; row < 2; ++row) {
            QComboBox* combo =
                Child<QComboBox>(window, qPrintable(QStringLiteral("ComboBox%1").arg(row + 1)));
            // Entry 0 is no contact, then come Ann at 1, the long name at 2 and Zed at 3. The row
            // finds its contact from the full name in the file although the entry shows a
            // shortened text ending in an ellipsis (0x2026).
            QCOMPARE(combo->currentIndex(), 2);
            QVERIFY(combo->currentText().size() < 40);
            QVERIFY(combo->currentText().startsWith(QStringLiteral("NNNN")));
            QVERIFY(combo->currentText().endsWith(QChar(0x2026)));
            // The two tool tips differ: the one on the entry holds the full name, the one on the
            // closed combo box the contact's whole line from the book.
            QCOMPARE(combo->itemData(2, Qt::ToolTipRole).toString(), ToQ(name));
            QCOMPARE(combo->toolTip(), ToQ(line));
            // A short name is shown as it is.
            QCOMPARE(combo->itemText(1), QStringLiteral("Ann"));
            QCOMPARE(combo->itemText(3), QStringLiteral("Zed"));
        }
        QLabel* unreachable = Child<QLabel>(window, "Unreachable");
        // The label joins its complaints with "; ", and only the first carries "Not reached: ".
        // Each is limited by itself, so one long name cannot crowd out the others.
        const QStringList reasons = unreachable->text().split(QStringLiteral("; "));
        QCOMPARE(reasons.size(), 3);
        for (const QString& reason : reasons) QVERIFY2(reason.size() < 100, qPrintable(reason));
        QVERIFY(reasons[0].startsWith(QStringLiteral("Not reached: SMS to NNNN")));
        QVERIFY(reasons[0].endsWith(QStringLiteral("(\"22x\" is not a phone number)")));
        QVERIFY(reasons[2].startsWith(QStringLiteral("SMS to Zed (\"2222")));
        // A long number keeps both ends when shortened: "2222" at the front and "2x" at the back.
        // The letter that makes it unusable is therefore still visible.
        QVERIFY(reasons[2].endsWith(QStringLiteral("2x\" is not a phone number)")));
        QVERIFY(unreachable->toolTip().contains(ToQ("SMS to " + name + " (")));
        QVERIFY(unreachable->toolTip().contains(ToQ("SMS to Zed (\"" + phone + "x\"")));
    }

    void AHandWrittenMailSectionThatCannotBeUsedIsSaidAtStart() {
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TTempDir folder;
        // Written as plain text because the window's own panel would refuse this port. No server
        // is started, as nothing is sent: the test looks only at what is said at start and at the
        // port the panel then shows.
        const std::string ini = folder.Write("Vesquin.ini", "[Mail]\nHost=127.0.0.1\nPort=25a\n");
        TForm13 window(nullptr, ini, TPasswordSource());
        QCOMPARE(messages.Messages,
                 (std::vector<std::pair<std::string, bool>>{
                     {"Mail settings in the settings file: SMTP port \"25a\" is not a number "
                      "from 1 to 65535. Port 25 is used.",
                      true}}));
        window.show();
        QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
        QCOMPARE(Child<QLineEdit>(window, "MailPort")->text(), QString("25"));
    }

    // Run by CTest a second time through scripts/with-secret-store.sh, on a private session bus
    // with a keyring daemon of its own.
    void ThePasswordLivesInTheSecretStoreOnly() {
        // Without the variable the test would read and write the password store of whoever runs
        // it. QSKIP leaves only this function; the other tests still run.
        if (qEnvironmentVariableIsEmpty("VESQUIN_PRIVATE_BUS"))
            QSKIP("needs the private bus and keyring of scripts/with-secret-store.sh");
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        // The password has a non-ASCII letter, a blank and a quotation mark, so a mistake in
        // encoding or quoting on the way to the store or the server changes it and the login
        // fails.
        const std::string password = "Kr4ken\u00e4 t\"wo";
        TMailHome home("tls", "pepico", password);
        std::vector<TTextDialogRequest> asked;
        std::optional<QString> answer = QString::fromStdString(password);
        // The replacement for the text dialog records what it was asked and returns the current
        // value of answer. It holds a reference, so assigning to answer later in the test changes
        // the next reply.
        const TTextDialogSeam previous = SetTextDialogSeam([&](const TTextDialogRequest& Request) {
            asked.push_back(Request);
            return answer;
        });
        // Unlike in the tests above, no password source is passed. The window then works with the
        // secret store, which the test reads directly to compare.
        TForm13 window(nullptr, home.Ini());
        window.show();
        TypeBook(window, "Ann +4917100 ann@x.org\n");
        Choose(window, 0, "Ann");
        QTest::mouseClick(Child<QCheckBox>(window, "Email0"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
        SaveScreenshot(window, "notify-smtp-password.png");
        QTest::mouseClick(Child<QPushButton>(window, "MailPassword"), Qt::LeftButton);
        QCOMPARE(asked.size(), size_t(1));
        QVERIFY(asked[0].Secret);
        QVERIFY(dialogs.Shown.empty());
        // The password is filed under the login and the host together. It is stored as soon as the
        // dialog is answered: OK has not been pressed and the panel is still open.
        QCOMPARE(ReadSecretStorePassword("pepico", "127.0.0.1"), password);
        QTest::mouseClick(Button(window, " Test"), Qt::LeftButton);
        WaitUntilSent(window);
        const std::vector<TReceivedMail> mails = home.Server->Received();
        QCOMPARE(mails.size(), size_t(1));
        QVERIFY(mails[0].TLS);
        QCOMPARE(mails[0].Login, std::string("pepico"));
        // Neither our files nor the store's (the home of the private session) hold it in clear.
        QVERIFY(!AnyFileHolds(home.Dir.Path(), password));
        QVERIFY(!AnyFileHolds(qEnvironmentVariable("HOME").toStdString(), password));
        // An empty answer forgets it; cancelling changes nothing.
        answer = QString();
        QTest::mouseClick(Child<QPushButton>(window, "MailPassword"), Qt::LeftButton);
        QCOMPARE(ReadSecretStorePassword("pepico", "127.0.0.1"), std::string());
        QTest::mouseClick(Button(window, " Test"), Qt::LeftButton);
        WaitUntilSent(window);
        // Still the one mail from before, so the second test message was not delivered. The window
        // must therefore have used the store's present state and not a password remembered from
        // the first login.
        QCOMPARE(home.Server->Received().size(), size_t(1));
        // Without a password the server refuses the login: the failed test says so.
        QTRY_COMPARE(dialogs.Shown.size(), size_t(1));
        QVERIFY(dialogs.Shown[0].rfind("Send exception occurred.", 0) == 0);
        answer.reset();
        QTest::mouseClick(Child<QPushButton>(window, "MailPassword"), Qt::LeftButton);
        // The dialog was opened a third time and cancelled. The store stays empty and no further
        // box appears, so cancelling is not treated as an error.
        QCOMPARE(asked.size(), size_t(3));
        QCOMPARE(ReadSecretStorePassword("pepico", "127.0.0.1"), std::string());
        QCOMPARE(dialogs.Shown.size(), size_t(1));
        SetTextDialogSeam(previous);
    }

    // A login set up from nothing in the window: the password goes to the store under the login
    // and server typed, and the next message logs in with it.
    void ALoginTypedInTheWindowKeepsItsPasswordInTheStore() {
        if (qEnvironmentVariableIsEmpty("VESQUIN_PRIVATE_BUS"))
            QSKIP("needs the private bus and keyring of scripts/with-secret-store.sh");
        TScopedMessageList messages;
        TScopedDialogs dialogs;
        TMailHome home("tls", "beamline7", "s3cret");
        {
            TMemIniFile ini(home.Ini());
            // TMailHome has already written the login, so it is blanked again. The certificate
            // entry stays, and the encrypted connection can still be checked once a login is
            // typed.
            ini.WriteString("Mail", "User", ""); // no login yet
            ini.UpdateFile();
        }
        std::vector<TTextDialogRequest> asked;
        const TTextDialogSeam previous = SetTextDialogSeam([&](const TTextDialogRequest& Request) {
            asked.push_back(Request);
            return std::optional<QString>(QStringLiteral("s3cret"));
        });
        TForm13 window(nullptr, home.Ini());
        window.show();
        TypeBook(window, "Ann +4917100 ann@x.org\n");
        Choose(window, 0, "Ann");
        QTest::mouseClick(Child<QCheckBox>(window, "Email0"), Qt::LeftButton);
        QTest::mouseClick(Child<QToolButton>(window, "AddressBook"), Qt::LeftButton);
        QPushButton* password = Child<QPushButton>(window, "MailPassword");
        QVERIFY(!password->isEnabled());
        Child<QLineEdit>(window, "MailUser")->setText("beamline7");
        // The default encryption is not enough for a login, so entry 2 is chosen before OK;
        // otherwise the panel would refuse to close.
        Child<QComboBox>(window, "MailTLS")->setCurrentIndex(2);
        QVERIFY(password->isEnabled());
        QTest::mouseClick(password, Qt::LeftButton);
        QCOMPARE(asked.size(), size_t(1));
        QVERIFY(asked[0].Label.contains("beamline7 at 127.0.0.1"));
        // The settings file has no login yet at this point, so the store entry can only have been
        // made from the name in the field. OK then saves the same name, and the next message finds
        // the password under it.
        QCOMPARE(ReadSecretStorePassword("beamline7", "127.0.0.1"), std::string("s3cret"));
        QTest::mouseClick(Child<QPushButton>(window, "BookOk"), Qt::LeftButton);
        QVERIFY(!window.EditingBook());
        QCOMPARE(ReadMailSettings(TMemIniFile(home.Ini())).User, std::string("beamline7"));
        QTest::mouseClick(Button(window, " Test"), Qt::LeftButton);
        WaitUntilSent(window);
        const std::vector<TReceivedMail> mails = home.Server->Received();
        QCOMPARE(mails.size(), size_t(1));
        // The server saw this login, which shows that the typed name, the stored password and the
        // chosen encryption work together without a restart.
        QCOMPARE(mails[0].Login, std::string("beamline7"));
        QVERIFY(dialogs.Shown.empty());
        SetTextDialogSeam(previous);
    }
};

// Provides a main with a QApplication, which widgets need. The .moc file is included below because
// a class with Q_OBJECT that is defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(NotifyWindowTest)
#include "NotifyWindowTest.moc"
