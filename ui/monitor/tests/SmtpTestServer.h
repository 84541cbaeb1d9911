#pragma once
// An SMTP server on loopback for one test: smtp_test_server.py run by the system's Python,
// writing each message it accepts into a temporary folder. Stopped when the object goes.

#include "core/tests/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

struct TReceivedMail {
    std::string MailFrom;
    std::vector<std::string> RcptTo;
    bool TLS = false;  // the message came after STARTTLS
    std::string Login; // the user who logged in, "" without a login
    std::string Text;  // the message as it arrived: header lines, empty line, body
    std::string Header(const std::string& Name) const {
        const std::string key = "\r\n" + Name + ": ";
        const size_t at = ("\r\n" + Text).find(key);
        if (at == std::string::npos) return "";
        const size_t start = at + key.size() - 2;
        return Text.substr(start, Text.find("\r\n", start) - start);
    }
    bool HasHeader(const std::string& Name) const {
        return ("\r\n" + Text).find("\r\n" + Name + ":") < ("\r\n" + Text).find("\r\n\r\n");
    }
    std::string Body() const {
        const size_t at = Text.find("\r\n\r\n");
        return at == std::string::npos ? "" : Text.substr(at + 4);
    }
};

class TSmtpTestServer {
public:
    // Mode: "accept", "refuse", "close", "slow", "silent", "busy" or "tls" (see the script);
    // with a User, "tls" demands a login as User with Password.
    explicit TSmtpTestServer(const std::string& Mode = "accept", const std::string& User = "",
                             const std::string& Password = "") {
        // The server's standard input stays open while this test runs: it ends with the test.
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        std::vector<std::string> args = {"/usr/bin/python3", SMTP_TEST_SERVER, FFolder.Path(),
                                         Mode};
        if (!User.empty()) args.push_back(User);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The password goes through the environment, out of sight of other users' ps.
        std::vector<std::string> variables = {"SMTP_TEST_PASSWORD=" + Password};
        for (char** variable = environ; *variable; ++variable)
            if (std::string(*variable).rfind("SMTP_TEST_PASSWORD=", 0) != 0)
                variables.push_back(*variable);
        std::vector<char*> envp;
        for (std::string& variable : variables) envp.push_back(variable.data());
        envp.push_back(nullptr);
        const int failed = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        FInput = in[1];
        if (failed) {
            close(out[0]);
            throw std::runtime_error("cannot start the SMTP test server");
        }
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        FPort = line.empty() ? 0 : std::stoi(line);
        if (FPort <= 0) {
            Stop();
            throw std::runtime_error("the SMTP test server did not start");
        }
    }
    ~TSmtpTestServer() { Stop(); }
    TSmtpTestServer(const TSmtpTestServer&) = delete;
    TSmtpTestServer& operator=(const TSmtpTestServer&) = delete;

    int Port() const { return FPort; }
    // The certificate a client must trust in "tls" mode.
    std::string CertificateFile() const { return FFolder.Path() + "/cert.pem"; }

    // Every message received so far, in order of arrival.
    std::vector<TReceivedMail> Received() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
            if (entry.path().extension() == ".txt") names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        std::vector<TReceivedMail> mails;
        for (const std::string& name : names) {
            const std::string file = ReadWholeFile(name);
            const size_t split = file.find("\n\n");
            TReceivedMail mail;
            mail.Text = file.substr(split + 2);
            size_t start = 0;
            while (start < split) {
                const size_t end = file.find('\n', start);
                const std::string envelope = file.substr(start, end - start);
                const std::string address = envelope.substr(
                    envelope.find('<') + 1, envelope.size() - envelope.find('<') - 2);
                if (envelope == "TLS")
                    mail.TLS = true;
                else if (envelope.rfind("LOGIN:", 0) == 0)
                    mail.Login = address;
                else if (envelope.rfind("MAIL FROM:", 0) == 0)
                    mail.MailFrom = address;
                else
                    mail.RcptTo.push_back(address);
                start = end + 1;
            }
            mails.push_back(mail);
        }
        return mails;
    }

    // How often the server refused a recipient ("refuse" mode).
    int Refusals() const { return CountFiles("refused-"); }
    // How many connections clients opened so far, in any mode.
    int Connections() const { return CountFiles("connection-"); }

private:
    int CountFiles(const std::string& Prefix) const {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path()))
            if (entry.path().filename().string().rfind(Prefix, 0) == 0) ++count;
        return count;
    }
    void Stop() {
        if (FInput >= 0) close(FInput);
        FInput = -1;
        if (FPid <= 0) return;
        kill(FPid, SIGTERM);
        int status = 0;
        waitpid(FPid, &status, 0);
        FPid = -1;
    }

    TTempDir FFolder;
    pid_t FPid = -1;
    int FInput = -1;
    int FPort = 0;
};
