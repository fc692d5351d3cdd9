#pragma once

// A booted core whose message layers lay text out with a font of fixed
// glyphs: every character is 10 wide, a line of the default size 24 high.

#include "tests/core/tags/FixedFont.h"
#include "tests/core/tags/TagTestSupport.h"
#include "tests/graphics/MemoryRenderer.h"

#include "foundation/CSerializer.h"
#include "save/CSaveData.h"
#include "text/CFontRenderer.h"
#include "text/CLinkableTextLayer.h"
#include "text/CMessageLayerFactory.h"

#include <memory>
#include <string>
#include <vector>

namespace tagtest {

// Attributes that a table of cases can hold (an initializer list's
// elements die with the full expression that made it).
using AttributeList = std::vector<std::pair<std::string, std::string>>;

inline CScriptBlock makeBlock(const std::string& name, const AttributeList& attributes, int32_t line = 0)
{
    CScriptBlock block(name, line);
    for (const auto& [key, value] : attributes)
        block.setAttribute(key, value);
    return block;
}

// A message layer that shows the layout settings it was given.
class CObservedTextLayer : public CLinkableTextLayer {
public:
    using CLinkableTextLayer::CLinkableTextLayer;
    const StringMap& indentPairs() const { return m_indentPairs; }
    int32_t indentRange() const { return m_indentRange; }
    bool logicalRange() const { return m_logicalRange; }
    bool nest() const { return m_nest; }
    const StringSet& wordParts() const { return m_wordParts; }
};

class CFixedFontFactory : public CMessageLayerFactory {
public:
    std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage&) override
    {
        auto fonts = std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{std::make_shared<CFixedFont>()},
                                                     renderer);
        return std::make_shared<CObservedTextLayer>(fonts, renderer);
    }
    std::shared_ptr<tolvane::test::MemoryRenderer> renderer = std::make_shared<tolvane::test::MemoryRenderer>();
};

class CTextServices : public CRecordingServices {
public:
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        auto stage = std::make_shared<CStage>(window, std::make_shared<CFixedFontFactory>());
        std::shared_ptr<CStage> usual = CTolvaneServices::createStage(window);
        stage->video = usual->video;
        stage->movie = usual->movie;
        stage->fileFactory = usual->fileFactory;
        return record("stage", stage);
    }
};

struct TextFixture : TagFixture {
    explicit TextFixture(std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}})
        : TagFixture(files)
    {
        auto text = std::make_shared<CTextServices>();
        text->files = std::move(files);
        core.reset();
        services = text;
        core = std::make_unique<CTolvane>(nullptr, services);
        EXPECT_FALSE(core->initialize(false));
        takeOutput();
    }
    ~TextFixture() { core.reset(); clearTweens(); }

    // Through the dispatcher, replaying or not.
    void tag(const std::string& name, Attributes attributes = {}, bool replay = false, int32_t line = 0)
    {
        core->executeTag(replay, makeBlock(name, attributes, line));
    }
    void tag(const std::string& name, const AttributeList& attributes, bool replay = false, int32_t line = 0)
    {
        core->executeTag(replay, makeBlock(name, attributes, line));
    }
    // With every trace line shown.
    void traceAll() { core->debugLevel = 3; }
    CLinkableTextLayer& layer() { return *core->stage->currentMessageLayer; }
    // The current message layer as it was made (not a detached copy).
    CObservedTextLayer& observed() { return dynamic_cast<CObservedTextLayer&>(layer()); }
    // The play state saved and loaded again in memory, as a slot would.
    void saveAndLoad()
    {
        CSerializer out;
        out.setSequential(true);
        core->saveData->saveState(out, false);
        CSerializer in;
        in.load(out.finish());
        in.setSequential(true);
        core->saveData->loadState(in);
    }
    CSaveData& data() { return *core->saveData; }
    // The page record of a message layer as tag names.
    std::vector<std::string> page(const std::string& name)
    {
        std::vector<std::string> out;
        for (const CScriptBlock& block : data().pageRecords[name])
            out.push_back(block.getName());
        return out;
    }
    std::vector<std::string> reserved() const
    {
        std::vector<std::string> out;
        for (const CScriptBlock& block : core->caret.reservedTags)
            out.push_back(block.getName());
        return out;
    }
    // Each line of the current message layer as its blocks' character
    // counts joined by "|" (a filler counts 0).
    std::vector<std::string> lines()
    {
        std::vector<std::string> out;
        for (const auto& line : layer().getLines()) {
            std::string text;
            for (size_t i = 0; i < line->blocks.size(); ++i) {
                if (i)
                    text += "|";
                text += std::to_string(line->blocks[i]->characters.size());
                if (!line->blocks[i]->rubyCharacters.empty())
                    text += "r" + std::to_string(line->blocks[i]->rubyCharacters.size());
            }
            out.push_back(text);
        }
        return out;
    }
};

} // namespace tagtest
