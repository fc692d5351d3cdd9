// The encoding detector on real Japanese text: the paragraphs of a Japanese
// manual in Shift_JIS, EUC-JP and UTF-8 (written by encoding_corpus.py).

#include "foundation/Encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tolvane;
using namespace tolvane::babel;

namespace {

std::vector<std::string> readCorpus(const std::string& name)
{
    std::string path = std::string(TOLVANE_BINARY_DIR) + "/tests/foundation/encoding/encoding_corpus/" + name + ".txt";
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> texts;
    if (data.rfind("missing ", 0) == 0) {
        ADD_FAILURE() << "the corpus source is not installed (" << data.substr(8)
                      << "): run scripts/setup (package debian-faq-ja)";
        return texts;
    }
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\n', at);
        if (end == std::string::npos)
            break;
        size_t length = std::stoul(data.substr(at, end - at));
        texts.push_back(data.substr(end + 1, length));
        at = end + 1 + length;
    }
    EXPECT_GT(texts.size(), 100u) << path;
    return texts;
}

} // namespace

TEST(EncodingCorpus, JapaneseTextIsDetected)
{
    struct Encoding {
        const char* name;
        int code;
    };
    size_t total = 0, misses = 0;
    for (Encoding e : {Encoding{"sjis", ENCODING_SJIS}, Encoding{"euc", ENCODING_EUC}, Encoding{"utf8", ENCODING_UTF8}}) {
        std::vector<std::string> texts = readCorpus(e.name);
        for (size_t i = 0; i < texts.size(); ++i) {
            int got = analyzeEncoding(texts[i], 8192);
            ++total;
            if (got != e.code) {
                ++misses;
                std::printf("miss: %s paragraph %zu (%zu bytes) detected as %d: %.60s\n", e.name, i,
                            texts[i].size(), got, translateEncoding(texts[i], e.code, ENCODING_UTF8).c_str());
            }
        }
        // The whole manual (the last record) is always right.
        if (!texts.empty()) {
            EXPECT_EQ(analyzeEncoding(texts.back(), 8192), e.code) << e.name;
        }
    }
    std::printf("detected %zu of %zu texts correctly (%.2f%%)\n", total - misses, total,
                total ? 100.0 * double(total - misses) / double(total) : 0.0);
    EXPECT_LE(misses * 100, total) << "more than 1% of the corpus was misdetected";
}
