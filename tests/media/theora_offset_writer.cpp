// Writes an Ogg Theora movie whose visible picture sits inside a larger coded
// frame (ffmpeg's encoder always puts it at the origin): a 64x48 frame with a
// 40x24 picture at (8, 16), four frames of a moving pattern.
#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Ogg packets collect inside the stream until they fill a page. Without flush only pages that
// libogg finds full enough come out; with flush what is left comes out too, as a short page. The
// loop goes on until no page remains.
void writePages(ogg_stream_state* stream, std::FILE* out, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
        std::fwrite(page.header, 1, size_t(page.header_len), out);
        std::fwrite(page.body, 1, size_t(page.body_len), out);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    th_info info;
    th_info_init(&info);
    // The coded frame has to be a multiple of 16 each way: 4 x 16 by 3 x 16. The picture leaves 16
    // rows above and 48 - 16 - 24 = 8 below, so a reader that measures the offset from the wrong
    // edge gets other pixels.
    info.frame_width = 64;
    info.frame_height = 48;
    info.pic_width = 40;
    info.pic_height = 24;
    info.pic_x = 8;
    info.pic_y = 16;
    info.colorspace = TH_CS_UNSPECIFIED;
    info.pixel_fmt = TH_PF_420;
    info.fps_numerator = 30;
    info.fps_denominator = 1;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.quality = 48;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (!encoder)
        return 1;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5eed);
    th_comment comment;
    th_comment_init(&comment);
    ogg_packet packet;
    // The header packets have to come before the first frame. Flushing after each one gives it a
    // page of its own, so the frames start on a fresh page.
    while (th_encode_flushheader(encoder, &comment, &packet) > 0) {
        ogg_stream_packetin(&stream, &packet);
        writePages(&stream, out, true);
    }
    std::vector<unsigned char> y(64 * 48), cb(32 * 24), cr(32 * 24);
    const int frames = 4;
    for (int f = 0; f < frames; ++f) {
        // Luma stays within 16 to 235 because the remainder is at most 219. The last pixel of the
        // last frame is 47 * 3 + 63 * 2 + 3 * 20 = 327, which leaves 107 and is stored as 123.
        for (int i = 0; i < 48; ++i)
            for (int k = 0; k < 64; ++k)
                y[size_t(i * 64 + k)] = (unsigned char)(16 + ((i * 3 + k * 2 + f * 20) % 220));
        for (int i = 0; i < 24; ++i)
            for (int k = 0; k < 32; ++k) {
                cb[size_t(i * 32 + k)] = (unsigned char)(64 + (k * 4 + f * 8) % 128);
                cr[size_t(i * 32 + k)] = (unsigned char)(64 + (i * 5 + f * 16) % 128);
            }
        th_ycbcr_buffer buffer;
        // Each plane is given as width, height, stride and data. The encoder takes the whole coded
        // frame, margins included, and with 4:2:0 the chroma planes are half as large each way.
        buffer[0] = {64, 48, 64, y.data()};
        buffer[1] = {32, 24, 32, cb.data()};
        buffer[2] = {32, 24, 32, cr.data()};
        if (th_encode_ycbcr_in(encoder, buffer) != 0)
            return 1;
        // The flag is set for the last frame alone and marks its packet as the end of the stream.
        while (th_encode_packetout(encoder, f == frames - 1, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            writePages(&stream, out, f == frames - 1);
        }
    }
    writePages(&stream, out, true);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    ogg_stream_clear(&stream);
    th_info_clear(&info);
    // Writes are buffered, so a full disk may show only when the file is closed; the exit status
    // carries that.
    return std::fclose(out) == 0 ? 0 : 1;
}
