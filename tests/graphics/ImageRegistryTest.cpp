/*
 * Checks which file an image name resolves to and which decoder reads it. The parameterised cases
 * put small images of distinct widths into the fixture's folder and, where a case asks for it,
 * into a pack archive, then load a name through a CImageLoaders holding PNG, JPEG and PSD loaders;
 * the surface's width shows which candidate won. Two further tests cover a registry without a file
 * factory and the loader order that a CStage sets up. Adding and loading return true for failure,
 * so success is checked with a FALSE.
 */
#include "foundation/CTolvanePackFileFactory.h"
#include "graphics/CStage.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CJpg.h"
#include "graphics/CPng.h"
#include "graphics/CPsdLoader.h"
#include "graphics/CSurface.h"

#include "tests/foundation/PackFixtures.h"

#include "ImageFixtures.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tolvane::test {
namespace {

using testing_files::GameFolderTest;
using testing_files::writeFile;

// Each candidate file is an image whose width tells which one was loaded.
std::string pngOfWidth(int width)
{
    auto surface = CSurface::create();
    surface->allocate(width, 1, ISurface::FORMAT_ARGB32, 0);
    surface->fill(0xFF102030);
    std::vector<uint8_t> out;
    EXPECT_FALSE(CPng().savePlain(surface, out, -1));
    return std::string(out.begin(), out.end());
}

std::string jpgOfWidth(int width)
{
    auto surface = CSurface::create();
    surface->allocate(width, 1, ISurface::FORMAT_RGB32, 0);
    surface->fill(0xFF102030);
    std::vector<uint8_t> out;
    EXPECT_GT(CJpg().save(surface, out, 90), 0u);
    return std::string(out.begin(), out.end());
}

std::string psdOfWidth(int width)
{
    // Builds a one-row, three-channel, 8-bit PSD by hand: a 26-byte header, three empty
    // length-prefixed sections and a two-byte compression field of 0 for raw data, then one byte
    // per pixel and channel. A width of 4 gives 26 + 12 + 2 + 12 = 52 bytes.
    std::string d = "8BPS";
    // PSD numbers are big-endian, so the high byte goes first; the conversion to char keeps the
    // low eight bits.
    auto u16 = [&](uint32_t v) { d += char(v >> 8), d += char(v); };
    auto u32 = [&](uint32_t v) { u16(v >> 16), u16(v); };
    u16(1), u32(0), u16(0), u16(3), u32(1), u32(uint32_t(width)), u16(8), u16(3);
    u32(0), u32(0), u32(0), u16(0);
    d += std::string(size_t(width) * 3, '\x40');
    return d;
}

struct Case {
    const char* what;
    testing_files::Members loose;
    testing_files::Members packed;
    const char* name;
    int width;  // 0: nothing loads
};

class ImageRegistry : public GameFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ImageRegistry, SearchOrder)
{
    const Case& c = GetParam();
    for (const auto& [name, data] : c.loose)
        writeFile(m_folder.path() / name, data);
    if (!c.packed.empty()) {
        ASSERT_FALSE(testing_files::writeArchive("root.pfs", 9, c.packed));
    }
    CImageLoaders loaders(std::make_shared<CTolvanePackFileFactory>());
    EXPECT_TRUE(loaders.addLoader(nullptr));
    auto png = CPng::create();
    ASSERT_FALSE(loaders.addLoader(png));
    ASSERT_FALSE(loaders.addLoader(CJpg::create()));
    ASSERT_FALSE(loaders.addLoader(CPsdLoader::create()));
    // Adding the same loader again succeeds without a second entry, and the cases still find PNG
    // first, so its place is kept.
    ASSERT_FALSE(loaders.addLoader(png));
    EXPECT_EQ(loaders.getLoaders().size(), 3u);
    auto surface = CSurface::create();
    const bool failed = loaders.loadFile(surface, c.name);
    EXPECT_EQ(failed, c.width == 0);
    if (c.width != 0) {
        EXPECT_EQ(surface->getWidth(), c.width);
    }
}

const Case cases[] = {
    {"no extension tries png first", {{"a.png", pngOfWidth(1)}, {"a.jpg", jpgOfWidth(2)}}, {}, "a", 1},
    {"extensions in registration order", {{"a.jpeg", jpgOfWidth(3)}, {"a.psd", psdOfWidth(4)}}, {}, "a", 3},
    {"psd last", {{"a.psd", psdOfWidth(4)}}, {{"a.PSD", psdOfWidth(5)}}, "a", 4},
    {"pack member found by its name", {{"a.jpg", jpgOfWidth(2)}}, {{"a.png", pngOfWidth(6)}}, "a", 6},
    {"loose file before the pack member", {{"a.png", pngOfWidth(1)}}, {{"a.png", pngOfWidth(6)}}, "a.png", 1},
    {"png named file holding a JPEG", {{"b.png", jpgOfWidth(7)}}, {}, "b.png", 7},
    {"jpg named file holding a PNG", {}, {{"b.jpg", pngOfWidth(8)}}, "b.jpg", 8},
    {"unknown extension tries every loader", {{"c.bmp", psdOfWidth(9)}}, {}, "c.bmp", 9},
    {"file without extension read as it is", {{"d", pngOfWidth(10)}, {"d.png", pngOfWidth(11)}}, {}, "d", 10},
    {"undecodable file falls back to appended extensions",
     {{"e.png", "not an image"}, {"e.png.jpg", jpgOfWidth(12)}}, {}, "e.png", 12},
    {"upper-case extension matches its own entry", {{"f.JPEG", jpgOfWidth(13)}}, {}, "f.JPEG", 13},
    {"nothing decodes", {{"g.png", "junk"}, {"g.png.png", "junk"}}, {}, "g.png", 0},
    {"nothing exists", {}, {}, "missing", 0},
};

INSTANTIATE_TEST_SUITE_P(Candidates, ImageRegistry, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.what;
                             // gtest accepts only letters, digits and underscores here, so "psd
                             // last" becomes psd_last. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(ImageLoaders, LoadAsksEachLoaderInTurn)
{
    CImageLoaders loaders(nullptr);
    auto surface = CSurface::create();
    std::vector<std::string> extensions;
    loaders.getExtensions(extensions);
    EXPECT_TRUE(extensions.empty());
    EXPECT_TRUE(loaders.loadFile(surface, "anything"));
    const std::string jpeg = jpgOfWidth(5);
    // The same file object goes through three loads, so the last succeeds only if the failed
    // attempts before it leave the data readable from its start.
    auto file = std::make_shared<MemoryFile>(std::vector<uint8_t>(jpeg.begin(), jpeg.end()));
    EXPECT_TRUE(loaders.load(surface, file));
    loaders.addLoader(CPng::create());
    EXPECT_TRUE(loaders.load(surface, file));
    loaders.addLoader(CJpg::create());
    EXPECT_FALSE(loaders.load(surface, file));
    EXPECT_EQ(surface->getWidth(), 5);
}

TEST(StageImageLoaders, PngThenJpegThenPsdThroughThePackLayer)
{
    CStage stage(nullptr);
    ASSERT_TRUE(stage.imageLoaders);
    EXPECT_TRUE(std::dynamic_pointer_cast<CTolvanePackFileFactory>(stage.fileFactory));
    const auto& loaders = stage.imageLoaders->getLoaders();
    ASSERT_EQ(loaders.size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<CPng>(loaders[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<CJpg>(loaders[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<CPsdLoader>(loaders[2]));
}

} // namespace
} // namespace tolvane::test
