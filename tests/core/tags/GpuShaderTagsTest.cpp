// "lyshader" with real effect texts, compiled by the OpenGL renderer (Mesa's
// software rasteriser, headless), and a layer drawn through the effect.

#include "tests/core/tags/StageTagSupport.h"

#include "graphics/CGpuRenderer.h"

#include <fstream>

using namespace tagtest;

namespace {

// Replaces the renderer of the base fixture by a real one. The surface manager and the root layer
// are built anew on the same renderer, after it is initialised, because those of the base fixture
// were made without it.
struct GpuStageFixture : StageFixture {
    GpuStageFixture()
    {
        gpu = std::make_shared<CGpuRenderer>();
        // No skip: a machine without an EGL display fails these tests.
        EXPECT_FALSE(gpu->initializeHeadless(WIDTH, HEIGHT, CGlDevice::Api::DESKTOP_GL21)) << gpu->getDevice().getError();
        CStage& s = *core->stage;
        s.renderer = gpu;
        s.surfaceManager = std::make_shared<CSurfaceManager>(gpu, s.imageLoaders, 0);
        s.rootLayer = std::make_shared<CTolvaneLayer>(gpu, s.surfaceManager);
    }
    std::string effect(const std::string& name, const std::string& text)
    {
        std::string path = folder / name;
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before the path reaches the tag.
        std::ofstream(path) << text;
        return path;
    }
    // The tree drawn once; the picture's pixel.
    uint32_t drawnPixel(int x, int y)
    {
        CStage& s = *core->stage;
        // The flip comes before update and draw, so that properties set by the tags just run are
        // in the picture.
        s.rootLayer->flip();
        gpu->beginFrame();
        gpu->clear();
        s.rootLayer->update(CMatrix2D(), 1.0f);
        s.rootLayer->draw(CMatrix2D(), 1.0f);
        s.rootLayer->commitChanges();
        auto shot = CSurface::create();
        gpu->captureScreen(shot);
        gpu->endFrame();
        // The mask drops the top byte, so 0xFFFFFFFF from the capture compares as 0xFFFFFF and the
        // tests need not care about alpha.
        return static_cast<uint32_t>(shot->getPixel({x, y})) & 0xFFFFFFu;
    }

    std::shared_ptr<CGpuRenderer> gpu;
};

// The colour comes from the uniform alone and only the alpha from the layer's picture, so a white
// opaque layer shows the plain tint.
const char* const TINT = R"(technique technique0 {
  pass p0 {
    blend on;
    fragment {
      uniform sampler2D samplerFore;
      uniform vec4 tint;
      void main() { gl_FragColor = vec4(tint.rgb, texture2D(samplerFore, v_texcoord1).a); }
    }
  }
})";

TEST(GpuShaderTags, AnEffectCompiledByTheTagColoursItsLayer)
{
    GpuStageFixture f;
    f.tag("lyshader", {{"id", "tint"}, {"file", f.effect("tint.fx", TINT)}});
    EXPECT_EQ(f.takeOutput(), "");
    std::string image = f.writeImage("white.png", 8, 8, ISurface::FORMAT_RGB32, 0xFFFFFFFF);
    f.tag("lyc", {{"id", "a"}, {"file", image}});
    // The image of 8 by 8 then covers 4 to 11 in both directions: the pixel (6, 6) lies inside and
    // (20, 20) outside.
    f.tag("lyprop", {{"id", "a"}, {"left", "4"}, {"top", "4"}});
    EXPECT_EQ(f.drawnPixel(6, 6), 0xFFFFFFu) << "the built-in effect";
    // "shaderconstant" names the attribute that carries the values, here "tint", which is also the
    // name of the uniform in the effect.
    f.tag("lyprop", {{"id", "a"}, {"shader", "tint"}, {"shaderconstant", "tint"}, {"tint", "0.2,0.4,0.6,1"}});
    EXPECT_EQ(f.takeOutput(), "");
    // The parts are scaled by 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    EXPECT_EQ(f.drawnPixel(6, 6), (51u << 16) | (102u << 8) | 153u);
    EXPECT_EQ(f.drawnPixel(20, 20), 0u) << "outside the layer";
}

TEST(GpuShaderTags, TheCompilersMessagesReachTheLog)
{
    GpuStageFixture f;
    struct Row {
        const char* what;
        const char* text;
        const char* expected;
    } rows[] = {
        {"an unknown name in the shader",
         "technique t { pass p0 { fragment { void main() { gl_FragColor = undefinedThing; } } } }", "undefinedThing"},
        {"a pass without a shader", "technique t { pass p0 { } }", "no fragment"},
        {"Direct3D 9 effect text",
         "float4 main(float2 uv : TEXCOORD0) : COLOR { return 0; }\n"
         "technique technique0 { pass p0 { PixelShader = compile ps_2_0 main(); } }",
         "Direct3D 9"},
    };
    // The rows share one id and each fails, so "broken" has no effect behind it when the loop
    // ends; the last part of the test relies on that. Each row needs both the general failure line
    // and its own detail.
    for (const Row& row : rows) {
        f.tag("lyshader", {{"id", "broken"}, {"file", f.effect("broken.fx", row.text)}});
        std::string out = f.takeOutput();
        EXPECT_NE(out.find("シェーダーのコンパイルに失敗しました。\n"), std::string::npos) << row.what << ": " << out;
        EXPECT_NE(out.find(row.expected), std::string::npos) << row.what << ": " << out;
    }
    // A layer naming the effect that never compiled draws with the built-in one.
    std::string image = f.writeImage("grey.png", 4, 4, ISurface::FORMAT_RGB32, 0xFF808080);
    f.tag("lyc", {{"id", "a"}, {"file", image}});
    f.tag("lyprop", {{"id", "a"}, {"shader", "broken"}});
    EXPECT_EQ(f.drawnPixel(1, 1), 0x808080u);
}

} // namespace
