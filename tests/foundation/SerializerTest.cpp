/*
 * Checks CSerializer in both directions: what it writes is compared byte for byte with hand-built
 * archives or read back, and hand-built, cut or overwritten archives are fed to its readers.
 * ByteWriter and toMemory make the input, toBytes and u32At take output apart, and Leaf and Node
 * supply nested sample data. Load, open and read calls return true when they fail, so EXPECT_FALSE
 * marks success. Values are found by key through a trailing frame table, through inline key maps
 * in format 1, or purely by order in sequential mode, where reader and writer must agree on the
 * mode and the sequence.
 */
#include "foundation/CSerializer.h"
#include "foundation/ISerializerExtension.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds little-endian fixtures by hand.
struct ByteWriter {
    Bytes bytes;
    ByteWriter& u32(uint32_t v)
    {
        // Shifting the value out low byte first keeps fixtures the same on any host: 13 becomes 0D
        // 00 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // A string is its length word followed by the raw bytes, with no terminator, so "ab" takes 4 +
    // 2 = 6 bytes. The offsets worked out by hand in the fixtures rely on this.
    ByteWriter& str(const std::string& s)
    {
        u32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    ByteWriter& byte(uint8_t b)
    {
        bytes.push_back(b);
        return *this;
    }
    uint32_t size() const { return uint32_t(bytes.size()); }
};

std::shared_ptr<CMemory> toMemory(const Bytes& bytes)
{
    auto memory = makeMemory(uint32_t(bytes.size()));
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(memory->getData(), bytes.data(), bytes.size());
    return memory;
}

Bytes toBytes(const std::shared_ptr<CMemory>& memory)
{
    // Null memory becomes an empty vector, so a comparison with expected bytes fails normally
    // instead of dereferencing null.
    if (!memory)
        return {};
    return {memory->getData(), memory->getData() + memory->getSize()};
}

// Does no bounds check: the caller must make sure that at + 4 does not pass the end of b.
uint32_t u32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Holds one field of each scalar kind under keys 1 to 4. In sequential mode it takes 13 bytes plus
// the text: 4 for the number, 4 for the text's length, 1 for the flag and 4 for the ratio.
struct Leaf : ISerializable {
    int32_t number = 0;
    std::string text;
    uint8_t flag = 0;
    float ratio = 0;

    void save(CSerializer& ar) const override
    {
        ar.writeInt32(number, 1);
        ar.writeString(text, 2);
        ar.writeByte(flag, 3);
        ar.writeFloat(ratio, 4);
    }
    // The results of the reads are dropped, so a field that cannot be read just keeps its value.
    // Tests that need to know about missing data depend on what readObject returns around this
    // call.
    void load(CSerializer& ar) override
    {
        ar.readInt32(number, 1);
        ar.readString(text, 2);
        ar.readByte(flag, 3);
        ar.readFloat(ratio, 4);
    }
    bool operator==(const Leaf& o) const
    {
        return number == o.number && text == o.text && flag == o.flag && ratio == o.ratio;
    }
};

// An object whose first field is itself an object, with every container form.
struct Node : ISerializable {
    Leaf first;
    int32_t count = 0;
    std::vector<Leaf> list;
    CSerializer::StringMap map;
    CSerializer::IntSetMap sets;
    CSerializer::CharSet chars;

    void save(CSerializer& ar) const override
    {
        ar.writeObject(first, 1);
        ar.writeInt32(count, 2);
        // Only the count has a key. The leaves follow it without keys, so they must be written
        // directly after it, and load must read them directly after the count.
        ar.writeInt32(uint32_t(list.size()), 3);
        for (const Leaf& leaf : list)
            ar.writeObject(leaf);
        ar.writeStringMap(map, 4);
        ar.writeIntSetMap(sets, 5);
        ar.writeCharSet(chars, 6);
    }
    void load(CSerializer& ar) override
    {
        ar.readObject(first, 1);
        ar.readInt32(count, 2);
        uint32_t n = 0;
        // Without a count the list stays as it was. With one, the first leaf that fails ends the
        // loop, which keeps the complete leaves and stops a corrupted count from running on.
        if (!ar.readInt32(n, 3)) {
            list.clear();
            for (uint32_t i = 0; i < n; ++i) {
                Leaf leaf;
                if (ar.readObject(leaf))
                    break;
                list.push_back(leaf);
            }
        }
        ar.readStringMap(map, 4);
        ar.readIntSetMap(sets, 5);
        ar.readCharSet(chars, 6);
    }
    bool operator==(const Node& o) const
    {
        return first == o.first && count == o.count && list == o.list && map == o.map &&
               sets == o.sets && chars == o.chars;
    }
};

// An object of one int under a chosen key.
struct OneInt : ISerializable {
    // The key is chosen per instance, so the writing and the reading object must be given the same
    // one. The -1 in v shows that nothing was read.
    explicit OneInt(uint32_t k) : key(k) {}
    uint32_t key;
    int32_t v = -1;
    void save(CSerializer& ar) const override { ar.writeInt32(v, key); }
    void load(CSerializer& ar) override { ar.readInt32(v, key); }
};

Leaf makeLeaf(int32_t n)
{
    Leaf leaf;
    leaf.number = n;
    leaf.text = "leaf " + std::to_string(n);
    // The product wraps to a byte, so n = -1 gives 249. The ratio is a quarter of n, which a float
    // holds exactly for these small numbers, so comparing with == is sound.
    leaf.flag = uint8_t(n * 7);
    leaf.ratio = float(n) / 4;
    return leaf;
}

// Gathers edge cases in one object: the largest int32, an empty map key, an empty map value, an
// empty set under a negative key and a character above 0x7F.
Node makeNode()
{
    Node node;
    node.first = makeLeaf(-1);
    node.count = 0x7FFFFFFF;
    for (int i = 0; i < 3; ++i)
        node.list.push_back(makeLeaf(i));
    node.map = {{"bgm", "title.ogg"}, {"", "empty key"}, {"face", ""}};
    node.sets = {{0, {1, 13, 138}}, {-4, {}}, {7, {38, 151}}};
    node.chars = {'\'', '"', char(0xE0)};
    return node;
}

// The root's first field is an object too, so three frames start at 0.
std::shared_ptr<CMemory> writeRich(const Node& node, bool sequential = false)
{
    CSerializer ar;
    // Nothing in the finished bytes records this mode, so readRich has to be called with the same
    // value for sequential.
    ar.setSequential(sequential);
    ar.writeObject(node, 7);
    ar.writeString("tail", 8);
    ar.writeInt32(-5, 9);
    return ar.finish();
}

// The starting values differ from the "tail" and -5 that writeRich stores, so a test can tell a
// field that was read from one left alone.
struct Rich {
    Node node;
    std::string tail = "default";
    int32_t last = 1;
};

// Reads in the order writeRich wrote, which sequential mode needs. The results are ignored on
// purpose of damaged input: a field that fails keeps its default and the caller judges the
// returned values.
Rich readRich(const std::shared_ptr<CMemory>& memory, int32_t format = 0, bool sequential = false)
{
    CSerializer ar;
    ar.open(format, memory);
    ar.setSequential(sequential);
    Rich r;
    ar.readObject(r.node, 7);
    ar.readString(r.tail, 8);
    ar.readInt32(r.last, 9);
    return r;
}

// --- fixtures ------------------------------------------------------------------

TEST(Serializer, SingleKeyedIntIs28Bytes)
{
    CSerializer ar;
    ar.writeInt32(7, 5);
    Bytes expected = ByteWriter()
                         .u32(7)                          // the value
                         .u32(1)                          // frame count
                         .u32(0).u32(1).u32(5).u32(0)     // root: start 0, key 5 at 0
                         .u32(4)                          // table offset
                         .bytes;
    EXPECT_EQ(toBytes(ar.finish()), expected);
    // That is 4 bytes of value, 4 of frame count, 16 for the root frame (start, pair count, one
    // key and its offset) and 4 for the closing table offset.
    EXPECT_EQ(expected.size(), 28u);

    CSerializer in;
    EXPECT_FALSE(in.load(toMemory(expected)));
    int32_t v = 0, absent = 42;
    EXPECT_FALSE(in.readInt32(v, 5));
    EXPECT_EQ(v, 7);
    // An absent key reports failure and leaves the variable alone, hence the 42 below.
    EXPECT_TRUE(in.readInt32(absent, 7));
    EXPECT_EQ(absent, 42);
}

TEST(Serializer, ObjectAsFirstFieldOfTheRootFixture)
{
    // The object and the root both start at 0; the object's frame closes
    // first, so it comes first in the table.
    OneInt one(2);
    one.v = 3;
    CSerializer ar;
    ar.writeObject(one, 1);
    ar.writeString("ab", 3);
    Bytes expected = ByteWriter()
                         .u32(3).str("ab")
                         .u32(2)
                         .u32(0).u32(1).u32(2).u32(0)
                         .u32(0).u32(2).u32(1).u32(0).u32(3).u32(4)
                         .u32(10)
                         .bytes;
    // The int takes 4 bytes and "ab" takes 6, so the table begins at 10, and the root maps key 1
    // to offset 0 and key 3 to offset 4.
    EXPECT_EQ(toBytes(ar.finish()), expected);

    CSerializer in;
    in.load(toMemory(expected));
    std::string s;
    OneInt back(2);
    EXPECT_FALSE(in.readString(s, 3));
    // Both frames start at 0, so the start alone does not tell them apart. Key 2 exists only in
    // the object's frame; had the root's frame been used, back.v would still be -1.
    EXPECT_FALSE(in.readObject(back, 1));
    EXPECT_EQ(s, "ab");
    EXPECT_EQ(back.v, 3);
}

TEST(Serializer, SequentialArchiveFixture)
{
    OneInt two(3);
    two.v = 2;
    CSerializer ar;
    ar.setSequential(true);
    ar.writeInt32(1, 1);
    ar.writeString("x", 2);
    ar.writeObject(two, 3);
    // Keys are neither recorded nor frames opened: only the bare root frame.
    Bytes expected = ByteWriter().u32(1).str("x").u32(2).u32(1).u32(0).u32(0).u32(13).bytes;
    // The values take 4 + 5 + 4 = 13 bytes, which is the table offset at the end. The single frame
    // starts at 0 and has no pairs.
    EXPECT_EQ(toBytes(ar.finish()), expected);

    CSerializer in;
    in.load(toMemory(expected));
    in.setSequential(true);
    int32_t i = 0;
    std::string s;
    OneInt back(3);
    EXPECT_FALSE(in.readInt32(i, 1));
    EXPECT_FALSE(in.readString(s, 2));
    EXPECT_FALSE(in.readObject(back, 3));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(s, "x");
    EXPECT_EQ(back.v, 2);
}

TEST(Serializer, FrameTableListsEveryObjectAndTheRoot)
{
    Node node = makeNode();
    Bytes b = toBytes(writeRich(node));
    // The archive's last word gives the table's offset, and the table's first word is the number
    // of frames.
    uint32_t table = u32At(b, b.size() - 4);
    // node, its first leaf, its three list leaves, and the root.
    EXPECT_EQ(u32At(b, table), 6u);
    // The root is listed last and starts at 0.
    CSerializer ar;
    ar.writeInt32(1, 1);
    struct Empty : ISerializable {
        void save(CSerializer&) const override {}
        void load(CSerializer&) override {}
    } empty;
    ar.writeObject(empty);
    ar.writeObject(empty, 2);
    Bytes c = toBytes(ar.finish());
    // Two empty objects and the root make three: an object that writes no field still gets a
    // frame, whether or not it has a key.
    EXPECT_EQ(u32At(c, u32At(c, c.size() - 4)), 3u);
}

// Format 1: key maps inline; the root's offsets absolute, an object's
// relative to just after its length word.
Bytes inlineFixture()
{
    ByteWriter w;
    // The root's key map is a count and two pairs, 4 + 2 * 8 = 20 bytes, so the first value stands
    // at 20. Key 1 leads to the object there and key 2 to the int at 54.
    w.u32(2).u32(1).u32(20).u32(2).u32(54);
    // The object at 20: length, key map, then its fields.
    w.u32(30).u32(2).u32(1).u32(20).u32(2).u32(24);
    // The object's offsets count from 24, just after its length word: key 1 at 24 + 20 = 44 is the
    // 41, and key 2 at 24 + 24 = 48 is "hi". Its length of 30 ends it at 24 + 30 = 54.
    w.u32(41).str("hi");
    EXPECT_EQ(w.size(), 54u);
    w.u32(99);
    return w.bytes;
}

TEST(Serializer, InlineFormatReadsKeysInAnyOrderAndContinuesAfterAnObject)
{
    struct Small : ISerializable {
        int32_t a = 0;
        std::string s;
        void save(CSerializer&) const override {}
        void load(CSerializer& ar) override
        {
            // Reading the string before the int leaves the position at 48 when load returns, short
            // of the object's end.
            ar.readString(s, 2);
            ar.readInt32(a, 1);
        }
    };
    CSerializer ar;
    EXPECT_FALSE(ar.open(CSerializer::FORMAT_INLINE, toMemory(inlineFixture())));
    // Opening has consumed the root's key map, so the position is at the first value.
    EXPECT_EQ(ar.getPosition(), 20u);
    int32_t after = 0, keyed = 0;
    EXPECT_FALSE(ar.readInt32(keyed, 2));
    Small small;
    EXPECT_FALSE(ar.readObject(small, 1));
    // The reader moved from 48 to the object's end at 54 by its stored length, not by where load
    // stopped. The unkeyed read that follows depends on it.
    EXPECT_EQ(ar.getPosition(), 54u);
    EXPECT_FALSE(ar.readInt32(after)); // key 0: right after the object
    EXPECT_EQ(keyed, 99);
    EXPECT_EQ(small.a, 41);
    EXPECT_EQ(small.s, "hi");
    EXPECT_EQ(after, 99);
    int32_t absent = 5;
    EXPECT_TRUE(ar.readInt32(absent, 3));
    EXPECT_EQ(absent, 5);
}

// Name to entry pairs of unkeyed objects, the form of older indexes.
struct Entry : ISerializable {
    std::string volume;
    uint32_t offset = 0, size = 0;
    void save(CSerializer& ar) const override
    {
        ar.writeString(volume);
        ar.writeInt32(offset);
        ar.writeInt32(size);
    }
    void load(CSerializer& ar) override
    {
        ar.readString(volume);
        ar.readInt32(offset);
        ar.readInt32(size);
    }
};

Bytes inlineIndexFixture()
{
    ByteWriter w;
    // The 0 is the root's empty key map and the 2 is the number of entries. With no keys,
    // everything after it is read in order.
    w.u32(0).u32(2);
    // Each object is longer than its fields: the reader resumes at its end.
    w.str("a.png").u32(23).u32(0).str("vol").u32(100).u32(5).u32(0xDEADBEEF);
    // Here 19 is just the fields: an empty key map (4), "vol" (7) and two ints (8). The 23 of
    // "a.png" counts one further word, which has to be skipped for this name to be found.
    w.str("b.ogg").u32(19).u32(0).str("vol").u32(105).u32(6);
    return w.bytes;
}

// Returns what could be read: an empty map if the count is missing, and the entries before the
// first failing pair otherwise. If a name repeats, emplace keeps the earlier entry.
std::map<std::string, Entry> readIndex(CSerializer& ar)
{
    std::map<std::string, Entry> index;
    uint32_t count = 0;
    if (ar.readInt32(count))
        return index;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        Entry entry;
        if (ar.readObject(name, entry))
            break;
        index.emplace(name, entry);
    }
    return index;
}

TEST(Serializer, InlineFormatObjectPairs)
{
    CSerializer ar;
    ar.open(CSerializer::FORMAT_INLINE, toMemory(inlineIndexFixture()));
    auto index = readIndex(ar);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index["a.png"].volume, "vol");
    EXPECT_EQ(index["a.png"].offset, 100u);
    EXPECT_EQ(index["a.png"].size, 5u);
    EXPECT_EQ(index["b.ogg"].offset, 105u);
    EXPECT_EQ(index["b.ogg"].size, 6u);
}

