#pragma once
// Secrets in the desktop's secret store (Secret Service), never in a file of ours: a stored
// password is asked for by service and key. Every call waits for the store, but not longer
// than a few seconds, so a store that nobody unlocks cannot stop the program. Reading or
// writing a secret first marks the process so that the secret never lands in a core file
// (KeepSecretsOutOfCoreDumps).

#include <QString>
#include <string>

// The secret, or "" when the store holds none or does not answer.
std::string ReadSecret(const QString& Service, const QString& Key);
// "" when the store kept it, otherwise why not.
std::string WriteSecret(const QString& Service, const QString& Key, const std::string& Secret);
// "" when the store no longer holds it (also when it never did), otherwise why not.
std::string DeleteSecret(const QString& Service, const QString& Key);
