/*
 * Builds the notification window and carries each user action to TNotifyCentre, then draws the
 * controls afresh from what the centre holds. The centre is the state that counts: most handlers
 * change it and call ShowModel, so a tick or choice the centre did not take is not left standing.
 * A timer calls Poll, and the outcome of a test message comes back through TestFinished. The
 * address-book panel works on a copy: OpenBook fills it, ConfirmBook checks and applies it,
 * CancelBook drops it, and FEditing is true in between. Mail settings go to the settings file, to
 * the sender and, for the gateway, to the centre.
 */
#include "ui/monitor/WNotify.h"

#include "backend/UIniFile.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/ULoggedDialog.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtSecretStore.h"
#include "ui/common/UQtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int PollInterval = 50; // ms: how often sending is moved on
// Reading, writing and deleting the password all use this name. Changing it would leave the
// passwords already stored out of reach.
const QString SecretStoreService = QStringLiteral("Vesquin SMTP");

// The one place where the key of a stored password is made, so that what AskMailPassword writes is
// found again by ReadSecretStorePassword. Another login or another host gives another key, and
// with it another password.
QString SecretKey(const std::string& User, const std::string& Host) {
    return ToQ(User + "@" + Host);
}

// An address book may hold names and fields of any length: the window shows at most about
// this many characters of a name, of any word in a line that says whom a ticked box cannot
// reach, and of that line, so that it never grows beyond the screen. The tool tips hold them
// whole.
constexpr int ShownNameCharacters = 24;
constexpr int ShownReasonCharacters = 90;

// The limit is a width, not a count: at an average character width of 7 pixels, 24 characters
// allow 168 pixels, which hold more narrow letters than wide ones. Text that fits comes back
// unchanged, and ShowModel relies on that to see whether a tool tip is needed.
QString Shortened(const QWidget& Widget, const QString& Text, int Characters,
                  Qt::TextElideMode Mode) {
    const QFontMetrics metrics(Widget.font());
    return metrics.elidedText(Text, Mode, metrics.averageCharWidth() * Characters);
}

// Shortened in the middle, word by word and as a whole: the start of a name and the end of
// the reason stay in sight, and the line still breaks between words.
QString ShortenedReason(const QWidget& Widget, const QString& Text) {
    // A single long word could not be broken by the label's word wrap, so the words are cut first.
    // Six words cut to about 24 characters each still make some 150 with the spaces, so the joined
    // line is then cut to about 90.
    QStringList words = Text.split(QLatin1Char(' '));
    for (QString& word : words)
        word = Shortened(Widget, word, ShownNameCharacters, Qt::ElideMiddle);
    return Shortened(Widget, words.join(QLatin1Char(' ')), ShownReasonCharacters, Qt::ElideMiddle);
}

} // namespace

// The default of the constructor's Passwords argument. A caller can pass another source in its
// place, and the window then reads no password from the secret store by itself.
std::string ReadSecretStorePassword(const std::string& User, const std::string& Host) {
    return ReadSecret(SecretStoreService, SecretKey(User, Host));
}

// The order matters: the sender needs the settings, the centre needs the sender, and ShowModel
// needs both the centre and the controls.
TForm13::TForm13(QWidget* MainWindow, const std::string& IniFileName, TPasswordSource Passwords)
    : TToolWindow(MainWindow, QStringLiteral("WNotify"), QStringLiteral("Notification")),
      FIniFileName(IniFileName) {
    const TMemIniFile ini(IniFileName);
    const TMailSettings settings = ReadMailSettings(ini);
    // A hand-written section is not used quietly against what it says.
    for (const std::string& problem : MailSectionProblems(ini)) MessageToGUI(problem, true);
    // FSender is made before FCentre, which is given a reference to it. It is also declared first
    // in the class, so it is destroyed after the centre; keep that order.
    FSender = std::make_unique<TMailSender>(settings, std::move(Passwords));
    FCentre = std::make_unique<TNotifyCentre>(*FSender, settings.SMSGateway, IniFileName);
    BuildControls();
    Guarded([this] { FCentre->LoadAddresses(); });
    // Set only once the controls exist, because TestFinished redraws them.
    FCentre->SetTestReport([this](const TTestOutcome& Outcome) { TestFinished(Outcome); });
    ShowModel();
    FTimer = new QTimer(this);
    FTimer->setInterval(PollInterval);
    connect(FTimer, &QTimer::timeout, this, Guard([this] { FCentre->Poll(); }));
    // Started last, when the centre and all controls that a poll can lead to are in place.
    FTimer->start();
}

