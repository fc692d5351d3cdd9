#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tolvane {

// One archive volume opened for reads at offsets: every member read from it,
// on any thread, shares the one descriptor, which closes with the last
// holder. The registry keeps a bounded number of them open (PackRegistry.h).
class CPackVolume {
public:
    // The engine path opened as CFile opens it; null when it does not open.
    static std::shared_ptr<CPackVolume> open(const std::string& path, int charset);

    explicit CPackVolume(int descriptor) : m_descriptor(descriptor) {}
    ~CPackVolume();
    CPackVolume(const CPackVolume&) = delete;
    CPackVolume& operator=(const CPackVolume&) = delete;

    // Up to n bytes at offset; fewer only at the end of the file.
    size_t readAt(void* buffer, size_t n, int64_t offset) const;

private:
    int m_descriptor;
};

} // namespace tolvane