TEST(Serializer, ObjectPairsRoundTripInTableFormat)
{
    CSerializer out;
    out.writeInt32(2u);
    Entry a, b;
    a.volume = "v1";
    b.volume = "v2";
    b.size = 4;
    out.writeObject("x", a);
    out.writeObject("y", b);
    CSerializer in;
    // This archive is keyed, not sequential, yet the count and the pairs were written without keys
    // and so are read back in writing order.
    in.load(out.finish());
    auto index = readIndex(in);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index["x"].volume, "v1");
    EXPECT_EQ(index["y"].size, 4u);
}

// --- keys -----------------------------------------------------------------------

TEST(Serializer, KeysReadInAnyOrderAndAbsentKeysKeepDefaults)
{
    CSerializer out;
    out.writeInt32(-3, 5);
    out.writeString("six", 6);
    out.writeByte(1, 8);
    out.writeFloat(2.5f, 9);
    CSerializer in;
    in.load(out.finish());

    float f = 0;
    bool flag = false;
    std::string s = "default";
    int32_t i = 0, absent = 77;
    EXPECT_FALSE(in.readFloat(f, 9));
    EXPECT_FALSE(in.readString(s, 6));
    // The failed lookup sits between successful ones to show that it does not disturb the reads
    // after it.
    EXPECT_TRUE(in.readInt32(absent, 7));
    EXPECT_FALSE(in.readByte(flag, 8));
    EXPECT_FALSE(in.readInt32(i, 5));
    EXPECT_FALSE(in.readString(s, 6)); // again
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(flag);
    EXPECT_EQ(s, "six");
    EXPECT_EQ(i, -3);
    EXPECT_EQ(absent, 77);

    Leaf leaf = makeLeaf(3);
    EXPECT_TRUE(in.readObject(leaf, 12));
    EXPECT_EQ(leaf, makeLeaf(3));
}

