// Text tween records in the archive: the fields under their own keys, in
// a frame of their own so that the records of a list stay apart.

#include "save/CSaveData.h"

#include "foundation/CSerializer.h"
#include "text/CTextLayer.h"

#include <cstdint>

namespace tolvane {

namespace {

constexpr int32_t RECORD_VERSION = 1;

// Records from before the version field kept the value as an integer: an
// alpha of 0..255, a scale in 16.16 fixed point (two decimals kept).
float oldValue(int32_t param, int32_t v)
{
    switch (param) {
    case 2:
        return static_cast<float>(v) / 255.0f;
    case 3:
    case 4: {
        const int64_t whole = static_cast<int64_t>(v >> 16) * 100;
        const int64_t fraction = (static_cast<int64_t>(v % 65536) * 100) >> 16;
        return static_cast<float>(whole + fraction) / 100.0f;
    }
    default:
        return static_cast<float>(v);
    }
}

class CTweenRecord : public ISerializable {
public:
    explicit CTweenRecord(CTextLayer::CTweenInfo& info) : m_info(info) {}

    void save(CSerializer& archive) const override
    {
        archive.writeInt32(RECORD_VERSION, 10);
        archive.writeInt32(m_info.param, 5);
        archive.writeByte(m_info.entire ? 1 : 0, 8);
        archive.writeInt32(m_info.ease, 4);
        archive.writeFloat(m_info.diff, 3);
        archive.writeInt32(m_info.time, 7);
        archive.writeInt32(m_info.delay, 6);
        archive.writeByte(m_info.randomdelay ? 1 : 0, 9);
        archive.writeInt32(m_info.yoyo, 2);
        archive.writeByte(m_info.out ? 1 : 0, 1);
    }

    void load(CSerializer& archive) override
    {
        int32_t version = 0;
        archive.readInt32(version, 10);
        archive.readInt32(m_info.param, 5);
        archive.readByte(m_info.entire, 8);
        archive.readInt32(m_info.ease, 4);
        if (version == 0) {
            int32_t value = 0;
            archive.readInt32(value, 3);
            m_info.diff = oldValue(m_info.param, value);
        } else {
            archive.readFloat(m_info.diff, 3);
        }
        archive.readInt32(m_info.time, 7);
        archive.readInt32(m_info.delay, 6);
        archive.readByte(m_info.randomdelay, 9);
        archive.readInt32(m_info.yoyo, 2);
        archive.readByte(m_info.out, 1);
    }

private:
    CTextLayer::CTweenInfo& m_info;
};

} // namespace

bool CSaveData::CTweenInfoSerializer::saveAny(CSerializer& archive, const std::any& value)
{
    auto* info = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (!info || !*info)
        return false;
    archive.writeObject(CTweenRecord(**info));
    return true;
}

bool CSaveData::CTweenInfoSerializer::loadAny(CSerializer& archive, std::any& value)
{
    auto* info = std::any_cast<CTextLayer::CTweenInfo*>(&value);
    if (!info || !*info)
        return false;
    CTweenRecord record(**info);
    // A record whose frame is missing, or whose bytes ran out, empties the
    // value: so the reader of a list knows that the stored count lied.
    if (archive.readObject(record))
        value.reset();
    return true;
}

} // namespace tolvane
