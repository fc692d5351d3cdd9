/*
 * Abstract source of sound players, where implementations hand one back through a shared pointer
 * out parameter.
 */
#pragma once

#include <memory>

namespace tolvane {

class ISoundPlayer;

class ISoundPlayerFactory {
public:
    virtual ~ISoundPlayerFactory() = default;
    virtual void createPlayer(std::shared_ptr<ISoundPlayer>& out) = 0;
};

} // namespace tolvane
