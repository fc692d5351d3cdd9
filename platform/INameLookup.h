#pragma once

#include "platform/NetSocket.h"

#include <string>
#include <vector>

namespace tolvane {

// One host name being resolved without waiting: started once, then polled
// until it is done. Tests put a scripted one in place of the system's.
class INameLookup {
public:
    enum STATE : int {
        LOOKUP_PENDING = 0,
        LOOKUP_DONE = 1,
        LOOKUP_FAILED = 2,
    };

    virtual ~INameLookup() = default;
    // Starts resolving host for a stream socket to port; 0, or the Windows
    // error when it cannot even start.
    virtual int start(const std::string& host, int port) = 0;
    // Done: the addresses in the order to try them. Failed: error holds the
    // Windows number (11001 for a name that does not exist).
    virtual STATE poll(std::vector<NetAddress>& addresses, int& error) = 0;
};

} // namespace tolvane
