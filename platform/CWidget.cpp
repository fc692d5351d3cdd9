/*
 * Stores a widget's rectangle and tests points against it; the right and bottom edges count as
 * outside.
 */
#include "platform/CWidget.h"

namespace tolvane {

void CWidget::move(int x, int y, int width, int height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

bool CWidget::contains(int x, int y) const
{
    return x >= m_x && y >= m_y && x < m_x + m_width && y < m_y + m_height;
}

} // namespace tolvane
