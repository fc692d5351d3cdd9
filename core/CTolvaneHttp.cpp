#include "core/CTolvaneHttp.h"

#include "net/CHttpSocket.h"

namespace tolvane {

CTolvaneHttp::CTolvaneHttp(CTolvane* core) : m_core(core)
{
}

CTolvaneHttp::~CTolvaneHttp() = default;

bool CTolvaneHttp::request(const CScriptBlock&)
{
    return true;
}

void CTolvaneHttp::finish(int, const std::string&)
{
}

} // namespace tolvane
