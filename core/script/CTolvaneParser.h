#pragma once

#include "core/script/CScriptParser.h"
#include "foundation/CBlockList.h"
#include "foundation/CScriptBlock.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane {

class CIni;

// Internal names that no scenario text can produce: the jump block and the
// attribute that holds a jump target (a block index in decimal).
inline constexpr char GOTO_TAG[] = "\x0bgoto";
inline constexpr char INDEX_ATTRIBUTE[] = "\x0bindex";

// Turns one scenario text into a flat list of blocks and a label table:
// text runs become "print" blocks, click waits "@" blocks; if / elseif /
// else / "/if" and loop / "/loop" become condition blocks and jumps whose
// targets sit in INDEX_ATTRIBUTE; line tags take their attribute names from
// the line-tag settings ("tag.ini": a section per line tag whose keys "0",
// "1", ... name the attributes of its values); the directives "&linetag",
// "&scpsupport" and "&autoinsert" change the reading and insert commands.
// Problems are collected as messages "(line): text" and parsing goes on.
//
// One parser per file: setSource, parse, then take the results.
class CTolvaneParser : public CScriptParser {
public:
    using Labels = std::unordered_map<std::string, int>;

    // Reads the line-tag settings from "tag.ini" through the pack layer; none
    // when it does not open.
    CTolvaneParser();
    // With the given settings (null: none).
    explicit CTolvaneParser(std::shared_ptr<const CIni> tagSettings);
    ~CTolvaneParser() override;

    // "tag.ini" as the pack layer finds it (a loose file first, then the
    // archives), parsed in the engine charset; null when it does not open.
    static std::shared_ptr<const CIni> loadTagSettings();

    // Also reports, at the end of the text, every if and loop left open;
    // their jumps then go to the end of the file.
    void parse() override;

    CBlockList& getBlocks() { return m_blocks; }
    // Label name to the index of the block that follows the label.
    Labels& getLabels() { return m_labels; }
    // "(" line "): " text, in Shift_JIS when the charset is Shift_JIS and
    // in UTF-8 otherwise; a directive's name is quoted as written.
    const std::vector<std::string>& getMessages() const { return m_messages; }

protected:
    void onClickWaitChar(char c) override;
    void onLineTag(char prefix, std::string& name, std::vector<std::string>& values) override;
    void onTag(char open, char close, std::string& name, AttributeMap& attributes) override;
    void onLineHead() override;
    void onText(std::string& text) override;
    void onLineEnd(const std::string& last) override;
    void onBlankLine() override;
    void readText() override;

    // Parses command where the reading stands, appending its blocks; does
    // nothing while a command is being parsed (insertions do not nest).
    void parseInsertedText(const std::string& command);
    // Adds "(" current line "): " text; text is UTF-8.
    void reportParseError(std::string_view text);

private:
    void addMessage(int line, std::string_view prefix, std::string_view quoted = {},
                    std::string_view suffix = {});
    void makeBlock(std::string& name, AttributeMap& attributes);
    // A block whose jump target comes later.
    void makeOpenBlock(std::string& name, AttributeMap& attributes);
    int appendGoto();
    void setTarget(int block, int target);
    void captureLua(AttributeMap& attributes);
    void onDirective(const std::string& name, AttributeMap& attributes);
    void closeOpenBlocks();

    CBlockList m_blocks;
    Labels m_labels;
    std::vector<std::string> m_messages;
    std::string m_blankLineCommand;
    std::string m_lineHeadCommand;
    std::string m_lineEndCommand;
    // A line's last character ("" for any) to the commands inserted after it.
    std::map<std::string, std::string> m_characterCommands;
    std::shared_ptr<const CIni> m_tagSettings;
    // Per open if, innermost last: the block (the if or its latest elseif)
    // whose target is still open, or -1 after its else; the jumps that end
    // its branches; the if block itself.
    std::vector<int> m_openIfs;
    std::vector<std::vector<int>> m_branchEnds;
    std::vector<int> m_ifStarts;
    std::vector<int> m_openLoops;
    const char* m_runStart = nullptr;
    bool m_inserting = false;
};

} // namespace tolvane
