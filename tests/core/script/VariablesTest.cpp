/*
 * Checks the script variables from the single value up to saved play states. CVariant holds a
 * number or a text and converts between them, CVariables is the plain table of names, and
 * CTolvaneVariables adds lifetimes by prefix, a change mark for globals and a stack of scopes. The
 * tests write values, then read them back directly or through contents(), which lists a store's
 * own table in sorted order without its scopes. The archive tests run in keyed and in sequential
 * mode, where reading has to follow the mode and order of writing. The last ones build records by
 * hand to test incomplete or deeply nested data.
 */
#include "core/script/CTolvaneVariables.h"
#include "core/script/CVariables.h"
#include "core/script/CVariant.h"
#include "foundation/CSerializer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <map>
#include <string>

using namespace tolvane;
using testing::ElementsAre;
using testing::Pair;

namespace {

// --- values ---------------------------------------------------------------

struct TextCase {
    // The three fields are the text, the integer it converts to, and whether the text as a whole
    // counts as a number.
    const char* text;
    int32_t value;
    bool numeric;
};

// Named by its text: the default printer would dump the padding bytes.
void PrintTo(const TextCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class VariantText : public testing::TestWithParam<TextCase> {};

TEST_P(VariantText, ConvertsAndClassifies)
{
    const TextCase& c = GetParam();
    CVariant v;
    v.setString(c.text);
    EXPECT_TRUE(v.isString());
    EXPECT_EQ(v.toInt(), c.value) << c.text;
    EXPECT_EQ(v.isNumeric(), c.numeric) << c.text;
    // A text that is not numeric equals no integer, not even the one it converts to: "1F" gives 1
    // but does not equal 1.
    EXPECT_EQ(v.equalsInt(c.value), c.numeric) << c.text;
    // Read last, to show that converting to an integer leaves the text as it was written.
    EXPECT_EQ(v.toString(), c.text);
}

// Conversion stops at the first character that does not fit, so "0x1g" gives 1 without being
// numeric. Values up to 4294967295 keep their 32 bits, which makes 2147483648 the smallest
// integer; larger ones stay at the limit, so 99999999999 gives -1, where wrapping would give
// 1215752191. Blanks and a plus sign are skipped for the value but make the text non-numeric,
// while "-" and "0x" without digits are numeric zeros.
INSTANTIATE_TEST_SUITE_P(Texts, VariantText,
                         testing::Values(TextCase{"0x1F", 31, true}, TextCase{"0X1f", 31, true},
                                         TextCase{"1F", 1, false}, TextCase{"abc", 0, false},
                                         TextCase{"-5", -5, true}, TextCase{"4294967295", -1, true},
                                         TextCase{"2147483648", INT32_MIN, true},
                                         TextCase{"99999999999", -1, true}, TextCase{" 12", 12, false},
                                         TextCase{"12 ", 12, false}, TextCase{"-", 0, true},
                                         TextCase{"0x", 0, true}, TextCase{"0x1g", 1, false},
                                         TextCase{"", 0, false}, TextCase{"+7", 7, false},
                                         TextCase{"-0x10", 0, false}, TextCase{"0xFFFFFFFF", -1, true},
                                         TextCase{"0x100000000", -1, true}, TextCase{"007", 7, true}));

TEST(Variant, IntegersHaveTheirDecimalText)
{
    CVariant v;
    EXPECT_EQ(v.toString(), "0");
    EXPECT_FALSE(v.isString());
    v.setInt(-5);
    EXPECT_EQ(v.toString(), "-5");
    // The smallest integer has no positive counterpart in 32 bits, so turning it into text by
    // negating it first would overflow.
    v.setInt(INT32_MIN);
    EXPECT_EQ(v.toString(), "-2147483648");
    EXPECT_TRUE(v.isNumeric());
}

TEST(Variant, ACachedFormFollowsTheLatestValue)
{
    // The reads between the writes matter: each may leave a converted form behind, which the next
    // write has to make invalid. Otherwise the value after "0x20" would still be 12 instead of 32.
    CVariant v;
    v.setString("12");
    EXPECT_EQ(v.toInt(), 12);
    v.setString("0x20");
    EXPECT_EQ(v.toInt(), 32);
    v.setInt(7);
    EXPECT_FALSE(v.isString());
    EXPECT_EQ(v.toString(), "7");
    v.setInt(8);
    EXPECT_EQ(v.toString(), "8");
    v.setString("x");
    EXPECT_EQ(v.toInt(), 0);
}

// --- the plain table --------------------------------------------------------

std::map<std::string, std::string> contents(const CVariables& table)
{
    std::map<std::string, std::string> out;
    table.copyToMap(out);
    return out;
}

TEST(Variables, ReadsAbsentNamesAsNeutralValues)
{
    CVariables t;
    EXPECT_EQ(t.find("x"), nullptr);
    EXPECT_EQ(t.getInt("x"), 0);
    EXPECT_EQ(t.getString("x"), "");
    // Setting an absent name creates it, and the setter returns false here.
    EXPECT_FALSE(t.setInt("x", 3));
    EXPECT_FALSE(t.setString("y", "0x10"));
    EXPECT_EQ(t.getString("x"), "3");
    EXPECT_EQ(t.getInt("y"), 16);
    // Names differ by case: "x" exists at this point, "X" does not.
    EXPECT_EQ(t.find("X"), nullptr);
}

TEST(Variables, ErasesANameOrElseItsDottedMembers)
{
    CVariables t;
    for (const char* n : {"a", "a.b", "ab", "c.1", "c.2", "c", "d.1", "d.x.y", "dd.1"})
        t.setInt(n, 1);
    // The name "a" exists, so it alone goes and "a.b" stays. There is no "d", so the members "d.1"
    // and "d.x.y" go instead; "dd.1" stays because the dot is part of the comparison.
    t.erase("a");
    t.erase("d");
    EXPECT_THAT(contents(t), ElementsAre(Pair("a.b", "1"), Pair("ab", "1"), Pair("c", "1"), Pair("c.1", "1"),
                                         Pair("c.2", "1"), Pair("dd.1", "1")));
    // The same call as before, but with "a" gone it now reaches the member "a.b".
    t.erase("a");
    EXPECT_EQ(t.find("a.b"), nullptr);
    // An empty name clears the plain table completely.
    t.erase("");
    EXPECT_TRUE(contents(t).empty());
}

// --- the core's store -------------------------------------------------------

TEST(TolvaneVariables, WritingTheHeldValueChangesNothing)
{
    CTolvaneVariables v;
    v.setInt("n", 12);
    // The text "12" is what the integer 12 reads as, so the stored integer stays. "012" differs as
    // text and replaces it, although its value is the same.
    v.setString("n", "12");
    ASSERT_NE(v.find("n"), nullptr);
    EXPECT_FALSE(v.find("n")->isString());
    v.setString("n", "012");
    EXPECT_TRUE(v.find("n")->isString());
    v.setInt("n", 12);
    EXPECT_TRUE(v.find("n")->isString()) << "the text 012 already equals 12";
    EXPECT_EQ(v.getString("n"), "012");
}

TEST(TolvaneVariables, MarksChangesOfGlobalVariablesOnly)
{
    CTolvaneVariables v;
    v.setInt("x", 1);
    v.setString("s.x", "a");
    v.setString("t.x", "a");
    EXPECT_FALSE(v.isGlobalChanged());
    // An absent name already reads as 0, but creating it with 0 still counts as a change.
    v.setInt("g.x", 0);
    EXPECT_TRUE(v.isGlobalChanged()) << "creating";
    v.setGlobalChanged(false);
    v.setInt("g.x", 0);
    v.setString("g.x", "0");
    EXPECT_FALSE(v.isGlobalChanged()) << "same value";
    v.setString("g.x", "1");
    EXPECT_TRUE(v.isGlobalChanged());
    v.setGlobalChanged(false);
    v.erase("g.x");
    // Gives the two erasing calls below a global variable to work on; the mark set by creating it
    // is cleared before they run.
    v.setString("g.y", "k");
    v.setGlobalChanged(false);
    v.erase("");
    v.eraseNonPersistent();
    EXPECT_FALSE(v.isGlobalChanged()) << "erasing";
}

TEST(TolvaneVariables, ReadsTheInnermostScopeAndWritesItsOwnTable)
{
    CTolvaneVariables v;
    v.setString("x", "own");
    EXPECT_EQ(v.currentScope(), nullptr);
    v.pushScope()->setString("x", "outer");
    CTolvaneVariables* inner = v.pushScope();
    EXPECT_EQ(v.currentScope(), inner);
    // A name missing from the innermost scope is looked up in the store's own table next. The
    // outer scope in between, which holds "outer", is passed over.
    EXPECT_EQ(v.getString("x"), "own") << "only the innermost scope counts";
    inner->setString("x", "5");
    EXPECT_EQ(v.getString("x"), "5");
    EXPECT_EQ(v.getInt("x"), 5);
    EXPECT_EQ(v.find("x"), inner->find("x"));

    // The write goes to the own table, where the scope's "5" hides it until the scopes are closed.
    v.setString("x", "written");
    EXPECT_EQ(v.getString("x"), "5");
    v.setString("y", "5");
    inner->setString("y", "5");
    v.popScope();
    v.popScope();
    EXPECT_EQ(v.getString("x"), "written");
    EXPECT_EQ(v.getString("y"), "5") << "the scope's equal value does not hide the write";
    // Both scopes are closed already; one more call leaves the count at 0.
    v.popScope();
    EXPECT_EQ(v.getScopeCount(), 0u);
}

TEST(TolvaneVariables, ErasesByLifetime)
{
    CTolvaneVariables v;
    // The names "sa" and "g" look like the prefixes "s." and "g." but lack the dot, so they are
    // treated as plain locals and erased.
    for (const char* n : {"g.a", "s.a", "t.a", "a", "sa", "g"})
        v.setInt(n, 1);
    v.pushScope()->setInt("a", 2);
    v.eraseNonPersistent();
    EXPECT_THAT(contents(v), ElementsAre(Pair("g.a", "1"), Pair("s.a", "1")));
    EXPECT_EQ(v.getInt("a"), 2) << "scopes are not touched";
    v.setInt("t.a", 1);
    // An empty name spares the "s." variables here, unlike in the plain table. Giving the full
    // name, as below, removes one of them.
    v.erase("");
    EXPECT_THAT(contents(v), ElementsAre(Pair("s.a", "1")));
    v.erase("s.a");
    EXPECT_TRUE(contents(v).empty());
}

// Saving and loading, in a keyed and in a sequential archive.
class VariablesArchive : public testing::TestWithParam<bool> {
protected:
    std::shared_ptr<CMemory> write(const ISerializable& object)
    {
        CSerializer out;
        out.setSequential(GetParam());
        object.save(out);
        return out.finish();
    }
    // Returns nothing because an ASSERT can only be used in a function without a result; the
    // object is filled through the reference. The mode has to be set before the object reads, and
    // be the one used for writing.
    void read(const std::shared_ptr<CMemory>& data, ISerializable& object)
    {
        CSerializer in;
        ASSERT_FALSE(in.load(data));
        in.setSequential(GetParam());
        object.load(in);
    }
};

TEST_P(VariablesArchive, RoundTripsThePlayStateAndTheScopes)
{
    CTolvaneVariables saved;
    saved.addSingleQuote();
    saved.setInt("n", 5);
    saved.setString("text", "a b");
    saved.setInt("g.kept", 1);
    saved.setInt("s.kept", 1);
    saved.setInt("t.gone", 1);
    saved.pushScope()->setString("storage", "bg");
    saved.pushScope()->setInt("depth", 2);
    auto data = write(saved);

    CTolvaneVariables loaded;
    // The values of 7 show what a load replaces: "t.old" and "old" must vanish, while the "g." and
    // "s." variables stay. The saved "g.kept" and "s.kept" do not arrive, since those two groups
    // travel separately.
    loaded.setInt("g.old", 7);
    loaded.setInt("s.old", 7);
    loaded.setInt("t.old", 7);
    loaded.setInt("old", 7);
    loaded.pushScope()->setInt("stale", 1);
    loaded.setGlobalChanged(false);
    read(data, loaded);

    EXPECT_THAT(contents(loaded), ElementsAre(Pair("g.old", "7"), Pair("n", "5"), Pair("s.old", "7"),
                                              Pair("text", "a b")));
    // The qualified call looks in the own table and leaves the scopes out. The integer 5 comes
    // back as the text "5", which still works as a number.
    const CVariant* n = loaded.CVariables::find("n");
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->isString());
    EXPECT_TRUE(n->isNumeric());
    EXPECT_EQ(n->toInt(), 5);
    EXPECT_FALSE(loaded.isGlobalChanged());
    EXPECT_EQ(loaded.getStringQuotes(), CCompute::QuoteSet{'\''});
    // The saved store accepted single quotes, and the expression works only if that setting came
    // along. With a text on the left, "+" joins: x and 1 give "x1".
    EXPECT_EQ(loaded.evaluate("'x' + 1"), "x1");

    ASSERT_EQ(loaded.getScopeCount(), 2u);
    // The scope opened last is on top again, and closing it uncovers the one with "storage". The
    // stale scope from before the load is gone.
    EXPECT_EQ(loaded.getString("depth"), "2");
    EXPECT_EQ(loaded.find("stale"), nullptr);
    loaded.popScope();
    EXPECT_EQ(loaded.getString("storage"), "bg");
}

// The loaded locals take over the entries of the ones they replace: a
// save with more locals than the table had, then one with fewer.
TEST_P(VariablesArchive, ALoadReplacesTheLocalsWhateverTheirNumber)
{
    CTolvaneVariables many;
    // The texts are 20 to 59 letters long, so entries that are taken over must take on new lengths
    // as well as new names.
    for (int i = 0; i < 40; ++i)
        many.setString("local" + std::to_string(i), std::string(20 + i, static_cast<char>('a' + i % 26)));
    CTolvaneVariables few;
    few.setString("z", "last");
    few.setInt("local3", 3);

    CTolvaneVariables loaded;
    loaded.setInt("g.kept", 1);
    loaded.setString("a much longer name than fits in place", "x");
    read(write(many), loaded);
    auto table = contents(loaded);
    // Forty locals and "g.kept", which the load leaves alone. The last local has 20 + 39 = 59
    // letters.
    ASSERT_EQ(table.size(), 41u);
    EXPECT_EQ(loaded.getString("local39"), std::string(59, 'a' + 39 % 26));
    EXPECT_EQ(loaded.find("a much longer name than fits in place"), nullptr);

    read(write(few), loaded);
    EXPECT_THAT(contents(loaded), ElementsAre(Pair("g.kept", "1"), Pair("local3", "3"), Pair("z", "last")));
    // Growing again after the small load must give the same table as the first time, with nothing
    // left of "z" or of the integer "local3".
    read(write(many), loaded);
    EXPECT_EQ(contents(loaded), table);
}

TEST_P(VariablesArchive, GlobalAndSystemVariablesTravelByPrefix)
{
    CTolvaneVariables saved;
    saved.setInt("g.a", 1);
    saved.setString("g.b", "x");
    saved.setInt("s.a", 2);
    saved.setInt("ag.", 3);
    CSerializer out;
    out.setSequential(GetParam());
    // The number names the record in the archive. Reading below uses the same numbers in the same
    // order, as a sequential archive needs. "ag." only contains the prefix without starting with
    // it, so it is not written.
    saved.writePrefixed(out, 2, "g.");
    saved.writePrefixed(out, 1, "s.");
    auto data = out.finish();

    CTolvaneVariables loaded;
    loaded.setInt("g.a", 9);
    loaded.setInt("g.c", 9);
    loaded.setGlobalChanged(false);
    CSerializer in;
    ASSERT_FALSE(in.load(data));
    in.setSequential(GetParam());
    loaded.readPrefixed(in, 2);
    loaded.readPrefixed(in, 1);
    // Reading merges: "g.a" is overwritten, "g.c" is kept and the new names are added. The change
    // of "g.a" does not set the mark, since it comes from a load.
    EXPECT_THAT(contents(loaded),
                ElementsAre(Pair("g.a", "1"), Pair("g.b", "x"), Pair("g.c", "9"), Pair("s.a", "2")));
    EXPECT_FALSE(loaded.isGlobalChanged());
}

INSTANTIATE_TEST_SUITE_P(Archives, VariablesArchive, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Sequential" : "Keyed";
                         });

