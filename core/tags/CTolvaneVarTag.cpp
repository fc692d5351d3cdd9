/*
 * Carries out a tag that either stores its "data" text in a variable or looks up the operation
 * named by "system" in a table and runs it. tagVar first picks the store to write to, then packs
 * it with the block, the name and the charset into a CVarContext, the one argument an operation
 * takes. Operations return nothing; they write variables of that store. Lists and records are flat
 * names built on the tag's name, such as "a.size", "a.0" or "a.year". An operation that has no
 * answer may write a fallback, report a tag error or leave the old value standing, depending on
 * the operation.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "core/script/Random.h"
#include "foundation/Base64.h"
#include "foundation/CDynamicVariables.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "foundation/FilePaths.h"
#include "foundation/HmacSha1.h"
#include "foundation/MultibyteString.h"
#include "foundation/TimeHelpers.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/LayerProperties.h"
#include "media/CSoundManager.h"
#include "platform/FontFamilies.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"
#include "shell/CGameWindow.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"

#include <boost/crc.hpp>

#include <cstdlib>
#include <functional>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

// One var tag: its block, the store every write goes to and the name it
// writes.
struct CVarContext {
    // The context holds references into the tag's block and the engine, so it is valid only while
    // tagVar runs; an operation must not keep it for later.
    CTolvane& core;
    const CScriptBlock& block;
    // May be a local scope, while core.variables is the general store. An operation that reads
    // through target therefore sees what that one store answers.
    CTolvaneVariables& target;
    const std::string& name;
    // The engine's text charset, needed wherever text is counted, cut or split by characters and
    // not by bytes.
    int charset;

    const std::string& attribute(const std::string& key) const { return block.getAttribute(key); }
    // Tells an absent attribute from an empty one, which matters where absence selects a default:
    // an empty "delimiter" is used as given, a missing one becomes ",".
    bool has(const std::string& key) const { return block.hasAttribute(key); }
    int32_t integer(const std::string& key) const { return atol32(attribute(key).c_str()); }
    // Present and not "0".
    bool flag(const std::string& key) const { return has(key) && attribute(key) != "0"; }
    std::string element(const std::string& array, size_t index) const
    {
        return array + "." + std::to_string(index);
    }
};

using Operation = void (*)(CVarContext&);

// Writes 1 or 0. "local" chooses where the name is looked for, "writelocal" where the answer goes,
// and the two are independent.
void varExist(CVarContext& c)
{
    const std::string& wanted = c.attribute("target");
    if (c.flag("local")) {
        // With no call open there is no scope, and the answer is 0 without a look at the general
        // store.
        CTolvaneVariables* scope = c.core.variables->currentScope();
        c.target.setInt(c.name, scope && scope->find(wanted) ? 1 : 0);
    } else {
        c.target.setInt(c.name, c.core.variables->find(wanted) ? 1 : 0);
    }
}

void erase(CVarContext& c)
{
    c.target.erase(c.name);
}

// Starts a list by writing its ".size" alone; elements already stored under the name are not
// touched here.
void array(CVarContext& c)
{
    c.target.setInt(c.name + ".size", 0);
}

void random(CVarContext& c)
{
    // Drawn before the bounds are looked at, so the tag uses up one random number with or without
    // them. If either bound is missing, the raw draw is the result.
    int32_t draw = randomRange(c.core.random, CTolvane::RANDOM_MIN, CTolvane::RANDOM_MAX);
    if (!c.has("min") || !c.has("max")) {
        c.target.setInt(c.name, draw);
        return;
    }
    // In 64 bits, so the span of the whole 32-bit range does not overflow.
    // Reversed bounds keep the truncating remainder scenarios may rely on;
    // only max = min - 1, which would divide by zero, gives min.
    int64_t low = c.integer("min");
    int64_t high = c.integer("max");
    // Both bounds are included, hence the 1. With min 1 and max 6 the span is 6, and a draw of 13
    // gives 1 + 13 % 6 = 2.
    int64_t span = high - low + 1;
    int64_t result = span == 0 ? low : low + draw % span;
    c.target.setInt(c.name, static_cast<int32_t>(result));
}

// Mode "0" or none counts bytes, mode "1" characters in the engine charset: one two-byte character
// gives 2 or 1. With any other mode the variable is not written.
void length(CVarContext& c)
{
    const std::string& source = c.attribute("source");
    const std::string& mode = c.attribute("mode");
    if (mode.empty() || mode == "0")
        c.target.setInt(c.name, static_cast<int32_t>(source.size()));
    else if (mode == "1")
        c.target.setInt(c.name, static_cast<int32_t>(countCharacters(source, c.charset)));
}

// The result is a byte offset from 0, or -1 if the text does not occur. An empty search string is
// found at 0.
void find(CVarContext& c)
{
    size_t at = c.attribute("source").find(c.attribute("string"));
    c.target.setInt(c.name, at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

void substr(CVarContext& c)
{
    const std::string& source = c.attribute("source");
    int32_t position = c.integer("position");
    int32_t count = c.integer("length");
    // Must come before the casts to size_t below, which would turn a negative number into a huge
    // one.
    if (position < 0 || count < 0) {
        c.core.reportTagError(1, c.block, "positionパラメータまたはlengthパラメータに負の値が設定されています。");
        return;
    }
    // Summed in 64 bits: two large values must not wrap below the length.
    if (static_cast<int64_t>(position) + count > static_cast<int64_t>(source.size())) {
        c.core.reportTagError(1, c.block, "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
        return;
    }
    const std::string& mode = c.attribute("mode");
    if (mode.empty() || mode == "0")
        c.target.setString(c.name, source.substr(static_cast<size_t>(position), static_cast<size_t>(count)));
    else if (mode == "1")
        c.target.setString(c.name, substringByCharacters(source, position, count, c.charset));
}

// Joins a list into one text: with "a.size" 3 and the elements x, y and z, source "a" gives
// "x,y,z". "source" is the name of the list here, not its text.
void implode(CVarContext& c)
{
    if (!c.has("source"))
        return;
    const std::string& source = c.attribute("source");
    std::string delimiter = c.has("delimiter") ? c.attribute("delimiter") : std::string(",");
    // Size and elements are read from the target store, so "writelocal" affects where the list is
    // read as well as where the result goes. A size of 0 or less gives an empty string.
    int32_t size = c.target.getInt(source + ".size");
    std::string result;
    for (int32_t i = 0; i < size; ++i) {
        if (i > 0)
            result += delimiter;
        result += c.target.getString(c.element(source, static_cast<size_t>(i)));
    }
    c.target.setString(c.name, result);
}

// Cuts a text into a list that implode can read back. Elements of an earlier, longer list stay
// behind the new ".size", so readers must go by the size.
void explode(CVarContext& c)
{
    if (!c.has("source"))
        return;
    std::string delimiter = c.has("delimiter") ? c.attribute("delimiter") : std::string(",");
    std::string escape = c.has("escape") ? c.attribute("escape") : std::string("\\");
    std::vector<std::string> items;
    splitStringWithEscapes(c.attribute("source"), delimiter, escape, items, c.charset);
    c.target.setInt(c.name + ".size", static_cast<int32_t>(items.size()));
    for (size_t i = 0; i < items.size(); ++i)
        c.target.setString(c.element(c.name, i), items[i]);
}

// The converter's code of "sjis", "euc", "jis" or "utf8"; 0 for any other.
int encodingCode(const std::string& word)
{
    if (word == "sjis")
        return babel::ENCODING_SJIS;
    if (word == "euc")
        return babel::ENCODING_EUC;
    if (word == "jis")
        return babel::ENCODING_JIS;
    if (word == "utf8")
        return babel::ENCODING_UTF8;
    // convertEncoding takes 0 as "no such encoding", so none of the codes returned above may be 0.
    return 0;
}

void convertEncoding(CVarContext& c)
{
    if (!c.has("to")) {
        c.core.reportTagError(1, c.block, "変換先文字コード(to)の指定がありません。");
        return;
    }
    if (!c.has("source")) {
        c.core.reportTagError(1, c.block, "変換元(source)の指定がありません。");
        return;
    }
    const std::string& source = c.attribute("source");
    // A missing or unknown "from" is not an error: the encoding is then detected from the text
    // itself. "to" has no such fallback, as nothing in the text could tell it.
    int from = encodingCode(c.attribute("from"));
    if (from == 0)
        from = analyzeEncoding(source, 8192);
    int to = encodingCode(c.attribute("to"));
    if (to == 0) {
        c.core.reportTagError(1, c.block, "変換先文字コード(to)の指定が不正です。");
        return;
    }
    c.target.setString(c.name, translateEncoding(source, from, to));
}

void toUtf8(CVarContext& c)
{
    c.target.setString(c.name, sjisToUtf8(c.attribute("source")));
}

void toSjis(CVarContext& c)
{
    c.target.setString(c.name, utf8ToSjis(c.attribute("source")));
}

// Replaces numeric references by their characters, decimal as in "&#65;" or hexadecimal as in
// "&#x41;". Named ones such as "&amp;" have no "#" and are copied as they are.
void characterReferenceToUtf8(CVarContext& c)
{
    const std::string& source = c.attribute("source");
    std::string result;
    size_t i = 0;
    while (i < source.size()) {
        // The length test comes before source[i + 1] is read, so a "&" that ends the text is
        // copied like any other byte.
        if (source[i] != '&' || i + 1 >= source.size() || source[i + 1] != '#') {
            result += source[i++];
            continue;
        }
        size_t digits = i + 2;
        int base = 10;
        if (digits < source.size() && (source[digits] == 'x' || source[digits] == 'X')) {
            base = 16;
            ++digits;
        }
        // The reader stops at a NUL, which the text may hold: it reads a
        // copy of the rest.
        std::string rest = source.substr(std::min(digits, source.size()));
        const char* end = nullptr;
        uint32_t value = strtoul32(rest.c_str(), &end, base);
        result += unicodeToUtf8(std::u16string(1, static_cast<char16_t>(value & 0xFFFF)));
        // Turns the reader's stop in the copy back into an index of the source. In "&#65;B" the
        // digits start at 2 and two are read, so after is 4, the ";", and the loop goes on at 5
        // with "B".
        size_t after = digits + static_cast<size_t>(end - rest.c_str());
        // The digits ran to the end of the text, so there is no terminator to drop and nothing
        // left to copy.
        if (after >= source.size())
            break;
        // The terminator (normally ";") is dropped, whatever it is.
        i = after + 1;
    }
    c.target.setString(c.name, result);
}

void urlEncodeOperation(CVarContext& c)
{
    c.target.setString(c.name, urlEncode(c.attribute("source")));
}

void urlDecodeOperation(CVarContext& c)
{
    c.target.setString(c.name, urlDecode(c.attribute("source")));
}

void base64(CVarContext& c)
{
    c.target.setString(c.name, base64Encode(c.attribute("source")));
}

void hmac(CVarContext& c)
{
    c.target.setString(c.name, hmacSha1(c.attribute("key"), c.attribute("message")));
}

// --- engine and system queries -------------------------------------------

void date(CVarContext& c)
{
    // Read in 64 bits, so that a date after 2038 can be asked for.
    int64_t time = c.has("unixtime") ? std::strtoll(c.attribute("unixtime").c_str(), nullptr, 10) : getCurrentTime();
    // Splits the time by the local time zone, so "unixtime" 0 gives hour 9 in a UTC+9 zone. The
    // attribute's presence decides: one without digits reads as 0, the epoch, and not as the
    // current time.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    splitLocalTime(year, month, day, hour, minute, second, time);
    c.target.setInt(c.name + ".year", year);
    c.target.setInt(c.name + ".month", month);
    c.target.setInt(c.name + ".day", day);
    c.target.setInt(c.name + ".hour", hour);
    c.target.setInt(c.name + ".minute", minute);
    c.target.setInt(c.name + ".second", second);
}

void unixtime(CVarContext& c)
{
    c.target.setInt(c.name, static_cast<int32_t>(getCurrentTime()));
}

void os(CVarContext& c)
{
    // Scenarios tell the desktop build from others by this word.
    c.target.setString(c.name, "windows");
}

void screenWidth(CVarContext& c)
{
    c.target.setInt(c.name, c.core.stage->getScreenWidth());
}

void screenHeight(CVarContext& c)
{
    c.target.setInt(c.name, c.core.stage->getScreenHeight());
}

void fullscreen(CVarContext& c)
{
    // Without a window the answer is 0, as it is for minimize.
    c.target.setInt(c.name, c.core.window && c.core.window->isFullscreen() ? 1 : 0);
}

void minimize(CVarContext& c)
{
    c.target.setInt(c.name, c.core.window && c.core.window->isMinimized() ? 1 : 0);
}

// Shared by the four message layer queries, which differ only in the getter they pass. With no
// current message layer the answer is 0; a fractional measure loses its fraction in the cast.
template <typename Metric>
void messageLayerMetric(CVarContext& c, Metric metric)
{
    std::shared_ptr<CLinkableTextLayer> layer = c.core.stage->currentMessageLayer;
    c.target.setInt(c.name, layer ? static_cast<int32_t>(metric(*layer)) : 0);
}

void messageLayerWidth(CVarContext& c)
{
    messageLayerMetric(c, [](const CTextLayer& layer) { return layer.getMaxLineWidth(); });
}

void messageLayerHeight(CVarContext& c)
{
    messageLayerMetric(c, [](const CTextLayer& layer) { return layer.getTextBottom(); });
}

void messageLayerLineWidth(CVarContext& c)
{
    messageLayerMetric(c, [](const CTextLayer& layer) { return layer.getLastLineWidth(); });
}

void messageLayerIndentNest(CVarContext& c)
{
    messageLayerMetric(c, [](const CTextLayer& layer) { return layer.getIndentDepth(); });
}

// Font states first (with "allfont"), then the blocks, in one index range.
void listPage(CVarContext& c, const std::deque<CFontProperty>* fonts, const std::vector<CScriptBlock>& blocks)
{
    // Counts on across both loops. Two fonts and three blocks with "allfont" fill 0 to 4 and give
    // size 5; without it the blocks alone fill 0 to 2 and give size 3.
    size_t i = 0;
    if (fonts && c.flag("allfont")) {
        for (const CFontProperty& font : *fonts)
            c.target.setString(c.element(c.name, i++), font.toString());
    }
    for (const CScriptBlock& block : blocks)
        c.target.setString(c.element(c.name, i++), block.toCommaText(c.charset));
    c.target.setInt(c.name + ".size", static_cast<int32_t>(i));
}

// Lists the recorded blocks of the page named by "id". For an unknown page nothing is written, not
// even a size of 0.
void messageTags(CVarContext& c)
{
    CSaveData& save = *c.core.saveData;
    auto page = save.pageRecords.find(c.attribute("id"));
    if (page == save.pageRecords.end())
        return;
    auto fonts = save.pageFontStacks.find(c.attribute("id"));
    // Static because listPage receives its address; it stands in for a page that has blocks but no
    // font record.
    static const std::deque<CFontProperty> none;
    listPage(c, fonts == save.pageFontStacks.end() ? &none : &fonts->second, page->second);
}

void backlogSize(CVarContext& c)
{
    c.target.setInt(c.name, static_cast<int32_t>(c.core.backlog->pages.size()));
}

void backlogTags(CVarContext& c)
{
    CBackLog& backlog = *c.core.backlog;
    int32_t page = c.integer("page");
    // The page is an index from 0. Outside the backlog the variables keep their values.
    if (page < 0 || static_cast<size_t>(page) >= backlog.pages.size())
        return;
    auto& fonts = backlog.getPageFontStacks();
    auto& blocks = backlog.getPageBlocks();
    static const std::vector<CScriptBlock> noBlocks;
    size_t index = static_cast<size_t>(page);
    // The font and block lists are checked one by one, since either may be shorter than the page
    // list; what lacks an entry is listed as empty.
    listPage(c, index < fonts.size() ? &fonts[index] : nullptr, index < blocks.size() ? blocks[index] : noBlocks);
}

// Lets exportLayerProperties write through two callbacks without knowing the variable store. They
// capture the store's address and not the context, so they depend only on the store staying alive.
CLayerPropertyStore propertyStore(CVarContext& c)
{
    CTolvaneVariables* target = &c.target;
    return {[target](const std::string& key, int32_t value) { target->setInt(key, value); },
            [target](const std::string& key, const std::string& value) { target->setString(key, value); }};
}

void layerInfo(CVarContext& c)
{
    std::shared_ptr<CTolvaneLayer> root = c.core.stage->rootLayer;
    if (!root)
        return;
    std::string prefix = c.name + ".";
    CLayerPropertyStore store = propertyStore(c);
    // One layer's properties go directly under the name, as "v.property", and an unknown id writes
    // nothing. Without "id" the whole tree is listed with a further level in between.
    if (c.has("id")) {
        std::shared_ptr<CLayerSet> layer = root->findChild(c.attribute("id"));
        if (layer)
            exportLayerProperties(layer->getBackPage(), store, prefix);
        return;
    }
    CTolvaneLayer::LayerMap layers;
    root->collectAllLayers(layers);
    c.target.setInt(prefix + "size", static_cast<int32_t>(layers.size()));
    bool map = c.attribute("style") == "map";
    size_t i = 0;
    for (const auto& [path, layer] : layers) {
        // For a layer path "bg", style "map" writes "v.bg.id", any other style "v.0.id" by
        // position. "v.size" is written in both cases.
        std::string entry = prefix + (map ? path : std::to_string(i)) + ".";
        c.target.setString(entry + "id", path);
        if (layer)
            exportLayerProperties(layer->getBackPage(), store, entry);
        // Advances for a null layer too, so the indexes stay in step with the size written above.
        ++i;
    }
}

// The handle must belong to the manager passed with it: background music and sound effects have
// separate managers.
void soundState(CVarContext& c, const std::string& prefix, CSoundManager& manager, int handle)
{
    c.target.setInt(prefix + ".playing", manager.getPlayState(handle));
    c.target.setInt(prefix + ".gain", manager.getGain(handle));
    c.target.setInt(prefix + ".pan", manager.getPan(handle));
}

void soundInfo(CVarContext& c)
{
    CTolvane& core = c.core;
    if (c.has("id")) {
        // A channel that is not in the map counts as silent: only ".playing" is set, to 0, and
        // gain and pan keep their old values.
        auto channel = core.seChannels.find(c.attribute("id"));
        if (channel == core.seChannels.end())
            c.target.setInt(c.name + ".playing", 0);
        else
            soundState(c, c.name, *core.se, channel->second);
        return;
    }
    // The music's state sits directly under the name, beside the sound effects' list: "v.playing"
    // is the music, "v.0.playing" the first effect channel.
    soundState(c, c.name, *core.bgm, core.bgmHandle);
    c.target.setInt(c.name + ".size", static_cast<int32_t>(core.seChannels.size()));
    size_t i = 0;
    for (const auto& [id, handle] : core.seChannels) {
        std::string entry = c.element(c.name, i++);
        c.target.setString(entry + ".id", id);
        soundState(c, entry, *core.se, handle);
    }
}

void fileExists(CVarContext& c)
{
    // Aliases and archives as always; only the disk step looks in the save
    // folder, so the current directory stays the game's.
    CTolvanePackFile opened;
    // The folder has to be set before open, which does the search.
    if (c.flag("save"))
        opened.setLooseFileFolder(CDynamicVariables::getInstance()->getString("SaveDataPath"));
    // open returns zero on success, so the test is turned round to give 1 for a file that exists.
    c.target.setInt(c.name, opened.open(c.attribute("file")) ? 0 : 1);
}

void fileUpdateTime(CVarContext& c)
{
    // A nonzero return means that no date was obtained, and the variable then gets the "noexist"
    // text. Otherwise formatFileDate, which is given the name, is left to write the result.
    if (c.target.formatFileDate(c.name, c.attribute("file"), c.attribute("format")))
        c.target.setString(c.name, c.attribute("noexist"));
}

void fileCrc(CVarContext& c)
{
    CTolvanePackFile file;
    if (file.open(c.attribute("file"))) {
        // An empty text marks a file that could not be opened, distinct from the checksum of an
        // empty file, which is 0.
        c.target.setString(c.name, std::string());
        return;
    }
    boost::crc_32_type crc;
    // One mebibyte, on the heap because it could exhaust a thread's stack. Feeding the checksum in
    // pieces gives the same value as one pass and spares loading the whole file.
    std::vector<char> chunk(1048576);
    for (;;) {
        size_t n = file.read(chunk.data(), chunk.size());
        if (n == 0)
            break;
        crc.process_bytes(chunk.data(), n);
    }
    c.target.setString(c.name, toHexString(crc.checksum(), c.flag("zerox"), c.flag("caps")));
}

void exeParameter(CVarContext& c)
{
    // The arguments are stored by key, as "v.key", with no ".size", so a script must know the keys
    // it asks for.
    for (const auto& [key, value] : CDynamicVariables::getInstance()->getMap("ApplicationArguments"))
        c.target.setString(c.name + "." + key, value);
}

void font(CVarContext& c)
{
    bool vertical = c.flag("vertical");
    size_t i = 0;
    for (const std::string& face : listJapaneseFontFamilies(c.flag("monospace"))) {
        // Windows marks the vertical form of a font by a leading "@". The comparison keeps only
        // those faces with "vertical" and only the others without it.
        if ((!face.empty() && face[0] == '@') != vertical)
            continue;
        // i advances for kept faces only, so the list has no gaps. The names are compared as UTF-8
        // and converted just before they are stored.
        c.target.setString(c.element(c.name, i++), c.core.fromUtf8(face));
    }
    c.target.setInt(c.name + ".size", static_cast<int32_t>(i));
}

// Every operation the tag knows, by its "system" value.
const std::unordered_map<std::string, Operation>& operations()
{
    // Built once, on the first call, and not changed afterwards. A new operation can be reached
    // only through an entry here; "file_exists" and "file_exist" are two spellings of one
    // operation.
    static const std::unordered_map<std::string, Operation> table = {
        {"var_exist", varExist},
        {"delete", erase},
        {"array", array},
        {"random", random},
        {"length", length},
        {"find", find},
        {"substr", substr},
        {"implode", implode},
        {"explode", explode},
        {"convert_encoding", convertEncoding},
        {"to_utf8", toUtf8},
        {"to_sjis", toSjis},
        {"character_reference_to_utf8", characterReferenceToUtf8},
        {"url_encode", urlEncodeOperation},
        {"url_decode", urlDecodeOperation},
        {"base64_encode", base64},
        {"hmac_sha1_base64", hmac},
        {"date", date},
        {"unixtime", unixtime},
        {"os", os},
        {"screen_width", screenWidth},
        {"screen_height", screenHeight},
        {"fullscreen", fullscreen},
        {"minimize", minimize},
        {"get_message_layer_width", messageLayerWidth},
        {"get_message_layer_height", messageLayerHeight},
        {"get_message_layer_line_width", messageLayerLineWidth},
        {"get_message_layer_indent_nest", messageLayerIndentNest},
        {"get_message_tags", messageTags},
        {"get_backlog_size", backlogSize},
        {"get_backlog_tags", backlogTags},
        {"get_layer_info", layerInfo},
        {"get_sound_info", soundInfo},
        {"file_exists", fileExists},
        {"file_exist", fileExists},
        {"file_update_time", fileUpdateTime},
        {"file_crc", fileCrc},
        {"get_exe_parameter", exeParameter},
        {"get_font", font},
    };
    return table;
}

} // namespace

// A tag with "data" is a plain assignment, and its "system" is then ignored.
void CTolvane::tagVar(CScriptBlock& block, bool)
{
    // "writelocal" writes into the innermost local scope when a call is open.
    CTolvaneVariables* scope = variables->currentScope();
    // The scope is part of the condition, so "writelocal" outside a call falls back to the general
    // store and the null scope is never dereferenced.
    bool local = block.hasAttribute("writelocal") && block.getAttribute("writelocal") != "0" && scope;
    CTolvaneVariables& target = local ? *scope : *variables;
    if (block.hasAttribute("data")) {
        target.setString(block.getAttribute("name"), block.getAttribute("data"));
        return;
    }
    // An unknown operation does nothing.
    auto operation = operations().find(block.getAttribute("system"));
    if (operation == operations().end())
        return;
    // Built after the lookup, so an operation always gets a complete context. It lives on the
    // stack until the operation returns.
    CVarContext context{*this, block, target, block.getAttribute("name"), getEngineCharset()};
    operation->second(context);
}

} // namespace tolvane
