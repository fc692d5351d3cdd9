#pragma once

#include "foundation/CPackFile.h"

namespace tolvane {

// The pack file that every game file is opened through. A name that begins
// with ':' names a path alias (setMagicPath): ':', the alias, then a
// separator and the rest; the alias is replaced by its path.
class CTolvanePackFile : public CPackFile {
public:
    CTolvanePackFile();
    ~CTolvanePackFile() override;

    std::shared_ptr<CFile> clone(bool copyState) const override;
    bool open(const std::string& name) override;
};

} // namespace tolvane
