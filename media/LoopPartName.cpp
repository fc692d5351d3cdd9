/*
 * Builds the "_b" partner of an "_a" file name by string work alone, without looking for the file.
 */
#include "media/LoopPartName.h"

#include "foundation/CFileName.h"

namespace tolvane {

std::string loopPartName(const std::string& name)
{
    CFileName parts(name);
    const std::string stem = parts.getPathWithoutExtension();
    // The size test comes first because size() - 2 would wrap round for a shorter stem.
    if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0)
        return "";
    return stem.substr(0, stem.size() - 2) + "_b." + parts.getExtension();
}

} // namespace tolvane
