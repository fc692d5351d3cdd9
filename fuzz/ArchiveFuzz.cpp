// The archive reader over arbitrary bytes, in both formats, keyed and
// sequential; and a write-then-read round trip driven by the bytes, which
// must give back what was written.
#include "foundation/CSerializer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// Reads every kind of value under a handful of keys, and objects within
// objects to a bounded depth.
struct AnyObject : ISerializable {
    int depth = 0;
    std::vector<std::string> texts;

    void save(CSerializer&) const override {}
    void load(CSerializer& ar) override
    {
        int32_t i = 0;
        float f = 0;
        uint8_t b = 0;
        bool flag = false;
        std::string s;
        CSerializer::StringMap map;
        CSerializer::IntSetMap sets;
        CSerializer::CharSet chars;
        ar.readInt32(i, 1);
        ar.readString(s, 2);
        ar.readByte(b, 3);
        ar.readByte(flag, 4);
        ar.readFloat(f, 5);
        ar.readStringMap(map, 6);
        ar.readIntSetMap(sets, 1);
        ar.readCharSet(chars, 7);
        ar.readString(s);
        texts.push_back(s);
        if (depth >= 3)
            return;
        AnyObject child;
        child.depth = depth + 1;
        ar.readObject(child, 8);
        ar.readObject(child, 9);
        uint32_t count = 0;
        if (!ar.readInt32(count, 10)) {
            // Inline key maps can lead every element back to the same
            // objects; a bound keeps the harness from growing exponentially.
            for (uint32_t k = 0; k < count && k < 4; ++k) {
                std::string name;
                AnyObject element;
                element.depth = depth + 1;
                if (ar.readObject(name, element))
                    break;
            }
        }
    }
};

std::shared_ptr<CMemory> copy(const uint8_t* data, size_t size)
{
    auto memory = makeMemory(uint32_t(size));
    if (size)
        std::memcpy(memory->getData(), data, size);
    return memory;
}

void readArbitrary(int32_t format, bool sequential, const uint8_t* data, size_t size)
{
    CSerializer ar;
    ar.open(format, copy(data, size));
    ar.setSequential(sequential);
    AnyObject root;
    root.load(ar);
    AnyObject unkeyed;
    ar.readObject(unkeyed);
}

// A record whose fields the input chooses; written, read back and compared.
// Keys are unique within a record, or 0.
struct Record : ISerializable {
    std::vector<uint8_t> ops;
    std::vector<uint32_t> keys;
    std::vector<int32_t> ints;
    std::vector<std::string> strings;
    std::vector<Record> children;
    CSerializer::StringMap map;

    void save(CSerializer& ar) const override
    {
        size_t i = 0, s = 0, c = 0;
        for (size_t n = 0; n < ops.size(); ++n) {
            const uint32_t key = keys[n];
            switch (ops[n] & 3) {
            case 0: ar.writeInt32(ints[i++], key); break;
            case 1: ar.writeString(strings[s++], key); break;
            case 2: ar.writeObject(children[c++], key); break;
            case 3: ar.writeStringMap(map, key); break;
            }
        }
    }
    void load(CSerializer&) override {}
};

// Reads back the fields of a record written as above, into fresh values.
bool sameAfterReading(CSerializer& ar, const Record& r)
{
    size_t i = 0, s = 0, c = 0;
    for (size_t n = 0; n < r.ops.size(); ++n) {
        const uint32_t key = r.keys[n];
        const uint8_t kind = r.ops[n] & 3;
        if (!ar.isSequential() && key == 0) {
            // Unkeyed values of a keyed archive are found by position only.
            i += kind == 0;
            s += kind == 1;
            c += kind == 2;
            continue;
        }
        switch (kind) {
        case 0: {
            int32_t v = 0;
            if (ar.readInt32(v, key) || v != r.ints[i++])
                return false;
            break;
        }
        case 1: {
            std::string v;
            if (ar.readString(v, key) || v != r.strings[s++])
                return false;
            break;
        }
        case 2: {
            struct Check : ISerializable {
                const Record* record;
                bool same = true;
                void save(CSerializer&) const override {}
                void load(CSerializer& a) override { same = sameAfterReading(a, *record); }
            } check;
            check.record = &r.children[c++];
            if (ar.readObject(check, key) || !check.same)
                return false;
            break;
        }
        case 3: {
            CSerializer::StringMap v;
            if (ar.readStringMap(v, key) || v != r.map)
                return false;
            break;
        }
        }
    }
    return true;
}

size_t buildRecord(Record& r, const uint8_t* data, size_t size, int depth)
{
    size_t at = 0;
    while (at < size && r.ops.size() < 32) {
        uint8_t op = data[at++];
        if (op == 0xFF)
            break; // ends this record
        if ((op & 3) == 2 && depth >= 4)
            op &= ~3;
        r.ops.push_back(op);
        r.keys.push_back((op >> 2) ? uint32_t(r.ops.size()) : 0);
        switch (op & 3) {
        case 0: r.ints.push_back(int32_t(uint32_t(op) * 0x01010101u)); break;
        case 1: {
            size_t n = at < size ? data[at++] % 16 : 0;
            n = std::min(n, size - at);
            r.strings.emplace_back(reinterpret_cast<const char*>(data + at), n);
            at += n;
            break;
        }
        case 2:
            r.children.emplace_back();
            at += buildRecord(r.children.back(), data + at, size - at, depth + 1);
            break;
        case 3: r.map[std::to_string(op % 4)] = std::string(op % 5, char(op)); break;
        }
    }
    if (depth > 0 && r.ops.empty()) {
        // An object that writes nothing shares its start with whatever
        // follows, and the frame table cannot tell their frames apart.
        r.ops.push_back(4);
        r.keys.push_back(1);
        r.ints.push_back(1);
    }
    return at;
}

void roundTrip(bool sequential, const uint8_t* data, size_t size)
{
    Record record;
    buildRecord(record, data, size, 0);
    CSerializer out(uint32_t(1 + size % 64));
    out.setSequential(sequential);
    record.save(out);
    auto memory = out.finish();
    if (!memory)
        std::abort();
    CSerializer in;
    if (in.load(memory))
        std::abort();
    in.setSequential(sequential);
    if (!sameAfterReading(in, record))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 4)
        roundTrip((mode & 2) != 0, data, size);
    else
        readArbitrary(mode & 1, (mode & 2) != 0, data, size);
    return 0;
}
