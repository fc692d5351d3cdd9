#pragma once

#include "foundation/ISerializable.h"
#include "shell/CKeyConfig.h"

namespace tolvane {

// The core's key configuration: starts with the default role table and is
// saved with the play state (the key sets only; wheel flags stay default).
class CTolvaneKeyConfig : public CKeyConfig, public ISerializable {
public:
    CTolvaneKeyConfig();

    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;
};

} // namespace tolvane
