#pragma once

#include "foundation/CFileFactory.h"

namespace tolvane {

// Files that look game data up through the pack layer.
class CTolvanePackFileFactory : public CFileFactory {
public:
    ~CTolvanePackFileFactory() override;
    std::shared_ptr<CFile> create() override;
};

} // namespace tolvane