TForm13::~TForm13() {
    // Nobody is left to look at the window: a test failing now is listed like any failure.
    FCentre->SetTestReport({});
    // Runs while the sender, the centre and the controls still exist, since members are destroyed
    // only after this body. It is guarded because an exception that left a destructor would end
    // the program.
    Guarded([this] { FCentre->Flush(); });
}

// Creates all controls once and connects them; the values come later from ShowModel and OpenBook.
// The grid's row numbers are fixed: headings in 0, contacts from 1, then the messages and buttons
// from 4 on.
void TForm13::BuildControls() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    // The window takes the size its content needs: a status text of several lines, the
    // address-book panel opening beside the alerts.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* alert = new QGroupBox(QStringLiteral("Notify"), this);
    auto* grid = new QGridLayout(alert);
    grid->addWidget(new QLabel(QStringLiteral("Contact"), alert), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("SMS"), alert), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("E-mail"), alert), 0, 2);
    for (int row = 0; row < ContactRowCount; ++row) {
        FCombos[row] = new QComboBox(alert);
        // These names count from 1, those of the boxes from 0: the first row holds ComboBox1, SMS0
        // and Email0.
        FCombos[row]->setObjectName(QStringLiteral("ComboBox%1").arg(row + 1));
        FCombos[row]->setMinimumWidth(150);
        FSMSCheck[row] = new QCheckBox(alert);
        FSMSCheck[row]->setObjectName(QStringLiteral("SMS%1").arg(row));
        FEmailCheck[row] = new QCheckBox(alert);
        FEmailCheck[row]->setObjectName(QStringLiteral("Email%1").arg(row));
        grid->addWidget(FCombos[row], row + 1, 0);
        grid->addWidget(FSMSCheck[row], row + 1, 1, Qt::AlignCenter);
        grid->addWidget(FEmailCheck[row], row + 1, 2, Qt::AlignCenter);
        // Entry 0 of the list is the empty one, so the centre gets -1 for no contact and 2 for the
        // entry at index 3. The signal activated comes only from the user's choice, not from
        // ShowModel setting the index.
        connect(FCombos[row], &QComboBox::activated, this, Guard([this, row](int Index) {
                    FCentre->ChooseContact(row, Index - 1);
                    ShowModel();
                }));
        // The signal clicked is not sent by setChecked, so the ShowModel called here can set the
        // boxes again without calling this handler in a circle.
        connect(FSMSCheck[row], &QCheckBox::clicked, this, Guard([this, row](bool On) {
                    FCentre->SetSMS(row, On);
                    ShowModel();
                }));
        connect(FEmailCheck[row], &QCheckBox::clicked, this, Guard([this, row](bool On) {
                    FCentre->SetEmail(row, On);
                    ShowModel();
                }));
    }
    FScriptOver = new QCheckBox(QStringLiteral("Script over"), alert);
    FAlarm = new QCheckBox(QStringLiteral("Alarm"), alert);
    FAlarmSign = new QCheckBox(QStringLiteral("Alarm sign"), alert);
    // Disabled boxes must stay legible on the silver frame: they say what cannot be sent yet.
    for (QCheckBox* box : {FScriptOver, FAlarm})
        box->setStyleSheet(QStringLiteral("QCheckBox:disabled { color: #606060; }"));
    FTest = new QPushButton(QStringLiteral(" Test"), alert);
    FClear = new QPushButton(QStringLiteral("Clear current contacts"), alert);
    FBookButton = new QToolButton(alert);
    FBookButton->setObjectName(QStringLiteral("AddressBook"));
    FBookButton->setArrowType(Qt::RightArrow);
    FBookButton->setToolTip(QStringLiteral("Address book"));
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(FScriptOver);
    boxes->addWidget(FAlarm);
    boxes->addWidget(FAlarmSign);
    // What a ticked box cannot reach is said under the rows, where it was ticked.
    FUnreachable = new QLabel(alert);
    FUnreachable->setObjectName(QStringLiteral("Unreachable"));
    FUnreachable->setWordWrap(true);
    FUnreachable->setStyleSheet(QStringLiteral("QLabel { color: #a00000; }"));
    FUnreachable->hide();
    // Row 4 is the first one free below three contact rows, which take 1 to 3. With a larger
    // ContactRowCount this row and those below it would have to move down.
    grid->addWidget(FUnreachable, 4, 0, 1, 3);
    grid->addLayout(boxes, 5, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FTest);
    buttons->addWidget(FClear);
    buttons->addStretch();
    buttons->addWidget(FBookButton);
    grid->addLayout(buttons, 6, 0, 1, 3);
    FTestStatus = new QLabel(alert);
    FTestStatus->setObjectName(QStringLiteral("TestStatus"));
    FTestStatus->setWordWrap(true);
    FTestStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FTestStatus->hide();
    grid->addWidget(FTestStatus, 7, 0, 1, 3);
    // The rows keep to the top when the address-book panel beside them makes the window taller.
    grid->setRowStretch(8, 1);
    FClose = new QPushButton(QStringLiteral("Close window"), alert);
    FClose->setObjectName(QStringLiteral("Close"));
    auto* closeRow = new QHBoxLayout;
    closeRow->addStretch();
    closeRow->addWidget(FClose);
    grid->addLayout(closeRow, 9, 0, 1, 3);
    connect(FClose, &QPushButton::clicked, this, Guard([this] { close(); }));
    connect(FScriptOver, &QCheckBox::clicked, this, Guard([this](bool On) {
                FCentre->SetScriptOver(On);
                ShowModel();
            }));
    connect(FAlarm, &QCheckBox::clicked, this, Guard([this](bool On) { SetAlarmMessaging(On); }));
    connect(FAlarmSign, &QCheckBox::clicked, this,
            Guard([this](bool On) { FCentre->SetAlarmSign(On); }));
    // A test takes the same way as any other event. ShowModel then disables the button and shows
    // that sending is under way; the result arrives later, through TestFinished.
    connect(FTest, &QPushButton::clicked, this, Guard([this] {
                EventMessage(nkTest, "");
                ShowModel();
            }));
    connect(FClear, &QPushButton::clicked, this, Guard([this] {
                FCentre->ClearContacts();
                ShowModel();
            }));
    connect(FBookButton, &QToolButton::clicked, this, Guard([this] { OpenBook(); }));
    outer->addWidget(alert);

    // Created before BuildMailServerGroup is called, because the group takes this panel as its
    // parent. It stays hidden until OpenBook.
    FBookPanel = new QWidget(this);
    auto* bookLayout = new QVBoxLayout(FBookPanel);
    bookLayout->setContentsMargins(0, 0, 0, 0);
    auto* bookGroup =
        new QGroupBox(QStringLiteral("Address book: name, phone, e-mail"), FBookPanel);
    auto* memoLayout = new QVBoxLayout(bookGroup);
    FMemo = new QPlainTextEdit(bookGroup);
    FMemo->setObjectName(QStringLiteral("Memo"));
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setMinimumWidth(340);
    memoLayout->addWidget(FMemo);
    bookLayout->addWidget(bookGroup, 1);
    // The group is given no stretch, so extra height goes to the memo above it.
    bookLayout->addWidget(BuildMailServerGroup());
    auto* bookButtons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Ok"), FBookPanel);
    ok->setObjectName(QStringLiteral("BookOk"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), FBookPanel);
    cancel->setObjectName(QStringLiteral("BookCancel"));
    bookButtons->addStretch();
    bookButtons->addWidget(ok);
    bookButtons->addWidget(cancel);
    bookLayout->addLayout(bookButtons);
    connect(ok, &QPushButton::clicked, this, Guard([this] { ConfirmBook(); }));
    connect(cancel, &QPushButton::clicked, this, Guard([this] { CancelBook(); }));
    FBookPanel->hide();
    outer->addWidget(FBookPanel);
}

