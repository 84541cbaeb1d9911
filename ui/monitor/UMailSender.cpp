/*
 * Turns mail settings and a message into one SMTP transfer driven by libcurl's multi interface,
 * and checks settings typed by the user or written by hand in the settings file. Settings pass
 * from the ini section through ReadMailSettings and MailFieldsOf to the form, then through
 * CheckMailFields, WithMailFields and WriteMailSettings back again. ComposeMail builds the
 * message, Start turns it into a configured libcurl handle, and repeated Poll calls or a single
 * Finish carry it to a TSendResult. FTransfer is the state these share: it holds the current or
 * last message and its result until the next Start replaces it.
 */
#include "ui/monitor/UMailSender.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UText.h"
#include "ui/monitor/UAddressBook.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <random>

const char* const MailSection = "Mail";
// Indexed by the numeric value of TMailTLS, so the order must follow that enum. CheckMailFields
// also quotes entries 2 and 3 as the choices that allow a login.
const char* const MailTLSNames[4] = {"None (plain text)", "STARTTLS when offered",
                                     "STARTTLS required", "TLS from the start"};

namespace {

// The function-local static makes the global initialisation run once per process, however many
// senders are built. A failed attempt is remembered too, so each later call throws again.
void InitializeCurlOnce() {
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialized) throw EVesquinError("The mail library could not be initialised.");
}

std::vector<std::string> SplitAddresses(const std::string& Where) {
    std::vector<std::string> addresses;
    size_t start = 0;
    // The "<=" lets an empty last piece be visited; substr at exactly size() is valid and yields
    // "". After the last piece start becomes size() + 1 and the loop ends. "a, b,," gives "a" and
    // "b", since blank pieces are dropped.
    while (start <= Where.size()) {
        size_t end = Where.find(',', start);
        if (end == std::string::npos) end = Where.size();
        const std::string address = Trim(Where.substr(start, end - start));
        if (!address.empty()) addresses.push_back(address);
        start = end + 1;
    }
    return addresses;
}

std::string JoinAddresses(const std::vector<std::string>& Addresses) {
    std::string joined;
    for (const std::string& address : Addresses) joined += (joined.empty() ? "" : ", ") + address;
    return joined;
}

// Header values come from the settings file: no line break may start a header of its own.
std::string HeaderSafe(const std::string& Text) {
    std::string safe;
    for (char c : Text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) safe += c;
    return safe;
}

