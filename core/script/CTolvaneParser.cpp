/*
 * Builds the block list in one pass over the scenario, with the base reader calling the on...
 * handlers as it meets text, tags and line ends. Text and ordinary tags are appended finished.
 * Branch and loop blocks are appended open, because their jump targets are indices of blocks that
 * do not exist yet; stacks of those indices let the later tags fill them in through setTarget.
 * Commands set by directives are parsed at line heads, line ends and blank lines by the same
 * handlers, so their blocks land in the same list. When the outer parse ends, whatever is still on
 * the stacks is closed and reported.
 */
#include "core/script/CTolvaneParser.h"

#include "foundation/CIni.h"
#include "foundation/CTolvanePackFile.h"
#include "foundation/Encoding.h"
#include "foundation/EngineCharset.h"
#include "platform/Numbers.h"

#include <algorithm>
#include <utility>

namespace tolvane {

namespace {

constexpr std::string_view LINE_TAG_WITHOUT_SETTINGS =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
constexpr std::string_view LINE_TAG_NOT_SET =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、"
    "不足しているため、無視されます。";
constexpr std::string_view ELSEIF_WITHOUT_IF = "elseif に対応する if が見つかりません。";
constexpr std::string_view ELSEIF_AFTER_ELSE = "else の次に elseif がきています。";
constexpr std::string_view ELSE_WITHOUT_IF = "else に対応する if が見つかりません。";
constexpr std::string_view ELSE_AFTER_ELSE = "else の次に else がきています。";
constexpr std::string_view ENDIF_WITHOUT_IF = "/if に対応する if が見つかりません。";
constexpr std::string_view ENDLOOP_WITHOUT_LOOP = "/loop に対応する loop が見つかりません。";
constexpr std::string_view IF_NOT_CLOSED = "if に対応する /if が見つかりません。";
constexpr std::string_view LOOP_NOT_CLOSED = "loop に対応する /loop が見つかりません。";
constexpr std::string_view SCPSUPPORT_BAD_MODE = "&scpsupport modeパラメータが不正です。";
// The directive's name goes between these two halves. They stay separate strings because the name
// is already in the scenario's charset, while the halves still have to be converted.
constexpr std::string_view UNKNOWN_DIRECTIVE_BEFORE = "未知のプリプロセッサ ";
constexpr std::string_view UNKNOWN_DIRECTIVE_AFTER = " が見つかりました。無視されます。";

constexpr std::string_view LUA_END = "[/lua]";

// Null means the attribute is absent, which callers treat differently from one that is present but
// empty. The pointer refers into the map, so it must not outlive that entry.
const std::string* findAttribute(const CScriptParser::AttributeMap& attributes, const char* key)
{
    auto it = attributes.find(key);
    return it != attributes.end() ? &it->second : nullptr;
}

} // namespace

CTolvaneParser::CTolvaneParser() : m_tagSettings(loadTagSettings()) {}

// Ownership is shared, so several parsers can use one settings object without opening the file
// again for each scenario.
CTolvaneParser::CTolvaneParser(std::shared_ptr<const CIni> tagSettings) : m_tagSettings(std::move(tagSettings)) {}

std::shared_ptr<const CIni> CTolvaneParser::loadTagSettings()
{
    CTolvanePackFile file;
    // open returns true on failure, so this branch is the one without settings. Line tags that
    // carry values are then reported and dropped in onLineTag, while labels and line tags without
    // values still work.
    if (file.open("tag.ini"))
        return nullptr;
    std::string text;
    file.readWhole(text);
    auto settings = std::make_shared<CIni>();
    settings->parse(text);
    return settings;
}

CTolvaneParser::~CTolvaneParser() = default;

void CTolvaneParser::parse()
{
    // Scenarios hold a block per 25 to 30 bytes or more: room for all of
    // them at once instead of moving them at every doubling. Pages that no
    // block reaches are never touched.
    if (!m_inserting && m_source && m_end > m_source) {
        const size_t size = static_cast<size_t>(m_end - m_source);
        // A scenario of 24000 bytes reserves 24000 / 24 + 16 = 1016 more block entries and 24000 /
        // 512 + 16 = 62 more labels. The 16 gives very short texts some room, since their
        // quotients round down to zero.
        m_blocks.reserve(m_blocks.size() + size / 24 + 16);
        m_labels.reserve(m_labels.size() + size / 512 + 16);
    }
    CScriptParser::parse();
    // An inserted command must not close the ifs and loops of the text around it, whose ends may
    // still follow. Only the outer run knows that no more input is coming.
    if (!m_inserting)
        closeOpenBlocks();
}

void CTolvaneParser::addMessage(int line, std::string_view prefix, std::string_view quoted,
                                std::string_view suffix)
{
    // The messages are written in UTF-8; a Shift_JIS scenario gets them in
    // its own charset.
    auto local = [this](std::string_view text) {
        return getCharset() == CHARSET_SHIFT_JIS ? utf8ToSjis(text) : std::string(text);
    };
    std::string entry = "(" + std::to_string(line) + "): ";
    entry += local(prefix);
    // The quoted part is copied unconverted because it was cut from the scenario and already has
    // its charset; converting it again would garble it.
    entry += quoted;
    entry += local(suffix);
    m_messages.push_back(std::move(entry));
}

void CTolvaneParser::reportParseError(std::string_view text)
{
    addMessage(m_line, text);
}

void CTolvaneParser::makeBlock(std::string& name, AttributeMap& attributes)
{
    m_blocks.append(name, m_line, attributes);
}

void CTolvaneParser::makeOpenBlock(std::string& name, AttributeMap& attributes)
{
    // Both name and attributes are moved from, so callers must be done with them before this call.
    CScriptBlock block(std::move(name), m_line);
    block.getAttributes() = std::move(attributes);
    m_blocks.appendOpen(std::move(block));
}

int CTolvaneParser::appendGoto()
{
    return static_cast<int>(m_blocks.appendOpen(CScriptBlock(GOTO_TAG, 0)));
}

// Each open block gets its target once; it is packed then.
void CTolvaneParser::setTarget(int block, int target)
{
    const auto index = static_cast<size_t>(block);
    // A block that is no longer open can only be changed by taking a copy out, setting the
    // attribute and putting the copy back. The open path avoids that round trip and closes the
    // block, so a second call for the same index would go the longer way.
    if (CScriptBlock* open = m_blocks.findOpen(index)) {
        open->setAttribute(INDEX_ATTRIBUTE, std::to_string(target));
        m_blocks.close(index);
        return;
    }
    CScriptBlock packed = m_blocks.at(index);
    packed.setAttribute(INDEX_ATTRIBUTE, std::to_string(target));
    m_blocks.replace(index, packed);
}

void CTolvaneParser::onClickWaitChar(char c)
{
    m_blocks.append(std::string_view(&c, 1), m_line, AttributeMap());
}

void CTolvaneParser::onLineTag(char prefix, std::string& name, std::vector<std::string>& values)
{
    if (prefix == '*') {
        // The label points at the block appended next: after 7 blocks it gets index 7, which
        // equals the list size if nothing follows. Assignment makes a repeated label take its last
        // position. This comes before the settings check, so labels do not depend on tag.ini.
        m_labels[name] = static_cast<int>(m_blocks.size());
        return;
    }
    // Without values there are no attribute names to look up, so such a tag passes even when the
    // settings are null. The loop below may therefore use the pointer unchecked.
    if (!values.empty() && !m_tagSettings) {
        reportParseError(LINE_TAG_WITHOUT_SETTINGS);
        return;
    }
    AttributeMap attributes;
    for (size_t i = 0; i < values.size(); ++i) {
        std::string key = m_tagSettings->getValue(name, std::to_string(i));
        // An empty result counts as no setting. One unnamed value drops the whole tag, including
        // attributes already collected, so no half-filled block is appended.
        if (key.empty()) {
            reportParseError(LINE_TAG_NOT_SET);
            return;
        }
        attributes[std::move(key)] = std::move(values[i]);
    }
    // Handing the result on as a bracket tag gives line tags the same treatment, so one named like
    // a branch or loop tag also takes part in the jump bookkeeping.
    onTag('[', ']', name, attributes);
}

void CTolvaneParser::onTag(char, char, std::string& name, AttributeMap& attributes)
{
    // This is the index the next appended block will get. It must be read before any append, since
    // the targets below are computed from it.
    const int next = static_cast<int>(m_blocks.size());
    if (!name.empty() && name[0] == '&') {
        onDirective(name, attributes);
    } else if (name == "if") {
        // The three stacks are pushed and popped together and always have equal depth, so their
        // back entries describe the same if.
        m_openIfs.push_back(next);
        m_branchEnds.emplace_back();
        m_ifStarts.push_back(next);
        makeOpenBlock(name, attributes);
    } else if (name == "elseif" || name == "else") {
        const bool isElse = name == "else";
        if (m_openIfs.empty()) {
            reportParseError(isElse ? ELSE_WITHOUT_IF : ELSEIF_WITHOUT_IF);
            return;
        }
        if (m_openIfs.back() == -1) {
            reportParseError(isElse ? ELSE_AFTER_ELSE : ELSEIF_AFTER_ELSE);
            return;
        }
        // The jump ends the branch before, so that a branch that has run skips the others.
        // Example: an if at 10 with one block at 11 meets elseif with next = 12. The jump takes
        // 12, the if's target becomes 13 and the elseif block is placed at 13. If /if then comes
        // with next = 15, both the elseif at 13 and the jump at 12 get target 15.
        m_branchEnds.back().push_back(appendGoto());
        // The open condition fails over to this branch, which begins after
        // the jump just made.
        setTarget(m_openIfs.back(), next + 1);
        if (isElse) {
            // With -1 no condition is waiting for a target: /if then sets only the jumps, and a
            // further else or elseif is rejected before it can append anything.
            m_openIfs.back() = -1;
        } else {
            m_openIfs.back() = next + 1;
            makeOpenBlock(name, attributes);
        }
    } else if (name == "/if") {
        if (m_openIfs.empty()) {
            reportParseError(ENDIF_WITHOUT_IF);
            return;
        }
        // No block is made for /if itself; the targets point at whatever is appended next.
        if (m_openIfs.back() != -1)
            setTarget(m_openIfs.back(), next);
        for (int jump : m_branchEnds.back())
            setTarget(jump, next);
        m_openIfs.pop_back();
        m_branchEnds.pop_back();
        m_ifStarts.pop_back();
    } else if (name == "loop") {
        m_openLoops.push_back(next);
        makeOpenBlock(name, attributes);
    } else if (name == "/loop") {
        if (m_openLoops.empty()) {
            reportParseError(ENDLOOP_WITHOUT_LOOP);
            return;
        }
        // For a loop at 4 with its body at 5 and 6, next is 7: the jump is placed at 7 and goes
        // back to 4, and the loop's own target becomes 8, just past the jump. That is why the
        // target is next + 1 here but next for /if.
        setTarget(appendGoto(), m_openLoops.back());
        setTarget(m_openLoops.back(), next + 1);
        m_openLoops.pop_back();
    } else if (name == "lua") {
        // The capture has to run first, because makeBlock stores the attributes and the current
        // line as they are at that moment.
        captureLua(attributes);
        makeBlock(name, attributes);
    } else {
        makeBlock(name, attributes);
    }
}

// The raw text up to "[/lua]" becomes the script; without one the rest of
// the text is swallowed and the block has no script. The block takes the
// line where the capture ends.
void CTolvaneParser::captureLua(AttributeMap& attributes)
{
    const char* start = m_cursor;
    while (!atEnd()) {
        if (lookingAt(LUA_END)) {
            // The script is copied before the cursor passes the end marker, so the marker is not
            // part of it. Tags and line tags inside the script are not interpreted, since the loop
            // only advances and no handler is called.
            attributes["script"] = std::string(start, m_cursor);
            m_cursor += LUA_END.size();
            m_lineHead = 0;
            return;
        }
        advance();
    }
}

void CTolvaneParser::onDirective(const std::string& name, AttributeMap& attributes)
{
    if (name == "&linetag") {
        const std::string* allow = findAttribute(attributes, "allow");
        const std::string* prefix = findAttribute(attributes, "prefix");
        const bool allowed = allow && atol32(allow->c_str()) != 0;
        // Only the first byte of prefix is used. With allow on but no prefix, or an empty one, the
        // else branch resets the characters to "*" and lets letters start line tags; with allow
        // off or missing, it resets them and turns letters off.
        if (allowed && prefix && !prefix->empty()) {
            addLineTagCharacter((*prefix)[0]);
            setLettersStartLineTags(false);
        } else {
            setLineTagCharacters("*");
            setLettersStartLineTags(allowed);
        }
    } else if (name == "&scpsupport") {
        const std::string* mode = findAttribute(attributes, "mode");
        if (attributes.empty() || (mode && *mode == "init")) {
            m_characterCommands.clear();
        } else if (mode && (*mode == "add" || *mode == "addsp")) {
            const std::string* command = findAttribute(attributes, "command");
            const std::string* character = findAttribute(attributes, "char");
            // A command beginning with "@" is reduced to a bare "@"; any other is put in brackets.
            // Pieces for the same character accumulate in order: adding "l" and then "r" gives
            // "[l][r]". Without char they go under the empty key, the fallback in onLineEnd.
            std::string piece = command && command->compare(0, 1, "@") == 0 ? "@" : "[" + (command ? *command : "") + "]";
            m_characterCommands[character ? *character : ""] += piece;
        } else {
            reportParseError(SCPSUPPORT_BAD_MODE);
        }
    } else if (name == "&autoinsert") {
        const std::string* target = findAttribute(attributes, "target");
        const std::string* command = findAttribute(attributes, "command");
        // The slot stays null for a missing or unrecognised target, and the directive then has no
        // effect and gives no message. A known target without a command empties its slot, which
        // switches that insertion off. The command is stored as written, without added brackets.
        std::string* slot = !target                  ? nullptr
                            : *target == "blankline" ? &m_blankLineCommand
                            : *target == "linehead"  ? &m_lineHeadCommand
                            : *target == "lineend"   ? &m_lineEndCommand
                                                     : nullptr;
        if (slot)
            *slot = command ? *command : "";
    } else {
        addMessage(m_line, UNKNOWN_DIRECTIVE_BEFORE, name, UNKNOWN_DIRECTIVE_AFTER);
    }
}

void CTolvaneParser::onLineHead()
{
    if (!m_lineHeadCommand.empty())
        parseInsertedText(m_lineHeadCommand);
}

void CTolvaneParser::readText()
{
    // The start is noted before the base reads the run, because onText receives the text with
    // escapes already resolved and can tell an escaped blank from a plain one only by looking at
    // the source.
    m_runStart = m_cursor;
    CScriptParser::readText();
}

void CTolvaneParser::onText(std::string& text)
{
    size_t blanks = 0;
    while (blanks < text.size() && text[blanks] == ' ')
        ++blanks;
    // Blanks before an escaped blank belong to the text from there on.
    if (blanks > 0) {
        // Counting in the source stops at the escape character. Two plain blanks, an escaped blank
        // and "x" arrive as three blanks and "x": blanks is 3 and n is 2, so two are removed and
        // the escaped one is kept.
        size_t n = 0;
        const char* p = m_runStart;
        while (p < m_end && *p == ' ') {
            ++p;
            ++n;
        }
        if (p + 1 < m_end && *p == getEscapeCharacter() && p[1] == ' ')
            blanks = n;
    }
    // A run of nothing but unescaped blanks makes no block. One with an escaped blank passes,
    // since blanks was lowered below the text's length.
    if (blanks > 0 && blanks == text.size())
        return;
    text.erase(0, blanks);
    m_blocks.append("print", m_line, "data", text);
}

void CTolvaneParser::onLineEnd(const std::string& last)
{
    // An entry for the line's exact last character wins over the one under the empty key; the two
    // are not combined. The general line-end command follows in either case.
    auto commands = m_characterCommands.find(last);
    if (commands == m_characterCommands.end())
        commands = m_characterCommands.find("");
    if (commands != m_characterCommands.end())
        parseInsertedText(commands->second);
    if (!m_lineEndCommand.empty())
        parseInsertedText(m_lineEndCommand);
}

void CTolvaneParser::onBlankLine()
{
    if (!m_blankLineCommand.empty())
        parseInsertedText(m_blankLineCommand);
}

void CTolvaneParser::parseInsertedText(const std::string& command)
{
    if (m_inserting)
        return;
    // A copy: a directive inside the command may replace the command.
    const std::string text = command;
    // The nested run overwrites m_runStart with a pointer into the local copy, which is gone after
    // the return. Restoring it keeps the outer run's blank check on its own source text.
    const char* runStart = m_runStart;
    m_inserting = true;
    parseNested(text);
    m_inserting = false;
    m_runStart = runStart;
}

// Open ifs and loops jump to the end of the file when their condition
// fails, rather than to its first block.
void CTolvaneParser::closeOpenBlocks()
{
    // The end target is one past the last block. No blocks are added here, so it holds for all
    // that is closed below.
    const int end = static_cast<int>(m_blocks.size());
    std::vector<std::pair<int, std::string_view>> open;
    while (!m_openIfs.empty()) {
        if (m_openIfs.back() != -1)
            setTarget(m_openIfs.back(), end);
        for (int jump : m_branchEnds.back())
            setTarget(jump, end);
        // The line comes from m_ifStarts because m_openIfs may by now hold a later elseif or -1,
        // and the message should name the if that was never closed.
        open.emplace_back(m_blocks.getLine(static_cast<size_t>(m_ifStarts.back())), IF_NOT_CLOSED);
        m_openIfs.pop_back();
        m_branchEnds.pop_back();
        m_ifStarts.pop_back();
    }
    while (!m_openLoops.empty()) {
        setTarget(m_openLoops.back(), end);
        open.emplace_back(m_blocks.getLine(static_cast<size_t>(m_openLoops.back())), LOOP_NOT_CLOSED);
        m_openLoops.pop_back();
    }
    // The stacks are unwound innermost first and ifs before loops, so sorting is what puts the
    // messages in text order. Entries on the same line keep the unwinding order.
    std::stable_sort(open.begin(), open.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [line, text] : open)
        addMessage(line, text);
}

} // namespace tolvane