// The deployment's mail server: its values live in the settings file's section "Mail"; only
// the password goes elsewhere, to the desktop's secret store.
QGroupBox* TForm13::BuildMailServerGroup() {
    auto* group = new QGroupBox(QStringLiteral("Mail server"), FBookPanel);
    group->setObjectName(QStringLiteral("MailServer"));
    auto* grid = new QGridLayout(group);
    // Each field is a child of the group, which deletes it; the pointers kept in the class own
    // nothing.
    const auto edit = [group](const char* Name, const QString& Tip) {
        auto* field = new QLineEdit(group);
        field->setObjectName(QString::fromLatin1(Name));
        field->setToolTip(Tip);
        return field;
    };
    FMailHost = edit("MailHost", QStringLiteral("Host name or IP address of the SMTP server"));
    FMailPort = edit("MailPort", QStringLiteral("1 to 65535; usually 25, 587 or 465"));
    FMailPort->setMaximumWidth(70);
    FMailTLS = new QComboBox(group);
    FMailTLS->setObjectName(QStringLiteral("MailTLS"));
    // The position in this list is the value of TMailTLS: ShowMailFields and TypedMailFields cast
    // between the two. The names must therefore stand in the order of the enumerators.
    for (const char* name : MailTLSNames) FMailTLS->addItem(QString::fromLatin1(name));
    FMailTLS->setToolTip(QStringLiteral("With a login the connection is always encrypted"));
    FMailSenderName = edit("MailSenderName", QStringLiteral("The name the messages come from"));
    FMailSenderAddress =
        edit("MailSenderAddress", QStringLiteral("The address the messages come from"));
    FMailGateway =
        edit("MailSMSGateway", QStringLiteral("Domain of the e-mail-to-SMS gateway: an SMS goes to "
                                              "phone number@domain; empty: no SMS"));
    FMailUser = edit("MailUser", QStringLiteral("Login at the SMTP server; empty: none"));
    // The password is not one of the mail fields. AskMailPassword stores it at once, without
    // waiting for Ok.
    FMailPassword = new QPushButton(QStringLiteral("SMTP password..."), group);
    FMailPassword->setObjectName(QStringLiteral("MailPassword"));
    const auto label = [group](const char* Text, QWidget* Buddy) {
        auto* caption = new QLabel(QString::fromLatin1(Text), group);
        caption->setBuddy(Buddy);
        return caption;
    };
    grid->addWidget(label("SMTP server", FMailHost), 0, 0);
    grid->addWidget(FMailHost, 0, 1);
    grid->addWidget(label("Port", FMailPort), 0, 2);
    grid->addWidget(FMailPort, 0, 3);
    grid->addWidget(label("Encryption", FMailTLS), 1, 0);
    grid->addWidget(FMailTLS, 1, 1, 1, 3);
    grid->addWidget(label("Sender name", FMailSenderName), 2, 0);
    grid->addWidget(FMailSenderName, 2, 1, 1, 3);
    grid->addWidget(label("Sender address", FMailSenderAddress), 3, 0);
    grid->addWidget(FMailSenderAddress, 3, 1, 1, 3);
    grid->addWidget(label("SMS gateway", FMailGateway), 4, 0);
    grid->addWidget(FMailGateway, 4, 1, 1, 3);
    grid->addWidget(label("Login", FMailUser), 5, 0);
    grid->addWidget(FMailUser, 5, 1);
    grid->addWidget(FMailPassword, 5, 2, 1, 2);
    grid->setColumnStretch(1, 1);
    // A password belongs to a login at a host, so a change of either brings the button and its
    // tool tip up to date.
    connect(FMailUser, &QLineEdit::textChanged, this, Guard([this] { ShowPasswordButton(); }));
    connect(FMailHost, &QLineEdit::textChanged, this, Guard([this] { ShowPasswordButton(); }));
    connect(FMailPassword, &QPushButton::clicked, this, Guard([this] { AskMailPassword(); }));
    return group;
}

