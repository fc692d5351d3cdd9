#pragma once

// A synthetic scenario for the benchmarks: labels, comments, tags with
// quoted and plain attributes, message text with click waits and an if per
// scene, optionally a loop too, in one of the engine charsets; and the run
// of a reader over it.
#include "foundation/EngineCharset.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace tolvane::bench {

// The i-th hiragana letter (of 83) in the charset.
inline void appendHiragana(std::string& out, int charset, unsigned i)
{
    i %= 83;
    switch (charset) {
    case CHARSET_SHIFT_JIS:
        out += static_cast<char>(0x82);
        out += static_cast<char>(0x9F + i);
        break;
    case CHARSET_EUC_JP:
        out += static_cast<char>(0xA4);
        out += static_cast<char>(0xA1 + i);
        break;
    default: {
        unsigned cp = 0x3041 + i;
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    }
}

// At least size bytes.
inline std::string makeScenario(int charset, size_t size, bool loops = false)
{
    std::string text;
    text.reserve(size + 256);
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    auto words = [&](int count) {
        for (int i = 0; i < count; ++i)
            appendHiragana(text, charset, next());
    };
    for (unsigned scene = 0; text.size() < size; ++scene) {
        text += "*scene" + std::to_string(scene) + "\n";
        text += "; scene " + std::to_string(scene) + "\n";
        text += "[bg storage=\"bg/room" + std::to_string(scene % 40) + ".png\" time=500 method=crossfade]\n";
        text += "[ch name=\"";
        words(3);
        text += "\" face=smile pos=left]\n";
        for (int line = 0; line < 12; ++line) {
            words(8 + static_cast<int>(next() % 24));
            if (line % 3 == 0) {
                text += "[r]";
                words(10);
            }
            text += line % 4 == 3 ? "@\n" : "\n";
        }
        text += "[se storage=\"se/door\" loop=0][wait time=300]\n\n";
        text += "[if estimate=\"$f.flag" + std::to_string(scene % 7) + " == 1\"]\n";
        words(20);
        text += "[p]\n[/if]\n";
        if (loops) {
            text += "[loop estimate=\"$t.count < 3\"]\n";
            words(12);
            text += "\n[if estimate=\"$t.count == 1\"]@[else][r][/if]\n[/loop]\n";
        }
        text += "/* unused\n   branch */\n";
    }
    return text;
}

// Runs a new Reader over 5 MB of scenario in the charset given as the
// benchmark's argument; counts(reader) after the last run becomes the
// counter of that name.
template <typename Reader, typename Count>
void readScenario(benchmark::State& state, bool loops, const char* counter, Count counts)
{
    const int charset = static_cast<int>(state.range(0));
    const std::string text = makeScenario(charset, 5u << 20, loops);
    double count = 0;
    for (auto _ : state) {
        Reader reader;
        reader.setCharset(charset);
        reader.setSource(text);
        reader.parse();
        count = static_cast<double>(counts(reader));
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters[counter] = count;
}

// ->Apply(eachCharset): one run per engine charset.
inline void eachCharset(benchmark::internal::Benchmark* b)
{
    b->ArgName("charset")->Arg(CHARSET_SHIFT_JIS)->Arg(CHARSET_EUC_JP)->Arg(CHARSET_UTF8)->Unit(benchmark::kMillisecond);
}

} // namespace tolvane::bench
