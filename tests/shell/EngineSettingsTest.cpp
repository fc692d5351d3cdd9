/*
 * Checks how the text of system.ini turns into typed settings and the engine charset. An IniFolder
 * moves the process into a new temporary folder, writes the file there and runs readSystemIni(),
 * and the test then reads the outcome from the shared CDynamicVariables. The working directory,
 * the settings, the pack cache and the charset belong to the whole process, so two IniFolder
 * objects must not be alive at once. The other tests call parseSystemIni() and mapWindowsSection()
 * directly.
 */
#include "foundation/CDynamicVariables.h"
#include "foundation/CIni.h"
#include "foundation/EngineCharset.h"
#include "foundation/PackRegistry.h"
#include "shell/EngineSettings.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace tolvane;
namespace fs = std::filesystem;

namespace {

// Runs readSystemIni in a folder of its own holding that system.ini.
struct IniFolder {
    // A null text means no file at all, which is not the same as an empty one.
    explicit IniFolder(const std::string* text)
    {
        // mkdtemp() writes the final name into this array, so it cannot be a string literal.
        char pattern[] = "/tmp/tolvane-ini-XXXXXX";
        folder = mkdtemp(pattern);
        // Noted before the change of directory, so the destructor can go back.
        old = fs::current_path();
        fs::current_path(folder);
        if (text)
            std::ofstream("system.ini", std::ios::binary) << *text;
        // Names an archive that is not in the new folder, so system.ini can come just from the
        // loose file.
        setRootArchivePath("no-such-archive.pfs");
        clearPackCache();
        // Starts from the charset that is not the default, so a Shift_JIS result must have been
        // set by readSystemIni().
        setEngineCharset(CHARSET_UTF8);
        readSystemIni();
    }
    ~IniFolder()
    {
        // Leaves the folder before it is removed.
        fs::current_path(old);
        fs::remove_all(folder);
        // Drops the settings, so that no value of one case reaches the next.
        CDynamicVariables::destroyInstance();
        clearPackCache();
        setEngineCharset(CHARSET_SHIFT_JIS);
    }
    CDynamicVariables& settings() { return *CDynamicVariables::getInstance(); }
    std::string folder;
    fs::path old;
};

TEST(EngineSettings, DefaultsWithoutSystemIni)
{
    IniFolder f(nullptr);
    EXPECT_EQ(f.settings().getInt("ini.Width"), 800);
    EXPECT_EQ(f.settings().getInt("ini.Height"), 600);
    EXPECT_EQ(f.settings().getString("ini.Boot"), "main.iet");
    EXPECT_EQ(f.settings().getString("ini.Charset"), "SHIFT_JIS");
    EXPECT_EQ(f.settings().getInt("ini.SavePathCSIDL"), -1);
    EXPECT_FALSE(f.settings().getBool("ini.NoSave"));
    EXPECT_EQ(getEngineCharset(), CHARSET_SHIFT_JIS);
}

TEST(EngineSettings, SectionWindowsTable)
{
    struct Case {
        const char* name;
        std::string ini;
        const char* setting;
        std::string expected; // as text: ints in decimal, bools 0/1
        int charset;
    };
    // A number is read up to the first non-digit: 1280px gives 1280, and abc gives 0. An empty
    // number keeps the default of 600, while an empty string does replace main.iet. The charset
    // name must match in case: utf-8 is kept as the setting, but the engine stays with Shift_JIS.
    const Case cases[] = {
        {"width", "[WINDOWS]\nWIDTH=1280\n", "ini.Width", "1280", CHARSET_SHIFT_JIS},
        {"number stops at a non-digit", "[WINDOWS]\nWIDTH=1280px\n", "ini.Width", "1280", CHARSET_SHIFT_JIS},
        {"blanks trimmed", "[WINDOWS]\nWIDTH =  1280  \n", "ini.Width", "1280", CHARSET_SHIFT_JIS},
        {"no number is 0", "[WINDOWS]\nWIDTH=abc\n", "ini.Width", "0", CHARSET_SHIFT_JIS},
        {"empty keeps the default", "[WINDOWS]\nHEIGHT=\n", "ini.Height", "600", CHARSET_SHIFT_JIS},
        {"bool yes is false", "[WINDOWS]\nNO_SAVE=yes\n", "ini.NoSave", "0", CHARSET_SHIFT_JIS},
        {"bool 2 is true", "[WINDOWS]\nNO_SAVE=2\n", "ini.NoSave", "1", CHARSET_SHIFT_JIS},
        {"present empty string", "[WINDOWS]\nBOOT=\n", "ini.Boot", "", CHARSET_SHIFT_JIS},
        {"other section ignored", "[OTHER]\nWIDTH=1\n", "ini.Width", "800", CHARSET_SHIFT_JIS},
        {"section names are case-sensitive", "[windows]\nWIDTH=1\n", "ini.Width", "800", CHARSET_SHIFT_JIS},
        {"utf-8 in lower case is Shift_JIS", "[WINDOWS]\nCHARSET=utf-8\n", "ini.Charset", "utf-8",
         CHARSET_SHIFT_JIS},
        {"UTF-8", "[WINDOWS]\nCHARSET=UTF-8\n", "ini.Charset", "UTF-8", CHARSET_UTF8},
        {"byte-order mark skipped", "\xEF\xBB\xBF[WINDOWS]\nCHARSET=UTF-8\nWIDTH=320\n", "ini.Width", "320",
         CHARSET_UTF8},
        {"two levels keep their backslash", "[WINDOWS]\nSAVEPATH=Maker\\Game\nSAVEPATH_CSIDL=5\n", "ini.SavePath",
         "Maker\\Game", CHARSET_SHIFT_JIS},
        {"csidl", "[WINDOWS]\nSAVEPATH_CSIDL=5\n", "ini.SavePathCSIDL", "5", CHARSET_SHIFT_JIS},
        // "表" is 0x95 0x5C and "ソ" 0x83 0x5C in Shift_JIS: a trail byte that
        // is '\' must not be taken for syntax.
        {"Shift_JIS title", "[WINDOWS]\nSCREEN_SAVER_TITLE=\x95\x5C\x83\x5C\n", "ini.ScreenSaverTitle",
         "\x95\x5C\x83\x5C", CHARSET_SHIFT_JIS},
        {"Shift_JIS bracket trail byte", "[WINDOWS]\nBOOT=\x83\x5B.iet\nWIDTH=640\n", "ini.Width", "640",
         CHARSET_SHIFT_JIS},
        {"unknown key ignored", "[WINDOWS]\nCOLOR=1\n", "ini.Width", "800", CHARSET_SHIFT_JIS},
        {"prevent multiple", "[WINDOWS]\nPREVENT_MULTIPLE_PROCESS=My Game\n", "ini.PreventMultipleProcess",
         "My Game", CHARSET_SHIFT_JIS},
    };
    for (const Case& c : cases) {
        IniFolder f(&c.ini);
        CDynamicVariables& s = f.settings();
        std::string got;
        std::string text;
        // copyString() returns false when the setting is a string. Of the others, ini.NoSave is
        // the bool and the rest are read as ints.
        if (!s.copyString(c.setting, text))
            got = text;
        else if (std::string(c.setting) == "ini.NoSave")
            got = s.getBool(c.setting) ? "1" : "0";
        else
            got = std::to_string(s.getInt(c.setting));
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(getEngineCharset(), c.charset) << c.name;
    }
}

TEST(EngineSettings, MapOnlyReplacesWhatTheSectionHolds)
{
    // There is no IniFolder here, so the test fills the shared settings and destroys them itself.
    CDynamicVariables& settings = *CDynamicVariables::getInstance();
    // These values differ from the defaults 800 and main.iet, so a mapping that wrote defaults for
    // missing keys would be noticed.
    settings.setValue("ini.Width", int32_t(1024));
    settings.setValue("ini.Resizable", true);
    settings.setString("ini.Boot", "start.iet");
    auto ini = std::make_shared<CIni>();
    parseSystemIni("[WINDOWS]\nHEIGHT=480\n", *ini);
    mapWindowsSection("WINDOWS", settings, ini);
    EXPECT_EQ(settings.getInt("ini.Width"), 1024);
    EXPECT_EQ(settings.getInt("ini.Height"), 480);
    EXPECT_TRUE(settings.getBool("ini.Resizable"));
    EXPECT_EQ(settings.getString("ini.Boot"), "start.iet");
    CDynamicVariables::destroyInstance();
}

// This is the charset by which the file itself is read, apart from the engine charset that the
// CHARSET key selects. Plain ASCII counts as UTF-8 here, though the engine would still use
// Shift_JIS for such a file.
TEST(EngineSettings, CharacterRulesFollowTheFile)
{
    struct Case {
        std::string text;
        int charset;
    };
    // A file is UTF-8 if all its bytes form valid sequences. E8 A1 A8 does, while 95 cannot start
    // one, so that text falls back to Shift_JIS.
    const Case cases[] = {
        {"[WINDOWS]\nWIDTH=1\n", CHARSET_UTF8},
        {"\xEF\xBB\xBF[WINDOWS]\nTITLE=\xE8\xA1\xA8\n", CHARSET_UTF8},
        {"[WINDOWS]\nTITLE=\x95\x5C\n", CHARSET_SHIFT_JIS},
        {"[WINDOWS]\nTITLE=\xE8\xA1\n", CHARSET_SHIFT_JIS}, // a cut UTF-8 sequence
        {"[WINDOWS]\nTITLE=\xC0\x80\n", CHARSET_SHIFT_JIS}, // an overlong one
    };
    for (const Case& c : cases) {
        CIni ini;
        parseSystemIni(c.text, ini);
        EXPECT_EQ(ini.getCharset(), c.charset) << c.text;
    }
    CIni ini;
    parseSystemIni("\xEF\xBB\xBFWIDTH=5\n", ini);
    // A key before the first section is found under the empty section name. The default of 0 would
    // come back if the key were not found.
    EXPECT_EQ(ini.getInt("", "WIDTH", 0), 5) << "the mark is not part of the first key";
}

} // namespace
