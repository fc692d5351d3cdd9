#pragma once

#include "platform/INameLookup.h"

#include <memory>

namespace tolvane {

// The system's resolver, asked through getaddrinfo_a so that no call waits
// for the network; a numeric address is taken as it is without asking.
class CNameLookup : public INameLookup {
public:
    CNameLookup();
    CNameLookup(const CNameLookup&) = delete;
    CNameLookup& operator=(const CNameLookup&) = delete;
    ~CNameLookup() override;

    int start(const std::string& host, int port) override;
    STATE poll(std::vector<NetAddress>& addresses, int& error) override;

    struct Request;

private:
    std::unique_ptr<Request> m_request;
    std::vector<NetAddress> m_numeric;
    bool m_started = false;
};

} // namespace tolvane
