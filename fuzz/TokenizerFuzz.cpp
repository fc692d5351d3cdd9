// Scenario text tokenizer. The first byte picks the charset (its low two
// bits; 3 is a code with no multibyte characters) and whether commands are
// parsed at line heads and blank lines the way the scenario parser inserts
// them (bit 2); the rest is the text.
#include "core/script/CScriptParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

class Checker : public tolvane::CScriptParser {
public:
    Checker(int charset, bool insert) : m_insert(insert) { setCharset(charset); }

protected:
    void check()
    {
        if (m_cursor < m_source || m_cursor > m_end || m_line < m_lastLine)
            std::abort();
        m_lastLine = m_line;
    }
    void onClickWaitChar(char) override { check(); }
    void onLineTag(char, std::string&, std::vector<std::string>&) override { check(); }
    void onTag(char open, char close, std::string&, AttributeMap&) override
    {
        if (open != '[' || close != ']')
            std::abort();
        check();
    }
    void onLineHead() override
    {
        check();
        insert("[x a=\"1\"]*l a,b\nmsg@\n");
    }
    void onText(std::string&) override { check(); }
    void onLineEnd(const std::string&) override { check(); }
    void onBlankLine() override
    {
        check();
        insert("\n\t;c\n");
    }

private:
    void insert(const char* command)
    {
        if (!m_insert || m_inserting)
            return;
        m_inserting = true;
        parseNested(command);
        m_inserting = false;
    }

    bool m_insert;
    bool m_inserting = false;
    int m_lastLine = 1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Checker parser(data[0] & 3, (data[0] & 4) != 0);
    parser.setSource({reinterpret_cast<const char*>(data + 1), size - 1});
    parser.parse();
    return 0;
}
