// Real sending to an SMTP server the test starts on loopback: what arrives, and how the sender
// ends when the server refuses, hangs up or keeps silent.

#include "backend/UIniFile.h"
#include "ui/monitor/UMailSender.h"
#include "ui/monitor/tests/SmtpTestServer.h"

#include <gtest/gtest.h>

namespace {

// The quotes in the sender's name are there to test the escaping in the From header. Time-outs and
// TLS keep their defaults, and the port has to come from the server, as each test starts its own.
TMailSettings LocalSettings(const TSmtpTestServer& Server) {
    TMailSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = Server.Port();
    settings.SenderName = "Beamline \"B\" PEPICO";
    settings.SenderAddress = "pepico@beamline.example";
    return settings;
}

// Start only begins the sending; the outcome comes from Poll, which gives nothing until there is a
// result.
TSendResult SendAndWait(TMailSender& Sender, const TMailMessage& Message) {
    Sender.Start(Message);
    // Polled as the message pump would poll it; a result must come within the time-outs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A steady clock keeps the limit of 30 s right when the system time is changed. On expiry the
    // caller gets a failed result with the text "no result", so a stuck send fails a test that
    // expects success instead of hanging it.
    while (std::chrono::steady_clock::now() < until) {
        if (std::optional<TSendResult> result = Sender.Poll()) return *result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {false, "no result"};
}

TEST(MailSender, HiddenRecipientsAreInTheEnvelopeOnly) {
    TSmtpTestServer server;
    TMailSender sender(LocalSettings(server));
    // The last argument of ComposeMail hides the recipients. The text mixes both kinds of line
    // break on purpose, since SMTP wants CR LF throughout: the body must arrive with CR LF after
    // every line, the last one included.
    const TSendResult result = SendAndWait(sender, ComposeMail("text Alarm\r\nline two\nline three",
                                                               "+4917@sms.example, a@x.org", true));
    ASSERT_TRUE(result.Ok) << result.Error;
    const std::vector<TReceivedMail> mails = server.Received();
    // An ASSERT rather than an EXPECT, because mails[0] below must not be read from an empty list.
    ASSERT_EQ(mails.size(), 1u);
    const TReceivedMail& mail = mails[0];
    EXPECT_EQ(mail.MailFrom, "pepico@beamline.example");
    // The envelope carries every recipient, one RCPT TO each, split at the comma and without the
    // blank after it.
    EXPECT_EQ(mail.RcptTo, (std::vector<std::string>{"+4917@sms.example", "a@x.org"}));
    // Quotes within a quoted display name need a backslash, or the name would end at the first of
    // them.
    EXPECT_EQ(mail.Header("From"), "\"Beamline \\\"B\\\" PEPICO\" <pepico@beamline.example>");
    // This is the mail format's notation for a group without members: the message has a To header
    // and still names nobody. A Bcc header would give the list away to whoever reads the message.
    EXPECT_EQ(mail.Header("To"), "undisclosed-recipients:;");
    EXPECT_FALSE(mail.HasHeader("Bcc"));
    EXPECT_FALSE(mail.HasHeader("Subject"));
    EXPECT_EQ(mail.Header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_FALSE(mail.Header("Date").empty());
    EXPECT_EQ(mail.Body(), "text Alarm\r\nline two\r\nline three\r\n");
}

TEST(MailSender, VisibleRecipientsAreInTheToHeader) {
    TSmtpTestServer server;
    TMailSender sender(LocalSettings(server));
    ASSERT_TRUE(SendAndWait(sender, ComposeMail("hi", "a@x.org,b@y.org", false)).Ok);
    const std::vector<TReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].RcptTo, (std::vector<std::string>{"a@x.org", "b@y.org"}));
    // The addresses were passed without a blank after the comma. The header is therefore built
    // from the split list and not copied from the argument.
    EXPECT_EQ(mails[0].Header("To"), "a@x.org, b@y.org");
}

TEST(MailSender, AFailingServerEndsTheSendWithAnError) {
    for (const char* mode : {"refuse", "close", "slow", "silent"}) {
        TSmtpTestServer server(mode);
        // LocalSettings sets no time-outs, so this test relies on the default read time-out being
        // shorter than the 5 s of the slow server.
        TMailSender sender(LocalSettings(server));
        // A slow server would accept after 5 s and a silent one never answers: only the read
        // time-out ends either with a failure.
        const TSendResult result = SendAndWait(sender, ComposeMail("x", "a@x.org", true));
        EXPECT_FALSE(result.Ok) << mode;
        EXPECT_FALSE(result.Error.empty()) << mode;
        // SendAndWait also returns a failure with a text when its own 30 s run out, which would
        // pass the two checks above. This check tells a send that ended from one that is still
        // running.
        EXPECT_FALSE(sender.Busy()) << mode;
        EXPECT_TRUE(server.Received().empty()) << mode;
    }
}

TEST(MailSender, ALoginNeedsTLSAndThePasswordIsAskedForOnce) {
    TSmtpTestServer server; // offers no STARTTLS
    TMailSettings settings = LocalSettings(server);
    settings.User = "pepico";
    std::vector<std::string> asked;
    // The callback stands for the password store and records each question as login@host, so the
    // test can count them.
    TMailSender sender(settings, [&](const std::string& User, const std::string& Host) {
        asked.push_back(User + "@" + Host);
        return std::string("secret");
    });
    // With a login set and no encryption on offer the send has to fail rather than go on in clear
    // or without the login.
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("one", "a@x.org", true)).Ok);
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("two", "a@x.org", true)).Ok);
    // One entry for two sends: the password is kept after the first question, even though neither
    // message went out.
    EXPECT_EQ(asked, std::vector<std::string>{"pepico@127.0.0.1"});
    EXPECT_TRUE(server.Received().empty());
}

