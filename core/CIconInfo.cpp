/*
 * Saves and restores an indicator's state; both methods must use the same key for each member.
 */
#include "core/CIconInfo.h"

#include "foundation/CSerializer.h"

namespace tolvane {

void CIconInfo::save(CSerializer& archive) const
{
    archive.writeByte(shown, 1);
    archive.writeString(layer, 2);
}

void CIconInfo::load(CSerializer& archive)
{
    archive.readByte(shown, 1);
    archive.readString(layer, 2);
}

} // namespace tolvane
