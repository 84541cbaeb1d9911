#pragma once
// Keeping passwords out of reach of other processes and out of core files.
//
// A password read from the secret store or typed by the user is copied by the libraries it
// passes through (the secret store's client, the mail transport), so wiping our own buffer is not
// enough. Instead the process is marked non-dumpable before the first password is read: no core
// file is written when it crashes, and other processes of the same user can neither attach to it
// nor read its memory. The mark lasts until the process ends (a program it starts begins
// unmarked).

// Marks this process; harmless when it already is.
void KeepSecretsOutOfCoreDumps();

// Whether the process is marked.
bool SecretsKeptOutOfCoreDumps();