TEST(MailSender, STARTTLSIsUsedWhenOfferedAndTheCertificateIsChecked) {
    struct TCase {
        const char* User;
        bool TrustServer;
        bool Ok;
    };
    // The certificate is checked with and without a login. WhenOffered covers a server that has no
    // STARTTLS; once it is offered, a certificate that cannot be verified ends the send and does
    // not lead back to a clear connection.
    for (const TCase c : {TCase{"", true, true}, TCase{"pepico", true, true},
                          TCase{"", false, false}, TCase{"pepico", false, false}}) {
        TSmtpTestServer server("tls", c.User, "s3cret pw");
        TMailSettings settings = LocalSettings(server);
        settings.TLS = TMailTLS::WhenOffered;
        settings.User = c.User;
        // The server's own certificate serves as the authority file. Without this line the sender
        // has no ground to accept it, which is what the two failing cases need.
        if (c.TrustServer) settings.CAFile = server.CertificateFile();
        TMailSender sender(settings, [](const std::string&, const std::string&) {
            return std::string("s3cret pw");
        });
        const TSendResult result = SendAndWait(sender, ComposeMail("x", "a@x.org", true));
        EXPECT_EQ(result.Ok, c.Ok) << c.User << c.TrustServer << result.Error;
        const std::vector<TReceivedMail> mails = server.Received();
        // The count of 0 in the failing cases shows that the message was not delivered in clear
        // either. As an ASSERT it also guards mails[0] below.
        ASSERT_EQ(mails.size(), c.Ok ? 1u : 0u) << c.User << c.TrustServer;
        if (c.Ok) {
            EXPECT_TRUE(mails[0].TLS);
            // For the case without a user this expects an empty login, so the sender must not try
            // to log in when none is set.
            EXPECT_EQ(mails[0].Login, c.User);
        }
    }
}

TEST(MailSender, AForgottenPasswordIsAskedForAgain) {
    TSmtpTestServer server("tls", "pepico", "right");
    TMailSettings settings = LocalSettings(server);
    settings.User = "pepico";
    settings.CAFile = server.CertificateFile();
    std::string stored = "wrong";
    // The lambda captures stored by reference, so changing the variable acts like a password
    // corrected in the store.
    TMailSender sender(settings, [&](const std::string&, const std::string&) { return stored; });
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("one", "a@x.org", true)).Ok);
    stored = "right";
    // This still fails although the store is right by now: the sender goes on using the password
    // it kept from the first send. Only ForgetPassword makes it ask again, which is why just the
    // third message arrives.
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("two", "a@x.org", true)).Ok);
    sender.ForgetPassword();
    EXPECT_TRUE(SendAndWait(sender, ComposeMail("three", "a@x.org", true)).Ok);
    const std::vector<TReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].Body(), "three\r\n");
}

