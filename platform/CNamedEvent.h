#pragma once

#include <cstdint>
#include <semaphore.h>
#include <string>

namespace tolvane {

// A named auto-reset event between processes: set() leaves it signalled
// (setting it again changes nothing), and a wait that succeeds consumes the
// signal. The creating side owns the name and removes it when closed; the
// opening side takes only an existing event that is private to this user.
class CNamedEvent {
public:
    CNamedEvent() = default;
    ~CNamedEvent();
    CNamedEvent(const CNamedEvent&) = delete;
    CNamedEvent& operator=(const CNamedEvent&) = delete;

    // Creates the event, not signalled and owner-only, replacing a leftover
    // one of the same name. True on failure.
    bool create(const std::string& name);
    // Opens an existing event. True on failure, also when the event is not
    // owner-only or its name is a symlink.
    bool open(const std::string& name);
    // Releases the event; removes the name when this side created it.
    void close();
    bool isOpen() const { return m_sem != nullptr; }

    // Signals the event. True on failure.
    bool set();
    // Waits up to timeoutMs (0: just looks) and consumes the signal. True
    // when the event was signalled; false on time-out, error or a closed
    // event.
    bool wait(uint32_t timeoutMs);
    // Drops a pending signal.
    void reset();

private:
    sem_t* m_sem = nullptr;
    std::string m_createdName; // POSIX name to remove at close; "" when opened
};

} // namespace tolvane
