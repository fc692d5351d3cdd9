/*
 * Ties a descriptor's lifetime to one object; each read names its own offset, so holders share no
 * read position.
 */
#include "foundation/CPackVolume.h"

#include "foundation/FilePaths.h"
#include "platform/FileSystem.h"

namespace tolvane {

std::shared_ptr<CPackVolume> CPackVolume::open(const std::string& path, int charset)
{
    if (path.empty())
        return nullptr;
    const int descriptor = openDescriptorForReading(toNativePath(path, charset));
    if (descriptor < 0)
        return nullptr;
    return std::make_shared<CPackVolume>(descriptor);
}

CPackVolume::~CPackVolume()
{
    // Copying is deleted, so no second object closes this descriptor.
    closeDescriptor(m_descriptor);
}

size_t CPackVolume::readAt(void* buffer, size_t n, int64_t offset) const
{
    if (n == 0 || offset < 0)
        return 0;
    // Unqualified, the name would find this member instead.
    return tolvane::readAt(m_descriptor, buffer, n, offset);
}

} // namespace tolvane
