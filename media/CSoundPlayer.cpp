#include "media/CSoundPlayer.h"

#include "media/ISound.h"

namespace tolvane {

CSoundPlayer::CSoundPlayer(WindowHandle window) : m_window(window)
{
}

bool CSoundPlayer::open(std::shared_ptr<ISound>, int)
{
    close();
    return true;
}

void CSoundPlayer::close()
{
    m_sound.reset();
    m_playState = 0;
    m_startTime = 0;
}

void CSoundPlayer::update()
{
}

bool CSoundPlayer::play(bool)
{
    return true;
}

void CSoundPlayer::stop()
{
    m_playState = 0;
    m_startTime = 0;
}

} // namespace tolvane
