#include "graphics/CPng.h"

namespace tolvane {

bool CPng::loadComments(const std::shared_ptr<CFile>&, std::map<std::string, std::string>&)
{
    return true;
}

} // namespace tolvane
