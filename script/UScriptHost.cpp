#include "script/UScriptHost.h"

#include "core/UError.h"

namespace {
TScriptHost* GScriptHost = nullptr;
}

void SetScriptHost(TScriptHost* Host) {
    GScriptHost = Host;
}

TScriptHost& ScriptHost() {
    if (!GScriptHost) throw EVesquinError("No script host is installed");
    return *GScriptHost;
}
