// Scenario parser. The first byte picks the charset (its low two bits; 3 is
// a code with no multibyte characters) and whether line tags have settings
// (bit 2: chara, bgm, if and loop); the rest is the text.
// Every condition and every jump the parser makes must come out with a
// target inside the file or at its end, and every label must point there too.
#include "core/script/CTolvaneParser.h"
#include "core/script/ScenarioDump.h"
#include "foundation/CIni.h"
#include "platform/Numbers.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tolvane;
    if (size == 0)
        return 0;
    std::shared_ptr<CIni> settings;
    if (data[0] & 4) {
        settings = std::make_shared<CIni>();
        settings->parse("[chara]\n0=name\n1=face\n2=pos\n[bgm]\n0=storage\n[if]\n0=estimate\n[loop]\n0=estimate\n");
    }
    CTolvaneParser parser(settings);
    parser.setCharset(data[0] & 3);
    // A buffer of exactly the text, so that reading past it is caught.
    std::vector<char> text(data + 1, data + size);
    parser.setSource({text.data(), text.size()});
    parser.parse();

    const auto& blocks = parser.getBlocks();
    const int end = static_cast<int>(blocks.size());
    CScriptBlock block;
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks.read(i, block);
        const std::string& name = block.getName();
        // A scenario may spell the jump's name itself; only the parser's own
        // jumps (line 0) are checked.
        if (name == "if" || name == "elseif" || name == "loop" || (name == GOTO_TAG && block.getLine() == 0)) {
            const std::string& target = block.getAttribute(INDEX_ATTRIBUTE);
            const int32_t index = atol32(target.c_str());
            if (target.empty() || index < 0 || index > end)
                std::abort();
        }
        if (block.getLine() < 0)
            std::abort();
    }
    for (const auto& [label, index] : parser.getLabels()) {
        if (index < 0 || index > end)
            std::abort();
    }
    dumpScenario(blocks, parser.getLabels(), data[0] & 3);
    return 0;
}
