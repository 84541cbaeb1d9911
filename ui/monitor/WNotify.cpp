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
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int PollInterval = 50; // ms: how often sending is moved on
const QString SecretStoreService = QStringLiteral("Vesquin SMTP");

QString SecretKey(const std::string& User, const std::string& Host) {
    return ToQ(User + "@" + Host);
}

} // namespace

std::string ReadSecretStorePassword(const std::string& User, const std::string& Host) {
    return ReadSecret(SecretStoreService, SecretKey(User, Host));
}

TForm13::TForm13(QWidget* MainWindow, const std::string& IniFileName, TPasswordSource Passwords)
    : TToolWindow(MainWindow, QStringLiteral("WNotify"), QStringLiteral("Notification")) {
    const TMailSettings settings = ReadMailSettings(TMemIniFile(IniFileName));
    FSender = std::make_unique<TMailSender>(settings, std::move(Passwords));
    FCentre = std::make_unique<TNotifyCentre>(*FSender, settings.SMSGateway, IniFileName);
    BuildControls();
    Guarded([this] { FCentre->LoadAddresses(); });
    FCentre->SetTestReport([this](const TTestOutcome& Outcome) { TestFinished(Outcome); });
    ShowModel();
    FTimer = new QTimer(this);
    FTimer->setInterval(PollInterval);
    connect(FTimer, &QTimer::timeout, this, Guard([this] { FCentre->Poll(); }));
    FTimer->start();
}

TForm13::~TForm13() {
    // Nobody is left to look at the window: a test failing now is listed like any failure.
    FCentre->SetTestReport({});
    Guarded([this] { FCentre->Flush(); });
}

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
        FCombos[row]->setObjectName(QStringLiteral("ComboBox%1").arg(row + 1));
        FCombos[row]->setMinimumWidth(150);
        FSMSCheck[row] = new QCheckBox(alert);
        FSMSCheck[row]->setObjectName(QStringLiteral("SMS%1").arg(row));
        FEmailCheck[row] = new QCheckBox(alert);
        FEmailCheck[row]->setObjectName(QStringLiteral("Email%1").arg(row));
        grid->addWidget(FCombos[row], row + 1, 0);
        grid->addWidget(FSMSCheck[row], row + 1, 1, Qt::AlignCenter);
        grid->addWidget(FEmailCheck[row], row + 1, 2, Qt::AlignCenter);
        connect(FCombos[row], &QComboBox::activated, this, Guard([this, row](int Index) {
                    FCentre->ChooseContact(row, Index - 1);
                    ShowModel();
                }));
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
    grid->addLayout(boxes, 4, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(FTest);
    buttons->addWidget(FClear);
    buttons->addStretch();
    buttons->addWidget(FBookButton);
    grid->addLayout(buttons, 5, 0, 1, 3);
    FTestStatus = new QLabel(alert);
    FTestStatus->setObjectName(QStringLiteral("TestStatus"));
    FTestStatus->setWordWrap(true);
    FTestStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FTestStatus->hide();
    grid->addWidget(FTestStatus, 6, 0, 1, 3);
    connect(FScriptOver, &QCheckBox::clicked, this, Guard([this](bool On) {
                FCentre->SetScriptOver(On);
                ShowModel();
            }));
    connect(FAlarm, &QCheckBox::clicked, this, Guard([this](bool On) { SetAlarmMessaging(On); }));
    connect(FAlarmSign, &QCheckBox::clicked, this,
            Guard([this](bool On) { FCentre->SetAlarmSign(On); }));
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

    FBookPanel = new QGroupBox(QStringLiteral("Address book: name, phone, e-mail"), this);
    auto* bookLayout = new QVBoxLayout(FBookPanel);
    FMemo = new QPlainTextEdit(FBookPanel);
    FMemo->setObjectName(QStringLiteral("Memo"));
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setMinimumWidth(300);
    bookLayout->addWidget(FMemo);
    auto* bookButtons = new QHBoxLayout;
    // The mail server's login is the deployment's, in the settings file; only its password is
    // typed here, and it goes to the desktop's secret store.
    const TMailSettings& mail = FSender->Settings();
    auto* password = new QPushButton(QStringLiteral("SMTP password..."), FBookPanel);
    password->setObjectName(QStringLiteral("MailPassword"));
    password->setEnabled(!mail.User.empty());
    password->setToolTip(mail.User.empty()
                             ? QStringLiteral("The mail server is used without a login.")
                             : ToQ("The password of " + mail.User + " at " + mail.Host +
                                   ", kept in the desktop's secret store"));
    bookButtons->addWidget(password);
    connect(password, &QPushButton::clicked, this, Guard([this] { AskMailPassword(); }));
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

void TForm13::ShowModel() {
    const TAddressBook& book = FCentre->Book();
    const TRecipients& recipients = FCentre->Recipients();
    for (int row = 0; row < ContactRowCount; ++row) {
        const QSignalBlocker blockCombo(FCombos[row]);
        FCombos[row]->clear();
        FCombos[row]->addItem(QString());
        for (const std::string& name : book.Names()) FCombos[row]->addItem(ToQ(name));
        FCombos[row]->setCurrentIndex(book.ChosenIndex(row) + 1);
        FCombos[row]->setToolTip(ToQ(recipients.Hints[row]));
        FCombos[row]->setEnabled(!FEditing);
        FSMSCheck[row]->setChecked(book.Choices()[row].SMS);
        FEmailCheck[row]->setChecked(book.Choices()[row].Email);
    }
    const bool any = FCentre->TestEnabled();
    FScriptOver->setChecked(FCentre->ScriptOver());
    FAlarm->setChecked(FCentre->Alarm());
    FAlarmSign->setChecked(FCentre->AlarmSign());
    FScriptOver->setEnabled(any);
    FAlarm->setEnabled(any);
    FTest->setEnabled(any && !FCentre->TestUnderWay());
    ShowTestStatus();
}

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
    FTestStatus->setStyleSheet(failed ? QStringLiteral("QLabel { color: #a00000; }") : QString());
    FTestStatus->setVisible(!text.isEmpty());
}

