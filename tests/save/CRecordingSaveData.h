#pragma once

// Save data that records every save and load the core asks for (so that
// tests can check its save moments), then does what the real one does.

#include "save/CSaveData.h"

#include <string>
#include <vector>

namespace savetest {

class CRecordingSaveData : public tolvane::CSaveData {
public:
    struct CCall {
        enum Kind { SAVE, LOAD };
        Kind kind;
        std::string file;
        // save: include backlog; load: save globals first.
        bool first;
        // save: save globals.
        bool second;
    };

    using CSaveData::CSaveData;

    void save(bool withBacklog, bool withGlobals, const std::string& file) override
    {
        calls.push_back({CCall::SAVE, file, withBacklog, withGlobals});
        CSaveData::save(withBacklog, withGlobals, file);
    }
    bool load(const std::string& file, bool saveGlobalsFirst) override
    {
        calls.push_back({CCall::LOAD, file, saveGlobalsFirst, false});
        return CSaveData::load(file, saveGlobalsFirst);
    }

    std::vector<CCall> calls;
};

} // namespace savetest
