/*
 * Decodes an Ogg Theora movie on a worker thread and draws its current picture, with alpha from an
 * optional second movie, into a surface of four-byte pixels. open reads the headers on the
 * caller's thread and starts decodeLoop; update then waits until m_decoded reaches m_targetCount,
 * converts the picture and raises the target by the clock. The worker decodes only while it is
 * behind the target, so update can read the decoder between its wait and the raise. m_mutex and
 * m_cond guard the counters and flags the threads share. close joins the worker before the decoder
 * is freed.
 */
#include "media/CTheora.h"

#include "foundation/CFile.h"
#include "graphics/ISurface.h"
#include "media/FrameCount.h"
#include "platform/BgraPixels.h"
#include "platform/IClock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace tolvane {

namespace {

// 16.16 fixed-point colour tables, filled once.
struct ColourTables {
    int redFromCr[256];
    int greenFromCr[256];
    int greenFromCb[256];
    int blueFromCb[256];
    uint8_t clamp[1280];
};

ColourTables g_tables;
std::once_flag g_tablesOnce;

// Adding a half before the shift rounds to the nearest whole number, with ties going up: 1.5 gives
// 2 and -1.5 gives -1.
int nearest(int x)
{
    return (x + 32768) >> 16;
}

void fillTables()
{
    for (int i = 0; i < 256; ++i) {
        // Red and blue depend on one sample each, so their terms are stored finished. 91881 /
        // 65536 is about 1.402, so a Cr of 228, which is 100 above the middle, gives 140.
        g_tables.redFromCr[i] = nearest((i - 128) * 91881);
        // Green needs both samples, so its two parts stay in 16.16 and are shifted after they are
        // added. The rounding half sits in the Cb part alone, so the sum is rounded once.
        g_tables.greenFromCr[i] = (128 - i) * 46802;
        g_tables.greenFromCb[i] = (128 - i) * 22553 + 32768;
        g_tables.blueFromCb[i] = nearest((i - 128) * 116130);
    }
    // The first 512 entries give 0, the next 256 the value itself and the last 512 give 255. Luma
    // plus a term runs from -227 to 480, which stays inside the table once 512 is added.
    for (int i = 0; i < 1280; ++i)
        g_tables.clamp[i] = uint8_t(i < 512 ? 0 : i < 768 ? i - 512 : 255);
}

// An empty packet repeats the previous frame, so it counts as dependent. In the first byte 0x80
// marks a header and 0x40 a frame built on earlier ones.
bool isInterFrame(const ogg_packet& packet)
{
    return packet.bytes == 0 || ((packet.packet[0] & 0x80) == 0 && (packet.packet[0] & 0x40) != 0);
}

} // namespace

std::shared_ptr<CTheora> CTheora::create()
{
    std::call_once(g_tablesOnce, fillTables);
    return std::make_shared<CTheora>();
}

// open makes the mask without going through create, so the tables are prepared here too.
CTheora::CTheora()
{
    std::call_once(g_tablesOnce, fillTables);
    ogg_sync_init(&m_sync);
}

// close returns early when there is no decoder, so freeDecoder is called again for what may be
// left. The sync state goes last, after the worker that reads through it has been joined.
CTheora::~CTheora()
{
    close();
    freeDecoder();
    ogg_sync_clear(&m_sync);
}

// The worker must be joined or not yet started, because it uses decoder, stream and sync without a
// lock. The sync state is emptied but stays usable for the next readHeaders.
void CTheora::freeDecoder()
{
    if (m_decoder) {
        th_decode_free(m_decoder);
        m_decoder = nullptr;
    }
    if (m_streamInit) {
        ogg_stream_clear(&m_stream);
        m_streamInit = false;
    }
    ogg_sync_reset(&m_sync);
}

