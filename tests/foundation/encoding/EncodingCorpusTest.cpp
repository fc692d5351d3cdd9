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

// Short texts (names, menu labels, one-line messages) are where detection
// misses most: a wrong decoding meets a heavy character or two by chance.
// The accuracy is printed per size and encoding; each must stay above its
// floor.
TEST(EncodingCorpus, ShortTextsAreDetectedInEverySize)
{
    struct Encoding {
        const char* name;
        int code;
    };
    struct Bucket {
        size_t low, high;
        double floor; // percent
    };
    const Bucket buckets[] = {{5, 15, 97.0}, {16, 30, 99.5}, {31, 60, 99.5}};
    std::printf("%-6s", "bytes");
    for (const Bucket& b : buckets)
        std::printf("  %8zu-%-3zu", b.low, b.high);
    std::printf("\n");
    for (Encoding e : {Encoding{"sjis", ENCODING_SJIS}, Encoding{"euc", ENCODING_EUC}, Encoding{"utf8", ENCODING_UTF8}}) {
        std::vector<std::string> texts = readCorpus(std::string("short_") + e.name);
        std::printf("%-6s", e.name);
        for (const Bucket& b : buckets) {
            size_t total = 0, right = 0;
            for (const std::string& text : texts) {
                if (text.size() < b.low || text.size() > b.high)
                    continue;
                ++total;
                right += analyzeEncoding(text, 8192) == e.code;
            }
            double percent = total ? 100.0 * double(right) / double(total) : 0.0;
            std::printf("  %5.1f%% of %-4zu", percent, total);
            EXPECT_GT(total, 100u) << e.name << " " << b.low << "-" << b.high;
            EXPECT_GE(percent, b.floor) << e.name << " " << b.low << "-" << b.high;
        }
        std::printf("\n");
    }
}

// Short texts that the detector used to miss: kanji-only UTF-8 read as
// EUC-JP or Shift_JIS, and EUC-JP kanji pairs read as Shift_JIS half-width
// katakana. (Some still miss: UTF-8 "参照" holds the Shift_JIS code of a
// frequent hiragana across its two characters.)
TEST(EncodingCorpus, ShortKanjiTextsKeepTheirEncoding)
{
    const char* const words[] = {"現在", "削除", "以外", "件名", "作業", "循環依存", "翻訳版", "移植版", "逆依存"};
    for (const char* word : words) {
        SCOPED_TRACE(word);
        const std::string utf8 = word;
        EXPECT_EQ(analyzeEncoding(utf8, 8192), ENCODING_UTF8);
        EXPECT_EQ(analyzeEncoding(translateEncoding(utf8, ENCODING_UTF8, ENCODING_EUC), 8192), ENCODING_EUC);
        EXPECT_EQ(analyzeEncoding(translateEncoding(utf8, ENCODING_UTF8, ENCODING_SJIS), 8192), ENCODING_SJIS);
    }
}