// The counterpart of TypedMailFields: a field added to one must be added to the other, or
// ConfirmBook and CancelBook would compare a value that was never shown.
void TForm13::ShowMailFields(const TMailFields& Fields) {
    FMailHost->setText(ToQ(Fields.Host));
    FMailPort->setText(ToQ(Fields.Port));
    FMailTLS->setCurrentIndex(static_cast<int>(Fields.TLS));
    FMailSenderName->setText(ToQ(Fields.SenderName));
    FMailSenderAddress->setText(ToQ(Fields.SenderAddress));
    FMailGateway->setText(ToQ(Fields.SMSGateway));
    FMailUser->setText(ToQ(Fields.User));
    // Needed besides the textChanged connections: setText sends no signal when the text stays the
    // same. With no login set, the field is empty before and after, and only this call disables
    // the button.
    ShowPasswordButton();
}

// The texts are taken as typed, without the trimming that the password button and its dialog do.
// The result is compared with FShownMail to find out whether the user changed something.
TMailFields TForm13::TypedMailFields() const {
    TMailFields fields;
    fields.Host = FromQ(FMailHost->text());
    fields.Port = FromQ(FMailPort->text());
    // A combo box with nothing selected has the index -1, which is no valid TMailTLS; it is read
    // as the first entry.
    fields.TLS = static_cast<TMailTLS>(std::max(0, FMailTLS->currentIndex()));
    fields.SenderName = FromQ(FMailSenderName->text());
    fields.SenderAddress = FromQ(FMailSenderAddress->text());
    fields.SMSGateway = FromQ(FMailGateway->text());
    fields.User = FromQ(FMailUser->text());
    return fields;
}

