// The demo's scenarios played on a scripted clock with the software
// renderer: at every wait and click wait (outside a transition) a slot saved
// there and loaded into a fresh core gives the same stage tree, the same
// play state (records, variables, position) and the same picture.

#include "tests/core/CoreTestSupport.h"
#include "tests/foundation/TempFolder.h"

#include "core/script/CTolvaneVariables.h"
#include "foundation/CSerializer.h"
#include "foundation/CTolvanePackFileFactory.h"
#include "foundation/PackRegistry.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CTolvaneLayer.h"
#include "graphics/LayerProperties.h"
#include "graphics/TweenRegistry.h"
#include "media/CVideo.h"
#include "shell/CGameWindow.h"
#include "platform/CManualAudioDevice.h"
#include "text/CLinkableTextLayer.h"
#include "platform/CNullPresenter.h"
#include "text/CMessageLayerFactory.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace coretest;
namespace fs = std::filesystem;

namespace {

constexpr int KEY_ENTER = 13;

// The real subsystems, drawn in memory.
class CDrawnServices : public CTolvaneServices {
public:
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        presenter = std::make_shared<CNullPresenter>(640, 360);
        auto renderer = std::make_shared<CGdiRenderer>(presenter);
        EXPECT_FALSE(renderer->initialize(nullptr));
        auto stage = std::make_shared<CStage>(window, std::make_shared<CMessageLayerFactory>(), renderer);
        stage->video = std::make_shared<CVideo>(window);
        if (!stage->fileFactory)
            stage->fileFactory = std::make_shared<CTolvanePackFileFactory>();
        return stage;
    }
    bool openUrl(const std::string&) override { return true; }
    std::shared_ptr<CNullPresenter> presenter;
};

// Every node of the tree with its exported properties.
std::map<std::string, std::string> tree(CTolvane& core)
{
    CTolvaneLayer::LayerMap layers;
    core.stage->rootLayer->collectAllLayers(layers);
    std::map<std::string, std::string> out;
    for (const auto& [path, layer] : layers) {
        std::string& text = out[path];
        CLayerPropertyStore store{
            [&text](const std::string& name, int32_t value) { text += name + "=" + std::to_string(value) + " "; },
            [&text](const std::string& name, const std::string& value) { text += name + "='" + value + "' "; }};
        exportLayerProperties(layer, store, "");
    }
    return out;
}

// True while a layer tween still moves something: a slot records where it
// ends, so a load shows that end before the game reaches it.
bool layersMoving(CTolvane& core)
{
    CTolvaneLayer::LayerMap layers;
    core.stage->rootLayer->collectAllLayers(layers);
    for (const auto& entry : layers)
        if (auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(entry.second))
            for (int32_t handle : layer->getTweenHandles())
                if (findTween(handle))
                    return true;
    return false;
}

// True while a layer shows a movie: a slot holds the tag that made it, so a
// load starts it again from its first picture; the two match once the
// layer has gone.
bool moviesShown(CTolvane& core)
{
    CTolvaneLayer::LayerMap layers;
    core.stage->rootLayer->collectAllLayers(layers);
    for (const auto& entry : layers)
        if (auto layer = std::dynamic_pointer_cast<CTolvaneLayer>(entry.second))
            if (layer->getVideo())
                return true;
    return false;
}

// True while a message layer's text still comes in or goes: a load shows
// the page as it ends.
bool textMoving(CTolvane& core)
{
    for (const auto& [name, entry] : core.stage->messageLayers)
        if (entry.layer && (!entry.layer->isTextTweenFinished() || !entry.layer->isTextClearTweenFinished()))
            return true;
    return false;
}

// The backlog's list bound into the tree is no part of a slot: the list
// belongs to the backlog mode, which a load leaves.
bool backlogBound(CTolvane& core)
{
    return core.stage->rootLayer->findChild(core.backlogName) != nullptr;
}