TEST(Serializer, NestedObjectsRoundTripInEveryMode)
{
    Node node = makeNode();
    for (bool sequential : {false, true}) {
        SCOPED_TRACE(sequential ? "sequential" : "keyed");
        Rich r = readRich(writeRich(node, sequential), 0, sequential);
        EXPECT_EQ(r.node, node);
        EXPECT_EQ(r.tail, "tail");
        EXPECT_EQ(r.last, -5);
    }
}

TEST(Serializer, SkippingAnObjectFieldLeavesLaterObjectsIntact)
{
    Node a = makeNode(), b = makeNode(), c = makeNode();
    b.count = 2;
    b.first = makeLeaf(20);
    c.count = 3;
    c.list.push_back(makeLeaf(30));
    CSerializer out;
    out.writeObject(a, 1);
    out.writeObject(b, 2);
    out.writeObject(c, 3);
    auto memory = out.finish();

    // A reader that knows only the last field, then one more.
    CSerializer in;
    in.load(memory);
    Node c2, b2;
    // Goes straight to the third object, past the frames of a and b and of the leaves inside them.
    // The reader therefore cannot take the next frame in the table; it has to find the one
    // belonging to the object, and then go back for key 2.
    EXPECT_FALSE(in.readObject(c2, 3));
    EXPECT_FALSE(in.readObject(b2, 2));
    EXPECT_EQ(c2, c);
    EXPECT_EQ(b2, b);

    // A newer reader that asks for a field the archive lacks first.
    CSerializer again;
    again.load(memory);
    Node missing = makeNode(), a2;
    missing.count = 99;
    // The failed search must not use up a frame, or the read of key 1 after it would enter the
    // wrong object.
    EXPECT_TRUE(again.readObject(missing, 4));
    EXPECT_EQ(missing.count, 99);
    EXPECT_FALSE(again.readObject(a2, 1));
    EXPECT_EQ(a2, a);
}

