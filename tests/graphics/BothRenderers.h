// The two renderers side by side, for tests that run one scene on each and
// compare what the screen shows: the OpenGL renderer on Mesa's software
// rasteriser (headless) must show what the software renderer shows.
#pragma once

#include "foundation/CDynamicVariables.h"
#include "graphics/CGdiRenderer.h"
#include "graphics/CGpuRenderer.h"
#include "graphics/CSurface.h"
#include "platform/CNullPresenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tolvane::testing_renderers {

// One renderer of a width × height window, the stage's settings set to it.
struct TestRenderer {
    TestRenderer(bool gpu, int width, int height) : width(width), height(height)
    {
        CDynamicVariables* store = CDynamicVariables::getInstance();
        store->setValue("ini.Width", width);
        store->setValue("ini.Height", height);
        store->setValue("ini.PowerSaving", int32_t(0));
        if (gpu) {
            auto r = std::make_shared<CGpuRenderer>();
            // No skip: a machine without an EGL display fails these tests.
            EXPECT_FALSE(r->initializeHeadless(width, height, CGlDevice::Api::DESKTOP_GL21))
                << r->getDevice().getError();
            gpuRenderer = r;
            renderer = r;
        } else {
            presenter = std::make_shared<CNullPresenter>(width, height);
            auto r = std::make_shared<CGdiRenderer>(presenter);
            EXPECT_FALSE(r->initialize(nullptr));
            renderer = r;
        }
    }

    // What the screen shows now, row by row, with the bits of mask kept.
    std::vector<uint32_t> capture(uint32_t mask = 0xFFFFFFFFu) const
    {
        auto picture = CSurface::create();
        renderer->captureScreen(picture);
        std::vector<uint32_t> pixels;
        pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        picture->lock();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<uint32_t>(picture->getPixel(TPoint<int>(x, y))) & mask);
        return pixels;
    }

    int width;
    int height;
    std::shared_ptr<CNullPresenter> presenter;
    std::shared_ptr<CGpuRenderer> gpuRenderer;
    std::shared_ptr<IGraphicsRenderer> renderer;
};

inline std::string hex(uint32_t v)
{
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}

// The largest difference of the red, green and blue channels.
inline int channelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)));
    return most;
}

} // namespace tolvane::testing_renderers