// Builds a quoted string for the From header, where a bare quote or backslash in the name would
// end or distort it. The name Lab "A" becomes "Lab \"A\"" with the outer quotes included.
std::string QuotedName(const std::string& Name) {
    std::string quoted = "\"";
    for (char c : HeaderSafe(Name)) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Day and month names come from fixed English tables because the mail date format requires them
// whatever the locale.
std::string DateHeader() {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Offset from UTC in minutes. The sign is printed apart and the parts are taken from the
    // absolute value, so -210 gives "-0330" and not a second minus sign before the minutes.
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  days[local.tm_wday], local.tm_mday, months[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

// Brings CR, LF and CR LF alike to CR LF, as SMTP requires, and makes the text end with a line
// break. "a\nb" becomes "a\r\nb\r\n", and an empty body becomes a single "\r\n".
std::string WithCrLf(const std::string& Text) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '\r' || c == '\n') {
            out += "\r\n";
            // Skips the LF of a CR LF pair, which would otherwise count as a second line break.
            if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else {
            out += c;
        }
    }
    // The size test comes first because out.size() - 2 would wrap around for a shorter text.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

// Joins the time in seconds, a random number and the sender's domain, so two messages sent within
// the same second still differ. An address without "@" gets "localhost" as its domain.
std::string MessageID(const std::string& SenderAddress) {
    static std::mt19937_64 random{std::random_device{}()};
    const size_t at = SenderAddress.find('@');
    const std::string domain = at == std::string::npos ? "localhost" : SenderAddress.substr(at + 1);
    // The shift drops one of the 64 random bits so that the value fits a signed 64-bit integer and
    // cannot print with a minus sign.
    return "<" + IntToStr(static_cast<int64_t>(std::time(nullptr))) + "." +
           IntToStr(static_cast<int64_t>(random() >> 1)) + "@" + HeaderSafe(domain) + ">";
}

} // namespace

// Each key is read with the struct's own default as the fallback, so the defaults are kept in one
// place, TMailSettings.
TMailSettings ReadMailSettings(const TMemIniFile& Ini) {
    TMailSettings settings;
    settings.Host = Ini.ReadString(MailSection, "Host", settings.Host);
    settings.Port = Ini.ReadInteger(MailSection, "Port", settings.Port);
    settings.SenderName = Ini.ReadString(MailSection, "SenderName", settings.SenderName);
    settings.SenderAddress = Ini.ReadString(MailSection, "SenderAddress", settings.SenderAddress);
    settings.SMSGateway = Ini.ReadString(MailSection, "SMSGateway", settings.SMSGateway);
    const int tls = Ini.ReadInteger(MailSection, "TLS", static_cast<int>(settings.TLS));
    // Checked before the cast, so the enum holds one of its four values and can index
    // MailTLSNames. A value such as 7 keeps the default, which MailSectionProblems reports.
    if (tls >= 0 && tls <= 3) settings.TLS = static_cast<TMailTLS>(tls);
    settings.User = Ini.ReadString(MailSection, "User", settings.User);
    settings.CAFile = Ini.ReadString(MailSection, "CAFile", settings.CAFile);
    // At least 1 ms, because libcurl takes a connect time-out of 0 as a request for its own much
    // longer default.
    settings.ConnectTimeout =
        std::max(1, Ini.ReadInteger(MailSection, "ConnectTimeout", settings.ConnectTimeout));
    settings.ReadTimeout =
        std::max(1, Ini.ReadInteger(MailSection, "ReadTimeout", settings.ReadTimeout));
    return settings;
}

// "CAFile" and the two time-outs are left out on purpose of the key list, so whatever the section
// holds for them stays as it is.
void WriteMailSettings(TMemIniFile& Ini, const TMailSettings& Settings) {
    Ini.WriteString(MailSection, "Host", Settings.Host);
    Ini.WriteInteger(MailSection, "Port", Settings.Port);
    Ini.WriteString(MailSection, "SenderName", Settings.SenderName);
    Ini.WriteString(MailSection, "SenderAddress", Settings.SenderAddress);
    Ini.WriteString(MailSection, "SMSGateway", Settings.SMSGateway);
    Ini.WriteInteger(MailSection, "TLS", static_cast<int>(Settings.TLS));
    Ini.WriteString(MailSection, "User", Settings.User);
}

// With a user, None and WhenOffered are raised to Required. Implicit is kept, as it encrypts from
// the first byte, and without a user the setting stands as chosen.
TMailTLS EffectiveTLS(const TMailSettings& Settings) {
    if (Settings.User.empty() || Settings.TLS == TMailTLS::Implicit) return Settings.TLS;
    return TMailTLS::Required;
}

TMailFields MailFieldsOf(const TMailSettings& Settings) {
    TMailFields fields;
    fields.Host = Settings.Host;
    fields.Port = IntToStr(Settings.Port);
    fields.SenderName = Settings.SenderName;
    fields.SenderAddress = Settings.SenderAddress;
    fields.SMSGateway = Settings.SMSGateway;
    fields.User = Settings.User;
    // The raised choice is shown, so stored settings with a login and a weaker TLS value do not
    // trip the login rule in CheckMailFields. That rule catches a weaker choice made in the fields
    // afterwards.
    fields.TLS = EffectiveTLS(Settings);
    return fields;
}

namespace {

bool HasControlCharacter(const std::string& Text) {
    return std::any_of(Text.begin(), Text.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x20 || C == 0x7f; });
}

// An IPv6 address as typed, without brackets: hexadecimal groups and colons, perhaps an IPv4
// tail.
bool LooksLikeIPv6(const std::string& Text) {
    // Two colons are the least an IPv6 address can have, as in "::1". A host typed with its port,
    // such as "mail:25", has one and is refused here.
    if (std::count(Text.begin(), Text.end(), ':') < 2) return false;
    return std::all_of(Text.begin(), Text.end(), [](char C) {
        return std::isxdigit(static_cast<unsigned char>(C)) || C == ':' || C == '.';
    });
}

// Accepts plain digits only, without sign or blanks. Port may be overwritten even when the result
// is false, as with "70000", so callers must look at the result first.
bool PortNumber(const std::string& Text, int& Port) {
    // Five digits at most keep std::stoi from overflowing; "99999" still converts and then fails
    // the range test. The empty text is refused here because all_of accepts it and std::stoi would
    // throw.
    if (Text.empty() || Text.size() > 5) return false;
    if (!std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; }))
        return false;
    Port = std::stoi(Text);
    return Port >= 1 && Port <= 65535;
}

} // namespace