// The play state as a slot holds it, the statuses left out: a wait comes
// back running, and the restore's lock becomes the status before.
std::string state(CTolvane& core)
{
    const CCaret kept = core.caret;
    core.caret.clearWaitConditions();
    core.caret.status = core.caret.previousStatus = STATUS_RUN;
    CSerializer archive;
    core.saveData->saveState(archive, false);
    core.caret = kept;
    std::shared_ptr<CMemory> bytes = archive.finish();
    return std::string(reinterpret_cast<const char*>(bytes->getData()), bytes->getSize());
}

// The next frame's picture, as the next update and draw make it.
std::vector<uint32_t> picture(CTolvane& core, CDrawnServices& services)
{
    core.stage->update();
    core.stage->draw();
    return services.presenter->getPixels();
}

TEST(DemoSave, AtEveryWaitASavedSlotLoadsIntoTheSameGame)
{
    const fs::path stage = fs::path(TOLVANE_BINARY_DIR) / "examples" / "demo" / "stage";
    ASSERT_TRUE(fs::exists(stage / "main.iet")) << "the demo game is laid out by the demo_game target";
    tolvane::testing_files::TempFolder saves;
    const fs::path previous = fs::current_path();
    fs::current_path(stage);
    clearPackCache();
    CharsetScope charset(CHARSET_UTF8);
    // Sound is mixed by a device stepped with the scripted clock, so that a
    // wait on a sound takes game time as every other wait does: a real
    // device plays on the wall clock, which frames on a scripted clock
    // outrun, and the run met its frame bound inside the chime's wait.
    CManualAudioDevice audio(48000);
    IAudioDevice::setCurrent(&audio);
    {
        SettingsScope settings({{"ini.Boot", std::string("main.iet")},
                                {"ini.Width", int32_t(640)},
                                {"ini.Height", int32_t(360)},
                                {"SaveDataPath", saves.path().string()},
                                {"GameDataPath", stage.string()}});
        CFrameDriver driver;
        auto services = std::make_shared<CDrawnServices>();
        CTolvane game(nullptr, services);
        ASSERT_FALSE(game.initialize(false));
        int checked = 0;
        std::string lastWait;
        int frames = 0;
        for (; frames < 3000 && game.caret.status != STATUS_EXIT; ++frames) {
            driver.frame(game, 16);
            // As the window does: layer movies step when they are drawn.
            game.stage->draw();
            audio.mix(48000 * 16 / 1000);
            const STATUS status = game.caret.status;
            // A transition's or a tween's wait shows its start, while a load
            // shows the state it leads to: those are no place to compare.
            if ((status != STATUS_WAIT && status != STATUS_CLICK_WAIT) || game.stage->transitionState != 0 ||
                layersMoving(game) || moviesShown(game) || textMoving(game) || backlogBound(game))
                continue;
            const std::string here = game.caret.file + ":" + std::to_string(game.caret.index);
            if (status == STATUS_CLICK_WAIT)
                driver.tap(game, KEY_ENTER);
            if (here == lastWait)
                continue;
            lastWait = here;
            SCOPED_TRACE(here);
            ++checked;
            game.saveData->save(false, false, "check.dat");
            auto freshServices = std::make_shared<CDrawnServices>();
            CTolvane fresh(nullptr, freshServices);
            ASSERT_FALSE(fresh.initialize(false));
            ASSERT_FALSE(fresh.saveData->load("check.dat", false));
            // A load rebuilds the back pages, which its transition (or the
            // next flip) shows: the two are compared as that shows them.
            fresh.stage->flip();
            game.stage->flip();
            EXPECT_EQ(tree(fresh), tree(game));
            EXPECT_EQ(state(fresh), state(game));
            EXPECT_EQ(fresh.caret.status, status == STATUS_WAIT ? STATUS_RUN : status);
            EXPECT_EQ(picture(fresh, *freshServices), picture(game, *services));
        }
        EXPECT_EQ(game.caret.status, STATUS_EXIT) << "the demo plays to its end" << ": "
                                                 << game.caret.file << ":" << game.caret.index << " after " << frames
                                                 << " frames";
        EXPECT_GE(checked, 7);
    }
    IAudioDevice::setCurrent(nullptr);
    clearPackCache();
    fs::current_path(previous);
}

} // namespace