// Returns true on failure and then leaves no decoder. What was read beyond the third header stays
// in m_sync and m_stream, and the worker carries on from there.
bool CTheora::readHeaders()
{
    close();
    freeDecoder();
    if (!m_file || m_file->seek(0, 0) != 0)
        return true;
    th_info info;
    th_comment comment;
    th_setup_info* setup = nullptr;
    th_info_init(&info);
    th_comment_init(&comment);
    int headers = 0;
    bool failed = false;
    while (headers < 3) {
        char* buffer = ogg_sync_buffer(&m_sync, 4096);
        const size_t n = m_file->read(buffer, 4096);
        // The file ended before three headers were found.
        if (n == 0) {
            failed = true;
            break;
        }
        ogg_sync_wrote(&m_sync, long(n));
        ogg_page page;
        while (ogg_sync_pageout(&m_sync, &page) == 1) {
            if (ogg_page_bos(&page)) {
                // The last stream declared is the one followed.
                if (m_streamInit)
                    ogg_stream_clear(&m_stream);
                ogg_stream_init(&m_stream, ogg_page_serialno(&page));
                m_streamInit = true;
                // Headers belong to one stream, so those collected from an earlier stream are
                // thrown away and the count starts again.
                headers = 0;
                th_comment_clear(&comment);
                th_comment_init(&comment);
                th_info_clear(&info);
                th_info_init(&info);
                if (setup) {
                    th_setup_free(setup);
                    setup = nullptr;
                }
            }
            // libogg refuses a page whose serial number differs from the stream's, so pages of
            // other streams drop out here.
            if (m_streamInit)
                ogg_stream_pagein(&m_stream, &page);
        }
        ogg_packet packet;
        // Stopping at the third header leaves the first frame packet in the stream for the worker.
        // Packets that are not Theora headers are taken out but not counted.
        while (m_streamInit && headers < 3 && ogg_stream_packetout(&m_stream, &packet) == 1) {
            if (th_decode_headerin(&info, &comment, &setup, &packet) > 0)
                ++headers;
        }
    }
    // A zero rate would break the division below, and the picture must lie inside the coded frame
    // because convert reads from its offset.
    if (!failed && (info.pic_width == 0 || info.pic_height == 0 || info.fps_numerator == 0 ||
                    info.fps_denominator == 0 || info.pic_x + info.pic_width > info.frame_width ||
                    info.pic_y + info.pic_height > info.frame_height))
        failed = true;
    // A mask has no target, so no surface is allocated for it.
    if (!failed && m_target &&
        m_target->allocate(int(info.pic_width), int(info.pic_height), ISurface::FORMAT_ARGB32, 0))
        failed = true;
    if (!failed) {
        m_pictureOffset = TPoint<int>(int(info.pic_x), int(info.pic_y));
        m_pictureWidth = int(info.pic_width);
        m_pictureHeight = int(info.pic_height);
        // 30000 / 1001 gives about 29.97 frames a second, an interval of about 33.37 ms and a
        // ceiling of 30. The ceiling limits how far update may jump at once.
        const float fps = float(info.fps_numerator) / float(info.fps_denominator);
        m_interval = 1000.0f / fps;
        m_fpsCeiling = int(std::min(1.0e6f, std::ceil(fps)));
        m_decoder = th_decode_alloc(&info, setup);
        if (!m_decoder)
            failed = true;
    }
    // The decoder does not need the setup data once it is allocated, so it is freed on success as
    // well.
    if (setup)
        th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    if (failed)
        freeDecoder();
    return failed;
}

bool CTheora::open(std::shared_ptr<ISurface> target, std::shared_ptr<CFile> file, bool loop)
{
    close();
    m_target = std::move(target);
    m_file = std::move(file);
    m_loop = loop;
    if (readHeaders())
        return true;

    const std::string& name = m_file->getFileName();
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    // movies/intro.ogg looks for movies/intro_m.ogg. The dot must follow the last slash, or a dot
    // in a folder name would be taken for the start of an extension.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const std::string maskName = name.substr(0, dot) + "_m." + name.substr(dot + 1);
        std::shared_ptr<CFile> maskFile = m_file->clone(false);
        if (maskFile && !maskFile->open(maskName)) {
            auto mask = std::make_shared<CTheora>();
            mask->m_file = std::move(maskFile);
            mask->m_loop = loop;
            // The mask goes straight to readHeaders, so it does not look for a mask of its own. If
            // it cannot be read, the movie plays opaque and open still succeeds.
            if (!mask->readHeaders()) {
                mask->startThread();
                m_mask = std::move(mask);
            }
        }
    }
    startThread();
    return false;
}

