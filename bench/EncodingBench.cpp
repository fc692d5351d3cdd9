// Shift_JIS to UTF-8 and back over 10 MB of Japanese text, next to glibc's
// iconv (CP932) on the same text.
#include "foundation/Encoding.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

using namespace tolvane;

namespace {

const std::string& sjisText()
{
    // The file is read on the first call and kept for the life of the process, so the benchmarks
    // share one string by reference and later calls cost no I/O.
    static const std::string text = [] {
        std::ifstream in(TOLVANE_BINARY_DIR "/bench/japanese_text.sjis", std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing file reads as an empty string and only prints this message; setBytes later
        // turns the empty text into a skipped benchmark.
        if (data.empty())
            std::fprintf(stderr, "encoding_bench: no text (is debian-faq-ja installed?)\n");
        return data;
    }();
    return text;
}

const std::string& utf8Text()
{
    // The UTF-8 side comes from our own converter, not from iconv, which is why BM_RoundTrip_Iconv
    // compares the two before it measures.
    static const std::string text = sjisToUtf8(sjisText());
    return text;
}

// One whole-text conversion with iconv into a fresh string, as the
// converter returns one.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        // iconv_open signals failure with -1 cast to iconv_t, not with null. Throwing here means
        // the destructor does not run, so iconv_close is not given the bad descriptor.
        if (m_cd == iconv_t(-1))
            throw std::runtime_error("iconv_open failed");
    }
    ~Iconv() { iconv_close(m_cd); }

    std::string convert(const std::string& in, size_t factor)
    {
        // The factor is the output room per input byte. A two-byte kanji becomes three UTF-8
        // bytes, 1.5 times as many, which fits in 2; going back, no character grows, so 1 is
        // enough. When the room runs out iconv returns -1 and this throws.
        std::string out(in.size() * factor + 16, '\0');
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char* dst = out.data();
        size_t dstLeft = out.size();
        // A call with null buffers puts the descriptor back in its initial state, as it is reused
        // from one conversion to the next.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1))
            throw std::runtime_error("iconv failed");
        // iconv lowers dstLeft by what it wrote: 10 bytes in at factor 2 give 36 bytes of room,
        // and with 21 left the string is cut to 15.
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

void setBytes(benchmark::State& state, const std::string& text, int passes)
{
    if (text.empty())
        state.SkipWithError("no text");
    // The callers pass the Shift_JIS text even when the input is UTF-8, so that rates in both
    // directions rest on the same byte count; a round trip counts it twice.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()) * passes);
    state.counters["MB"] = double(text.size()) / 1e6;
}

void BM_SjisToUtf8_Tolvane(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sjisToUtf8(sjisText()));
    setBytes(state, sjisText(), 1);
}

void BM_SjisToUtf8_Iconv(benchmark::State& state)
{
    Iconv cd("UTF-8", "CP932");
    for (auto _ : state)
        benchmark::DoNotOptimize(cd.convert(sjisText(), 2));
    setBytes(state, sjisText(), 1);
}

void BM_Utf8ToSjis_Tolvane(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(utf8ToSjis(utf8Text()));
    setBytes(state, sjisText(), 1);
}

void BM_Utf8ToSjis_Iconv(benchmark::State& state)
{
    Iconv cd("CP932", "UTF-8");
    for (auto _ : state)
        benchmark::DoNotOptimize(cd.convert(utf8Text(), 1));
    setBytes(state, sjisText(), 1);
}

// Shift_JIS to UTF-8 and back, checked once against the source.
void BM_RoundTrip_Tolvane(benchmark::State& state)
{
    // Checked ahead of the loop, so the check is not timed, and a mismatch makes the loop end
    // without an iteration.
    if (utf8ToSjis(sjisToUtf8(sjisText())) != sjisText())
        state.SkipWithError("round trip differs");
    for (auto _ : state)
        benchmark::DoNotOptimize(utf8ToSjis(sjisToUtf8(sjisText())));
    setBytes(state, sjisText(), 2);
}

void BM_RoundTrip_Iconv(benchmark::State& state)
{
    Iconv there("UTF-8", "CP932"), back("CP932", "UTF-8");
    if (there.convert(sjisText(), 2) != utf8Text())
        state.SkipWithError("iconv and the converter disagree on the text");
    for (auto _ : state)
        benchmark::DoNotOptimize(back.convert(there.convert(sjisText(), 2), 1));
    setBytes(state, sjisText(), 2);
}

} // namespace

BENCHMARK(BM_SjisToUtf8_Tolvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SjisToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToSjis_Tolvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToSjis_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip_Tolvane)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip_Iconv)->Unit(benchmark::kMillisecond);
