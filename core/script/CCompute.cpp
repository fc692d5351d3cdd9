/*
 * Evaluates expression texts over scenario variables and returns the result as text, empty when
 * the expression fails. The text becomes a flat list of tokens, operators or pointers to values;
 * each bracket level works on the part of that list from its base on, and reduce shrinks this part
 * to one value by precedence. Texts without brackets or quotes are also kept as steps, which a
 * later call replays without reading them again. Position, tokens and temporaries are members
 * shared by the whole run and cleared at its end, so the result is copied out first.
 */
#include "core/script/CCompute.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "platform/Numbers.h"

#include <cstring>

namespace tolvane {

namespace {

// Each operator is one bit, so a mask can stand for a whole precedence group. A token whose op is
// 0 is an operand.
enum : uint32_t {
    OP_MUL = 0x4,
    OP_DIV = 0x8,
    OP_MOD = 0x10,
    OP_ADD = 0x20,
    OP_SUB = 0x40,
    OP_LT = 0x200,
    OP_GT = 0x400,
    OP_LE = 0x800,
    OP_GE = 0x1000,
    OP_EQ = 0x2000,
    OP_NE = 0x4000,
    OP_AND = 0x40000,
    OP_OR = 0x80000,
};

// Reduced in this order.
constexpr uint32_t GROUPS[] = {
    OP_MUL | OP_DIV | OP_MOD, OP_ADD | OP_SUB, OP_LT | OP_GT | OP_LE | OP_GE, OP_EQ | OP_NE, OP_AND, OP_OR,
};

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The operator at p and its length (0 when none). A lone "=", "!", "&" or
// "|" is a name byte.
uint32_t operatorAt(const char* p, const char* end, size_t& length)
{
    length = 2;
    // Two-byte operators are tried first, or "<=" would read as "<" and a name beginning with "=".
    // The size check keeps p[1] inside the text.
    if (end - p >= 2) {
        const char second = p[1];
        switch (p[0]) {
        case '&':
            if (second == '&')
                return OP_AND;
            break;
        case '|':
            if (second == '|')
                return OP_OR;
            break;
        case '!':
            if (second == '=')
                return OP_NE;
            break;
        case '<':
            if (second == '=')
                return OP_LE;
            break;
        case '=':
            if (second == '=')
                return OP_EQ;
            break;
        case '>':
            if (second == '=')
                return OP_GE;
            break;
        default:
            break;
        }
    }
    length = 1;
    switch (p[0]) {
    case '%':
        return OP_MOD;
    case '*':
        return OP_MUL;
    case '+':
        return OP_ADD;
    case '-':
        return OP_SUB;
    case '/':
        return OP_DIV;
    case '<':
        return OP_LT;
    case '>':
        return OP_GT;
    default:
        length = 0;
        return 0;
    }
}

// Scenario integers wrap in 32 bits.
int32_t wrap(uint32_t value)
{
    return static_cast<int32_t>(value);
}

} // namespace

CCompute::CCompute() : m_charset(getEngineCharset())
{
    updateNameBreaks();
}

CCompute::~CCompute() = default;

void CCompute::addSingleQuote()
{
    m_stringQuotes.insert('\'');
    updateNameBreaks();
}

void CCompute::setStringQuotes(QuoteSet quotes)
{
    m_stringQuotes = std::move(quotes);
    updateNameBreaks();
}

void CCompute::updateNameBreaks()
{
    // What a text reads as depends on the bytes that break names.
    m_programs.clear();
    m_quoteBytes.reset();
    // The cast keeps bytes from 0x80 up from becoming negative positions where char is signed.
    for (char c : m_stringQuotes)
        m_quoteBytes.set(static_cast<unsigned char>(c));
    m_nameBreaks = m_quoteBytes;
    for (char c : std::string_view(" \t\r\n()%*+-/<>&|!="))
        m_nameBreaks.set(static_cast<unsigned char>(c));
}

// Texts read so far, up to this many; then they are read afresh.
constexpr size_t MAX_PROGRAMS = 4096;

std::string CCompute::evaluate(std::string_view expression)
{
    // A NUL byte ends the text even when the view runs on past it.
    const void* nul = expression.empty() ? nullptr : std::memchr(expression.data(), '\0', expression.size());
    m_position = expression.data();
    m_end = nul ? static_cast<const char*>(nul) : expression.data() + expression.size();
    m_tokens.clear();

    std::string result;
    std::string text(m_position, m_end);
    auto known = m_programs.find(text);
    if (known != m_programs.end()) {
        if (const CVariant* value = replay(known->second))
            result = value->toString();
    } else {
        // Recorded only where nothing but operators, numbers and names
        // occur: those read the same every time.
        bool plain = true;
        // Brackets can build a name out of values: "a(n)" reads another variable whenever n
        // changes, so a recorded name would go stale.
        for (const char* p = m_position; p < m_end && plain; ++p)
            plain = *p != '(' && *p != ')' && !isQuote(*p);
        m_recording = plain;
        m_recorded.clear();
        const size_t base = m_tokens.size();
        const bool read = readTokens(0, base);
        m_recording = false;
        // A text is kept once it reads, even if reduce then fails, as for "1/a" while a is 0: a
        // replay looks a up afresh.
        if (read && plain) {
            if (m_programs.size() >= MAX_PROGRAMS)
                m_programs.clear();
            m_programs.emplace(std::move(text), std::move(m_recorded));
        }
        if (const CVariant* value = read ? reduce(base) : nullptr)
            result = value->toString();
        m_tokens.resize(base);
    }
    m_recorded.clear();
    m_temporaries.clear();
    m_tokens.clear();
    m_position = m_end = nullptr;
    return result;
}

CVariant* CCompute::lookUp(const std::string& name)
{
    CVariant* value = find(name);
    if (!value) {
        // Reading an unknown name creates it as 0, so "a-1" gives "-1" and leaves a behind in the
        // store. setInt hands back no pointer, hence the second find.
        setInt(name, 0);
        value = find(name);
    }
    return value;
}

CVariant* CCompute::replay(const CProgram& program)
{
    for (const CStep& step : program) {
        switch (step.kind) {
        case CStep::OPERATOR:
            m_tokens.push_back({step.op, nullptr});
            break;
        case CStep::NUMBER: {
            CVariant* number = temporary();
            number->setInt(step.number);
            m_tokens.push_back({0, number});
            break;
        }
        case CStep::NAME: {
            CVariant* value = lookUp(step.name);
            if (!value)
                return nullptr;
            m_tokens.push_back({0, value});
            break;
        }
        }
    }
    return reduce(0);
}

CVariant* CCompute::temporary()
{
    // Tokens hold this address until the evaluation ends, so the container must not move its
    // elements as it grows.
    return &m_temporaries.emplace_back();
}

// One level: up to its ")" or the end of the text.
CVariant* CCompute::readLevel(int depth)
{
    if (depth > MAX_DEPTH)
        return nullptr;
    const size_t base = m_tokens.size();
    // For "2*(3+4)" the inner level starts at base 2, reduces its three tokens to 7 and cuts the
    // list back to "2" and "*"; the caller then pushes 7 as one operand. The value lives outside
    // the token list, so the cut does not touch it.
    CVariant* value = readTokens(depth, base) ? reduce(base) : nullptr;
    m_tokens.resize(base);
    return value;
}

bool CCompute::readTokens(int depth, size_t base)
{
    while (m_position < m_end) {
        const char c = *m_position;
        if (isSeparator(c)) {
            ++m_position;
            continue;
        }
        if (isDigit(c)) {
            if (!readNumber(base))
                return false;
            continue;
        }
        if (isQuote(c)) {
            std::string text;
            const char* p = m_position + 1;
            // Any byte of the quote set closes the literal, whichever one opened it, unless a
            // backslash stands before it. Other characters are stepped over whole, so a later byte
            // of one that equals a quote or a backslash is not mistaken for it.
            while (p < m_end && !isQuote(*p)) {
                if (*p == '\\') {
                    if (++p < m_end)
                        text += *p++;
                    continue;
                }
                const size_t n = characterLength(p, m_end, m_charset);
                text.append(p, n);
                p += n;
            }
            m_position = p;
            // An unclosed literal is dropped and ends the text.
            if (p >= m_end)
                return true;
            ++m_position;
            if (!takesOperand(base))
                return false;
            CVariant* literal = temporary();
            literal->setString(std::move(text));
            m_tokens.push_back({0, literal});
            continue;
        }
        size_t length;
        if (const uint32_t op = operatorAt(m_position, m_end, length)) {
            m_tokens.push_back({op, nullptr});
            record({CStep::OPERATOR, op, 0, {}});
            m_position += length;
            continue;
        }
        if (c == '(') {
            if (!takesOperand(base))
                return false;
            ++m_position;
            CVariant* nested = readLevel(depth + 1);
            if (!nested)
                return false;
            m_tokens.push_back({0, nested});
            continue;
        }
        if (c == ')') {
            ++m_position;
            return true;
        }
        bool endsLevel = false;
        if (!readName(depth, base, endsLevel))
            return false;
        if (endsLevel)
            return true;
    }
    return true;
}

bool CCompute::readNumber(size_t base)
{
    const char* start = m_position;
    const char* p = start;
    while (p < m_end && isDigit(*p))
        ++p;
    // Only a single 0 before the x starts a hex number: "0x1F" is 31, while in "00x1F" the number
    // ends after "00".
    const bool hex = p - start == 1 && *start == '0' && p < m_end && (*p == 'x' || *p == 'X');
    if (hex) {
        ++p;
        while (p < m_end && isHexDigit(*p))
            ++p;
    }
    m_position = p;
    uint32_t value = 0;
    if (!hex && p - start <= 9) {
        // Nine digits cannot overflow: the value without the general parse.
        for (const char* d = start; d < p; ++d)
            value = value * 10 + static_cast<uint32_t>(*d - '0');
    } else {
        m_scratch.assign(start, p);
        value = static_cast<uint32_t>(strtol32(m_scratch.c_str(), nullptr, hex ? 16 : 10));
    }

    // After an operator that begins the level or follows another one, "-"
    // and "+" are the number's sign.
    const size_t count = m_tokens.size() - base;
    if (count > 0) {
        const uint32_t last = m_tokens.back().op;
        if (last == 0)
            return false;
        // In "3*-2" the "-" follows another operator, so it is popped and -2 is pushed, giving -6;
        // in "3-2" an operand stands before it and it stays a subtraction. Testing count first
        // keeps the look back from going below this level's base. Only numbers take a sign: "-a"
        // fails in reduce.
        if (count == 1 || m_tokens[m_tokens.size() - 2].op != 0) {
            if (last == OP_SUB)
                value = 0u - value;
            else if (last != OP_ADD)
                return false;
            m_tokens.pop_back();
            // The recorded steps mirror the tokens and replay has no sign rule, so the sign must
            // leave both lists.
            if (m_recording)
                m_recorded.pop_back();
        }
    }
    CVariant* number = temporary();
    number->setInt(wrap(value));
    m_tokens.push_back({0, number});
    record({CStep::NUMBER, 0, wrap(value), {}});
    return true;
}

// A name runs to a separator, an operator, ")" or the end; "(" inside it
// reads a level whose text form joins the name.
bool CCompute::readName(int depth, size_t base, bool& endsLevel)
{
    std::string name;
    while (m_position < m_end) {
        const char* run = m_position;
        while (m_position < m_end && !m_nameBreaks.test(static_cast<unsigned char>(*m_position)))
            ++m_position;
        name.append(run, static_cast<size_t>(m_position - run));
        if (m_position >= m_end)
            break;
        const char c = *m_position;
        size_t length;
        if (isSeparator(c) || c == ')' || operatorAt(m_position, m_end, length))
            break;
        if (isQuote(c))
            return false;
        if (c == '(') {
            ++m_position;
            // With n at 2, "item(n*2)" becomes the name "item4".
            const CVariant* part = readLevel(depth + 1);
            if (!part)
                return false;
            name += part->toString();
            continue;
        }
        // "=", "!", "&" or "|" without its second byte.
        name += c;
        ++m_position;
    }
    // The ")" is consumed here, so endsLevel must tell readTokens to stop; otherwise it would read
    // on past its own level.
    if (m_position < m_end && *m_position == ')') {
        ++m_position;
        endsLevel = true;
    }
    if (!takesOperand(base))
        return false;
    CVariant* value = lookUp(name);
    if (!value)
        return false;
    m_tokens.push_back({0, value});
    record({CStep::NAME, 0, 0, std::move(name)});
    return true;
}

CVariant* CCompute::reduce(size_t base)
{
    // An empty level has no value: "()" fails, and an empty text evaluates to an empty text.
    if (m_tokens.size() == base)
        return nullptr;
    uint32_t present = 0;
    for (size_t i = base; i < m_tokens.size(); ++i)
        present |= m_tokens[i].op;

    for (uint32_t group : GROUPS) {
        if (!(present & group))
            continue;
        // The list is packed in place: out is the next slot to write and never passes i. Each
        // result replaces its left operand, so equal ranks run left to right: "10-4-3" becomes 6,
        // then 3. "2+3*4" leaves the "*" pass as 2, +, 12, and the next pass gives 14.
        size_t out = base;
        const size_t size = m_tokens.size();
        for (size_t i = base; i < size;) {
            const CToken token = m_tokens[i];
            // A leading "+" or "-" is no addition; it fails the level below.
            if (!(token.op & group) || (group == GROUPS[1] && i == base)) {
                m_tokens[out++] = token;
                ++i;
                continue;
            }
            if (out == base || m_tokens[out - 1].op != 0 || i + 1 >= size || m_tokens[i + 1].op != 0)
                return nullptr;
            CVariant* result = apply(token.op, *m_tokens[out - 1].value, *m_tokens[i + 1].value);
            if (!result)
                return nullptr;
            m_tokens[out - 1].value = result;
            i += 2;
        }
        m_tokens.resize(out);
    }
    // An operator still in front is a leading "+" or "-" that no number took as its sign.
    const CToken& first = m_tokens[base];
    return first.op == 0 ? first.value : nullptr;
}

CVariant* CCompute::apply(uint32_t op, const CVariant& a, const CVariant& b)
{
    CVariant* result = temporary();
    if (op == OP_ADD && !(a.isNumeric() && b.isNumeric())) {
        result->setString(a.toString() + b.toString());
        return result;
    }
    if (op == OP_EQ || op == OP_NE) {
        // One text operand makes this a comparison of texts: 1=="1" gives 1, but 1=="01" gives 0.
        // The ordering operators below convert both sides to integers instead.
        const bool equal = a.isString() || b.isString() ? a.toString() == b.toString() : a.toInt() == b.toInt();
        result->setInt((op == OP_EQ) == equal ? 1 : 0);
        return result;
    }

    const int32_t x = a.toInt();
    const int32_t y = b.toInt();
    const uint32_t ux = static_cast<uint32_t>(x);
    const uint32_t uy = static_cast<uint32_t>(y);
    int32_t value = 0;
    switch (op) {
    case OP_MUL:
        // Formed unsigned because signed overflow is undefined; 65536*65536 gives 0.
        value = wrap(ux * uy);
        break;
    case OP_DIV:
    case OP_MOD:
        // A zero divisor fails the whole expression, so evaluate returns an empty text. Other
        // divisions cut toward zero: -7/2 is -3 and -7%2 is -1.
        if (y == 0)
            return nullptr;
        // The one quotient that does not fit: the smallest integer by -1
        // gives itself, with no remainder.
        if (y == -1)
            value = op == OP_DIV ? wrap(0u - ux) : 0;
        else
            value = op == OP_DIV ? x / y : x % y;
        break;
    case OP_ADD:
        value = wrap(ux + uy);
        break;
    case OP_SUB:
        value = wrap(ux - uy);
        break;
    case OP_LT:
        value = x < y;
        break;
    case OP_GT:
        value = x > y;
        break;
    case OP_LE:
        value = x <= y;
        break;
    case OP_GE:
        value = x >= y;
        break;
    // Both sides are already computed, with no short circuit: "0&&1/0" fails on its division.
    case OP_AND:
        value = x != 0 && y != 0;
        break;
    case OP_OR:
        value = x != 0 || y != 0;
        break;
    default:
        return nullptr;
    }
    result->setInt(value);
    return result;
}

} // namespace tolvane