// Runs inside the timer's poll: the box waits until the poll is over, so that sending goes on
// (a notification waiting behind the test) while the box is open.
void TForm13::TestFinished(const TTestOutcome& Outcome) {
    ShowModel();
    if (Outcome.State != TTestOutcome::TState::Failed) return;
    const std::string message = std::string(SendFailedMessage) + "\r\n" + Outcome.Error;
    QTimer::singleShot(0, this, Guard([message] {
                           LoggedMessageDlg(message, TMsgDlgType::Error, mbOK, false, mrOk);
                       }));
}

void TForm13::OpenBook() {
    FEditing = true;
    QString text;
    for (const std::string& line : FCentre->Book().Lines()) text += ToQ(line) + QLatin1Char('\n');
    FMemo->setPlainText(text);
    FMemo->document()->setModified(false);
    FBookPanel->show();
    FBookButton->setEnabled(false);
    ShowModel();
    adjustSize();
}

void TForm13::ConfirmBook() {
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
    CloseBook();
}

void TForm13::CancelBook() {
    if (FMemo->document()->isModified() &&
        LoggedMessageDlg("Address book changed.\r\nDiscard changes?", TMsgDlgType::Confirmation,
                         mbYes | mbNo, false, mrNo) != mrYes)
        return;
    CloseBook();
}

void TForm13::CloseBook() {
    FEditing = false;
    FBookPanel->hide();
    FBookButton->setEnabled(true);
    ShowModel();
    adjustSize();
}

void TForm13::AskMailPassword() {
    const TMailSettings& mail = FSender->Settings();
    const std::optional<QString> typed = AskText(
        this,
        {QStringLiteral("SMTP password"),
         ToQ("Password of " + mail.User + " at " + mail.Host + " (empty: forget the stored one):"),
         true});
    if (!typed) return;
    const QString key = SecretKey(mail.User, mail.Host);
    const std::string error = typed->isEmpty()
                                  ? DeleteSecret(SecretStoreService, key)
                                  : WriteSecret(SecretStoreService, key, FromQ(*typed));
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

void TForm13::SetAlarmMessaging(bool On) {
    FCentre->SetAlarm(On);
    ShowModel();
}