TEST(MailSender, NothingListensOrNoRecipient) {
    TMailSettings settings;
    settings.Host = "127.0.0.1";
    {
        TSmtpTestServer server; // its port, free again once it has gone
        // The server picks the port, and leaving the block closes it. What remains is a port
        // number at which nothing answers.
        settings.Port = server.Port();
    }
    TMailSender sender(settings);
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("x", "a@x.org", true)).Ok);
    // The list holds only a comma and blanks, so no address is left after splitting. Nothing
    // listens at the port, and a connection attempt would end with another error; the exact text
    // thus shows that the recipients are checked first.
    const TSendResult none = SendAndWait(sender, ComposeMail("x", " , ", true));
    EXPECT_FALSE(none.Ok);
    EXPECT_EQ(none.Error, "No recipient.");
}

TEST(MailSender, SettingsComeFromTheirOwnSection) {
    TTempDir folder;
    const std::string name = folder.Write(
        "Vesquin.ini", "[Mail]\nHost=smtp.facility.example\nPort=587\nSenderName=PEPICO\n"
                       "SenderAddress=pepico@facility.example\nSMSGateway=sms.example\nTLS=2\n"
                       "User=pepico\nCAFile=/etc/facility/ca.pem\nConnectTimeout=2500\n"
                       "ReadTimeout=abc\n");
    const TMailSettings settings = ReadMailSettings(TMemIniFile(name));
    EXPECT_EQ(settings.Host, "smtp.facility.example");
    EXPECT_EQ(settings.Port, 587);
    EXPECT_EQ(settings.SenderName, "PEPICO");
    EXPECT_EQ(settings.SenderAddress, "pepico@facility.example");
    EXPECT_EQ(settings.SMSGateway, "sms.example");
    // The file stores the choice as a number, here 2.
    EXPECT_EQ(settings.TLS, TMailTLS::Required);
    EXPECT_EQ(settings.User, "pepico");
    EXPECT_EQ(settings.CAFile, "/etc/facility/ca.pem");
    EXPECT_EQ(settings.ConnectTimeout, 2500);
    // ReadTimeout=abc is not a number, so the default of 1000 takes its place; ConnectTimeout
    // above shows that a valid value is taken over.
    EXPECT_EQ(settings.ReadTimeout, 1000);
}

