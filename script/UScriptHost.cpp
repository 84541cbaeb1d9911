/*
 * Keeps the program's single host pointer, which is swapped on installation and checked for null
 * on access.
 */
#include "script/UScriptHost.h"

#include "core/UError.h"

#include <utility>

namespace {
TScriptHost* GScriptHost = nullptr;
}

TScriptHost* SetScriptHost(TScriptHost* Host) {
    std::swap(GScriptHost, Host);
    return Host;
}

TScriptHost& ScriptHost() {
    if (!GScriptHost) throw EVesquinError("No script host is installed");
    return *GScriptHost;
}
