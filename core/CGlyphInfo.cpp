/*
 * Stores one message layer's glyph settings under the keys 1 to 9 and reads them back. save and
 * load must agree on the key and type of each member, or a value would land in the wrong one.
 */
#include "core/CGlyphInfo.h"

#include "foundation/CSerializer.h"

namespace tolvane {

namespace {

// x under key, y under key + 1; a missing value keeps its coordinate.
void readPoint(CSerializer& archive, TPoint<int>& point, uint32_t key)
{
    int32_t x = point.getX();
    int32_t y = point.getY();
    archive.readInt32(x, key);
    archive.readInt32(y, key + 1);
    point = TPoint<int>(x, y);
}

} // namespace

void CGlyphInfo::save(CSerializer& archive) const
{
    archive.writeByte(homing, 1);
    archive.writeByte(glyphSet, 2);
    archive.writeByte(rpGlyphSet, 3);
    archive.writeString(glyphLayer, 4);
    archive.writeString(rpGlyphLayer, 5);
    archive.writeInt32(position.getX(), 6);
    archive.writeInt32(position.getY(), 7);
    archive.writeInt32(rpPosition.getX(), 8);
    archive.writeInt32(rpPosition.getY(), 9);
}

void CGlyphInfo::load(CSerializer& archive)
{
    archive.readByte(homing, 1);
    archive.readByte(glyphSet, 2);
    archive.readByte(rpGlyphSet, 3);
    archive.readString(glyphLayer, 4);
    archive.readString(rpGlyphLayer, 5);
    // A point takes two keys: this one reads 6 and 7, so the next begins at 8.
    readPoint(archive, position, 6);
    readPoint(archive, rpPosition, 8);
}

} // namespace tolvane