TEST(Serializer, EnteringWithNoFrameLeftFailsLikeAnAbsentKey)
{
    CSerializer out;
    out.writeInt32(1, 1);
    CSerializer in;
    in.load(out.finish());
    Leaf leaf = makeLeaf(4);
    EXPECT_TRUE(in.readObject(leaf)); // no frame of an object at all
    EXPECT_EQ(leaf, makeLeaf(4));
    EXPECT_TRUE(in.seekKey(0, true));
    int32_t v = 0;
    EXPECT_FALSE(in.readInt32(v, 1)); // the root is still current
    EXPECT_EQ(v, 1);
}

TEST(Serializer, FramesListedInAnyOrderAreFoundByTheirStart)
{
    // Far from closing order: every frame listed after the ones behind it.
    constexpr uint32_t N = 3000;
    ByteWriter w;
    // Word j stands at offset 4 * j and holds j, so each value tells where it was read. Word 0
    // belongs to no object, which keeps the objects' starts apart from the root's start at 0.
    for (uint32_t j = 0; j <= N; ++j)
        w.u32(j);
    const uint32_t table = w.size();
    w.u32(N + 1);
    // Each object's frame has its start, one pair, and key 1 at the same absolute offset. The root
    // below maps key j + 1 to object j.
    for (uint32_t j = N; j >= 1; --j)
        w.u32(4 * j).u32(1).u32(1).u32(4 * j);
    w.u32(0).u32(N);
    for (uint32_t j = 1; j <= N; ++j)
        w.u32(j + 1).u32(4 * j);
    w.u32(table);

    CSerializer ar;
    ASSERT_FALSE(ar.load(toMemory(w.bytes)));
    // Jumps between the last, first, middle and neighbouring objects, so neither a forward nor a
    // backward walk through the table matches the order of the reads.
    for (uint32_t j : {N, 1u, 1500u, 2u, N - 1}) {
        OneInt value(1);
        EXPECT_FALSE(ar.readObject(value, j + 1));
        EXPECT_EQ(value.v, int32_t(j));
    }
}