TEST(TolvaneVariables, AnArchiveWithoutQuotesKeepsThem)
{
    CSerializer out;
    // Writes the table of variables alone. The load finds neither quotes nor a count of scopes, so
    // the quotes stay as they were and no scope is opened.
    out.writeStringMap({{"a", "1"}}, 2);
    CTolvaneVariables v;
    v.addSingleQuote();
    CSerializer in;
    ASSERT_FALSE(in.load(out.finish()));
    v.load(in);
    EXPECT_EQ(v.getStringQuotes(), CCompute::QuoteSet{'\''});
    EXPECT_EQ(v.getString("a"), "1");
    EXPECT_EQ(v.getScopeCount(), 0u);
}

// A count of scopes that the data does not hold ends at the first missing one
// instead of trying four billion times.
TEST(TolvaneVariables, AScopeCountBeyondTheDataEndsAtOnce)
{
    for (bool sequential : {false, true}) {
        CSerializer out;
        out.setSequential(sequential);
        CTolvaneVariables one;
        one.setInt("x", 1);
        out.writeCharSet({}, 1);
        out.writeStringMap({}, 2);
        // The records follow the layout that load() reads: quotes, variables, the count of scopes
        // and then the scopes. The count claims 4294967295 of them, but one follows, and that one
        // must still be loaded.
        out.writeInt32(UINT32_MAX, 3);
        out.writeObject(one, 0);
        CSerializer in;
        ASSERT_FALSE(in.load(out.finish()));
        in.setSequential(sequential);
        CTolvaneVariables v;
        v.load(in);
        ASSERT_EQ(v.getScopeCount(), 1u) << sequential;
        EXPECT_EQ(v.getString("x"), "1");
    }
}

