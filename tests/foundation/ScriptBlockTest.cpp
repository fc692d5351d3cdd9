/*
 * Exercises script blocks through construction, copying, their two text forms and storage, then
 * checks the attribute map on its own against std::map. The storage tests write with one
 * CSerializer, hand the memory from finish() to a second one and read in the same mode, keyed or
 * sequential, as was used for writing. Blocks are usually loaded over old content, so that a value
 * which is replaced can be told from one that is left alone. Serializer calls return true on
 * failure, which is why successful reads are asserted false.
 */
#include "foundation/CScriptBlock.h"
#include "foundation/CSerializer.h"
#include "foundation/EngineCharset.h"

#include "script_block_cases.inc"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Sets a file as well as attributes, so the storage test can show that the file is the one part
// that does not come back. One attribute name starts with the control byte 0x0B, which has to
// survive storage like any other byte.
CScriptBlock sampleBlock()
{
    CScriptBlock block("image", 12);
    block.setAttribute("storage", "bg01");
    block.setAttribute("layer", "base");
    block.setAttribute("\x0bindex", "3");
    block.setAttribute("value", "$f.x + 1");
    block.setFile("scripts/start.lua");
    return block;
}

// Leaves getFile() out on purpose: loading does not restore the file, so callers compare it
// separately.
bool sameContent(const CScriptBlock& a, const CScriptBlock& b)
{
    return a.getName() == b.getName() && a.getAttributes() == b.getAttributes() &&
           a.getLine() == b.getLine();
}

TEST(ScriptBlock, Constructors)
{
    CScriptBlock empty;
    EXPECT_EQ(empty.getName(), "");
    EXPECT_TRUE(empty.getAttributes().empty());
    EXPECT_EQ(empty.getFile(), "");
    EXPECT_EQ(empty.getLine(), 0);

    CScriptBlock named("@");
    EXPECT_EQ(named.getName(), "@");
    EXPECT_EQ(named.getLine(), 0);

    CScriptBlock text("print", "data", "本文", 7);
    EXPECT_EQ(text.getLine(), 7);
    EXPECT_EQ(text.getAttribute("data"), "本文");
    EXPECT_EQ(text.getAttribute("absent"), "");
    EXPECT_FALSE(text.hasAttribute("absent"));
}

TEST(ScriptBlock, CopiesAreIndependentAndMovesExchangeAttributes)
{
    CScriptBlock a = sampleBlock();
    CScriptBlock copy = a;
    // Writing to the copy must not reach the source, so the two may not share attribute storage.
    copy.setAttribute("storage", "bg02");
    EXPECT_EQ(a.getAttribute("storage"), "bg01");
    EXPECT_EQ(copy.getFile(), a.getFile());

    // The target starts with an attribute of its own so that the exchange shows: after the move,
    // copy holds time=100 from here.
    CScriptBlock target("wait", "time", "100", 3);
    target = std::move(copy);
    EXPECT_EQ(target.getName(), "image");
    EXPECT_EQ(target.getAttribute("storage"), "bg02");
    EXPECT_EQ(target.getLine(), 12);
    EXPECT_EQ(copy.getAttribute("time"), "100"); // the maps were exchanged
}

TEST(ScriptBlock, TagText)
{
    struct Case {
        CScriptBlock block;
        std::string text;
    };
    // Quotes inside a value are written as they are, without an escape, so the tag text of such a
    // value has bare inner quotes.
    CScriptBlock quoted("link", 1);
    quoted.setAttribute("text", "say \"hi\"");
    quoted.setAttribute("exp", "a=\"b\"");
    // Attributes come out in byte order, not in the order they were set: the empty name, then Z
    // (0x5A), a (0x61) and 0x82. Comparing bytes as signed values would put 0x82 before the
    // letters.
    CScriptBlock ordered("t");
    ordered.setAttribute("\x82\xa0", "high bytes sort last");
    ordered.setAttribute("Z", "1");
    ordered.setAttribute("a", "2");
    ordered.setAttribute("", "empty key");
    const Case cases[] = {
        {CScriptBlock("r"), "[r]"},
        {CScriptBlock("print", "data", "こんにちは", 4), "[print data=\"こんにちは\"]"},
        {quoted, "[link exp=\"a=\"b\"\" text=\"say \"hi\"\"]"},
        {ordered, "[t =\"empty key\" Z=\"1\" a=\"2\" \x82\xa0=\"high bytes sort last\"]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.block.toTagText(), c.text);
}

TEST(ScriptBlock, CommaTextOfABlockWithoutAttributesIsItsName)
{
    // With no attributes there is no trailing comma, whichever charset is passed.
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8})
        EXPECT_EQ(CScriptBlock("@").toCommaText(charset), "@");
}