// A login of blanks only counts as none. Both texts go into one arg call, so that a percent sign
// with a digit in the login is not taken for the place of the host.
void TForm13::ShowPasswordButton() {
    const QString user = FMailUser->text().trimmed();
    const QString host = FMailHost->text().trimmed();
    FMailPassword->setEnabled(!user.isEmpty());
    FMailPassword->setToolTip(user.isEmpty()
                                  ? QStringLiteral("The mail server is used without a login.")
                                  : QStringLiteral("The password of %1 at %2, kept in the "
                                                   "desktop's secret store")
                                        .arg(user, host));
}

// Finds the control to put the focus on when CheckMailFields refuses a value. The switch has no
// default, so that a compiler can warn of an enumerator left out; the return behind it serves
// values outside the enumeration.
QWidget* TForm13::MailFieldControl(TMailField Field) const {
    switch (Field) {
    case TMailField::Host:
        return FMailHost;
    case TMailField::Port:
        return FMailPort;
    case TMailField::TLS:
        return FMailTLS;
    case TMailField::SenderName:
        return FMailSenderName;
    case TMailField::SenderAddress:
        return FMailSenderAddress;
    case TMailField::SMSGateway:
        return FMailGateway;
    case TMailField::User:
        return FMailUser;
    }
    return FMailHost;
}

// The new fields are laid over the sender's present settings, so what the panel does not show is
// carried along. The file is written first: an exception on the way there leaves the sender and
// the centre with the old values.
void TForm13::ApplyMailFields(const TMailFields& Fields) {
    const TMailSettings settings = WithMailFields(FSender->Settings(), Fields);
    TMemIniFile ini(FIniFileName);
    WriteMailSettings(ini, settings);
    ini.UpdateFile();
    FSender->SetSettings(settings);
    // The centre was given the gateway separately when it was made, so the sender's new settings
    // alone would not reach it.
    FCentre->SetGatewayDomain(settings.SMSGateway);
}

// Redraws the window from the centre, apart from the contents of the address-book panel. It may be
// called at any time after BuildControls, and must be called after a change that the controls do
// not show by themselves.
void TForm13::ShowModel() {
    const TAddressBook& book = FCentre->Book();
    const TRecipients& recipients = FCentre->Recipients();
    for (int row = 0; row < ContactRowCount; ++row) {
        // Clearing and refilling a list moves its current index several times. The blocker keeps
        // these steps from being announced as changes, and ends with each turn of the loop.
        const QSignalBlocker blockCombo(FCombos[row]);
        FCombos[row]->clear();
        FCombos[row]->addItem(QString());
        for (const std::string& name : book.Names()) {
            const QString full = ToQ(name);
            FCombos[row]->addItem(
                Shortened(*FCombos[row], full, ShownNameCharacters, Qt::ElideRight));
            // The entry just added is the last one, at count() - 1. Its tool tip holds the whole
            // name, as the entry itself may be cut.
            FCombos[row]->setItemData(FCombos[row]->count() - 1, full, Qt::ToolTipRole);
        }
        // The reverse of the Index - 1 in the activated handler: contact 0 is entry 1, and -1
        // selects the empty entry.
        FCombos[row]->setCurrentIndex(book.ChosenIndex(row) + 1);
        FCombos[row]->setToolTip(ToQ(recipients.Hints[row]));
        // No contact can be chosen while the book is open in the editor, since Ok may replace the
        // names that the indexes refer to.
        FCombos[row]->setEnabled(!FEditing);
        FSMSCheck[row]->setChecked(book.Choices()[row].SMS);
        FEmailCheck[row]->setChecked(book.Choices()[row].Email);
    }
    // Two versions are built side by side, the visible one with shortened items and a whole one
    // for the tool tip. Two items give "Not reached: first; second", and equal versions mean that
    // nothing was cut and no tool tip is needed.
    QString unreachable, unreachableInFull;
    for (const std::string& item : recipients.Skipped) {
        const QString joint =
            unreachable.isEmpty() ? QStringLiteral("Not reached: ") : QStringLiteral("; ");
        unreachable += joint + ShortenedReason(*FUnreachable, ToQ(item));
        unreachableInFull += joint + ToQ(item);
    }
    FUnreachable->setText(unreachable);
    FUnreachable->setToolTip(unreachable == unreachableInFull ? QString() : unreachableInFull);
    FUnreachable->setVisible(!unreachable.isEmpty());
    // Only the enabling depends on this, not the ticks: a box can be ticked and disabled at once.
    // The box for the alarm sign stays usable in either case.
    const bool any = FCentre->TestEnabled();
    FScriptOver->setChecked(FCentre->ScriptOver());
    FAlarm->setChecked(FCentre->Alarm());
    FAlarmSign->setChecked(FCentre->AlarmSign());
    FScriptOver->setEnabled(any);
    FAlarm->setEnabled(any);
    FTest->setEnabled(any && !FCentre->TestUnderWay());
    FClose->setEnabled(!FEditing);
    ShowTestStatus();
}

