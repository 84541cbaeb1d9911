// Real sending to an SMTP server the test starts on loopback: what arrives, and how the sender
// ends when the server refuses, hangs up or keeps silent.

#include "backend/UIniFile.h"
#include "ui/monitor/UMailSender.h"
#include "ui/monitor/tests/SmtpTestServer.h"

#include <gtest/gtest.h>

namespace {

// The server must already be running, since its port goes into the settings. The quotes in the
// sender name are there to test their escaping in the From header.
TMailSettings LocalSettings(const TSmtpTestServer& Server) {
    TMailSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = Server.Port();
    settings.SenderName = "Beamline \"B\" PEPICO";
    settings.SenderAddress = "pepico@beamline.example";
    return settings;
}

// Start does not wait for the outcome; Poll returns an empty optional until there is one. If none
// comes within 30 s, a failed result is returned, so that a sender that never finishes fails the
// test instead of hanging it.
TSendResult SendAndWait(TMailSender& Sender, const TMailMessage& Message) {
    Sender.Start(Message);
    // Polled as the message pump would poll it; a result must come within the time-outs.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (std::optional<TSendResult> result = Sender.Poll()) return *result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {false, "no result"};
}

// The last argument of ComposeMail hides the recipients. They must still be given to the server
// one by one as RCPT TO, or nobody would receive the mail, but no header may name them.
TEST(MailSender, HiddenRecipientsAreInTheEnvelopeOnly) {
    TSmtpTestServer server;
    TMailSender sender(LocalSettings(server));
    const TSendResult result = SendAndWait(sender, ComposeMail("text Alarm\r\nline two\nline three",
                                                               "+4917@sms.example, a@x.org", true));
    // The checks below use the first mail, so the test must stop here if sending failed.
    ASSERT_TRUE(result.Ok) << result.Error;
    const std::vector<TReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    const TReceivedMail& mail = mails[0];
    EXPECT_EQ(mail.MailFrom, "pepico@beamline.example");
    EXPECT_EQ(mail.RcptTo, (std::vector<std::string>{"+4917@sms.example", "a@x.org"}));
    // Inside a quoted display name each quote needs a backslash in front, or the name would end at
    // the first B.
    EXPECT_EQ(mail.Header("From"), "\"Beamline \\\"B\\\" PEPICO\" <pepico@beamline.example>");
    EXPECT_EQ(mail.Header("To"), "undisclosed-recipients:;");
    EXPECT_FALSE(mail.HasHeader("Bcc"));
    EXPECT_FALSE(mail.HasHeader("Subject"));
    EXPECT_EQ(mail.Header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_FALSE(mail.Header("Date").empty());
    // The text mixes "\r\n" with a bare "\n". Both arrive as "\r\n", the line end that SMTP
    // requires, and the last line gets one as well.
    EXPECT_EQ(mail.Body(), "text Alarm\r\nline two\r\nline three\r\n");
}

// The comma-separated list becomes two envelope recipients, and the To header joins them again
// with a comma and a space.
TEST(MailSender, VisibleRecipientsAreInTheToHeader) {
    TSmtpTestServer server;
    TMailSender sender(LocalSettings(server));
    ASSERT_TRUE(SendAndWait(sender, ComposeMail("hi", "a@x.org,b@y.org", false)).Ok);
    const std::vector<TReceivedMail> mails = server.Received();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].RcptTo, (std::vector<std::string>{"a@x.org", "b@y.org"}));
    EXPECT_EQ(mails[0].Header("To"), "a@x.org, b@y.org");
}

TEST(MailSender, AFailingServerEndsTheSendWithAnError) {
    for (const char* mode : {"refuse", "close", "slow", "silent"}) {
        TSmtpTestServer server(mode);
        TMailSender sender(LocalSettings(server));
        // A slow server would accept after 5 s and a silent one never answers: only the read
        // time-out ends either with a failure.
        const TSendResult result = SendAndWait(sender, ComposeMail("x", "a@x.org", true));
        EXPECT_FALSE(result.Ok) << mode;
        EXPECT_FALSE(result.Error.empty()) << mode;
        // A sender that stayed busy after a failure could not take the next message.
        EXPECT_FALSE(sender.Busy()) << mode;
        EXPECT_TRUE(server.Received().empty()) << mode;
    }
}

