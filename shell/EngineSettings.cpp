/*
 * Loads the engine settings from one table that names each setting, its type, its default and its
 * ini key. The ini text is parsed first, then all defaults are written, then the section's values
 * are laid over them, and the engine charset is set last from the result. Since a missing key
 * falls back to the setting's current value, the defaults must be in place before the section is
 * applied.
 */
#include "shell/EngineSettings.h"

#include "foundation/CDynamicVariables.h"
#include "foundation/CIni.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/EngineCharset.h"

namespace tolvane {

namespace {

enum class TYPE { INT, BOOL, STRING };

// The type decides which default is read: text for a string, number for the other two.
struct Setting {
    const char* name;
    TYPE type;
    int number; // default of an int or bool
    const char* text; // default of a string
    const char* key;
};

// A row here is enough for a setting to be both preset and read from the ini; without a WIDTH key,
// for example, the width stays 800.
const Setting SETTINGS[] = {
    {"ini.Width", TYPE::INT, 800, "", "WIDTH"},
    {"ini.Height", TYPE::INT, 600, "", "HEIGHT"},
    {"ini.SideCut", TYPE::BOOL, 0, "", "SIDECUT"},
    {"ini.SidePicture", TYPE::STRING, 0, "", "SIDE_PICTURE"},
    {"ini.SurfaceCacheSize", TYPE::INT, 0, "", "SURFACE_CACHE_SIZE"},
    {"ini.PowerSaving", TYPE::INT, 0, "", "POWER_SAVING"},
    {"ini.Boot", TYPE::STRING, 0, "main.iet", "BOOT"},
    {"ini.Charset", TYPE::STRING, 0, "SHIFT_JIS", "CHARSET"},
    {"ini.NoSave", TYPE::BOOL, 0, "", "NO_SAVE"},
    {"ini.DebugMode", TYPE::INT, 0, "", "DEBUG_MODE"},
    {"ini.DebugLevel", TYPE::INT, 0, "", "DEBUG_LEVEL"},
    {"ini.ScreenSaver", TYPE::BOOL, 0, "", "SCREEN_SAVER"},
    {"ini.ScreenSaverTitle", TYPE::STRING, 0, "", "SCREEN_SAVER_TITLE"},
    {"ini.SavePath", TYPE::STRING, 0, "", "SAVEPATH"},
    {"ini.SavePathCSIDL", TYPE::INT, -1, "", "SAVEPATH_CSIDL"},
    {"ini.Frameless", TYPE::BOOL, 0, "", "FRAMELESS"},
    {"ini.Resizable", TYPE::BOOL, 0, "", "RESIZABLE"},
    {"ini.FixedAspectRatio", TYPE::BOOL, 0, "", "FIXED_ASPECT_RATIO"},
    {"ini.ForceSoftwareRender", TYPE::BOOL, 0, "", "FORCE_SOFTWARE_RENDER"},
    {"ini.PreventMultipleProcess", TYPE::STRING, 0, "", "PREVENT_MULTIPLE_PROCESS"},
};

bool isUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // Counts the continuation bytes the lead byte announces, with 9 marking a byte that cannot
        // lead. 0xE3 shifted right by 4 is 14, so two more follow; 0x83 matches no pattern and
        // gives 9.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        // Also refuses the overlong leads 0xC0 and 0xC1, and a sequence cut off by the end: in 5
        // bytes, a lead at index 3 needing two more would reach index 5.
        if (extra == 9 || (extra == 1 && c < 0xC2) || i + extra >= text.size() + (extra == 0 ? 1 : 0))
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

void parseSystemIni(std::string text, CIni& ini)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // Cutting at the first zero byte comes before the charset test, so bytes behind it cannot
    // influence the choice.
    size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    // A Shift_JIS trail byte may be '[' or '=': such a file needs its rules.
    ini.setCharset(isUtf8(text) ? CHARSET_UTF8 : CHARSET_SHIFT_JIS);
    ini.parse(text);
}

void mapWindowsSection(const std::string& section, CDynamicVariables& settings, const std::shared_ptr<CIni>& ini)
{
    for (const Setting& s : SETTINGS) {
        switch (s.type) {
        case TYPE::INT:
            // The current value is the fallback, so applying several sections in turn layers them,
            // and a later one changes just the keys it holds.
            settings.setValue(s.name, static_cast<int32_t>(ini->getInt(section, s.key, settings.getInt(s.name))));
            break;
        case TYPE::BOOL:
            settings.setValue(s.name, ini->getBool(section, s.key, settings.getBool(s.name)));
            break;
        case TYPE::STRING:
            settings.setString(s.name, ini->getString(section, s.key, settings.getString(s.name)));
            break;
        }
    }
}

void readSystemIni()
{
    auto ini = std::make_shared<CIni>();
    CTolvanePackFile file;
    // open returns true on failure; the ini then stays empty and the defaults stand.
    if (!file.open("system.ini")) {
        // What arrived counts, also from a file cut short.
        std::string data;
        file.readWhole(data);
        parseSystemIni(std::move(data), *ini);
    }
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    for (const Setting& s : SETTINGS) {
        if (s.type == TYPE::STRING)
            settings.setString(s.name, s.text);
        else if (s.type == TYPE::INT)
            settings.setValue(s.name, static_cast<int32_t>(s.number));
        else
            settings.setValue(s.name, s.number != 0);
    }
    mapWindowsSection("WINDOWS", settings, ini);
    // This is independent of the rules the ini was parsed with, which came from its bytes: a UTF-8
    // file without a CHARSET key still leaves the engine on Shift_JIS.
    setEngineCharset(settings.getString("ini.Charset") == "UTF-8" ? CHARSET_UTF8 : CHARSET_SHIFT_JIS);
}

} // namespace tolvane