// m_decoded is the number of the last frame counted, from 0, so -1 against a target of 0 lets the
// worker prepare the first frame before any update. The fields are set before the thread exists
// and need no lock. A start time of 0 means that the clock has not begun.
void CTheora::startThread()
{
    m_stopped = false;
    m_newPicture = false;
    m_hasPicture = false;
    m_startTime = 0;
    m_decoded = -1;
    m_targetCount = 0;
    m_thread = std::thread([this] { decodeLoop(); });
}

void CTheora::decodeLoop()
{
    bool late = false;
    // A loop pass over the whole file that counts nothing would leave the
    // window's thread waiting for ever.
    bool countedThisPass = false;
    for (;;) {
        ogg_packet packet;
        if (ogg_stream_packetout(&m_stream, &packet) == 1) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // The worker parks here with a packet in hand until update raises the target or
                // close stops it.
                m_cond.wait(lock, [this] { return m_stopped || m_decoded < m_targetCount; });
                if (m_stopped)
                    return;
                // With frame 3 decoded and a target of 6 the gap is 3, so the worker is late. It
                // then counts dependent frames without decoding them, until a frame that stands
                // alone is decoded and clears the flag. Clearing it sooner would build pictures on
                // frames that were skipped.
                if (m_targetCount - m_decoded > 1)
                    late = true;
            }
            const bool header = packet.bytes > 0 && (packet.packet[0] & 0x80) != 0;
            bool picture = false;
            if (!(late && !header && isInterFrame(packet))) {
                if (packet.granulepos >= 0) {
                    ogg_int64_t granule = packet.granulepos;
                    th_decode_ctl(m_decoder, TH_DECCTL_SET_GRANPOS, &granule, sizeof granule);
                }
                // Decoding runs outside the lock, so the other thread can still read the counters.
                // A refused packet, such as a header met again after a loop, is not counted; a
                // duplicate frame is counted but brings no new picture.
                const int result = th_decode_packetin(m_decoder, &packet, nullptr);
                if (result != 0 && result != TH_DUPFRAME)
                    continue;
                picture = result == 0;
                late = false;
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (picture) {
                m_newPicture = true;
                m_hasPicture = true;
            }
            ++m_decoded;
            countedThisPass = true;
            m_cond.notify_all();
            continue;
        }
        {
            // Reads that yield no packet do not reach the wait above, so a stop is looked for here
            // as well.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                return;
        }
        char* buffer = ogg_sync_buffer(&m_sync, 65536);
        const size_t n = m_file->read(buffer, 65536);
        if (n > 0) {
            ogg_sync_wrote(&m_sync, long(n));
            ogg_page page;
            while (ogg_sync_pageout(&m_sync, &page) == 1)
                ogg_stream_pagein(&m_stream, &page);
            continue;
        }
        if (!m_loop || !countedThisPass || m_file->seek(0, 0) != 0) {
            // Waking the waiters lets update see that its target will not be reached.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
            m_cond.notify_all();
            return;
        }
        countedThisPass = false;
        // The file starts again from its first page, so leftover bytes and the old page order are
        // dropped. The decoder is kept for the next pass.
        ogg_stream_reset(&m_stream);
        ogg_sync_reset(&m_sync);
    }
}

bool CTheora::isPlaying()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_stopped;
}

int CTheora::getTarget()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targetCount;
}

