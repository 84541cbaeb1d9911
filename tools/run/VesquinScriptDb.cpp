// vesquin-scriptdb: puts script files into a script database (script.dat), for demo and test
// program folders that the desktop program starts on.
//
//   vesquin-scriptdb DATABASE FOLDER/NAME=FILE ...
//
// Each FILE (a text file, as READARRAY reads it) becomes the script NAME in the top-level folder
// FOLDER (made when missing); a script of that name is replaced. DATABASE is read first when it
// exists and then rewritten whole, merged with what another program (the desktop program, a
// second vesquin-scriptdb) wrote into it meanwhile; what the merge had to keep twice is told on
// standard error.

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "script/UScriptDatabaseFile.h"
#include "script/UTextFile.h"

#include <iostream>

namespace {

struct TEntry {
    std::string Folder, Name, File;
};

TEntry ParseEntry(const std::string& Argument) {
    const size_t slash = Argument.find('/');
    const size_t equals = Argument.find('=');
    if (slash == std::string::npos || equals == std::string::npos || equals < slash)
        throw EVesquinError("Expected FOLDER/NAME=FILE, not " + Argument);
    return {Argument.substr(0, slash), Argument.substr(slash + 1, equals - slash - 1),
            Argument.substr(equals + 1)};
}

TScriptNode* TopFolder(TScriptDatabase& Database, const std::string& Caption) {
    for (const auto& root : Database.Roots())
        if (root->Caption == Caption) return root.get();
    return Database.AddFolder(nullptr, Caption);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "Usage: vesquin-scriptdb DATABASE FOLDER/NAME=FILE ...\n";
        return 2;
    }
    try {
        TScript::Initialize();
        const std::string database = argv[1];
        TScriptDatabase scripts;
        TScriptDatabaseFile file(database);
        if (FileExists(database) && !file.Load(scripts))
            throw EVesquinError(std::string(ScriptDataErrorMessage) + " (" + database + ")");
        for (int i = 2; i < argc; ++i) {
            const TEntry entry = ParseEntry(argv[i]);
            TScriptNode* folder = TopFolder(scripts, entry.Folder);
            if (TScriptNode* old = scripts.FindScriptNode(entry.Name); old && old->IsScript())
                scripts.DeleteNode(old);
            std::string text;
            for (const std::string& line : ReadTextFileLines(entry.File)) text += line + "\r\n";
            scripts.AddScript(folder, entry.Name, text);
        }
        for (const std::string& message : file.Save(scripts).Merge.Messages)
            std::cerr << "vesquin-scriptdb: " << database << ": " << message << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "vesquin-scriptdb: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