// With a user name set, the mail must fail on a connection without TLS, because the password would
// otherwise travel in plain text.
TEST(MailSender, ALoginNeedsTLSAndThePasswordIsAskedForOnce) {
    TSmtpTestServer server; // offers no STARTTLS
    TMailSettings settings = LocalSettings(server);
    settings.User = "pepico";
    // The callback holds this list by reference, so the list is declared before the sender and
    // outlives it.
    std::vector<std::string> asked;
    TMailSender sender(settings, [&](const std::string& User, const std::string& Host) {
        asked.push_back(User + "@" + Host);
        return std::string("secret");
    });
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("one", "a@x.org", true)).Ok);
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("two", "a@x.org", true)).Ok);
    // Two sends lead to one question: the sender keeps the password after the first, even though
    // that send failed.
    EXPECT_EQ(asked, std::vector<std::string>{"pepico@127.0.0.1"});
    EXPECT_TRUE(server.Received().empty());
}

// The four cases cross "with or without login" with "certificate known or not". WhenOffered must
// not fall back to an unencrypted connection when the certificate cannot be checked, so in the two
// untrusted cases no mail may arrive.
TEST(MailSender, STARTTLSIsUsedWhenOfferedAndTheCertificateIsChecked) {
    struct TCase {
        const char* User;
        bool TrustServer;
        bool Ok;
    };
    for (const TCase c : {TCase{"", true, true}, TCase{"pepico", true, true},
                          TCase{"", false, false}, TCase{"pepico", false, false}}) {
        TSmtpTestServer server("tls", c.User, "s3cret pw");
        TMailSettings settings = LocalSettings(server);
        settings.TLS = TMailTLS::WhenOffered;
        settings.User = c.User;
        // The server's own certificate serves as the CA file. Without it the sender has no ground
        // to accept the certificate, and the send must fail.
        if (c.TrustServer) settings.CAFile = server.CertificateFile();
        TMailSender sender(settings, [](const std::string&, const std::string&) {
            return std::string("s3cret pw");
        });
        const TSendResult result = SendAndWait(sender, ComposeMail("x", "a@x.org", true));
        EXPECT_EQ(result.Ok, c.Ok) << c.User << c.TrustServer << result.Error;
        const std::vector<TReceivedMail> mails = server.Received();
        ASSERT_EQ(mails.size(), c.Ok ? 1u : 0u) << c.User << c.TrustServer;
        if (c.Ok) {
            EXPECT_TRUE(mails[0].TLS);
            // With an empty user name no login takes place, and the server records an empty one.
            EXPECT_EQ(mails[0].Login, c.User);
        }
    }
}

// The callback reads the stored text by reference, so it would give the right password from the
// second send on. That send still fails because the sender uses the password it kept. Only
// ForgetPassword makes it ask again, and the third mail is the one that arrives.
TEST(MailSender, AForgottenPasswordIsAskedForAgain) {
    TSmtpTestServer server("tls", "pepico", "right");
    TMailSettings settings = LocalSettings(server);
    settings.User = "pepico";
    settings.CAFile = server.CertificateFile();
    std::string stored = "wrong";
    TMailSender sender(settings, [&](const std::string&, const std::string&) { return stored; });
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("one", "a@x.org", true)).Ok);
    stored = "right";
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
        settings.Port = server.Port();
    }
    TMailSender sender(settings);
    EXPECT_FALSE(SendAndWait(sender, ComposeMail("x", "a@x.org", true)).Ok);
    // The text holds only separators, so the list of recipients is empty. Although nothing listens
    // on the port, the error must name the missing recipient, not a failed connection.
    const TSendResult none = SendAndWait(sender, ComposeMail("x", " , ", true));
    EXPECT_FALSE(none.Ok);
    EXPECT_EQ(none.Error, "No recipient.");
}

// The value 2 for TLS stands for Required. A time-out that is not a number, here "abc", gives
// 1000, while the valid 2500 is taken as it is.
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
    EXPECT_EQ(settings.TLS, TMailTLS::Required);
    EXPECT_EQ(settings.User, "pepico");
    EXPECT_EQ(settings.CAFile, "/etc/facility/ca.pem");
    EXPECT_EQ(settings.ConnectTimeout, 2500);
    EXPECT_EQ(settings.ReadTimeout, 1000);
}

} // namespace