// A test under way comes before the last outcome, so an old failure is not shown while a new test
// is being sent. With no test sent or failed yet the text is empty and the label is hidden.
void TForm13::ShowTestStatus() {
    const TTestOutcome& last = FCentre->LastTest();
    QString text;
    bool failed = false;
    if (FCentre->TestUnderWay()) {
        text = QStringLiteral("Sending the test message...");
    } else if (last.State == TTestOutcome::TState::Sent) {
        text = ToQ("Test sent at " + FormatTimeOfDay(last.Time) + " to " + last.Recipients + ".");
    } else if (last.State == TTestOutcome::TState::Failed) {
        text = ToQ("Test not sent at " + FormatTimeOfDay(last.Time) + ": " + last.Error);
        failed = true;
    }
    FTestStatus->setText(text);
    // The empty style sheet takes the red of an earlier failure off again.
    FTestStatus->setStyleSheet(failed ? QStringLiteral("QLabel { color: #a00000; }") : QString());
    FTestStatus->setVisible(!text.isEmpty());
}

// Runs inside the timer's poll: the box waits until the poll is over, so that sending goes on
// (a notification waiting behind the test) while the box is open.
void TForm13::TestFinished(const TTestOutcome& Outcome) {
    // Shows the outcome and enables the button again, for a success as well; only a failure goes
    // on to the message box.
    ShowModel();
    if (Outcome.State != TTestOutcome::TState::Failed) return;
    // The text is built now and copied into the callback, because Outcome is a reference and the
    // callback runs after this method has returned. The timer is bound to this window, so the box
    // is dropped if the window goes first.
    const std::string message = std::string(SendFailedMessage) + "\r\n" + Outcome.Error;
    QTimer::singleShot(0, this, Guard([message] {
                           LoggedMessageDlg(message, TMsgDlgType::Error, mbOK, false, mrOk);
                       }));
}

// FEditing is set before ShowModel, which locks the contact lists and the close button by it. The
// panel is filled anew at each opening, so nothing discarded earlier comes back.
void TForm13::OpenBook() {
    FEditing = true;
    QString text;
    // Each line ends with a line break, the last one too. Two contacts therefore give three parts
    // when ConfirmBook splits the unedited text, the third of them empty.
    for (const std::string& line : FCentre->Book().Lines()) text += ToQ(line) + QLatin1Char('\n');
    FMemo->setPlainText(text);
    // CancelBook asks for a confirmation when the document is modified; filling it here must not
    // count as such.
    FMemo->document()->setModified(false);
    // The state that ConfirmBook and CancelBook measure changes against.
    FShownMail = MailFieldsOf(FSender->Settings());
    ShowMailFields(FShownMail);
    FBookPanel->show();
    FBookButton->setEnabled(false);
    ShowModel();
    adjustSize();
}

