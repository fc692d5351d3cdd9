#pragma once

#include "foundation/CFile.h"

#include <memory>

namespace tolvane {

// Hands out new file objects to code that must not know which class it reads.
class CFileFactory {
public:
    virtual ~CFileFactory();
    virtual std::shared_ptr<CFile> create();
};

} // namespace tolvane