// The checks run in a fixed order and stop at the first failure, so one message is shown at a
// time. Values are trimmed as WithMailFields trims them, so what is checked is what gets stored.
std::optional<TMailFieldError> CheckMailFields(const TMailFields& Fields) {
    const std::string host = Trim(Fields.Host);
    if (host.empty()) return TMailFieldError{TMailField::Host, "The SMTP server is missing."};
    if (!WellFormedDomainName(host) && !LooksLikeIPv6(host))
        return TMailFieldError{TMailField::Host,
                               "SMTP server \"" + host + "\" is not a host name or an IP address."};
    int port = 0;
    if (!PortNumber(Trim(Fields.Port), port))
        return TMailFieldError{TMailField::Port, "SMTP port \"" + Trim(Fields.Port) +
                                                     "\" is not a number from 1 to 65535."};
    if (HasControlCharacter(Fields.SenderName))
        return TMailFieldError{TMailField::SenderName,
                               "The sender's name must not hold control characters."};
    const std::string sender = Trim(Fields.SenderAddress);
    if (!WellFormedEmailAddress(sender))
        return TMailFieldError{TMailField::SenderAddress,
                               "Sender address \"" + sender + "\" is not an e-mail address."};
    const std::string gateway = Trim(Fields.SMSGateway);
    // The gateway may be left empty, unlike the server and the sender address.
    if (!gateway.empty() && !WellFormedDomainName(gateway))
        return TMailFieldError{TMailField::SMSGateway,
                               "SMS gateway \"" + gateway + "\" is not a domain name."};
    const std::string user = Trim(Fields.User);
    if (HasControlCharacter(user) || user.find(' ') != std::string::npos)
        return TMailFieldError{
            TMailField::User, "Login \"" + user + "\" must not hold blanks or control characters."};
    // Looks at the choice as given, not at EffectiveTLS, so the user is told to choose again
    // instead of having the choice changed silently.
    if (!user.empty() && (Fields.TLS == TMailTLS::None || Fields.TLS == TMailTLS::WhenOffered))
        return TMailFieldError{TMailField::TLS,
                               std::string("A login needs an encrypted connection: choose \"") +
                                   MailTLSNames[2] + "\" or \"" + MailTLSNames[3] + "\"."};
    return std::nullopt;
}