// --- values and containers ----------------------------------------------------------

TEST(Serializer, StringMapRoundTripsWhateverTheWriteOrder)
{
    CSerializer::StringMap map{{"c", "3"}, {"a", "1"}, {"b", "2"}};
    CSerializer out;
    out.writeStringMap(map, 4);
    CSerializer in;
    in.load(out.finish());
    CSerializer::StringMap back{{"stale", "x"}};
    // A successful read replaces the map, so the stale entry is gone; the read of absent key 5
    // below leaves its map as it was.
    EXPECT_FALSE(in.readStringMap(back, 4));
    EXPECT_EQ(back, map);
    CSerializer::StringMap kept{{"stale", "x"}};
    EXPECT_TRUE(in.readStringMap(kept, 5));
    EXPECT_EQ(kept.size(), 1u);
}

TEST(Serializer, ContainerReadersKeepTheFirstOfRepeatedEntries)
{
    Bytes b = ByteWriter()
                  .u32(3).str("k").str("first").str("j").str("x").str("k").str("second")
                  .u32(2).u32(1).u32(3).u32(5).u32(5).u32(4).u32(1).u32(1).u32(9)
                  .u32(4).byte('a').byte('b').byte('a').byte('c')
                  .bytes;
    CSerializer in;
    // These bytes have no frame table: the last four, read as a table offset, point far beyond the
    // end. The result is not checked because sequential reads just start at the first byte.
    in.load(toMemory(b));
    in.setSequential(true);
    CSerializer::StringMap map;
    CSerializer::IntSetMap sets;
    CSerializer::CharSet chars;
    EXPECT_FALSE(in.readStringMap(map));
    EXPECT_FALSE(in.readIntSetMap(sets));
    EXPECT_FALSE(in.readCharSet(chars));
    EXPECT_EQ(map, (CSerializer::StringMap{{"k", "first"}, {"j", "x"}}));
    // The second set for key 1 is dropped, but its elements still have to be read past, or the
    // character set would start at the wrong byte.
    EXPECT_EQ(sets, (CSerializer::IntSetMap{{1, {5, 4}}}));
    EXPECT_EQ(chars, (CSerializer::CharSet{'a', 'b', 'c'}));
}

TEST(Serializer, IntSetMapIsWrittenInAscendingOrder)
{
    CSerializer out;
    out.setSequential(true);
    out.writeIntSetMap({{5, {40, 38}}, {0, {13, 1}}});
    Bytes b = toBytes(out.finish());
    Bytes expected = ByteWriter().u32(2).u32(0).u32(2).u32(1).u32(13).u32(5).u32(2).u32(38).u32(40).bytes;
    // Only the front of the archive is compared, since the frame table follows the map. The size
    // check keeps the iterator below within b.
    ASSERT_GE(b.size(), expected.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + expected.size()), expected);
}

