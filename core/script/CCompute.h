#pragma once

#include "core/script/CVariables.h"

#include <bitset>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane {

// The scenario's expression language: integers, string literals, variables,
// parentheses and the operators * / % + - < > <= >= == != && || (in that
// order of precedence groups, each left-associative). Variables are looked up
// through the store's own find, so a derived store decides where names live;
// a name that no variable has is created with the integer 0.
class CCompute : public CVariables {
public:
    using QuoteSet = std::set<char>;

    // Deeper nesting of parentheses (also those inside names) fails the
    // evaluation.
    static constexpr int MAX_DEPTH = 256;

    CCompute();
    ~CCompute() override;

    // The text form of the result; "" when the expression is empty or fails
    // (malformed, division or remainder by zero, nesting too deep). Text
    // after the first NUL is not read.
    std::string evaluate(std::string_view expression);

    // Makes the apostrophe open and close string literals.
    void addSingleQuote();
    const QuoteSet& getStringQuotes() const { return m_stringQuotes; }
    void setStringQuotes(QuoteSet quotes);

    // Which bytes begin multibyte characters inside string literals; the
    // engine charset when made.
    int getCharset() const { return m_charset; }
    void setCharset(int charset) { m_charset = charset; }

private:
    // An operand (op 0, value set) or an operator (one of the codes).
    struct CToken {
        uint32_t op;
        CVariant* value;
    };

    CVariant* readLevel(int depth);
    bool readTokens(int depth, size_t base);
    bool readNumber(size_t base);
    bool readName(int depth, size_t base, bool& endsLevel);
    CVariant* reduce(size_t base);
    CVariant* apply(uint32_t op, const CVariant& a, const CVariant& b);
    bool takesOperand(size_t base) const { return m_tokens.size() == base || m_tokens.back().op != 0; }
    bool isQuote(char c) const { return m_quoteBytes.test(static_cast<unsigned char>(c)); }
    CVariant* temporary();
    void updateNameBreaks();

    // What reading an expression without parentheses or string literals
    // found, in order, so that the next evaluation of the same text only
    // looks the names up: operators, numbers (their sign taken in) and
    // names.
    struct CStep {
        enum Kind : uint8_t { OPERATOR, NUMBER, NAME } kind;
        uint32_t op = 0;
        int32_t number = 0;
        std::string name;
    };
    using CProgram = std::vector<CStep>;
    void record(CStep step)
    {
        if (m_recording)
            m_recorded.push_back(std::move(step));
    }
    CVariant* replay(const CProgram& program);
    CVariant* lookUp(const std::string& name);

    QuoteSet m_stringQuotes;
    std::bitset<256> m_quoteBytes;
    // Bytes that end or interrupt a name: separators, parentheses, quotes
    // and the first bytes of operators.
    std::bitset<256> m_nameBreaks;
    // Values made while one evaluation runs; emptied when it returns.
    std::deque<CVariant> m_temporaries;
    int m_charset;

    // The evaluation in progress: the reading position, the end of the text
    // and every open level's tokens (each level above its own base).
    const char* m_position = nullptr;
    const char* m_end = nullptr;
    std::vector<CToken> m_tokens;
    std::string m_scratch;

    bool m_recording = false;
    CProgram m_recorded;
    std::unordered_map<std::string, CProgram> m_programs;
};

} // namespace tolvane
