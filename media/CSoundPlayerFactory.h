#pragma once

#include "media/ISoundPlayerFactory.h"
#include "shell/CWindow.h"

namespace tolvane {

// Makes the players of both sound managers for the game window.
class CSoundPlayerFactory : public ISoundPlayerFactory {
public:
    explicit CSoundPlayerFactory(WindowHandle window) : m_window(window) {}

    void createPlayer(std::shared_ptr<ISoundPlayer>& out) override;

private:
    WindowHandle m_window;
};

} // namespace tolvane