TEST(Serializer, StringReadsAtTheEndOfTheData)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool failed;
        std::string result;
        uint32_t position;
    };
    // Two kinds of failure differ. Without a complete length word the string is emptied and the
    // position stays; with a length the data cannot fill, the old value stays and the position is
    // behind the length word.
    const Case cases[] = {
        {"NoLengthWordEmpties", {1, 0}, true, "", 0},
        {"ZeroLength", ByteWriter().u32(0).bytes, false, "", 4},
        {"Complete", ByteWriter().str("abc").bytes, false, "abc", 7},
        {"LengthBeyondKeepsTheValue", ByteWriter().u32(4).byte('a').byte('b').bytes, true, "old", 4},
        {"HugeLengthAllocatesNothing", ByteWriter().u32(0xFFFFFFFF).byte('a').bytes, true, "old", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSerializer ar;
        // Attaching to the stream directly skips the frame table, so the few bytes of a case are
        // all that is read.
        ar.getStream()->attach(toMemory(c.bytes));
        ar.setSequential(true);
        std::string s = "old";
        EXPECT_EQ(ar.readString(s), c.failed);
        EXPECT_EQ(s, c.result);
        EXPECT_EQ(ar.getPosition(), c.position);
    }
}

TEST(Serializer, ShortValuesKeepTheirPreviousValue)
{
    CSerializer ar;
    ar.getStream()->attach(toMemory({1, 2, 3}));
    ar.setSequential(true);
    int32_t i = 9;
    float f = 1.5f;
    uint8_t b = 0;
    EXPECT_TRUE(ar.readInt32(i));
    EXPECT_TRUE(ar.readFloat(f));
    EXPECT_EQ(i, 9);
    EXPECT_EQ(f, 1.5f);
    EXPECT_TRUE(ar.isTruncated());
    // The failed 4-byte reads did not move the position, so the byte read gets the first of the
    // three bytes.
    EXPECT_FALSE(ar.readByte(b));
    EXPECT_EQ(b, 1);
    EXPECT_EQ(ar.getPosition(), 1u);
}

TEST(Serializer, ResetStartsAFreshArchive)
{
    CSerializer ar;
    ar.writeInt32(1, 1);
    ar.writeObject(makeLeaf(1), 2);
    ar.reset();
    ar.writeInt32(7, 5);
    // The size matches the archive of a single keyed int, so no value, key or frame from before
    // the reset is left.
    EXPECT_EQ(toBytes(ar.finish()).size(), 28u);
    // Finishing twice appends nothing more.
    EXPECT_EQ(toBytes(ar.finish()).size(), 28u);
}

TEST(Serializer, SmallFirstBlockStillJoinsEverything)
{
    CSerializer ar(16);
    EXPECT_EQ(ar.getStream()->getMinimumBlockSize(), 16u);
    Node node = makeNode();
    // The first leaf alone needs 20 bytes, more than the 16-byte block, so the data cannot fit in
    // it and finish() must still give one continuous memory.
    ar.writeObject(node, 7);
    CSerializer in;
    in.load(ar.finish());
    Node back;
    EXPECT_FALSE(in.readObject(back, 7));
    EXPECT_EQ(back, node);
}

// Writes and reads its value as a tagged int.
struct IntExtension : ISerializerExtension {
    // Returns true when it has taken the value, the opposite of the serializer's own calls. The
    // pointer form of any_cast yields null for another type instead of throwing, which is how a
    // value is declined.
    bool saveAny(CSerializer& ar, const std::any& value) override
    {
        const int* v = std::any_cast<int>(&value);
        if (!v)
            return false;
        ar.writeInt32(*v, 40);
        return true;
    }
    // Saving takes an int but loading takes an int*: the result is written through the pointer, so
    // the variable behind it must outlive the call.
    bool loadAny(CSerializer& ar, std::any& value) override
    {
        int** target = std::any_cast<int*>(&value);
        if (!target)
            return false;
        ar.readInt32(**target, 40);
        return true;
    }
};

TEST(Serializer, ValuesOfOtherTypesGoThroughTheExtensions)
{
    auto& extensions = ISerializerExtension::getExtensions();
    const size_t before = extensions.size();
    extensions.push_back(std::make_shared<IntExtension>());

    CSerializer out;
    EXPECT_FALSE(out.writeAny(std::any(12)));
    EXPECT_TRUE(out.writeAny(std::any(std::string("no one takes this"))));
    CSerializer in;
    in.load(out.finish());
    int value = 0;
    std::any target(&value);
    EXPECT_FALSE(in.readAny(target));
    EXPECT_EQ(value, 12);
    std::any other(1.0);
    EXPECT_TRUE(in.readAny(other));

    // The list of extensions is shared by the whole process, so the added one is removed for later
    // tests. The checks above are EXPECTs, which do not return early, so a failed one still gets
    // here.
    extensions.resize(before);
}

