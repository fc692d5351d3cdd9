/*
 * Keeps the shared extension list, built on the first call so that static initializers can use it.
 */
#include "foundation/ISerializerExtension.h"

namespace tolvane {

std::vector<std::shared_ptr<ISerializerExtension>>& ISerializerExtension::getExtensions()
{
    static std::vector<std::shared_ptr<ISerializerExtension>> extensions;
    return extensions;
}

} // namespace tolvane
