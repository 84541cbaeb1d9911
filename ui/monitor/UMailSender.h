#pragma once
// Outgoing e-mail: one plain-text message per notification, sent over SMTP by libcurl's multi
// interface. Nothing here blocks: Start hands the message over, and Poll, called from the
// message pump or a timer, moves it on as far as the network allows. Only Finish waits, for the
// end of the program, and no longer than the time-outs allow.
//
// The deployment's values live in the settings file's section "Mail": "Host", "Port",
// "SenderName", "SenderAddress", "SMSGateway" (the domain of the e-mail-to-SMS gateway), "TLS"
// (0 plain, 1 STARTTLS when the server offers it, 2 STARTTLS required, 3 TLS from the first
// byte; with a "User" at least 2, so that no login crosses the network in clear), "User"
// (empty: no login), "CAFile" (the certificates of the authorities to trust instead of the
// system's, for a facility's own authority; the server's certificate is always checked),
// "ConnectTimeout" and "ReadTimeout" in ms. A password is
// never kept there: it comes from the desktop's secret store through TPasswordSource.
// The notification centre edits the server, port, TLS, sender, gateway and login in the same
// keys; the others stay as the deployment wrote them.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMemIniFile;

extern const char* const MailSection; // "Mail"

enum class TMailTLS { None = 0, WhenOffered = 1, Required = 2, Implicit = 3 };

struct TMailSettings {
    std::string Host = "localhost";
    int Port = 25;
    std::string SenderName = "Vesquin";
    std::string SenderAddress = "vesquin@localhost";
    std::string SMSGateway;
    TMailTLS TLS = TMailTLS::WhenOffered;
    std::string User;
    std::string CAFile;
    int ConnectTimeout = 1000; // ms
    int ReadTimeout = 1000;    // ms, for every answer of the server
};
// Missing or unreadable keys keep the defaults above.
TMailSettings ReadMailSettings(const TMemIniFile& Ini);
// Writes the keys the user edits: "Host", "Port", "SenderName", "SenderAddress", "SMSGateway",
// "TLS", "User" (the caller writes the file).
void WriteMailSettings(TMemIniFile& Ini, const TMailSettings& Settings);

// The connection's security as the sender uses it: with a login at least STARTTLS required.
TMailTLS EffectiveTLS(const TMailSettings& Settings);
// "None (plain text)", "STARTTLS when offered", "STARTTLS required", "TLS from the start"
extern const char* const MailTLSNames[4];

// The mail server's values as the user types them.
enum class TMailField { Host, Port, TLS, SenderName, SenderAddress, SMSGateway, User };
struct TMailFields {
    std::string Host, Port, SenderName, SenderAddress, SMSGateway, User;
    TMailTLS TLS = TMailTLS::WhenOffered;
    bool operator==(const TMailFields&) const = default;
};
struct TMailFieldError {
    TMailField Field;
    std::string Message;
};
// The fields showing Settings; the TLS choice as the sender uses it.
TMailFields MailFieldsOf(const TMailSettings& Settings);
// The first field that cannot be used, with a message that says why; nothing when all can.
std::optional<TMailFieldError> CheckMailFields(const TMailFields& Fields);
// What in a hand-written section "Mail" cannot be used, one sentence each (the first wrong
// field, and a TLS choice outside 0 to 3); nothing for a missing section.
std::vector<std::string> MailSectionProblems(const TMemIniFile& Ini);
// Settings with the (checked) fields in place of their values; blanks around them dropped.
TMailSettings WithMailFields(TMailSettings Settings, const TMailFields& Fields);

// The password of User at Host, or "" when the store holds none.
using TPasswordSource =
    std::function<std::string(const std::string& User, const std::string& Host)>;

struct TMailMessage {
    std::vector<std::string> To;  // shown in the header
    std::vector<std::string> Bcc; // recipients nobody else sees
    std::string Body;
};

// Where = "a, b, c"; With Hidden every address goes to Bcc and To stays empty, otherwise the
// other way round.
TMailMessage ComposeMail(const std::string& What, const std::string& Where, bool Hidden);

struct TSendResult {
    bool Ok = false;
    std::string Error; // why not, when not
};

// The way a message leaves the program; TMailSender is the one this program uses.
class TMailTransport {
public:
    virtual ~TMailTransport() = default;
    // Begins sending; one message at a time (a second Start while Busy fails).
    virtual void Start(const TMailMessage& Message) = 0;
    virtual bool Busy() const = 0;
    // Moves the message on without waiting; the result once sending is over.
    virtual std::optional<TSendResult> Poll() = 0;
    // Waits for the message under way; the result (an error when none is under way).
    virtual TSendResult Finish() = 0;
};

class TMailSender : public TMailTransport {
public:
    explicit TMailSender(TMailSettings Settings, TPasswordSource Passwords = {});
    ~TMailSender() override;
    TMailSender(const TMailSender&) = delete;
    TMailSender& operator=(const TMailSender&) = delete;

    const TMailSettings& Settings() const { return FSettings; }
    // For the next message; the stored password is asked for again when the login or the
    // server changed.
    void SetSettings(TMailSettings Settings);

    void Start(const TMailMessage& Message) override;
    bool Busy() const override;
    std::optional<TSendResult> Poll() override;
    TSendResult Finish() override;
    // The next message asks the password source again: the stored password has changed.
    void ForgetPassword();

    // The message text as it goes out: header lines, an empty line, the body with CR LF line
    // ends. No subject.
    std::string MessageText(const TMailMessage& Message) const;

private:
    struct TTransfer;
    TMailSettings FSettings;
    TPasswordSource FPasswords;
    std::string FPassword; // in memory only
    void* FMulti = nullptr;
    std::unique_ptr<TTransfer> FTransfer;
};