// --- damaged archives -------------------------------------------------------------

TEST(Serializer, TooShortOrTablelessArchivesOpenWithAnEmptyRoot)
{
    const Bytes cases[] = {
        {},
        {1, 2, 3},
        ByteWriter().u32(0).bytes,              // table offset 0, count 0
        ByteWriter().u32(100).bytes,            // table offset beyond the end
        ByteWriter().u32(7).u32(0).u32(4).bytes, // a table without frames
    };
    for (const Bytes& b : cases) {
        CSerializer ar;
        EXPECT_TRUE(ar.load(toMemory(b)));
        // After a failed load the serializer can still be used: reads behave as if every key were
        // absent.
        int32_t v = 3;
        EXPECT_TRUE(ar.readInt32(v, 1));
        EXPECT_EQ(v, 3);
        Leaf leaf;
        EXPECT_TRUE(ar.readObject(leaf, 1));
    }
    CSerializer none;
    EXPECT_TRUE(none.load(nullptr));
    EXPECT_TRUE(none.open(CSerializer::FORMAT_INLINE, nullptr));
    EXPECT_TRUE(none.open(5, toMemory({0, 0, 0, 0})));
}

TEST(Serializer, EveryTruncationReadsCleanly)
{
    const Node node = makeNode();
    const Rich full = readRich(writeRich(node));
    ASSERT_EQ(full.node, node);
    struct Source {
        const char* name;
        Bytes bytes;
        int32_t format;
        bool sequential;
    };
    const Source sources[] = {
        {"table", toBytes(writeRich(node)), 0, false},
        {"sequential", toBytes(writeRich(node, true)), 0, true},
        {"inline", inlineFixture(), 1, false},
        {"inline index", inlineIndexFixture(), 1, false},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        for (size_t n = 0; n < source.bytes.size(); ++n) {
            Bytes cut(source.bytes.begin(), source.bytes.begin() + n);
            Rich r = readRich(toMemory(cut), source.format, source.sequential);
            CSerializer ar;
            ar.open(source.format, toMemory(cut));
            ar.setSequential(source.sequential);
            for (const auto& entry : readIndex(ar)) {
                if (std::string(source.name) == "inline index") {
                    EXPECT_TRUE(entry.first == "a.png" || entry.first == "b.ogg") << entry.first;
                }
            }
            // A cut table archive ends in some other word, which is then taken as the table
            // offset, so its values can be anything. For those formats the test only asks that
            // reading ends.
            if (!source.sequential)
                continue;
            // Read in order, every value is complete or untouched: the list
            // holds the complete leaves, the map a part of the original.
            ASSERT_LE(r.node.list.size(), node.list.size());
            EXPECT_TRUE(std::equal(r.node.list.begin(), r.node.list.end(), node.list.begin()));
            for (const auto& entry : r.node.map)
                EXPECT_EQ(node.map.at(entry.first), entry.second);
            EXPECT_TRUE(r.last == 1 || r.last == -5);
            // The tail can be empty because a string without a complete length word is emptied
            // rather than kept.
            EXPECT_TRUE(r.tail == "default" || r.tail == "tail" || r.tail.empty());
        }
    }
}

TEST(Serializer, CorruptedCountsEndAtTheData)
{
    // Every 4-byte word of the archive in turn set to 0xFFFFFFFF and to a
    // large odd value: counts, lengths, offsets and the table all get hit.
    const Node node = makeNode();
    for (bool sequential : {false, true}) {
        const Bytes good = toBytes(writeRich(node, sequential));
        for (uint32_t word : {0xFFFFFFFFu, 0x7FFFFFF1u}) {
            // The position advances by one byte, so words lying across two fields are overwritten
            // too.
            for (size_t at = 0; at + 4 <= good.size(); ++at) {
                Bytes bad = good;
                std::memcpy(bad.data() + at, &word, 4);
                Rich r = readRich(toMemory(bad), 0, sequential);
                EXPECT_LE(r.node.list.size(), good.size() / 4);
                // Each map entry needs two length words, at least 8 bytes, so more entries than
                // this would mean reading past the data.
                EXPECT_LE(r.node.map.size(), good.size() / 8);
            }
        }
    }
}