void CTheora::close()
{
    // A worker is started only after readHeaders has made a decoder, so without one there is
    // nothing to join.
    if (!m_decoder)
        return;
    {
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_cond.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    freeDecoder();
    // Destroying the mask runs its own close, which joins its worker.
    m_mask.reset();
}

namespace {

// The three chroma terms of samples [first, end) of one chroma row, from the
// tables: what the pixels of both luma rows over it add to their luma.
void chromaTerms(const uint8_t* cb, const uint8_t* cr, int first, int end, int16_t* blue, int16_t* green,
                 int16_t* red)
{
    const ColourTables& t = g_tables;
    for (int j = first; j < end; ++j) {
        blue[j] = int16_t(t.blueFromCb[cb[j]]);
        green[j] = int16_t((t.greenFromCr[cr[j]] + t.greenFromCb[cb[j]]) >> 16);
        red[j] = int16_t(t.redFromCr[cr[j]]);
    }
}

#if defined(__SSE2__)
// The same terms eight samples at a time, in the tables' exact integer
// arithmetic: products too large for 16-bit factors are split over the two
// halves of pmaddwd and a shift by 16.
int chromaTermsSse2(const uint8_t* cb, const uint8_t* cr, int count, int16_t* blue, int16_t* green, int16_t* red)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i high = _mm_set1_epi32(int32_t(0xFFFF0000u));
    const __m128i round = _mm_set1_epi32(32768);
    const __m128i blueRest = _mm_set1_epi32(25297 << 16 | 25297);  // 116130 - 65536 in two halves
    const __m128i redRest = _mm_set1_epi32(26345);                 // 91881 - 65536
    const __m128i greenCr = _mm_set1_epi32(int32_t(uint32_t(uint16_t(-23401)) << 16 | uint16_t(-23401)));
    const __m128i greenCb = _mm_set1_epi32(uint16_t(-22553));
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i cbBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + j));
        const __m128i crBytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + j));
        const __m128i u = _mm_sub_epi16(_mm_unpacklo_epi8(cbBytes, zero), bias);
        const __m128i v = _mm_sub_epi16(_mm_unpacklo_epi8(crBytes, zero), bias);
        __m128i terms[3][2];
        for (int half = 0; half < 2; ++half) {
            // Each 32-bit lane holds one sample twice.
            const __m128i uu = half ? _mm_unpackhi_epi16(u, u) : _mm_unpacklo_epi16(u, u);
            const __m128i vv = half ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v);
            // 50594 does not fit a signed 16-bit factor, so both halves of the lane multiply by
            // 25297 and pmaddwd adds them; the masked upper half adds the sample times 65536. A Cb
            // of 228 is a sample of 100: 5059400 + 6553600 = 11613000, which rounds to 177 as in
            // the table.
            const __m128i b = _mm_add_epi32(_mm_madd_epi16(uu, blueRest), _mm_and_si128(uu, high));
            const __m128i r = _mm_add_epi32(_mm_madd_epi16(vv, redRest), _mm_and_si128(vv, high));
            // The Cr factor -46802 is split into two halves of -23401. The Cb factor fits as it
            // is, so its upper half is 0 and the sample counts once.
            const __m128i g = _mm_add_epi32(_mm_madd_epi16(vv, greenCr), _mm_madd_epi16(uu, greenCb));
            terms[0][half] = _mm_srai_epi32(_mm_add_epi32(b, round), 16);
            terms[1][half] = _mm_srai_epi32(_mm_add_epi32(g, round), 16);
            terms[2][half] = _mm_srai_epi32(_mm_add_epi32(r, round), 16);
        }
        // The terms lie between -227 and 225, so the saturating pack leaves them unchanged.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + j), _mm_packs_epi32(terms[0][0], terms[0][1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(green + j), _mm_packs_epi32(terms[1][0], terms[1][1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(red + j), _mm_packs_epi32(terms[2][0], terms[2][1]));
    }
    // Tells the caller how many samples are done, a multiple of 8; the remainder is left to
    // chromaTerms.
    return j;
}

