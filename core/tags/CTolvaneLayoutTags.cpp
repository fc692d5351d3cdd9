#include "core/CTolvane.h"

#include "core/tags/AttributeCharacters.h"
#include "core/tags/MessagePage.h"
#include "foundation/EngineCharset.h"
#include "graphics/CStage.h"
#include "platform/Numbers.h"
#include "save/CSaveData.h"
#include "text/CLinkableTextLayer.h"

namespace tolvane {

namespace {

CTextLayer::StringSet characterSet(const CScriptBlock& block, const char* key)
{
    std::vector<std::string> characters = splitAttributeCharacters(block.getAttribute(key), getEngineCharset());
    return CTextLayer::StringSet(characters.begin(), characters.end());
}

bool isOn(const CScriptBlock& block, const char* key)
{
    return block.hasAttribute(key) && block.getAttribute(key) != "0";
}

// Whether the page record has a "ruby" after its last "/ruby": false when
// the open ruby began on an earlier page.
bool pageHasOpenRuby(const CSaveData::BlockList& page)
{
    for (auto it = page.rbegin(); it != page.rend(); ++it) {
        if (it->getName() == "ruby")
            return true;
        if (it->getName() == "/ruby")
            return false;
    }
    return false;
}

} // namespace

void CTolvane::tagProhibit(CScriptBlock& block, bool replay)
{
    if (stage->currentMessageLayer)
        stage->currentMessageLayer->setProhibit(characterSet(block, "head"), characterSet(block, "foot"));
    if (!replay) {
        recordPageBlock(*this, block);
        saveData->pendingProhibitBlocks[currentMessageLayer] = block;
    }
}

void CTolvane::tagIndent(CScriptBlock& block, bool replay)
{
    std::vector<std::string> characters = splitAttributeCharacters(block.getAttribute("pair"), getEngineCharset());
    CTextLayer::StringMap pairs;
    for (size_t i = 0; i + 1 < characters.size(); i += 2)
        pairs[characters[i]] = characters[i + 1];
    int32_t range = block.hasAttribute("range") ? atol32(block.getAttribute("range").c_str()) : 0;
    if (stage->currentMessageLayer)
        stage->currentMessageLayer->setIndent(pairs, range, isOn(block, "logicalrange"), isOn(block, "nest"));
    if (!replay) {
        recordPageBlock(*this, block);
        saveData->pendingIndentBlocks[currentMessageLayer] = block;
    }
}

void CTolvane::tagIndentmodify(CScriptBlock& block, bool replay)
{
    if (block.hasAttribute("unindent") && stage->currentMessageLayer)
        stage->currentMessageLayer->unindent(atol32(block.getAttribute("unindent").c_str()));
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagWordparts(CScriptBlock& block, bool replay)
{
    if (stage->currentMessageLayer)
        stage->currentMessageLayer->setWordParts(characterSet(block, "parts"));
    if (!replay) {
        recordPageBlock(*this, block);
        saveData->pendingIndentBlocks[currentMessageLayer] = block;
    }
}

void CTolvane::tagRuby(CScriptBlock& block, bool replay)
{
    if (rubyOpen) {
        reportTagError(1, block, "rubyタグは二重にできません。");
    } else {
        rubyOpen = true;
        rubyBase.clear();
        rubyText = block.getAttribute("text");
    }
    if (!replay)
        recordPageBlock(*this, block);
}

void CTolvane::tagCloseRuby(CScriptBlock& block, bool replay)
{
    if (!rubyOpen) {
        reportTagError(1, block, "対になるrubyタグが見つかりません。");
        return;
    }
    int32_t result = stage->currentMessageLayer ? stage->currentMessageLayer->addChar(rubyBase, rubyText) : 0;
    // Queued again as it is, the ruby still open: the whole unit goes onto
    // the next page.
    if (settleTextPlacement(*this, block, result, rubyBase, block) == TEXT_PLACEMENT::CONTINUED)
        return;
    if (!replay) {
        // A unit carried over from a full page opened its ruby on that
        // page: this page's record gets the opening again, so that a load
        // or the backlog shows the ruby here. A dropped unit is recorded
        // too, so that its replay closes the ruby as well.
        CSaveData::BlockList& page = saveData->pageRecords[currentMessageLayer];
        if (!pageHasOpenRuby(page)) {
            CScriptBlock open("ruby", "text", rubyText, block.getLine());
            page.push_back(open);
            page.emplace_back("print", "data", rubyBase, block.getLine());
        }
        recordPageBlock(*this, block);
    }
    rubyOpen = false;
    rubyBase.clear();
    rubyText.clear();
}

} // namespace tolvane
