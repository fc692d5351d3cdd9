#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane {

// A named shared-memory mapping, mapped read-write for the object's life.
// The creating side owns the name and removes it when closed; the opening
// side takes only an existing mapping that is private to this user (see
// isOwnerOnly) and learns its size from it.
class CSharedMemory {
public:
    CSharedMemory() = default;
    ~CSharedMemory();
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    // Creates the mapping of `size` zero bytes, owner-only. A leftover
    // mapping of the same name (a peer that died) is replaced. True on
    // failure.
    bool create(const std::string& name, size_t size);
    // Opens an existing mapping. True on failure, also when the mapping is
    // not owner-only, is a symlink or is empty.
    bool open(const std::string& name);
    // Unmaps; removes the name when this side created it.
    void close();

    bool isOpen() const { return m_data != nullptr; }
    uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    bool map(int fd, size_t size);

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    std::string m_createdName; // POSIX name to remove at close; "" when opened
};

} // namespace tolvane
