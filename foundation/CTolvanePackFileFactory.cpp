/*
 * Makes a new CTolvanePackFile at each create call and hands it out as a CFile.
 */
#include "foundation/CTolvanePackFileFactory.h"

#include "foundation/CTolvanePackFile.h"

namespace tolvane {

CTolvanePackFileFactory::~CTolvanePackFileFactory() = default;

std::shared_ptr<CFile> CTolvanePackFileFactory::create()
{
    return std::make_shared<CTolvanePackFile>();
}

} // namespace tolvane