TEST(ScriptBlock, CommaTextEscapesCommasOfValuesOnly)
{
    for (const auto& c : fixtures::CASES) {
        for (int charset : {CHARSET_SHIFT_JIS, CHARSET_EUC_JP, CHARSET_UTF8}) {
            SCOPED_TRACE(std::string(c.name) + " in charset " + std::to_string(charset));
            // The charset constant doubles as the index into the fixture's input and expected
            // arrays, so their order has to follow the constants' values.
            CScriptBlock block("tag", "a", std::string(c.input[charset]), 1);
            EXPECT_EQ(block.toCommaText(charset), c.expected[charset][0]);
        }
    }
    // The comma in the name "x,y" is written bare while the value "1,2" becomes "1\,2". The name
    // "file" sorts first, although it was set second.
    CScriptBlock keys("call");
    keys.setAttribute("x,y", "1,2");
    keys.setAttribute("file", "a.iet");
    EXPECT_EQ(keys.toCommaText(CHARSET_UTF8), "call,file,a.iet,x,y,1\\,2");
}

TEST(ScriptBlock, CommaAfterALeadByteIsPartOfTheCharacter)
{
    struct Case {
        int charset;
        std::string value;
        std::string escaped;
    };
    // A lead byte claims the bytes after it whatever they are. 0x82 in Shift_JIS and 0xA4 in
    // EUC-JP take one more, so the first comma stays bare and the last is escaped; 0xE3 in UTF-8
    // announces three bytes and takes both commas.
    const Case cases[] = {
        {CHARSET_SHIFT_JIS, "\x82,a,", "\x82,a\\,"},
        {CHARSET_EUC_JP, "\xa4,a,", "\xa4,a\\,"},
        {CHARSET_UTF8, "\xe3,,a,", "\xe3,,a\\,"},
        // The same bytes are two plain commas where no lead byte announces more.
        {CHARSET_UTF8, "\x7f,a,", "\x7f\\,a\\,"},
    };
    for (const Case& c : cases) {
        CScriptBlock block("tag", "v", c.value, 0);
        EXPECT_EQ(block.toCommaText(c.charset), "tag,v," + c.escaped);
    }
}

// Writes the count under key 6, the blocks without an explicit key, and the first block once more
// under key 8. A sequential reader has to ask for them in this same order. The list must not be
// empty, because front() is used.
std::shared_ptr<CMemory> saveBlocks(const std::vector<CScriptBlock>& blocks, bool sequential)
{
    CSerializer ar;
    ar.setSequential(sequential);
    ar.writeInt32(uint32_t(blocks.size()), 6);
    for (const CScriptBlock& block : blocks)
        ar.writeObject(block);
    ar.writeObject(blocks.front(), 8);
    return ar.finish();
}

TEST(ScriptBlock, SaveAndLoadKeepEverythingButTheFile)
{
    // The cases cover a negative line, commas and quotes in a value, a name starting with 0x0B,
    // and a block with nothing set.
    const std::vector<CScriptBlock> blocks = {
        sampleBlock(),
        CScriptBlock("print", "data", "a,b \"c\"", -3),
        CScriptBlock("\x0bgoto"),
        CScriptBlock(),
    };
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "keyed");
        CSerializer ar;
        ar.load(saveBlocks(blocks, sequential));
        ar.setSequential(sequential);
        uint32_t count = 0;
        ASSERT_FALSE(ar.readInt32(count, 6));
        std::deque<CScriptBlock> back;
        for (uint32_t i = 0; i < count; ++i) {
            // Every field starts with stale content, so anything that loading fails to replace or
            // clear shows up in the comparison below.
            CScriptBlock block("stale", "old", "value", 99);
            block.setFile("stale.lua");
            ASSERT_FALSE(ar.readObject(block));
            back.push_back(block);
        }
        CScriptBlock current;
        // Reads the extra copy after the loop, since in sequential mode it follows the last block.
        ASSERT_FALSE(ar.readObject(current, 8));
        ASSERT_EQ(back.size(), blocks.size());
        for (size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_TRUE(sameContent(back[i], blocks[i])) << back[i].toTagText();
            EXPECT_EQ(back[i].getFile(), "");
        }
        EXPECT_TRUE(sameContent(current, blocks.front()));
    }
}

// Writes a block the way older versions and partial writers did.
struct StoredBlock : ISerializable {
    // The flags choose which keys are written; the name under key 3 is the one part that cannot be
    // left out. A field without its flag is absent from the archive, not stored as zero.
    bool withKind = false;
    int32_t kind = 0;
    bool withLine = false;
    bool withAttributes = false;
    std::string name = "N";