// The integer setter compares with the own table too: an equal value in the
// innermost scope must not keep the write from the own table.
TEST(TolvaneVariables, TheIntegerSetterComparesWithItsOwnTable)
{
    CTolvaneVariables v;
    // The scope gets its 5 first. If the setter compared with the value visible through the scope,
    // it would find 5 and skip the write, and nothing would be left once the scope is closed.
    v.pushScope()->setInt("y", 5);
    v.setInt("y", 5);
    v.popScope();
    ASSERT_NE(v.find("y"), nullptr);
    EXPECT_EQ(v.getInt("y"), 5);
}

// A stored scope that holds scopes of its own: the nested ones are not read,
// so no record can nest the load without end.
TEST(TolvaneVariables, AStoredScopeNeverBringsScopesOfItsOwn)
{
    // Writes the same records as a saved store, but with one scope inside another down to depth 0.
    // Each level stores its depth as "level", so a test can tell which level it has read.
    struct Nested : ISerializable {
        int depth = 0;
        void save(CSerializer& archive) const override
        {
            archive.writeCharSet({}, 1);
            archive.writeStringMap({{"level", std::to_string(depth)}}, 2);
            // Announces one inner scope until depth 0, which ends the recursion of save().
            archive.writeInt32(depth > 0 ? 1u : 0u, 3);
            if (depth > 0) {
                Nested inner;
                inner.depth = depth - 1;
                archive.writeObject(inner, 0);
            }
        }
        // Needed to satisfy the interface; the record is read back through CTolvaneVariables
        // instead.
        void load(CSerializer&) override {}
    };
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential);
        Nested top;
        // Gives four levels, 3 to 0. The store must take level 3 as its own variables and level 2
        // as its scope, and ignore the remaining two.
        top.depth = 3;
        CSerializer out;
        out.setSequential(sequential);
        top.save(out);
        CSerializer in;
        ASSERT_FALSE(in.load(out.finish()));
        in.setSequential(sequential);
        CTolvaneVariables v;
        v.load(in);
        // The scope also has a "level", which would hide the store's own one, so the plain table
        // is asked directly.
        ASSERT_NE(v.CVariables::find("level"), nullptr);
        EXPECT_EQ(v.CVariables::find("level")->toString(), "3");
        ASSERT_EQ(v.getScopeCount(), 1u);
        CTolvaneVariables* scope = v.currentScope();
        EXPECT_EQ(scope->getString("level"), "2");
        EXPECT_EQ(scope->getScopeCount(), 0u);
        // A scope opens none of its own either.
        EXPECT_EQ(scope->pushScope(), nullptr);
        EXPECT_EQ(scope->getScopeCount(), 0u);
    }
}

} // namespace