TEST(MailSender, TheFieldsTheUserTypesAreCheckedOneByOne) {
    // The default settings have to pass the check as they are. Each case below changes a single
    // field of this copy, so an error can come from that field alone.
    TMailFields good = MailFieldsOf(TMailSettings());
    EXPECT_EQ(good.Host, "localhost");
    EXPECT_EQ(good.Port, "25");
    EXPECT_FALSE(CheckMailFields(good));
    // The port cases sit at the edges: 0 and 65536 are just outside the range of 1 to 65535.
    // Blanks around a host are accepted, blanks inside are not. A colon is fine in an IPv6 address
    // such as ::1, but smtp:25 is refused, because the port has its own field. The gateway may be
    // empty, whereas host, port and sender address may not.
    const struct {
        TMailField Field;
        std::string Typed;
        std::string Message; // "" = accepted
    } cases[] = {
        {TMailField::Host, " smtp.facility.example ", ""},
        {TMailField::Host, "127.0.0.1", ""},
        {TMailField::Host, "::1", ""},
        {TMailField::Host, "", "The SMTP server is missing."},
        {TMailField::Host, "smtp facility",
         "SMTP server \"smtp facility\" is not a host name or an IP address."},
        {TMailField::Host, "smtp:25",
         "SMTP server \"smtp:25\" is not a host name or an IP address."},
        {TMailField::Port, "587", ""},
        {TMailField::Port, "0", "SMTP port \"0\" is not a number from 1 to 65535."},
        {TMailField::Port, "65536", "SMTP port \"65536\" is not a number from 1 to 65535."},
        {TMailField::Port, "25a", "SMTP port \"25a\" is not a number from 1 to 65535."},
        {TMailField::Port, "", "SMTP port \"\" is not a number from 1 to 65535."},
        {TMailField::SenderName, "Beamline \"B\" PEPICO", ""},
        {TMailField::SenderAddress, "pepico@facility.example", ""},
        {TMailField::SenderAddress, "pepico",
         "Sender address \"pepico\" is not an e-mail address."},
        {TMailField::SenderAddress, "", "Sender address \"\" is not an e-mail address."},
        {TMailField::SMSGateway, "", ""},
        {TMailField::SMSGateway, "sms.example", ""},
        {TMailField::SMSGateway, "@sms.example",
         "SMS gateway \"@sms.example\" is not a domain name."},
        {TMailField::User, "pe pico",
         "Login \"pe pico\" must not hold blanks or control characters."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so a bad value does not carry over into the next one.
        TMailFields fields = good;
        switch (c.Field) {
        case TMailField::Host:
            fields.Host = c.Typed;
            break;
        case TMailField::Port:
            fields.Port = c.Typed;
            break;
        case TMailField::SenderName:
            fields.SenderName = c.Typed;
            break;
        case TMailField::SenderAddress:
            fields.SenderAddress = c.Typed;
            break;
        case TMailField::SMSGateway:
            fields.SMSGateway = c.Typed;
            break;
        case TMailField::User:
            fields.User = c.Typed;
            break;
        // TLS is a choice and not typed text, so no case in the table uses it; its check follows
        // after the loop.
        case TMailField::TLS:
            break;
        }
        const std::optional<TMailFieldError> error = CheckMailFields(fields);
        // No error is turned into an empty text, which lets accepted and refused values share one
        // comparison.
        EXPECT_EQ(error ? error->Message : "", c.Message) << c.Typed;
        if (error) {
            EXPECT_EQ(error->Field, c.Field) << c.Typed;
        }
    }
    // A login never crosses the network in clear: the fields show what is used, and refuse less.
    TMailSettings withLogin;
    withLogin.User = "pepico";
    TMailFields login = MailFieldsOf(withLogin);
    // TLS was not set here. MailFieldsOf shows Required because a user is set, so the form
    // displays the mode that will be used.
    EXPECT_EQ(login.TLS, TMailTLS::Required);
    EXPECT_FALSE(CheckMailFields(login));
    login.TLS = TMailTLS::WhenOffered;
    const std::optional<TMailFieldError> clear = CheckMailFields(login);
    ASSERT_TRUE(clear);
    // The clash is between login and TLS, and it is reported at the TLS field, since that is where
    // the message asks for a change.
    EXPECT_EQ(clear->Field, TMailField::TLS);
    EXPECT_EQ(clear->Message, "A login needs an encrypted connection: choose \"STARTTLS "
                              "required\" or \"TLS from the start\".");
}

TEST(MailSender, EditedSettingsKeepTheKeysOfTheSectionAndTheOthers) {
    TTempDir folder;
    const std::string name = folder.Write(
        "Vesquin.ini", "[Mail]\nHost=old.example\nCAFile=/etc/facility/ca.pem\n"
                       "ConnectTimeout=2500\n[Addresses]\nAddressbook0=Ann 111 a@x.org\n");
    TMailFields fields = MailFieldsOf(ReadMailSettings(TMemIniFile(name)));
    // The blanks pass the check and have to be removed on the way to the file: the host is read
    // back without them.
    fields.Host = " smtp.facility.example ";
    fields.Port = "587";
    fields.SenderName = "PEPICO end station";
    fields.SenderAddress = "pepico@facility.example";
    fields.SMSGateway = "sms.example";
    fields.User = "pepico";
    fields.TLS = TMailTLS::Implicit;
    ASSERT_FALSE(CheckMailFields(fields));
    {
        TMemIniFile ini(name);
        // WithMailFields lays the edited fields over the settings just read. CAFile and
        // ConnectTimeout have no field in the form, and starting from empty settings here would
        // lose them.
        WriteMailSettings(ini, WithMailFields(ReadMailSettings(ini), fields));
        ini.UpdateFile();
    }
    const TMemIniFile ini(name);
    const TMailSettings read = ReadMailSettings(ini);
    EXPECT_EQ(read.Host, "smtp.facility.example");
    EXPECT_EQ(read.Port, 587);
    EXPECT_EQ(read.SenderName, "PEPICO end station");
    EXPECT_EQ(read.SenderAddress, "pepico@facility.example");
    EXPECT_EQ(read.SMSGateway, "sms.example");
    EXPECT_EQ(read.User, "pepico");
    EXPECT_EQ(read.TLS, TMailTLS::Implicit);
    EXPECT_EQ(read.CAFile, "/etc/facility/ca.pem");
    EXPECT_EQ(read.ConnectTimeout, 2500);
    // Writing the mail section must leave the address book, which shares the file, as it was.
    EXPECT_EQ(ini.ReadString("Addresses", "Addressbook0", ""), "Ann 111 a@x.org");
    EXPECT_EQ(MailFieldsOf(read).Host, "smtp.facility.example");
}

TEST(MailSender, NewSettingsServeTheNextMessage) {
    TSmtpTestServer first, second;
    TMailSender sender(LocalSettings(first));
    ASSERT_TRUE(SendAndWait(sender, ComposeMail("one", "a@x.org", true)).Ok);
    TMailSettings moved = LocalSettings(second);
    moved.SenderName = "Moved";
    // The same sender object goes on with the new settings; no new one is needed. One message at
    // each server shows that the second send went to the new address only.
    sender.SetSettings(moved);
    ASSERT_TRUE(SendAndWait(sender, ComposeMail("two", "a@x.org", true)).Ok);
    EXPECT_EQ(first.Received().size(), 1u);
    ASSERT_EQ(second.Received().size(), 1u);
    EXPECT_EQ(second.Received()[0].Header("From"), "\"Moved\" <pepico@beamline.example>");
}

// The password kept in memory belongs to one login at one server; another asks the store.
TEST(MailSender, AnotherLoginOrServerAsksForItsOwnPassword) {
    TSmtpTestServer server("tls", "pepico", "right");
    TMailSettings settings = LocalSettings(server);
    settings.User = "other";
    settings.CAFile = server.CertificateFile();
    std::vector<std::string> asked;
    // Only the login pepico gets the right password, so the outcome of a send also tells which
    // password was used.
    TMailSender sender(settings, [&](const std::string& User, const std::string& Host) {
        asked.push_back(User + "@" + Host);
        return std::string(User == "pepico" ? "right" : "wrong");
    });
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("one", "a@x.org", true)).Ok);
    // A change that touches neither login nor server must keep the password, so this send fails
    // again without a second question for the same login.
    settings.SenderName = "same login, same server";
    sender.SetSettings(settings);
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("two", "a@x.org", true)).Ok);
    // The new login alone makes the sender ask again, without a call of ForgetPassword. Three
    // sends thus lead to two questions.
    settings.User = "pepico";
    sender.SetSettings(settings);
    EXPECT_TRUE(SendAndWait(sender, ComposeMail("three", "a@x.org", true)).Ok);
    EXPECT_EQ(asked, (std::vector<std::string>{"other@127.0.0.1", "pepico@127.0.0.1"}));
}

