#pragma once

#include <memory>
#include <string>

namespace tolvane {

class CDynamicVariables;
class CIni;

// Presets every "ini." engine setting, applies section "WINDOWS" of
// "system.ini" (read through the pack layer) and then sets the engine
// charset: UTF-8 when "ini.Charset" is exactly "UTF-8", else Shift_JIS.
// A UTF-8 byte-order mark is skipped; text that is not valid UTF-8 is read
// with Shift_JIS character rules.
void readSystemIni();

// Copies the keys of the section that the table of engine settings names
// over the settings' current values, each read by the setting's type.
void mapWindowsSection(const std::string& section, CDynamicVariables& settings, const std::shared_ptr<CIni>& ini);

// Parses the bytes of "system.ini" with the rules above.
void parseSystemIni(std::string text, CIni& ini);

} // namespace tolvane