    void save(CSerializer& ar) const override
    {
        if (withKind)
            ar.writeInt32(kind, 1);
        if (withLine)
            ar.writeInt32(5, 2);
        ar.writeString(name, 3);
        if (withAttributes)
            ar.writeStringMap({{"data", "old text"}, {"x", "1"}}, 4);
    }
    // Does nothing because this type is only saved here; the data is read back into a
    // CScriptBlock.
    void load(CSerializer&) override {}
};

// Takes the block by value and loads over it, so the result shows which of its fields the stored
// keys replaced and which they left, while the caller's block stays as it was.
CScriptBlock loadStored(const StoredBlock& stored, CScriptBlock block)
{
    CSerializer out;
    out.writeObject(stored, 1);
    CSerializer in;
    in.load(out.finish());
    in.readObject(block, 1);
    return block;
}

TEST(ScriptBlock, OlderLayoutsAndMissingKeys)
{
    CScriptBlock before("keep", "kept", "yes", 44);

    // Kind 0 marks the older text layout: the stored name is really the text, so it moves to the
    // attribute "data" and the block is named "print".
    StoredBlock oldText;
    oldText.withKind = true;
    oldText.name = "昔のテキスト";
    CScriptBlock text = loadStored(oldText, before);
    EXPECT_EQ(text.getName(), "print");
    EXPECT_EQ(text.getAttribute("data"), "昔のテキスト");
    EXPECT_EQ(text.getAttribute("kept"), "yes"); // no key 4: attributes stay
    EXPECT_EQ(text.getLine(), 44);                // no key 2: the line stays

    // Stored attributes replace the whole map, which removes "kept". The text from the name then
    // wins over the stored "data" value "old text", while "x" stays.
    StoredBlock oldTextWithData = oldText;
    oldTextWithData.withAttributes = true;
    CScriptBlock replaced = loadStored(oldTextWithData, before);
    EXPECT_EQ(replaced.getName(), "print");
    EXPECT_EQ(replaced.getAttribute("data"), "昔のテキスト");
    EXPECT_EQ(replaced.getAttribute("x"), "1");
    EXPECT_FALSE(replaced.hasAttribute("kept"));

    // With kind 1 the stored name remains the block's name and no "data" attribute is made from
    // it.
    StoredBlock oldTag = oldText;
    oldTag.kind = 1;
    oldTag.withLine = true;
    CScriptBlock tag = loadStored(oldTag, before);
    EXPECT_EQ(tag.getName(), "昔のテキスト");
    EXPECT_FALSE(tag.hasAttribute("data"));
    EXPECT_EQ(tag.getLine(), 5);

    // A missing kind is not taken as 0; otherwise this block would come back as "print" with "N"
    // as its data.
    StoredBlock noKind;
    CScriptBlock plain = loadStored(noKind, before);
    EXPECT_EQ(plain.getName(), "N");
}

TEST(ScriptBlock, SequentialArchivesNeverApplyTheOlderLayout)
{
    // A value 0 right after a block is read as nothing but the next value.
    CSerializer out;
    out.setSequential(true);
    out.writeObject(CScriptBlock("wait", "time", "10", 2));
    // If the loader looked for a kind here, this 0 would match the older text layout and turn
    // "wait" into "print".
    out.writeInt32(0, 1);
    CSerializer in;
    in.load(out.finish());
    in.setSequential(true);
    CScriptBlock block;
    ASSERT_FALSE(in.readObject(block));
    // Starts at 7 so that the stored 0 can be told from a variable that was not written.
    int32_t next = 7;
    EXPECT_FALSE(in.readInt32(next, 1));
    EXPECT_EQ(block.getName(), "wait");
    EXPECT_EQ(next, 0);
}

TEST(ScriptBlock, CutAttributesStopAtTheLastCompletePair)
{
    CSerializer out;
    out.setSequential(true);
    CScriptBlock full("t", 1);
    full.setAttribute("a", "1");
    full.setAttribute("b", "2");
    out.writeObject(full);
    auto memory = out.finish();
    // Cut inside the second pair (table and the value "2" gone).
    const uint32_t cut = 4 + 4 + 1 + 4 + (4 + 1 + 4 + 1) + (4 + 1);
    auto shorter = std::make_shared<CMemory>(memory->getBuffer(), 0, cut);
    CSerializer in;
    in.getStream()->attach(shorter);
    in.setSequential(true);
    CScriptBlock block;
    // The read reports failure but keeps what was complete: "a" stays, and "b" is not added with
    // an empty value.
    EXPECT_TRUE(in.readObject(block));
    EXPECT_EQ(block.getAttributes(), (CScriptBlock::Attributes{{"a", "1"}}));
}

} // namespace