// Everything that can be refused is checked before the mail settings are applied, and a refusal
// returns with the editor open and the typed text kept. The contacts are confirmed ahead of the
// mail settings, so a bad line in the book leaves those as they were.
void TForm13::ConfirmBook() {
    // Values the user left as they were are not judged: a hand-written section that works
    // stays as it is when only the contacts are edited.
    const TMailFields mail = TypedMailFields();
    const bool mailChanged = mail != FShownMail;
    if (mailChanged) {
        if (const std::optional<TMailFieldError> error = CheckMailFields(mail)) {
            LoggedMessageDlg(error->Message, TMsgDlgType::Error, mbOK, false, mrOk);
            QWidget* field = MailFieldControl(error->Field);
            field->setFocus();
            // The encryption list has no text to select, so only a line edit gets its contents
            // selected for overtyping.
            if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
            return;
        }
    }
    std::vector<std::string> lines;
    for (const QString& line : FMemo->toPlainText().split(QLatin1Char('\n')))
        lines.push_back(FromQ(line));
    try {
        FCentre->ConfirmBook(lines);
    } catch (const EVesquinError& refused) {
        // The user stays in the editor to mend the line.
        LoggedMessageDlg(refused.Message(), TMsgDlgType::Error, mbOK, false, mrOk);
        return;
    }
    if (mailChanged) ApplyMailFields(mail);
    CloseBook();
}

// Asks only if the contacts or the mail fields differ from what OpenBook showed, and any answer
// but Yes leaves the editor open. A password stored meanwhile is not taken back.
void TForm13::CancelBook() {
    const bool changed = FMemo->document()->isModified() || TypedMailFields() != FShownMail;
    if (changed && LoggedMessageDlg("Address book changed.\r\nDiscard changes?",
                                    TMsgDlgType::Confirmation, mbYes | mbNo, false, mrNo) != mrYes)
        return;
    CloseBook();
}

// The common end of Ok and Cancel. FEditing is cleared before ShowModel, which unlocks the contact
// lists and the close button, and the window shrinks once the panel is hidden.
void TForm13::CloseBook() {
    FEditing = false;
    FBookPanel->hide();
    FBookButton->setEnabled(true);
    ShowModel();
    adjustSize();
}

void TForm13::AskMailPassword() {
    // The login and server as typed: the password belongs to them even before Ok.
    const std::string user = FromQ(FMailUser->text().trimmed());
    const std::string host = FromQ(FMailHost->text().trimmed());
    if (user.empty()) return;
    const std::optional<QString> typed = AskText(
        this,
        {QStringLiteral("SMTP password"),
         ToQ("Password of " + user + " at " + host + " (empty: forget the stored one):"), true});
    // A dismissed dialog gives no value and changes nothing, while an empty text that was
    // confirmed deletes the stored password.
    if (!typed) return;
    const QString key = SecretKey(user, host);
    const std::string error = typed->isEmpty()
                                  ? DeleteSecret(SecretStoreService, key)
                                  : WriteSecret(SecretStoreService, key, FromQ(*typed));
    // Done before the error is looked at, so the sender is told even if the store reported a
    // failure.
    FSender->ForgetPassword();
    if (!error.empty())
        LoggedMessageDlg("The secret store did not keep the SMTP password: " + error,
                         TMsgDlgType::Error, mbOK, false, mrOk);
}

void TForm13::EventMessage(int WhatHappened, const std::string& IncludeStr) {
    FCentre->EventMessage(WhatHappened, IncludeStr);
}

void TForm13::AlarmState(int ID, int NewState) {
    FCentre->AlarmState(ID, NewState);
}

// The centre is told of the end of every script, whether or not there is a Quote. The quotation is
// fetched only when the centre returns true and a function was given.
void TForm13::ScriptFinished(bool DefaultScript, TDateTime StartTime, const std::string& GoodBye,
                             const std::function<std::string()>& Quote) {
    if (FCentre->ScriptFinished(DefaultScript, StartTime, GoodBye) && Quote)
        LoggedMessageDlg(Quote(), TMsgDlgType::Information, mbOK, false, mrOk);
}

void TForm13::MustNotify() {
    FCentre->MustNotify();
}

void TForm13::HandleException(const std::string& Message) {
    FCentre->HandleException(Message);
}

void TForm13::RegisterShortStatus(int Index, TStatusString StatusString) {
    FCentre->RegisterShortStatus(Index, std::move(StatusString));
}

void TForm13::RegisterLongStatus(int Index, TStatusString StatusString) {
    FCentre->RegisterLongStatus(Index, std::move(StatusString));
}

// Scripts come here without a click, so the box has to be redrawn; after a click, ShowModel sets
// it to what the centre took.
void TForm13::SetAlarmMessaging(bool On) {
    FCentre->SetAlarm(On);
    ShowModel();
}
