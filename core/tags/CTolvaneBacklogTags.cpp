/*
 * Runs the tags that configure the backlog, put it on screen and report on its pages. tagBacklog
 * and tagWritebacklog mostly set flags and names; tagBackloglayer binds the shared backlog object
 * into the stage's tree and answers queries by writing into variables. A firstDisplayedPage of -1
 * marks that no page is on show, and clearing in tagBackloglayer depends on it. Switches differ on
 * an empty value: isOn counts it as off, while a plain comparison with "0" counts it as on.
 */
#include "core/CTolvane.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "graphics/CStage.h"
#include "graphics/CTolvaneLayer.h"
#include "platform/Numbers.h"
#include "text/CBackLog.h"

#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

// An attribute that is given, and neither empty nor "0".
bool isOn(const CScriptBlock& block, const std::string& key)
{
    const std::string& value = block.getAttribute(key);
    return !value.empty() && value != "0";
}

void clearPages(CBackLog& backlog)
{
    // The three containers are emptied together so that none keeps entries for pages that are
    // gone.
    backlog.pages.clear();
    backlog.getPageFontStacks().clear();
    backlog.getPageBlocks().clear();
}

} // namespace

void CTolvane::tagBacklog(CScriptBlock& block, bool)
{
    backlogAllowed = block.getAttribute("allow") != "0";
    // An empty value turns this on here, but off in tagBackloglayer, which uses isOn.
    if (block.hasAttribute("includefont"))
        backlogIncludeFont = block.getAttribute("includefont") != "0";
    if (block.hasAttribute("messagelayer")) {
        backlogName = block.getAttribute("messagelayer");
        // Made once, without joining the tree; the current layer stays.
        if (!stage->messageLayers.count(backlogName)) {
            stage->changeMessageLayer(backlogName, 0);
            stage->changeMessageLayer(currentMessageLayer, 0);
        }
    }
    CIconInfo& icon = backlogIcons[currentMessageLayer];
    // A tag without layer switches the icon off for the current message layer, even when it is
    // there to set something else.
    if (block.hasAttribute("layer")) {
        icon.shown = true;
        icon.layer = block.getAttribute("layer");
    } else {
        icon.shown = false;
    }
    if (block.hasAttribute("hide")) {
        std::vector<std::string> layers;
        splitString(block.getAttribute("hide"), ",", layers, getEngineCharset());
        // Replaces the earlier set; "a,b,a" leaves a and b.
        backlogHideLayers = std::set<std::string>(layers.begin(), layers.end());
    }
    // Present and not "0": an empty value clears too.
    if (block.hasAttribute("clear") && block.getAttribute("clear") != "0")
        clearPages(*backlog);
}

void CTolvane::tagWritebacklog(CScriptBlock& block, bool)
{
    // Without mode, writing goes off; an empty mode turns it on.
    backlogWrite = block.hasAttribute("mode") && block.getAttribute("mode") != "0";
}

void CTolvane::tagBackloglayer(CScriptBlock& block, bool)
{
    CBackLog& log = *backlog;
    // Taken first, so bind below works on the new name.
    if (block.hasAttribute("id"))
        backlogName = block.getAttribute("id");
    if (block.hasAttribute("write"))
        backlogWrite = isOn(block, "write");
    if (block.hasAttribute("includefont"))
        backlogIncludeFont = isOn(block, "includefont");
    if (block.hasAttribute("bind")) {
        if (isOn(block, "bind")) {
            if (!log.pages.empty()) {
                log.firstDisplayedPage = -1;
                log.lastDisplayedPage = -1;
                log.scrollLimit = 0;
                // Past the clamped setter, which does nothing at limit 0.
                log.CLayer::setTop(0);
                log.pageLayer.reset();
                stage->rootLayer->setChild(
                    backlogName, std::make_shared<CTolvaneLayer>(stage->renderer, stage->surfaceManager, backlog));
            }
        } else {
            stage->rootLayer->setChild(backlogName, nullptr);
            log.releasePageLayers();
        }
    }
    // Pages on show are kept.
    if (block.hasAttribute("clear") && log.firstDisplayedPage == -1)
        clearPages(log);
    // Gives the name of the variable to write, or null when the value is not asked for. The
    // queries run after bind and clear, so get_page_size gives 0 when this same tag has just
    // cleared the pages.
    auto query = [&block](const char* key) -> const std::string* {
        return block.hasAttribute(key) ? &block.getAttribute(key) : nullptr;
    };
    if (const std::string* name = query("get_page_size"))
        variables->setInt(*name, static_cast<int32_t>(log.pages.size()));
    if (const std::string* name = query("get_displayed_page_min"))
        variables->setInt(*name, log.firstDisplayedPage);
    if (const std::string* name = query("get_displayed_page_max"))
        variables->setInt(*name, log.lastDisplayedPage);
    if (const std::string* name = query("get_scroll_max"))
        variables->setInt(*name, static_cast<int32_t>(log.scrollLimit));
    if (block.hasAttribute("page")) {
        int32_t page = atol32(block.getAttribute("page").c_str());
        // Negatives are refused before the cast, which would turn -1 into a huge index; with 3
        // pages, 0 to 2 are accepted and another number leaves the variables alone.
        if (page >= 0 && static_cast<size_t>(page) < log.pages.size()) {
            const CBackLog::CPage& record = log.pages[static_cast<size_t>(page)];
            if (const std::string* name = query("get_page_annotation"))
                variables->setString(*name, record.annotation);
            if (const std::string* name = query("get_page_offset"))
                variables->setInt(*name, static_cast<int32_t>(record.y));
        }
    }
    auto margin = [&block](const char* key, float& value) {
        // An absent key keeps the margin, and text that is no number sets 0.
        if (block.hasAttribute(key))
            value = std::strtof(block.getAttribute(key).c_str(), nullptr);
    };
    margin("set_margin_top", log.marginTop);
    margin("set_margin_middle", log.marginMiddle);
    margin("set_margin_bottom", log.marginBottom);
}

} // namespace tolvane
