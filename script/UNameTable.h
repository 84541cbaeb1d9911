#pragma once
// The interpreter's name table: every name a script knows (command words, constants,
// variables), upper case, each with an integer (the declared count of a command, the index of
// a constant's or variable's value). Entries keep their order; lookups go through a hash.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TNameTable {
public:
    // Index of the entry, -1 when the name is unknown. UpperName must be upper case.
    int Find(const std::string& UpperName) const {
        auto it = FIndex.find(UpperName);
        return it == FIndex.end() ? -1 : it->second;
    }
    // Appends an entry and returns its index.
    int Add(const std::string& UpperName, int Value) {
        FEntries.emplace_back(UpperName, Value);
        const int index = static_cast<int>(FEntries.size()) - 1;
        FIndex.emplace(UpperName, index);
        return index;
    }
    const std::string& Name(int Index) const { return FEntries[Index].first; }
    int Value(int Index) const { return FEntries[Index].second; }
    int Count() const { return static_cast<int>(FEntries.size()); }
    void Clear() {
        FEntries.clear();
        FIndex.clear();
    }

private:
    std::vector<std::pair<std::string, int>> FEntries;
    std::unordered_map<std::string, int> FIndex;
};
