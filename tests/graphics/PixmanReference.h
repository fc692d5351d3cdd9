#pragma once

#include "graphics/CMatrix2D.h"

#include <pixman.h>

#include <cstdint>
#include <vector>

namespace tolvane::test {

// Straight-alpha pixels (0xAARRGGBB) to the premultiplied form pixman
// works in, and back.
inline uint32_t premultiply(uint32_t p)
{
    uint32_t a = p >> 24;
    auto ch = [&](int shift) { return ((((p >> shift) & 255) * a + 127) / 255) << shift; };
    return (a << 24) | ch(16) | ch(8) | ch(0);
}

// The matrix (destination to source) as pixman's transform.
inline pixman_transform_t pixmanTransform(const CMatrix2D& m)
{
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(m.a);
    t.matrix[0][1] = pixman_double_to_fixed(m.b);
    t.matrix[0][2] = pixman_double_to_fixed(m.tx);
    t.matrix[1][0] = pixman_double_to_fixed(m.d);
    t.matrix[1][1] = pixman_double_to_fixed(m.e);
    t.matrix[1][2] = pixman_double_to_fixed(m.ty);
    return t;
}

// Composites src over dst (both w x h, rows back to back) with pixman's
// operator, through a solid mask of the given opacity when it is below 255.
inline void pixmanComposite(pixman_op_t op, pixman_format_code_t srcFormat, std::vector<uint32_t>& src,
                            pixman_format_code_t dstFormat, std::vector<uint32_t>& dst, int w, int h, int opacity)
{
    pixman_image_t* s = pixman_image_create_bits(srcFormat, w, h, src.data(), w * 4);
    pixman_image_t* d = pixman_image_create_bits(dstFormat, w, h, dst.data(), w * 4);
    pixman_image_t* m = nullptr;
    if (opacity < 255) {
        pixman_color_t c{0, 0, 0, static_cast<uint16_t>(opacity * 257)};
        m = pixman_image_create_solid_fill(&c);
    }
    pixman_image_composite32(op, s, m, d, 0, 0, 0, 0, 0, 0, w, h);
    if (m)
        pixman_image_unref(m);
    pixman_image_unref(s);
    pixman_image_unref(d);
}

} // namespace tolvane::test
