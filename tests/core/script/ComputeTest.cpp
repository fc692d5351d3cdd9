/*
 * Checks the script expression evaluator, reached through the evaluate call of a variable store,
 * and the random draw over a range. Expressions come as pairs of text and expected result, and
 * both Evaluation tests run over every pair: one reads a text once, the other reads it again and
 * after the variables have changed. A failed evaluation shows up as an empty text, not as an
 * exception. Separate tests cover what a pair cannot express, such as created variables, scopes,
 * changed quotes, nesting depth and character sets. The draws rely on the generator's standard
 * output for a fixed seed, so their expected values are exact.
 */
#include "core/script/CCompute.h"
#include "core/script/CTolvaneVariables.h"
#include "core/script/Random.h"

#include "compute_texts.inc"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

using namespace tolvane;

namespace {

// The core's store, with the apostrophe as its string quote and a few
// variables.
class Store : public CTolvaneVariables {
public:
    Store()
    {
        // Has to be set for the cases with text literals: without a quote character an apostrophe
        // is an ordinary part of a name.
        addSingleQuote();
        setInt("a", 1);
        setInt("b", 2);
        setInt("c", 5);
        setInt("i", 3);
        // Targets for computed names. With i at 3, arr(i) is put together to arr3 and reads 30,
        // and arr(i)x becomes arr3x and reads 31.
        setInt("arr3", 30);
        setInt("arr3x", 31);
        setString("name", "abc");
        setString("five", "5");
        setString("hex", "0x10");
        setInt("min", INT32_MIN);
        setInt("max", INT32_MAX);
        // An equals sign inside a name, so that the case reading it shows that a single "=" does
        // not end a name.
        setInt("x=y", 9);
    }
};

// An empty result stands for a failed evaluation as well as for a text that really is empty, as
// with two quotes and nothing between them.
struct Case {
    const char* expression;
    const char* result;
};

class Evaluation : public testing::TestWithParam<Case> {};

// A new store for each case, since evaluating an unknown name creates a variable that a later case
// could see.
TEST_P(Evaluation, GivesTheTextOfTheResult)
{
    Store store;
    EXPECT_EQ(store.evaluate(GetParam().expression), GetParam().result) << GetParam().expression;
}

// Some results are easy to misjudge. Division cuts towards zero, so -7 / 2 is -3. A number that is
// too large stops at 2147483647 before its sign is applied, which is why the negative one ends at
// -2147483647, while arithmetic wraps. In 3 > 2 > 1 the first comparison gives 1, and 1 > 1 is 0.
// A missing closing bracket is accepted, and a surplus one ends the reading, so 1 + 2) + 5 gives
// 3.
INSTANTIATE_TEST_SUITE_P(
    Language, Evaluation,
    testing::Values(
        // numbers and precedence
        Case{"1 + 2 * 3", "7"}, Case{"(1 + 2) * 3", "9"}, Case{"10 / 3", "3"}, Case{"-7 / 2", "-3"},
        Case{"-7 % 2", "-1"}, Case{"7 % -2", "1"}, Case{"7 % 0", ""}, Case{"7 / 0", ""},
        Case{"0x10 + 1", "17"}, Case{"0X1f", "31"}, Case{"0x", "0"}, Case{"007", "7"},
        Case{"12abc", ""}, Case{"0x1g", ""}, Case{"3 - -5", "8"}, Case{"3 - +5", "-2"},
        Case{"-5", "-5"}, Case{"+5", "5"}, Case{"* 5", ""}, Case{"2 * -3", "-6"}, Case{"--5", ""},
        Case{"1 - 2 - 3", "-4"}, Case{"100 / 10 / 5", "2"}, Case{"8 - 2 + 1", "7"},
        Case{"99999999999", "2147483647"}, Case{"0xFFFFFFFF", "2147483647"}, Case{"-99999999999", "-2147483647"},
        Case{"1\t+\r\n2", "3"},
        // variables and names
        Case{"a + b * 2 == c", "1"}, Case{"-a", ""}, Case{"-(1)", ""}, Case{"a b", ""}, Case{"1 a", ""},
        Case{"(1)(2)", ""}, Case{"a (1)", ""}, Case{"arr(i)", "30"}, Case{"arr(i)x", "31"},
        Case{"arr(1 + 2)x + 1", "32"}, Case{"arr(i", "30"}, Case{"x=y", "9"}, Case{"name", "abc"},
        Case{"nam'e", ""},
        // strings
        Case{"'5' + 3", "8"}, Case{"'abc' + 3", "abc3"}, Case{"name + 1", "abc1"}, Case{"five + 1", "6"},
        Case{"hex + 1", "17"}, Case{"5 == '5'", "1"}, Case{"'05' == 5", "0"}, Case{"five == 5", "1"},
        Case{"'abc' < 'abd'", "0"}, Case{"'abc' == 'abc'", "1"}, Case{"'a' != 'b'", "1"},
        Case{"'it\\'s'", "it's"}, Case{"'a\\\\b'", "a\\b"}, Case{"''", ""}, Case{"'' + ''", ""},
        Case{"1 'x'", ""}, Case{"'abc", ""}, Case{"1 + 'abc", ""}, Case{"5 'abc", "5"}, Case{"'a' - 1", "-1"},
        // comparisons and logic
        Case{"1 || 0 && 0", "1"}, Case{"1 < 2 == 1", "1"}, Case{"2 <= 2", "1"}, Case{"3 >= 4", "0"},
        Case{"3 > 2 > 1", "0"}, Case{"1 != 1", "0"}, Case{"0 || 0", "0"}, Case{"2 && 3", "1"},
        Case{"1 = 1", ""}, Case{"1 ! 1", ""}, Case{"1 & 1", ""}, Case{"1 | 1", ""},
        // structure
        Case{"", ""}, Case{"   ", ""}, Case{"()", ""}, Case{"(1 + 2", "3"}, Case{"1 + 2) + 5", "3"},
        Case{"1 + 2) junk 'x", "3"}, Case{"((3))", "3"}, Case{"1 +", ""}, Case{"+", ""}, Case{"(1 +) 2", ""},
        Case{"1 + (2 * 0) / 0", ""},
        // wrapping and the smallest integer
        Case{"max + 1", "-2147483648"}, Case{"min - 1", "2147483647"}, Case{"65536 * 65536", "0"},
        Case{"max * 2", "-2"}, Case{"min * -1", "-2147483648"}, Case{"min / -1", "-2147483648"},
        Case{"min % -1", "0"}, Case{"(0 - 2147483647 - 1) / -1", "-2147483648"}, Case{"min / 1", "-2147483648"},
        Case{"min % 7", "-2"}, Case{"-2147483647 - 1", "-2147483648"}));

// A text read once is read from what the first reading found: the same
// result again, and after the variables change the result a store gives
// that never read the text.
TEST_P(Evaluation, ReadsATextAgainAsTheFirstTime)
{
    const std::string expression = GetParam().expression;
    // Changes values and also kinds: b turns from a number into text. With i at "12", arr(i) now
    // names arr12 instead of arr3, so a remembered value or name would give itself away.
    auto change = [](CTolvaneVariables& store) {
        store.setInt("a", -4);
        store.setString("b", "x");
        store.setInt("c", 0);
        store.setString("i", "12");
        store.setInt("max", 7);
        store.setString("name", "5");
    };
    Store store;
    store.evaluate(expression);
    EXPECT_EQ(store.evaluate(expression), GetParam().result) << expression;
    change(store);
    // Gets the same changes but has never read the text, so its answer is the reference for the
    // store that has.
    Store fresh;
    change(fresh);
    EXPECT_EQ(store.evaluate(expression), fresh.evaluate(expression)) << expression;
}

// Evaluating an unknown name is not an error: it creates a number variable with the value 0, so
// fresh + 1 is 1.
TEST(Compute, CreatesANameThatNoVariableHas)
{
    Store store;
    EXPECT_EQ(store.find("fresh"), nullptr);
    EXPECT_EQ(store.evaluate("fresh + 1"), "1");
    ASSERT_NE(store.find("fresh"), nullptr);
    EXPECT_FALSE(store.find("fresh")->isString());
    EXPECT_EQ(store.getInt("fresh"), 0);

    // Neither the store's own variables nor the "fresh" created above marked the globals as
    // changed. Reading a new name with the "g." prefix does, although nothing was assigned.
    EXPECT_FALSE(store.isGlobalChanged());
    EXPECT_EQ(store.evaluate("g.flag"), "0");
    EXPECT_TRUE(store.isGlobalChanged()) << "a new global variable marks the store";
}

// The scope's "10" hides the outer 1, so the sum is 12, and it is 3 again once the scope is gone.
// An unknown name is created in the store itself and not in the open scope, so it does not vanish
// with the scope.
TEST(Compute, ReadsTheInnermostScopeFirst)
{
    Store store;
    store.pushScope()->setString("a", "10");
    EXPECT_EQ(store.evaluate("a + b"), "12");
    EXPECT_EQ(store.evaluate("scoped"), "0");
    EXPECT_EQ(store.currentScope()->find("scoped"), nullptr) << "created in the own table";
    store.popScope();
    EXPECT_EQ(store.evaluate("a + b"), "3");
}

TEST(Compute, WithoutQuotesAnApostropheIsANameByte)
{
    CVariables* plain = nullptr;
    CTolvaneVariables store;
    plain = &store;
    plain->setInt("it's", 4);
    EXPECT_EQ(store.evaluate("it's + 1"), "5");
    EXPECT_EQ(store.evaluate("'5' + 1"), "1") << "the name '5' is a fresh variable";
}

// The same text means different things under different quotes: a name with an apostrophe, or a
// name followed by an unclosed literal, which fails.
TEST(Compute, ATextIsReadAnewWhenTheQuotesChange)
{
    CTolvaneVariables store;
    store.setInt("it's", 4);
    EXPECT_EQ(store.evaluate("it's + 1"), "5");
    // The repeat makes sure that the text has been read and reused before the quotes change.
    EXPECT_EQ(store.evaluate("it's + 1"), "5");
    store.addSingleQuote();
    EXPECT_EQ(store.evaluate("it's + 1"), "");
    store.setStringQuotes({});
    EXPECT_EQ(store.evaluate("it's + 1"), "5");
    // Names are looked up at every reading.
    EXPECT_EQ(store.evaluate("made + 2"), "2");
    store.setInt("made", 5);
    EXPECT_EQ(store.evaluate("made + 2"), "7");
}

// The opening and closing characters need not match. The first literal opens with an apostrophe
// and ends at the double quote, the second does the reverse, and the two join to "ab".
TEST(Compute, AnyQuoteByteClosesALiteral)
{
    Store store;
    store.setStringQuotes({'\'', '"'});
    EXPECT_EQ(store.evaluate("'a\" + \"b'"), "ab");
}

// Each level is read on the stack: nesting deeper than the cap fails.
TEST(Compute, CapsTheNestingDepth)
{
    Store store;
    // Wraps the inner text in the given number of bracket pairs, so the depth can be set exactly
    // to the cap and to one above it.
    auto nested = [](int depth, const std::string& inner) {
        return std::string(static_cast<size_t>(depth), '(') + inner + std::string(static_cast<size_t>(depth), ')');
    };
    EXPECT_EQ(store.evaluate(nested(CCompute::MAX_DEPTH, "1 + 1")), "2");
    EXPECT_EQ(store.evaluate(nested(CCompute::MAX_DEPTH + 1, "1 + 1")), "");
    // Far beyond the cap, so the evaluator has to give up early instead of using a level of stack
    // for each bracket.
    EXPECT_EQ(store.evaluate(std::string(100000, '(')), "");
    // Brackets that compute part of a name fall under the same cap. At the limit the name becomes
    // x3, which is new and so reads 0; one level more fails.
    EXPECT_EQ(store.evaluate("x" + nested(CCompute::MAX_DEPTH, "i")), "0");
    EXPECT_EQ(store.evaluate("x" + nested(CCompute::MAX_DEPTH + 1, "i")), "");
    std::string names;
    for (int i = 0; i < 100000; ++i)
        names += "a(";
    EXPECT_EQ(store.evaluate(names), "");
    EXPECT_EQ(store.evaluate("1 + 1"), "2") << "the store is usable afterwards";
}

TEST(Compute, StopsAtANul)
{
    Store store;
    // The length is given because a plain literal would already be cut at the NUL on its way into
    // the string. All 11 bytes arrive, and the evaluator itself stops after 1 + 2.
    EXPECT_EQ(store.evaluate(std::string("1 + 2\0 * 10", 11)), "3");
}

// The parameter is both the charset given to the store and the index into the fixture tables, so
// the tables need an entry for each value in the list below.
class ComputeCharsets : public testing::TestWithParam<int> {};

// A trail byte that equals "\" is part of its character inside a literal.
TEST_P(ComputeCharsets, StepsOverMultibyteCharactersInLiterals)
{
    const int charset = GetParam();
    Store store;
    store.setCharset(charset);
    EXPECT_EQ(store.evaluate(fixtures::LITERAL_WITH_TRAIL_BACKSLASH[charset]),
              fixtures::LITERAL_WITH_TRAIL_BACKSLASH_RESULT[charset]);
    // The variable is stored under the bare multibyte name, and the expression has to find it
    // again by the same bytes to turn 41 into 42.
    store.setInt(std::string(fixtures::MULTIBYTE_NAME_ONLY[charset]), 41);
    EXPECT_EQ(store.evaluate(fixtures::MULTIBYTE_NAME[charset]), "42");
}

INSTANTIATE_TEST_SUITE_P(Charsets, ComputeCharsets, testing::Values(0, 1, 2));

// --- the ranged draw ----------------------------------------------------------

// The first outputs of the standard generator with its default seed are
// 3499211612, ..., and its 10000th is 4123659995.
TEST(RandomRange, TakesTheOutputModuloTheSpan)
{
    std::mt19937 g;
    EXPECT_EQ(randomRange(g, 0, 65535), 3499211612u % 65536);
    g.seed();
    EXPECT_EQ(randomRange(g, 1, 6), 3);
    g.seed();
    EXPECT_EQ(randomRange(g, -5, 5), 1);
    g.seed();
    // A range of one value has a span of 1, so the remainder is 0 and the result can only be 7.
    EXPECT_EQ(randomRange(g, 7, 7), 7);
}

// For both pairs of bounds the span comes to 2^32, which is 0 in 32 bits. The draw must not divide
// by it and adds the output as it is.
TEST(RandomRange, TheWholeRangeAddsTheOutputUnreduced)
{
    std::mt19937 g;
    // Uses up 9999 outputs, one for each draw, so that the next draw returns the known 10000th.
    for (int i = 1; i < 10000; ++i)
        randomRange(g, 0, -1);
    EXPECT_EQ(randomRange(g, 0, -1), static_cast<int32_t>(4123659995u));
    g.seed();
    EXPECT_EQ(randomRange(g, INT32_MIN, INT32_MAX), static_cast<int32_t>(3499211612u + 0x80000000u));
}

TEST(RandomRange, ABoundBelowTheMinimumStillGivesADefinedValue)
{
    // The span is the maximum minus the minimum plus one, here -4, or 4294967292 as an unsigned
    // number. The first output is smaller than that, so it is added whole: 10 + 3499211612, which
    // reads as -795755674 in a signed 32-bit integer.
    std::mt19937 g;
    // 10 - 5 + 1 wraps to 0xFFFFFFFC.
    EXPECT_EQ(randomRange(g, 10, 5), static_cast<int32_t>(10u + 3499211612u % 0xFFFFFFFCu));
}

TEST(RandomRange, StaysInItsRangeOnAFixedSeed)
{
    // With a fixed seed the 1000 draws are the same in every run, so a failure here can be
    // repeated.
    std::mt19937 g(20240601u);
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = randomRange(g, -3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LE(v, 3);
    }
}

// Cases that tell the levels apart: each gives another text if equality and
// comparison share a level, comparisons bind tighter than + and -, % sits
// with + and -, || is a bitwise or, >= is taken as >, or "00x" starts a hex
// number.
INSTANTIATE_TEST_SUITE_P(
    Levels, Evaluation,
    testing::Values(Case{"2 == 2 > 0", "0"}, Case{"1 != 2 < 1", "1"}, Case{"1 + 2 < 4", "1"},
                    Case{"5 - 4 > 0", "1"}, Case{"7 % 4 * 3", "9"}, Case{"2 * 7 % 4", "2"}, Case{"1 + 7 % 4", "4"},
                    Case{"2 || 0", "1"}, Case{"0 || 6", "1"}, Case{"2 && 4", "1"}, Case{"2 >= 2", "1"},
                    Case{"2 <= 2", "1"}, Case{"00x1", ""}, Case{"0x1", "1"}));

} // namespace
