/*
 * Boots the core through TagFixture, then gives its stage a software renderer, a surface manager
 * and an empty root layer of a small fixed size. Tests write PNG files into a temporary folder,
 * run tags that name them, and look at the layers or at the blocks recorded in the save data. The
 * renderer comes first, because the surface manager and the root layer are built on it.
 */
#pragma once

// A booted core whose stage draws with the software renderer at a small game
// size, and image files written into a folder of the test's own.

#include "tests/core/tags/TagTestSupport.h"
#include "tests/foundation/TempFolder.h"

#include "graphics/CGdiRenderer.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CPng.h"
#include "graphics/CStage.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"
#include "graphics/CTolvaneLayer.h"
#include "save/CSaveData.h"

#include <fstream>
#include <string>
#include <vector>

namespace tagtest {

using tolvane::testing_files::TempFolder;

// The software renderer with a shader compiler that refuses texts holding
// "broken".
class CShaderCheckingRenderer : public CGdiRenderer {
public:
    // An empty return means the text was accepted. The name is noted in either case, so refused
    // shaders are in the list too.
    std::string compileShader(const std::string& name, const std::string& text) override
    {
        compiled.push_back(name);
        return text.find("broken") != std::string::npos ? "line 1: syntax error" : "";
    }
    std::vector<std::string> compiled;
};

struct StageFixture : TagFixture {
    static constexpr int WIDTH = 32;
    static constexpr int HEIGHT = 24;

    explicit StageFixture(std::map<std::string, CDynamicVariables::Value> extra = {},
                          std::map<std::string, std::string> files = {{"main.iet", "[wait time=1]"}})
        : TagFixture(std::move(files), withSize(std::move(extra)))
    {
        // The base class has already booted the core, so its stage exists and its parts can be
        // exchanged here.
        renderer = std::make_shared<CShaderCheckingRenderer>();
        EXPECT_FALSE(renderer->allocate(WIDTH, HEIGHT, ISurface::FORMAT_RGB32, 0));
        CStage& s = *core->stage;
        s.renderer = renderer;
        s.surfaceManager = std::make_shared<CSurfaceManager>(renderer, s.imageLoaders, 0);
        s.rootLayer = std::make_shared<CTolvaneLayer>(renderer, s.surfaceManager);
    }
    // Clears the shared tweens before the base class takes the core down.
    ~StageFixture() { clearTweens(); }
    // Static because it runs while the base class is being constructed, before this object's own
    // members exist.
    static std::map<std::string, CDynamicVariables::Value> withSize(std::map<std::string, CDynamicVariables::Value> extra)
    {
        // emplace does not overwrite, so a size given by the test wins over the default.
        extra.emplace("ini.Width", int32_t(WIDTH));
        extra.emplace("ini.Height", int32_t(HEIGHT));
        return extra;
    }

    // A PNG of one colour (format 0 grey takes the low byte) in the folder;
    // returns its full name.
    std::string writeImage(const std::string& name, int width, int height, int format, uint32_t pixel)
    {
        auto surface = CSurface::create();
        EXPECT_FALSE(surface->allocate(width, height, format, 0));
        surface->lock();
        surface->fill(pixel);
        return writeImage(name, surface);
    }
    std::string writeImage(const std::string& name, const std::shared_ptr<ISurface>& surface)
    {
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(CPng().savePlain(surface, bytes, -1));
        std::string path = folder / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    void tag(const std::string& name, Attributes attributes, bool replay = false)
    {
        CScriptBlock block = makeBlock(name, attributes, 3);
        core->executeTag(replay, block);
    }
    std::shared_ptr<CTolvaneLayer> layer(const std::string& path)
    {
        // Gives null when the child found is not a CTolvaneLayer.
        return std::dynamic_pointer_cast<CTolvaneLayer>(core->stage->rootLayer->findChild(path));
    }
    CSaveData::BlockListMap& records() { return core->saveData->layerBlocks; }

    TempFolder folder;
    std::shared_ptr<CShaderCheckingRenderer> renderer;
};

} // namespace tagtest
