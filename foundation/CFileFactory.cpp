/*
 * Creates closed CFile objects; subclasses may override create.
 */
#include "foundation/CFileFactory.h"

namespace tolvane {

CFileFactory::~CFileFactory() = default;

std::shared_ptr<CFile> CFileFactory::create()
{
    return std::make_shared<CFile>();
}

} // namespace tolvane
