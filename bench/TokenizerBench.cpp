// Tokenizing a synthetic 5 MB scenario: labels, comments, tags with quoted
// and plain attributes, line tags and message text with click waits, in each
// engine charset.
#include "core/CScriptParser.h"
#include "foundation/EngineCharset.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using namespace tolvane;

// The i-th hiragana letter (of 83) in the charset.
void appendHiragana(std::string& out, int charset, unsigned i)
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

std::string makeScenario(int charset, size_t size)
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
        text += "/* unused\n   branch */\n";
    }
    return text;
}

class Counter : public CScriptParser {
public:
    size_t events = 0;

protected:
    void onClickWaitChar(char) override { ++events; }
    void onLineTag(char, std::string&, std::vector<std::string>&) override { ++events; }
    void onTag(char, char, std::string&, AttributeMap&) override { ++events; }
    void onText(std::string&) override { ++events; }
};

void BM_Tokenize(benchmark::State& state)
{
    int charset = static_cast<int>(state.range(0));
    const std::string text = makeScenario(charset, 5u << 20);
    size_t events = 0;
    for (auto _ : state) {
        Counter parser;
        parser.setCharset(charset);
        parser.setSource(text);
        parser.parse();
        events = parser.events;
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["events"] = static_cast<double>(events);
}

BENCHMARK(BM_Tokenize)
    ->ArgName("charset")
    ->Arg(CHARSET_SHIFT_JIS)
    ->Arg(CHARSET_EUC_JP)
    ->Arg(CHARSET_UTF8)
    ->Unit(benchmark::kMillisecond);

} // namespace