// Sixteen pixels of one row: luma plus the terms, saturated as the clamp
// table does, interleaved as blue, green, red, alpha.
int pixelsSse2(const uint8_t* y, const uint8_t* a, const int16_t* blue, const int16_t* green, const int16_t* red,
               int width, uint8_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    int k = 0;
    for (; k + 16 <= width; k += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k));
        const __m128i low = _mm_unpacklo_epi8(luma, zero);
        const __m128i high = _mm_unpackhi_epi8(luma, zero);
        const __m128i alpha = a ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)) : opaque;
        // One term serves two neighbouring pixels. k moves in steps of 16, so k / 2 is exact and
        // no pair is split between two calls.
        storeBgra16(out + size_t(k) * 4, low, high, blue + k / 2, green + k / 2, red + k / 2, alpha);
    }
    return k;
}

#if defined(__x86_64__) || defined(__i386__)
#define TOLVANE_THEORA_AVX2 1
// Thirty-two pixels at a time where the processor has AVX2.
__attribute__((target("avx2"))) int pixelsAvx2(const uint8_t* y, const uint8_t* a, const int16_t* blue,
                                               const int16_t* green, const int16_t* red, int width, uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i opaque = _mm256_set1_epi8(char(0xFF));
    int k = 0;
    for (; k + 32 <= width; k += 32) {
        const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + k));
        // The unpack works inside each 128-bit half, so low holds pixels 0 to 7 and 16 to 23, and
        // high holds 8 to 15 and 24 to 31.
        const __m256i low = _mm256_unpacklo_epi8(luma, zero);
        const __m256i high = _mm256_unpackhi_epi8(luma, zero);
        const __m256i alpha = a ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)) : opaque;
        storeBgra32(out + size_t(k) * 4, low, high, blue + k / 2, green + k / 2, red + k / 2, alpha);
    }
    return k;
}

// The chroma terms sixteen samples at a time, as chromaTermsSse2 works.
__attribute__((target("avx2"))) int chromaTermsAvx2(const uint8_t* cb, const uint8_t* cr, int count,
                                                    int16_t* blue, int16_t* green, int16_t* red)
{
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i high = _mm256_set1_epi32(int32_t(0xFFFF0000u));
    const __m256i round = _mm256_set1_epi32(32768);
    const __m256i blueRest = _mm256_set1_epi32(25297 << 16 | 25297);
    const __m256i redRest = _mm256_set1_epi32(26345);
    const __m256i greenCr = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(-23401)) << 16 | uint16_t(-23401)));
    const __m256i greenCb = _mm256_set1_epi32(uint16_t(-22553));
    int j = 0;
    for (; j + 16 <= count; j += 16) {
        const __m256i u = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + j))), bias);
        const __m256i v = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + j))), bias);
        __m256i terms[3][2];
        for (int half = 0; half < 2; ++half) {
            // The low unpack takes samples 0 to 3 and 8 to 11, the high one 4 to 7 and 12 to 15.
            // Packing the two results puts them back in order, 0 to 15.
            const __m256i uu = half ? _mm256_unpackhi_epi16(u, u) : _mm256_unpacklo_epi16(u, u);
            const __m256i vv = half ? _mm256_unpackhi_epi16(v, v) : _mm256_unpacklo_epi16(v, v);
            const __m256i b = _mm256_add_epi32(_mm256_madd_epi16(uu, blueRest), _mm256_and_si256(uu, high));
            const __m256i r = _mm256_add_epi32(_mm256_madd_epi16(vv, redRest), _mm256_and_si256(vv, high));
            const __m256i g = _mm256_add_epi32(_mm256_madd_epi16(vv, greenCr), _mm256_madd_epi16(uu, greenCb));
            terms[0][half] = _mm256_srai_epi32(_mm256_add_epi32(b, round), 16);
            terms[1][half] = _mm256_srai_epi32(_mm256_add_epi32(g, round), 16);
            terms[2][half] = _mm256_srai_epi32(_mm256_add_epi32(r, round), 16);
        }
        // Within each 128-bit half the packs keep the samples in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(blue + j), _mm256_packs_epi32(terms[0][0], terms[0][1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(green + j), _mm256_packs_epi32(terms[1][0], terms[1][1]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(red + j), _mm256_packs_epi32(terms[2][0], terms[2][1]));
    }
    return j;
}

