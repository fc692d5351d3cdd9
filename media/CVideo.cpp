#include "media/CVideo.h"

namespace tolvane {

CVideo::CVideo(CWindow* window) : m_window(window)
{
}

CVideo::~CVideo()
{
    stop();
}

bool CVideo::play(const std::string&, int, int)
{
    stop();
    return true;
}

void CVideo::stop()
{
}

void CVideo::updateVideoPosition()
{
}

} // namespace tolvane