std::vector<std::string> MailSectionProblems(const TMemIniFile& Ini) {
    std::vector<std::string> problems;
    // Without the section the defaults apply by intent, so there is nothing to report.
    if (!Ini.SectionExists(MailSection)) return problems;
    const TMailSettings read = ReadMailSettings(Ini);
    // The keys as written: a port that is no number reads as the default, but was not meant so.
    TMailFields written = MailFieldsOf(read);
    // The raw text replaces the number already read, so that CheckMailFields sees "abc" as it was
    // written and can name it.
    written.Port = Ini.ReadString(MailSection, "Port", written.Port);
    const std::string prefix = "Mail settings in the settings file: ";
    if (const std::optional<TMailFieldError> error = CheckMailFields(written)) {
        std::string consequence;
        if (error->Field == TMailField::Port)
            consequence = " Port " + IntToStr(read.Port) + " is used.";
        problems.push_back(prefix + error->Message + consequence);
    }
    // Read as text because ReadMailSettings has already replaced an out-of-range number. The
    // fallback "1" matches the default WhenOffered, so a missing key is not reported.
    const std::string tls = Ini.ReadString(MailSection, "TLS", "1");
    if (tls != "0" && tls != "1" && tls != "2" && tls != "3")
        problems.push_back(prefix + "\"TLS\" is \"" + tls + "\", not 0 to 3; \"" +
                           MailTLSNames[static_cast<int>(read.TLS)] + "\" is used.");
    return problems;
}

// Settings is a copy, so "CAFile" and the time-outs, which have no field, carry over unchanged.
TMailSettings WithMailFields(TMailSettings Settings, const TMailFields& Fields) {
    Settings.Host = Trim(Fields.Host);
    // PortNumber writes to this local, so a text it refuses leaves the previous port in Settings.
    int port = Settings.Port;
    if (PortNumber(Trim(Fields.Port), port)) Settings.Port = port;
    Settings.SenderName = Trim(Fields.SenderName);
    Settings.SenderAddress = Trim(Fields.SenderAddress);
    Settings.SMSGateway = Trim(Fields.SMSGateway);
    Settings.User = Trim(Fields.User);
    Settings.TLS = Fields.TLS;
    return Settings;
}

// Exactly one of the two lists is filled. If Where holds no address both stay empty, and Start
// then answers "No recipient."
TMailMessage ComposeMail(const std::string& What, const std::string& Where, bool Hidden) {
    TMailMessage message;
    (Hidden ? message.Bcc : message.To) = SplitAddresses(Where);
    message.Body = What;
    return message;
}

// Everything one message needs while libcurl works on it. libcurl keeps plain pointers to
// Recipients, Error and the object itself, so it must stay at one address and outlive the
// transfer; FTransfer therefore holds it on the heap.
struct TMailSender::TTransfer {
    CURL* Easy = nullptr;
    curl_slist* Recipients = nullptr;
    std::string Text;
    size_t Sent = 0;
    char Error[CURL_ERROR_SIZE] = {};
    // Empty while the message is under way; once set, sending is over. Busy and Poll both go by
    // this.
    std::optional<TSendResult> Result;

    ~TTransfer() {
        // The handle goes first because it still refers to the recipient list. Its owner must
        // already have taken it out of the multi handle.
        if (Easy) curl_easy_cleanup(Easy);
        curl_slist_free_all(Recipients);
    }

    // libcurl calls this whenever it has room for more text, and Sent remembers the position
    // between calls. A text of 100 bytes read through a buffer of 64 gives 64, then 36, then 0,
    // which tells libcurl that the upload is complete.
    static size_t Read(char* Buffer, size_t Size, size_t Count, void* User) {
        auto* transfer = static_cast<TTransfer*>(User);
        const size_t room = Size * Count;
        const size_t left = transfer->Text.size() - transfer->Sent;
        const size_t n = std::min(room, left);
        std::memcpy(Buffer, transfer->Text.data() + transfer->Sent, n);
        transfer->Sent += n;
        return n;
    }
};

TMailSender::TMailSender(TMailSettings Settings, TPasswordSource Passwords)
    : FSettings(std::move(Settings)), FPasswords(std::move(Passwords)) {
    // Must precede any other libcurl call, so it stands before curl_multi_init.
    InitializeCurlOnce();
    FMulti = curl_multi_init();
    if (!FMulti) throw EVesquinError("The mail library could not be initialised.");
}

