/*
 * Resolves a host name in the background: start hands a request to the resolver, and poll is then
 * called until it stops answering LOOKUP_PENDING. Numeric addresses and finished results both end
 * up in m_numeric, from which poll answers once no request is left. A request the resolver still
 * works on when its lookup is destroyed moves to a shared list, swept at the start of later
 * lookups.
 */
#include "platform/CNameLookup.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <csignal>
#include <netdb.h>
#include <sys/socket.h>

namespace tolvane {

// The resolver keeps pointers to these fields until its work ends, so a request stays at one heap
// address and only its unique_ptr is moved.
struct CNameLookup::Request {
    std::string host;
    std::string service;
    addrinfo hints{};
    gaicb block{};

    ~Request()
    {
        if (block.ar_result)
            freeaddrinfo(block.ar_result);
    }
};

namespace {

// Lookups dropped while the resolver still worked on them: their blocks
// must outlive the work, so they wait here and go at a later sweep.
std::mutex abandonedMutex;
std::vector<std::unique_ptr<CNameLookup::Request>>& abandoned()
{
    // Never deleted, so a lookup destroyed while the program exits still finds the list.
    static auto* list = new std::vector<std::unique_ptr<CNameLookup::Request>>();
    return *list;
}

void sweepAbandoned()
{
    std::lock_guard<std::mutex> lock(abandonedMutex);
    auto& list = abandoned();
    for (size_t i = 0; i < list.size();) {
        if (gai_error(&list[i]->block) != EAI_INPROGRESS) {
            // The last entry fills the gap and i stays put, so that entry is checked next.
            list[i] = std::move(list.back());
            list.pop_back();
        } else {
            ++i;
        }
    }
}

} // namespace

CNameLookup::CNameLookup() = default;

CNameLookup::~CNameLookup()
{
    if (!m_request)
        return;
    // A cancelled or finished request can be freed with this object. The second check catches work
    // that ended just after the cancel was refused.
    if (gai_cancel(&m_request->block) == EAI_NOTCANCELED && gai_error(&m_request->block) == EAI_INPROGRESS) {
        std::lock_guard<std::mutex> lock(abandonedMutex);
        abandoned().push_back(std::move(m_request));
    }
}

int CNameLookup::start(const std::string& host, int port)
{
    sweepAbandoned();
    m_started = true;
    m_numeric.clear();
    NetAddress numeric;
    if (netParseNumericAddress(host, port, numeric)) {
        m_numeric.push_back(numeric);
        return 0;
    }
    auto request = std::make_unique<Request>();
    request->host = host;
    request->service = std::to_string(port);
    request->hints.ai_family = AF_UNSPEC;
    request->hints.ai_socktype = SOCK_STREAM;
    request->block.ar_name = request->host.c_str();
    request->block.ar_service = request->service.c_str();
    request->block.ar_request = &request->hints;
    gaicb* list[1] = {&request->block};
    sigevent none{};
    // No signal or thread reports the end; poll asks gai_error instead.
    none.sigev_notify = SIGEV_NONE;
    int code = getaddrinfo_a(GAI_NOWAIT, list, 1, &none);
    if (code != 0)
        return netErrorFromResolver(code, errno);
    m_request = std::move(request);
    return 0;
}

INameLookup::STATE CNameLookup::poll(std::vector<NetAddress>& addresses, int& error)
{
    addresses.clear();
    error = 0;
    if (!m_started) {
        error = NET_ERROR_INVALID;
        return LOOKUP_FAILED;
    }
    if (!m_request) {
        addresses = m_numeric;
        return LOOKUP_DONE;
    }
    int code = gai_error(&m_request->block);
    if (code == EAI_INPROGRESS)
        return LOOKUP_PENDING;
    if (code != 0) {
        error = netErrorFromResolver(code, errno);
        // The error is told once: a further poll gives NET_ERROR_INVALID until start is called
        // again.
        m_request.reset();
        m_started = false;
        return LOOKUP_FAILED;
    }
    for (addrinfo* info = m_request->block.ar_result; info; info = info->ai_next) {
        // An address too long for the fixed array is left out, not cut short; if none fits, the
        // lookup fails with NET_ERROR_NO_DATA.
        if (info->ai_addrlen > sizeof(NetAddress::bytes))
            continue;
        NetAddress address;
        address.family = info->ai_family;
        address.type = info->ai_socktype;
        address.protocol = info->ai_protocol;
        address.length = static_cast<uint32_t>(info->ai_addrlen);
        std::memcpy(address.bytes.data(), info->ai_addr, info->ai_addrlen);
        addresses.push_back(address);
    }
    m_request.reset();
    // Kept so that later polls return the same addresses after the request is gone.
    m_numeric = addresses;
    if (addresses.empty()) {
        error = NET_ERROR_NO_DATA;
        m_started = false;
        return LOOKUP_FAILED;
    }
    return LOOKUP_DONE;
}

} // namespace tolvane
