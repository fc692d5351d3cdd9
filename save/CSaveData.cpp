#include "save/CSaveData.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/EngineCharset.h"

namespace tolvane {

namespace {

// "サーバへの接続に失敗しました" in the engine charset.
std::string connectionFailedMessage()
{
    switch (getEngineCharset()) {
    case CHARSET_SHIFT_JIS:
        return "\x83\x54\x81\x5b\x83\x6f\x82\xd6\x82\xcc\x90\xda\x91\xb1\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82"
               "\xb5\x82\xbd";
    case CHARSET_EUC_JP:
        return "\xa5\xb5\xa1\xbc\xa5\xd0\xa4\xd8\xa4\xce\xc0\xdc\xc2\xb3\xa4\xcb\xbc\xba\xc7\xd4\xa4\xb7\xa4\xde\xa4"
               "\xb7\xa4\xbf";
    default:
        return "サーバへの接続に失敗しました";
    }
}

} // namespace

CSaveData::CSaveData(CTolvane* core) : noSave(CDynamicVariables::getInstance()->getBool("ini.NoSave")), m_core(core)
{
}

void CSaveData::save(bool withBacklog, bool withGlobals, const std::string& file)
{
    m_calls.push_back({CCall::SAVE, file, withBacklog, withGlobals});
}

bool CSaveData::load(const std::string& file, bool saveGlobalsFirst)
{
    m_calls.push_back({CCall::LOAD, file, saveGlobalsFirst, false});
    if (saveGlobalsFirst)
        save(false, true, "");
    return true;
}

void CSaveData::saveState(CSerializer&, bool)
{
}

void CSaveData::loadState(CSerializer&)
{
}

std::string CSaveData::syncNetworkSave(const std::string&, const std::string&, const std::string&,
                                       const std::string&, const std::string&)
{
    return connectionFailedMessage();
}

void CSaveData::resetRecords()
{
    pageFontStacks.clear();
    musicPlaying = false;
}

} // namespace tolvane