TMailSender::~TMailSender() {
    // Order matters: the easy handle leaves the multi handle, then the transfer frees it, and the
    // multi handle is cleaned up last. A message still under way is abandoned; call Finish first
    // to have it sent.
    if (FTransfer && FTransfer->Easy) curl_multi_remove_handle(FMulti, FTransfer->Easy);
    FTransfer.reset();
    curl_multi_cleanup(FMulti);
}

std::string TMailSender::MessageText(const TMailMessage& Message) const {
    std::string text = "Date: " + DateHeader() + "\r\n";
    text += "From: " + QuotedName(FSettings.SenderName) + " <" +
            HeaderSafe(FSettings.SenderAddress) + ">\r\n";
    // Blind-copy recipients are in the envelope only; a message without a To header is taken
    // for spam by many servers, hence the standard empty group.
    text +=
        "To: " +
        (Message.To.empty() ? "undisclosed-recipients:;" : HeaderSafe(JoinAddresses(Message.To))) +
        "\r\n";
    text += "Message-ID: " + MessageID(FSettings.SenderAddress) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    // The second CR LF is the empty line that ends the header. The body follows as unencoded
    // UTF-8, which is what "8bit" announces.
    text += "Content-Transfer-Encoding: 8bit\r\n\r\n";
    return text + WithCrLf(Message.Body);
}

// Does not move the transfer on: it stays true until Poll or Finish has recorded a result.
bool TMailSender::Busy() const {
    return FTransfer && !FTransfer->Result;
}

// Throws only for a message already under way among its own checks; a missing recipient or a
// libcurl set-up failure is stored as the result and reaches the caller through Poll or Finish.
void TMailSender::Start(const TMailMessage& Message) {
    if (Busy()) throw EVesquinError("A message is being sent already.");
    // The previous handle must leave the multi handle before the assignment below destroys its
    // transfer.
    if (FTransfer && FTransfer->Easy) curl_multi_remove_handle(FMulti, FTransfer->Easy);
    FTransfer = std::make_unique<TTransfer>();
    TTransfer& transfer = *FTransfer;
    // The envelope names To and Bcc recipients alike; the header written by MessageText shows To
    // alone.
    std::vector<std::string> recipients = Message.To;
    recipients.insert(recipients.end(), Message.Bcc.begin(), Message.Bcc.end());
    if (recipients.empty()) {
        transfer.Result = TSendResult{false, "No recipient."};
        return;
    }
    // Built before the options are set, because the upload size below is taken from it.
    transfer.Text = MessageText(Message);
    transfer.Easy = curl_easy_init();
    if (!transfer.Easy) {
        transfer.Result = TSendResult{false, "The mail library could not be initialised."};
        return;
    }
    for (const std::string& recipient : recipients)
        transfer.Recipients =
            curl_slist_append(transfer.Recipients, ("<" + recipient + ">").c_str());

    CURL* easy = transfer.Easy;
    // "smtps" encrypts from the first byte, while "smtp" starts plain and may change over through
    // STARTTLS. The raw setting is enough here, since EffectiveTLS neither adds nor removes
    // Implicit.
    const std::string scheme = FSettings.TLS == TMailTLS::Implicit ? "smtps://" : "smtp://";
    // Square brackets keep an IPv6 address apart from the port.
    const bool ipv6 = FSettings.Host.find(':') != std::string::npos;
    const std::string url = scheme + (ipv6 ? "[" + FSettings.Host + "]" : FSettings.Host) + ":" +
                            IntToStr(FSettings.Port);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.Error);
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_MAIL_FROM, ("<" + FSettings.SenderAddress + ">").c_str());
    // libcurl does not copy this list, so it belongs to the transfer and is freed with it. Strings
    // such as the URL are copied, which is why temporaries will do for them.
    curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, transfer.Recipients);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &TTransfer::Read);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.Text.size()));
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FSettings.ConnectTimeout));
    // Every answer of the server is awaited at most ReadTimeout (libcurl counts whole seconds
    // here); the body itself must move at least a byte per second. The overall limit is a last
    // guard against a server that trickles.
    const long readSeconds = std::max(1L, (FSettings.ReadTimeout + 999L) / 1000L);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, readSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, readSeconds);
    // With both time-outs at 1000 ms, readSeconds is 1 and the limit is 1000 + 20 * 1000 * 1 =
    // 21000 ms. A ReadTimeout of 1001 ms rounds up to 2 seconds and gives 41000 ms.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(FSettings.ConnectTimeout) + 20L * 1000L * readSeconds);
    // A login never goes over a plain connection: with a user, TLS is required.
    const TMailTLS tls = EffectiveTLS(FSettings);
    if (!FSettings.CAFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, FSettings.CAFile.c_str());
    switch (tls) {
    case TMailTLS::None:
        curl_easy_setopt(easy, CURLOPT_USE_SSL, CURLUSESSL_NONE);
        break;
    case TMailTLS::WhenOffered:
        // Goes on unencrypted if the server offers no STARTTLS, whereas CURLUSESSL_ALL below makes
        // the transfer fail instead.
        curl_easy_setopt(easy, CURLOPT_USE_SSL, CURLUSESSL_TRY);
        break;
    case TMailTLS::Required:
    case TMailTLS::Implicit:
        curl_easy_setopt(easy, CURLOPT_USE_SSL, CURLUSESSL_ALL);
        break;
    }
    if (!FSettings.User.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, FSettings.User.c_str());
        // The secret store is asked once: it may have to wait for the user to unlock it.
        if (FPassword.empty() && FPasswords) FPassword = FPasswords(FSettings.User, FSettings.Host);
        curl_easy_setopt(easy, CURLOPT_PASSWORD, FPassword.c_str()); // libcurl keeps a copy
    }
    if (curl_multi_add_handle(FMulti, easy) != CURLM_OK) {
        transfer.Result = TSendResult{false, "The mail library could not start sending."};
        return;
    }
    // Gets the connection going at once instead of at the caller's next Poll. A quick failure may
    // already be recorded when Start returns.
    Poll();
}

