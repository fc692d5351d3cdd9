#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"

#include <set>

namespace tolvane {

namespace {

// Every operation the tag knows, by its "system" value.
const std::set<std::string> OPERATIONS = {
    "var_exist", "delete", "array", "random", "length", "find", "substr", "implode", "explode",
    "convert_encoding", "to_utf8", "to_sjis", "character_reference_to_utf8", "url_encode", "url_decode",
    "base64_encode", "hmac_sha1_base64", "date", "unixtime", "os", "screen_width", "screen_height", "fullscreen",
    "minimize", "get_message_layer_width", "get_message_layer_height", "get_message_layer_line_width",
    "get_message_layer_indent_nest", "get_message_tags", "get_backlog_size", "get_backlog_tags", "get_layer_info",
    "get_sound_info", "file_exists", "file_exist", "file_update_time", "file_crc", "get_exe_parameter",
    "get_font",
};

} // namespace

void CTolvane::tagVar(CScriptBlock& block, bool)
{
    // "writelocal" writes into the innermost local scope when a call is open.
    CTolvaneVariables* scope = variables->currentScope();
    bool local = block.hasAttribute("writelocal") && block.getAttribute("writelocal") != "0" && scope;
    CTolvaneVariables& target = local ? *scope : *variables;
    if (block.hasAttribute("data")) {
        target.setString(block.getAttribute("name"), block.getAttribute("data"));
        return;
    }
    // The operations come with their own work; an unknown one does nothing.
    const std::string& operation = block.getAttribute("system");
    if (OPERATIONS.count(operation))
        reportNotAvailable(block, "system=" + operation);
}

} // namespace tolvane