namespace {

// The attributes behave as the ordered map of names they replace: the same
// operations on both, names chosen so that prefixes, bytes above 0x7F and
// repeats meet, leave the same entries in the same order, and they store
// the same bytes.
TEST(AttributeMap, BehavesAsAnOrderedMapOfNames)
{
    const std::vector<std::string> names = {"", "a", "ab", "b", "B", "data", "\x0bindex", "\x82\xa0", "\xff", "a\0b"};
    std::map<std::string, std::string> model;
    CAttributeMap attributes;
    uint32_t seed = 7;
    // A small generator with a fixed seed, so each run repeats the same steps and a failing step
    // number can be reproduced. The unsigned product wraps by definition, and the result is 15
    // bits wide, 0 to 32767.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int step = 0; step < 4000; ++step) {
        const std::string& name = names[next() % names.size()];
        const std::string value = std::to_string(step);
        switch (next() % 6) {
        case 0:
            model[name] = value;
            attributes[name] = value;
            break;
        // emplace leaves an existing entry as it is, whereas insert_or_assign below overwrites it;
        // both report whether the name was new.
        case 1:
            EXPECT_EQ(model.emplace(name, value).second, attributes.emplace(name, value).second);
            break;
        case 2:
            EXPECT_EQ(model.insert_or_assign(name, value).second, attributes.insert_or_assign(name, value).second);
            break;
        case 3:
            EXPECT_EQ(model.erase(name), attributes.erase(name));
            break;
        case 4: {
            auto it = attributes.find(name);
            // Asserted before the lookup is used, because model.at() would throw if only the flat
            // map had the name.
            ASSERT_EQ(model.count(name), attributes.count(name));
            if (it != attributes.end()) {
                EXPECT_EQ(it->second, model.at(name));
            }
            break;
        }
        default:
            // Clears on about one step in 48, which leaves the maps time to fill up in between.
            if (next() % 8 == 0) {
                model.clear();
                attributes.clear();
            }
            break;
        }
        // Comparing as vectors checks the order as well as the entries, and the assertion stops at
        // the first step where the two differ.
        ASSERT_EQ(std::vector<CAttributeMap::value_type>(attributes.begin(), attributes.end()),
                  std::vector<CAttributeMap::value_type>(model.begin(), model.end()))
            << "after step " << step;
    }

    model = {{"b", "1"}, {"a", "2"}, {"\xff", ""}};
    attributes = {{"b", "1"}, {"a", "2"}, {"\xff", ""}};
    CSerializer out;
    out.writeStringMap(model, 4);
    CSerializer flat;
    // Uses the same key as the map above, so any difference in the bytes comes from how the
    // attributes are written.
    flat.writeAttributes(attributes, 4);
    const auto a = out.finish(), b = flat.finish();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a->getData()), a->getSize()),
              std::string(reinterpret_cast<const char*>(b->getData()), b->getSize()));
}

TEST(AttributeMap, RepeatedNames)
{
    // A list keeps the first of a name, as a map made from it does.
    const CAttributeMap listed = {{"b", "1"}, {"a", "2"}, {"b", "3"}};
    EXPECT_EQ(listed, (CAttributeMap{{"a", "2"}, {"b", "1"}}));

    // Entries assigned in turn keep the last of a name.
    std::vector<CAttributeMap::value_type> written = {{"x", "1"}, {"0", "p"}, {"x", "2"}, {"a", ""}, {"x", "3"}, {"0", "q"}};
    CAttributeMap assigned;
    // An entry from before the call, to show that assignLastWins replaces the old content instead
    // of merging into it.
    assigned["stale"] = "gone";
    assigned.assignLastWins(std::move(written));
    EXPECT_EQ(assigned, (CAttributeMap{{"0", "q"}, {"a", ""}, {"x", "3"}}));

    CScriptBlock block("tag");
    // getAttributes() gives access to the block's own map, so this assignment changes the block,
    // and setAttribute then overwrites "v".
    block.getAttributes() = {{"k", "v"}};
    block.setAttribute("k", "w");
    EXPECT_EQ(block.getAttribute("k"), "w");
    // Looking up a missing name gives an empty string and must not insert it, which the next line
    // confirms.
    EXPECT_EQ(block.getAttribute("missing"), "");
    EXPECT_FALSE(block.hasAttribute("missing"));
}

} // namespace