void TMailSender::SetSettings(TMailSettings Settings) {
    // The password belongs to this pair of user and server. The comparison must come before the
    // move, which overwrites the old values.
    if (Settings.User != FSettings.User || Settings.Host != FSettings.Host) ForgetPassword();
    FSettings = std::move(Settings);
}

void TMailSender::ForgetPassword() {
    // Overwritten before release, so the old one does not linger in freed memory.
    std::fill(FPassword.begin(), FPassword.end(), '\0');
    FPassword.clear();
}

// Returns nothing both before the first Start and while a message is under way. Once sending is
// over, the same result comes back on each call until the next Start.
std::optional<TSendResult> TMailSender::Poll() {
    if (!FTransfer) return std::nullopt;
    if (!FTransfer->Result) {
        int running = 0;
        curl_multi_perform(FMulti, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(FMulti, &queued)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != FTransfer->Easy) continue;
            // The code and the error text are copied before the handle is removed below, because
            // removal invalidates the message libcurl returned.
            const CURLcode code = message->data.result;
            // The buffer holds the more specific text when libcurl wrote one; otherwise the
            // general text for the code is used.
            std::string error = FTransfer->Error[0] ? FTransfer->Error : curl_easy_strerror(code);
            FTransfer->Result = TSendResult{code == CURLE_OK, code == CURLE_OK ? "" : error};
            curl_multi_remove_handle(FMulti, FTransfer->Easy);
        }
    }
    return FTransfer->Result;
}

// Repeats Poll until it has a result. The loop ends because the overall time limit set in Start
// makes libcurl finish the transfer, with an error if need be.
TSendResult TMailSender::Finish() {
    if (!FTransfer) return {false, "Nothing is being sent."};
    while (true) {
        if (std::optional<TSendResult> result = Poll()) return *result;
        // Sleeps until there is network activity or 100 ms have passed, so the loop does not spin
        // and libcurl's time-outs are still noticed.
        curl_multi_poll(FMulti, nullptr, 0, 100, nullptr);
    }
}
