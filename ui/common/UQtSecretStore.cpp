#include "ui/common/UQtSecretStore.h"

#include "core/USecrets.h"
#include "ui/common/UQtText.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

constexpr int SecretStoreTimeout = 5000; // ms

// Runs a keychain job to its end, but not longer than the time-out; "" when it succeeded.
std::string RunJob(QKeychain::Job& Job) {
    // The jobs are local variables of the callers, which also read them after the run, so they
    // must not delete themselves.
    Job.setAutoDelete(false);
    Job.setInsecureFallback(false); // a secret never lands in a plain file
    QEventLoop loop;
    bool finished = false;
    // With the loop as context the connection ends with it, so a late answer cannot reach these
    // locals.
    QObject::connect(&Job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(SecretStoreTimeout, &loop, &QEventLoop::quit);
    Job.start();
    // A job may finish inside start(); its quit() would then come before exec() and be lost, and
    // the loop would run until the time-out. User input is held back while waiting.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) return "The secret store did not answer.";
    if (Job.error() == QKeychain::NoError) return "";
    const std::string reason = FromQ(Job.errorString());
    // An empty reason would read as success, hence the substitute.
    return reason.empty() ? "The secret store refused." : reason;
}

} // namespace

std::string ReadSecret(const QString& Service, const QString& Key) {
    KeepSecretsOutOfCoreDumps(); // the store's client keeps copies of what it hands out
    QKeychain::ReadPasswordJob job(Service);
    job.setKey(Key);
    return RunJob(job).empty() ? FromQ(job.textData()) : std::string();
}

std::string WriteSecret(const QString& Service, const QString& Key, const std::string& Secret) {
    KeepSecretsOutOfCoreDumps();
    QKeychain::WritePasswordJob job(Service);
    job.setKey(Key);
    job.setTextData(ToQ(Secret));
    return RunJob(job);
}

std::string DeleteSecret(const QString& Service, const QString& Key) {
    QKeychain::DeletePasswordJob job(Service);
    job.setKey(Key);
    const std::string error = RunJob(job);
    return job.error() == QKeychain::EntryNotFound ? std::string() : error;
}
