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

void TScriptHost::SavePicture(const std::string& FileName, int, int, int) {
    throw EVesquinError("The picture " + FileName + " cannot be drawn here.");
}