// Asks the processor once and keeps the answer. The functions built for AVX2 must run only where
// this is true, since their instructions fault elsewhere.
bool hasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
#endif

} // namespace

// Reads the chroma planes as half the luma size each way. rows needs height pointers, each to at
// least width * 4 bytes. Alpha is taken from its plane at the same offset as the luma; without a
// plane the pixels are opaque.
void CTheora::convert(const th_ycbcr_buffer ycbcr, int pictureX, int pictureY, int width, int height,
                      const th_img_plane* alpha, uint8_t* const* rows)
{
    std::call_once(g_tablesOnce, fillTables);
    if (width <= 0 || height <= 0)
        return;
    // Pointing at the middle of the table lets a negative sum be used as an index.
    const uint8_t* clamp = g_tables.clamp + 512;
    // An odd width needs one sample more: 61 pixels use 31.
    const int samples = (width + 1) / 2;
    // The terms of a chroma row serve the two luma rows over it.
    std::vector<int16_t> terms(size_t(samples) * 3);
    int16_t* blue = terms.data();
    int16_t* green = blue + samples;
    int16_t* red = green + samples;
    ptrdiff_t termsRow = -1;
    for (int i = 0; i < height; ++i) {
        const uint8_t* y = ycbcr[0].data + ptrdiff_t(pictureY + i) * ycbcr[0].stride + pictureX;
        const ptrdiff_t chromaRow = ptrdiff_t(pictureY / 2 + i / 2);
        if (chromaRow != termsRow) {
            const uint8_t* cb = ycbcr[1].data + chromaRow * ycbcr[1].stride + pictureX / 2;
            const uint8_t* cr = ycbcr[2].data + chromaRow * ycbcr[2].stride + pictureX / 2;
            int done = 0;
#if defined(__SSE2__)
#if defined(TOLVANE_THEORA_AVX2)
            if (hasAvx2())
                done = chromaTermsAvx2(cb, cr, samples, blue, green, red);
#endif
            // Each step takes up where the wider one stopped. Of 31 samples AVX2 does 16, SSE2
            // does 8 and the plain loop the last 7.
            done += chromaTermsSse2(cb + done, cr + done, samples - done, blue + done, green + done, red + done);
#endif
            chromaTerms(cb, cr, done, samples, blue, green, red);
            termsRow = chromaRow;
        }
        const uint8_t* a = alpha ? alpha->data + ptrdiff_t(pictureY + i) * alpha->stride + pictureX : nullptr;
        uint8_t* out = rows[i];
        int k = 0;
#if defined(__SSE2__)
#if defined(TOLVANE_THEORA_AVX2)
        if (hasAvx2())
            k = pixelsAvx2(y, a, blue, green, red, width, out);
#endif
        // For a row of 61 pixels AVX2 does 32, this call 16 and the loop below 13. k is even here,
        // so the terms start on a whole pair.
        k += pixelsSse2(y + k, a ? a + k : nullptr, blue + k / 2, green + k / 2, red + k / 2, width - k,
                        out + size_t(k) * 4);
#endif
        for (; k < width; ++k) {
            const int Y = y[k];
            const int j = k / 2;
            const uint8_t pixel[4] = {clamp[Y + blue[j]], clamp[Y + green[j]], clamp[Y + red[j]],
                                      a ? a[k] : uint8_t(255)};
            std::memcpy(out + size_t(k) * 4, pixel, 4);
        }
    }
}

