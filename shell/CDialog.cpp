#include "shell/CDialog.h"

namespace tolvane {

CDialog::~CDialog()
{
    m_callback = nullptr;
}

bool CDialog::create(int, int, int, int, void*, const std::string&, const std::string&, uint32_t, int, WindowHandle)
{
    return true;
}

void CDialog::destroy()
{
    m_editControl = nullptr;
    CWindow::destroy();
}

bool CDialog::open(WindowHandle, const std::string&, const std::string&, bool, bool, ResultCallback, int, int, bool)
{
    return true;
}

bool CDialog::openDefaultSize(WindowHandle parent, const std::string& title, const std::string& message,
                              bool withCancel, bool inputMode, ResultCallback callback)
{
    return open(parent, title, message, withCancel, inputMode, std::move(callback), 20, 240, false);
}

} // namespace tolvane
