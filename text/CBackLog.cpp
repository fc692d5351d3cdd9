#include "text/CBackLog.h"

#include "graphics/CStage.h"
#include "text/CLinkableTextLayer.h"

#include <algorithm>

namespace tolvane {

CBackLog::CBackLog(const std::shared_ptr<CStage>& stage) : CLayer(nullptr), m_stage(stage)
{
    if (stage && stage->currentMessageLayer) {
        std::unique_ptr<IDisplayObject> copy = stage->currentMessageLayer->clone(true);
        if (auto* text = dynamic_cast<CLinkableTextLayer*>(copy.get())) {
            copy.release();
            m_template.reset(text);
        }
    }
}

std::unique_ptr<IDisplayObject> CBackLog::clone(bool copyState) const
{
    auto copy = std::make_unique<CBackLog>(m_stage.lock());
    if (copyState) {
        copy->copyProperties(*this);
        copy->m_template = m_template;
        copy->marginTop = marginTop;
        copy->marginMiddle = marginMiddle;
        copy->marginBottom = marginBottom;
    }
    return copy;
}

void CBackLog::addPage(CTextLayer&, const FontStack&, const BlockList& blocks, bool, const std::string& annotation)
{
    if (std::none_of(blocks.begin(), blocks.end(), [](const CScriptBlock& b) { return b.getName() == "print"; }))
        return;
    pages.push_back(CPage{{}, {}, annotation, nullptr, 0});
    pageFontStacks.emplace_back();
    pageBlocks.push_back(blocks);
}

void CBackLog::buildPageLayer(const FontStack&, const BlockList&, bool, const std::shared_ptr<CLinkableTextLayer>&)
{
}

void CBackLog::setTop(float top)
{
    if (scrollLimit >= 0)
        return;
    float current = getTop();
    float limited = top < current ? std::max(top, scrollLimit) : std::min(top, 0.0f);
    CLayer::setTop(limited);
}

void CBackLog::showPage(int32_t index)
{
    if (index < static_cast<int32_t>(pageFontStacks.size()) && !pageFontStacks[index].empty())
        pageLayer->getProperty().assign(pageFontStacks[index].back());
    // The page's script blocks are replayed here once pages keep them.
    pageLayer->finishTextTween();
}

bool CBackLog::turnPage(bool up, bool down)
{
    if (!pageLayer)
        return true;
    const int32_t current = firstDisplayedPage;
    const int32_t last = static_cast<int32_t>(pages.size()) - 1;
    if (current < 0 || current > last)
        return true;
    // Older pages come with the "down" effects, newer ones with the "up".
    if (up) {
        if (current != 0) {
            pageLayer->clearText(downOutTweens);
            firstDisplayedPage = current - 1;
            showPage(firstDisplayedPage);
            pageLayer->playTextTween(downInTweens, true);
        }
        return false;
    }
    if (down) {
        if (current == last)
            return true;
        pageLayer->clearText(upOutTweens);
        firstDisplayedPage = current + 1;
        showPage(firstDisplayedPage);
        pageLayer->playTextTween(upInTweens, true);
    }
    return false;
}

void CBackLog::releasePageLayers()
{
    if (pageLayer) {
        pageLayer->clearText(upOutTweens);
        pageLayer.reset();
    } else {
        for (int32_t i = std::max(firstDisplayedPage, 0); i <= lastDisplayedPage && i < static_cast<int32_t>(pages.size());
             ++i)
            pages[i].layer.reset();
        lastDisplayedPage = -1;
        scrollLimit = 0;
    }
    firstDisplayedPage = -1;
}

CTextLayer::TweenList& CBackLog::getScrollTweens(bool up, bool out)
{
    if (up)
        return out ? upOutTweens : upInTweens;
    return out ? downOutTweens : downInTweens;
}

} // namespace tolvane
