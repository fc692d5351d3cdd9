/*
 * Each call puts a new, unopened CSoundPlayer into the caller's pointer.
 */
#include "media/CSoundPlayerFactory.h"

#include "media/CSoundPlayer.h"

namespace tolvane {

void CSoundPlayerFactory::createPlayer(std::shared_ptr<ISoundPlayer>& out)
{
    out = std::make_shared<CSoundPlayer>(m_window);
}

} // namespace tolvane