TEST(MailSender, AHandWrittenSectionIsJudgedAsWritten) {
    // A missing section or key is no problem, as the defaults apply. Each bad value gets its own
    // message, so one section can yield several. Where a default takes over, the message names it:
    // port 25, or STARTTLS when offered for a TLS value outside 0 to 3.
    const struct {
        std::string Section;
        std::vector<std::string> Problems;
    } cases[] = {
        {"", {}},
        {"[Mail]\nHost=smtp.facility.example\nPort=587\nTLS=2\nUser=pepico\n", {}},
        {"[Mail]\nPort=25a\n",
         {"Mail settings in the settings file: SMTP port \"25a\" is not a number from 1 to "
          "65535. Port 25 is used."}},
        {"[Mail]\nHost=smtp facility\nTLS=7\n",
         {"Mail settings in the settings file: SMTP server \"smtp facility\" is not a host "
          "name or an IP address.",
          "Mail settings in the settings file: \"TLS\" is \"7\", not 0 to 3; \"STARTTLS when "
          "offered\" is used."}},
        {"[Mail]\nSenderAddress=pepico\n",
         {"Mail settings in the settings file: Sender address \"pepico\" is not an e-mail "
          "address."}},
    };
    for (const auto& c : cases) {
        TTempDir folder;
        // The unrelated section in front means that the empty case is a file with content but
        // without any mail section, not an empty file.
        const std::string name = folder.Write("Vesquin.ini", "[Other]\nKey=1\n" + c.Section);
        EXPECT_EQ(MailSectionProblems(TMemIniFile(name)), c.Problems) << c.Section;
    }
}

} // namespace
