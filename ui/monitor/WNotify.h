#pragma once
// The notification centre window (TForm13): the alert panel with the three contact rows, the
// boxes that choose what is sent and " Test"; a second panel edits the address book and the
// mail server the notifications go through. The work is done by TNotifyCentre; its sending is
// moved on by this window's timer, so the program never waits for a mail server.

#include "core/UTypes.h"
#include "ui/common/WToolWindow.h"
#include "ui/monitor/UNotifyCentre.h"

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;
class QWidget;

// The SMTP password of User at Host from the desktop's secret store (Secret Service); "" when
// there is none or the store does not answer within a few seconds.
std::string ReadSecretStorePassword(const std::string& User, const std::string& Host);

class TForm13 : public TToolWindow {
    Q_OBJECT
public:
    // The settings file holds "Addresses" and "Mail".
    TForm13(QWidget* MainWindow, const std::string& IniFileName,
            TPasswordSource Passwords = ReadSecretStorePassword);
    ~TForm13() override; // sends what is under way first

    TNotifyCentre& Centre() { return *FCentre; }
    const TMailSender& Sender() const { return *FSender; }

    void EventMessage(int WhatHappened, const std::string& IncludeStr);
    void AlarmState(int ID, int NewState);
    // Quote gives the quotation shown after a long run.
    void ScriptFinished(bool DefaultScript, TDateTime StartTime, const std::string& GoodBye,
                        const std::function<std::string()>& Quote);
    void MustNotify();
    void HandleException(const std::string& Message);
    void RegisterShortStatus(int Index, TStatusString StatusString);
    void RegisterLongStatus(int Index, TStatusString StatusString);
    bool Messaging() const { return FCentre->Messaging(); }
    bool CountdownToTerminate() const { return FCentre->CountdownToTerminate(); }
    // The script command's switch: as a click on "Alarm".
    void SetAlarmMessaging(bool On);

    bool EditingBook() const { return FEditing; }

private:
    void BuildControls();
    QGroupBox* BuildMailServerGroup();
    void ShowModel();
    void ShowTestStatus();
    void TestFinished(const TTestOutcome& Outcome);
    void OpenBook();
    void ConfirmBook();
    void CancelBook();
    void CloseBook();
    // Keeps the password of the login typed for the server typed in the secret store, or
    // forgets it.
    void AskMailPassword();
    void ShowMailFields(const TMailFields& Fields);
    TMailFields TypedMailFields() const;
    void ShowPasswordButton();
    QWidget* MailFieldControl(TMailField Field) const;
    // Writes the section "Mail" and sends the next message with the new values.
    void ApplyMailFields(const TMailFields& Fields);

    std::unique_ptr<TMailSender> FSender;
    std::unique_ptr<TNotifyCentre> FCentre;
    std::array<QComboBox*, ContactRowCount> FCombos{};
    std::array<QCheckBox*, ContactRowCount> FSMSCheck{};
    std::array<QCheckBox*, ContactRowCount> FEmailCheck{};
    QCheckBox* FScriptOver = nullptr;
    QCheckBox* FAlarm = nullptr;
    QCheckBox* FAlarmSign = nullptr;
    QPushButton* FTest = nullptr;
    QPushButton* FClear = nullptr;
    QLabel* FTestStatus = nullptr;
    QLabel* FUnreachable = nullptr;
    QToolButton* FBookButton = nullptr;
    QWidget* FBookPanel = nullptr;
    QPlainTextEdit* FMemo = nullptr;
    QPushButton* FClose = nullptr;
    QLineEdit* FMailHost = nullptr;
    QLineEdit* FMailPort = nullptr;
    QComboBox* FMailTLS = nullptr;
    QLineEdit* FMailSenderName = nullptr;
    QLineEdit* FMailSenderAddress = nullptr;
    QLineEdit* FMailGateway = nullptr;
    QLineEdit* FMailUser = nullptr;
    QPushButton* FMailPassword = nullptr;
    TMailFields FShownMail; // as the panel opened
    std::string FIniFileName;
    QTimer* FTimer = nullptr;
    bool FEditing = false;
};
