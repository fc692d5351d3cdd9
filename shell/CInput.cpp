#include "shell/CInput.h"

namespace tolvane {

CInput::CInput(WindowHandle window) : m_mainWindow(window), m_inputWindow(window)
{
}

bool CInput::consumeWheel(int key, bool answer)
{
    if (answer && (key == KEY_WHEEL_UP || key == KEY_WHEEL_DOWN))
        m_keyState[key] = 0;
    return answer;
}

bool CInput::isPush(int key)
{
    return consumeWheel(key, CInputBase::isPush(key));
}

bool CInput::isDown(int key)
{
    return consumeWheel(key, CInputBase::isDown(key));
}

bool CInput::isDownEdge(int key)
{
    return consumeWheel(key, CInputBase::isDownEdge(key));
}

void CInput::setWheel(bool up)
{
    m_keyState[up ? KEY_WHEEL_UP : KEY_WHEEL_DOWN] = 1;
}

void CInput::setCursorPos(float, float)
{
}

bool CInput::isActive()
{
    return false;
}

void CInput::refreshMousePoint()
{
}

} // namespace tolvane