void CTheora::update()
{
    if (!m_decoder)
        return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Blocks the caller until the frame asked for by the previous update is there, or the
        // worker has ended.
        m_cond.wait(lock, [this] { return m_stopped || m_decoded >= m_targetCount; });
        // A worker that stopped after reaching the target still has a picture to show, so the end
        // is reported at a later update, when the target is out of reach.
        if (m_stopped && m_decoded < m_targetCount) {
            // close takes this same mutex, so it must be released first.
            lock.unlock();
            // The handler may delete this movie's layer: nothing of ours is
            // touched after it.
            std::function<void()> finish = m_finish;
            close();
            if (finish)
                finish();
            return;
        }
    }
    IClock& clock = IClock::current();
    // The clock starts at the first update, so time spent between open and that call skips no
    // frames.
    if (m_startTime == 0)
        m_startTime = clock.now();

    bool maskReady = false;
    bool maskNew = false;
    if (m_mask) {
        const int target = m_targetCount;
        std::unique_lock<std::mutex> lock(m_mask->m_mutex);
        // The mask has to reach the same frame, so both pictures belong together. A mask that
        // ended sooner no longer holds up the movie and keeps giving its last picture.
        m_mask->m_cond.wait(lock, [&] { return m_mask->m_stopped || m_mask->m_decoded >= target; });
        maskReady = m_mask->m_hasPicture && m_mask->m_decoder;
        maskNew = m_mask->m_newPicture;
        m_mask->m_newPicture = false;
    }
    bool fresh, hasPicture;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hasPicture = m_hasPicture;
        fresh = m_newPicture && hasPicture;
        m_newPicture = false;
    }
    // A new mask picture alone also forces a redraw, since it changes the alpha of an unchanged
    // movie picture.
    if ((fresh || (maskNew && hasPicture)) && m_target) {
        // Both decoders are parked at the target, so their pictures hold still.
        th_ycbcr_buffer ycbcr;
        th_decode_ycbcr_out(m_decoder, ycbcr);
        m_target->lock();
        // Taking the smallest of surface, picture and decoded plane keeps reads and writes inside
        // all three.
        const int width = std::min({m_target->getWidth(), m_pictureWidth, ycbcr[0].width - m_pictureOffset.getX()});
        const int height =
            std::min({m_target->getHeight(), m_pictureHeight, ycbcr[0].height - m_pictureOffset.getY()});
        th_ycbcr_buffer maskPlanes;
        const th_img_plane* alpha = nullptr;
        if (maskReady) {
            th_decode_ycbcr_out(m_mask->m_decoder, maskPlanes);
            // A mask whose plane does not cover the picture counts as broken.
            if (maskPlanes[0].width >= m_pictureOffset.getX() + width &&
                maskPlanes[0].height >= m_pictureOffset.getY() + height)
                alpha = &maskPlanes[0];
        }
        if (width > 0 && height > 0 && m_target->getBytesPerPixel() == 4) {
            std::vector<uint8_t*> rows(static_cast<size_t>(height));
            for (int i = 0; i < height; ++i)
                rows[size_t(i)] = m_target->getRow(i);
            // One missing row skips the whole conversion, because convert writes to every row it
            // is given.
            if (std::find(rows.begin(), rows.end(), nullptr) == rows.end())
                convert(ycbcr, m_pictureOffset.getX(), m_pictureOffset.getY(), width, height, alpha, rows.data());
        }
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t elapsed = uint32_t(std::max<int32_t>(0, clockDiff(clock.now(), m_startTime)));
    const int64_t frame = frameAt(elapsed, m_interval);
    const int64_t target = m_targetCount;
    // The target moves on once the clock has reached it, normally by one frame. With 40 ms a
    // frame, a margin of 200, target 10 and frame 20, the movie is 400 ms behind, so the target
    // becomes 11 + 10 = 21, the jump being limited by m_fpsCeiling. The worker then sees a gap
    // above 1 and drops dependent frames. A negative margin turns such jumps off.
    if (frame >= target) {
        const int64_t behind = frame - target;
        int64_t next = target + 1;
        if (behind > 0 && m_delayMargin >= 0 && double(behind) * m_interval > double(m_delayMargin))
            next = target + 1 + std::min<int64_t>(m_fpsCeiling, behind);
        m_targetCount = int(std::min<int64_t>(next, INT32_MAX));
        m_cond.notify_all();
        if (m_mask) {
            // The movie's mutex is already held when the mask's is taken; keep that order wherever
            // both are needed, or two threads could block each other.
            std::lock_guard<std::mutex> maskLock(m_mask->m_mutex);
            m_mask->m_targetCount = m_targetCount;
            m_mask->m_cond.notify_all();
        }
    }
}

} // namespace tolvane