TEST(Serializer, HugeCountsInASmallArchive)
{
    // A count of 0xFFFFFFFF in a 100-byte archive: each reader ends at once
    // with the complete elements before the end.
    Bytes b = ByteWriter().u32(0xFFFFFFFF).str("k").str("v").str("half").bytes;
    // The filler gives the key "half" a value length of 0xFFFFFFFF, which cannot be met, so that
    // pair is dropped and only the complete "k" pair stays.
    b.resize(100, 0xFF);
    CSerializer ar;
    ar.getStream()->attach(toMemory(b));
    ar.setSequential(true);
    CSerializer::StringMap map;
    EXPECT_TRUE(ar.readStringMap(map));
    EXPECT_EQ(map, (CSerializer::StringMap{{"k", "v"}}));

    // The unary plus turns each lambda into a plain function pointer; without it the three would
    // have different types and could not share one list.
    for (auto read : {+[](CSerializer& a) { CSerializer::IntSetMap m; return a.readIntSetMap(m); },
                      +[](CSerializer& a) { CSerializer::CharSet s; return a.readCharSet(s); },
                      +[](CSerializer& a) { CSerializer::IntSet s; return a.readIntSet(s); }}) {
        CSerializer c;
        c.getStream()->attach(toMemory(Bytes(100, 0xFF)));
        c.setSequential(true);
        EXPECT_TRUE(read(c));
    }

    // The same in the frame table: a frame count and a pair count.
    Bytes table = ByteWriter().u32(5).u32(0xFFFFFFFF).u32(0).u32(0xFFFFFFFF).u32(1).u32(0).bytes;
    table.resize(96, 0);
    ByteWriter trailer;
    trailer.bytes = table;
    // The table offset 4 points just behind the value 5, where the frame count of 0xFFFFFFFF
    // stands.
    trailer.u32(4);
    CSerializer t;
    // Counts larger than the table can hold do not make the load fail. The pairs that are there
    // are used, so key 1 is still found at offset 0.
    EXPECT_FALSE(t.load(toMemory(trailer.bytes)));
    int32_t v = 0;
    EXPECT_FALSE(t.readInt32(v, 1));
    EXPECT_EQ(v, 5);
}

TEST(Serializer, SequentialObjectsReportRunningShort)
{
    // Loops over a stored count of objects stop once the data is used up.
    Bytes b = ByteWriter().u32(0xFFFFFFFF).u32(1).str("a").byte(0).u32(0).bytes;
    CSerializer ar;
    ar.getStream()->attach(toMemory(b));
    ar.setSequential(true);
    uint32_t count = 0;
    ASSERT_FALSE(ar.readInt32(count));
    std::vector<Leaf> leaves;
    for (uint32_t i = 0; i < count; ++i) {
        Leaf leaf;
        // The one leaf uses 14 bytes and ends the data. Leaf::load ignores its failed reads, so
        // readObject itself has to report the second leaf as missing.
        if (ar.readObject(leaf))
            break;
        leaves.push_back(leaf);
    }
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0].text, "a");
}

TEST(Serializer, InlineOffsetsBeyondTheDataReadNothing)
{
    Bytes b = ByteWriter().u32(2).u32(1).u32(0xFFFFFFF0).u32(2).u32(20).u32(0xFFFFFFFF).u32(0xFFFFFFFF).bytes;
    CSerializer ar;
    EXPECT_FALSE(ar.open(CSerializer::FORMAT_INLINE, toMemory(b)));
    int32_t v = 6;
    EXPECT_TRUE(ar.readInt32(v, 1));
    EXPECT_EQ(v, 6);
    Leaf leaf = makeLeaf(1);
    EXPECT_FALSE(ar.readObject(leaf, 2)); // a huge length and count: an empty object
    EXPECT_EQ(leaf, makeLeaf(1));
    // The object's content starts at 24, and 24 + 0xFFFFFFFF would wrap to 23 in 32 bits, back
    // inside the data. The end is held at the largest value instead.
    EXPECT_EQ(ar.getPosition(), 0xFFFFFFFFu);
}

// Keys and elements go in ascending order of their unsigned 32-bit value,
// so 0xFFFFFFFF (-1) comes last and 0x80000000 after every non-negative one.
TEST(Serializer, IntSetMapOrderIsThatOfTheUnsignedValues)
{
    CSerializer out;
    out.setSequential(true);
    out.writeIntSetMap({{-1, {7}}, {5, {-1, 3, INT32_MIN}}, {INT32_MIN, {}}, {0, {1}}});
    auto memory = out.finish();
    Bytes b = toBytes(memory);
    Bytes expected = ByteWriter()
                         .u32(4)
                         .u32(0).u32(1).u32(1)
                         .u32(5).u32(3).u32(3).u32(0x80000000u).u32(0xFFFFFFFFu)
                         .u32(0x80000000u).u32(0)
                         .u32(0xFFFFFFFFu).u32(1).u32(7)
                         .bytes;
    ASSERT_GE(b.size(), expected.size());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + expected.size()), expected);

    // Read back, the map is the one written.
    CSerializer in;
    // A sequential archive still ends with a table holding the root frame, so loading it succeeds.
    ASSERT_FALSE(in.load(memory));
    in.setSequential(true);
    CSerializer::IntSetMap sets;
    EXPECT_FALSE(in.readIntSetMap(sets));
    EXPECT_EQ(sets, (CSerializer::IntSetMap{{-1, {7}}, {5, {-1, 3, INT32_MIN}}, {INT32_MIN, {}}, {0, {1}}}));
}

} // namespace
