// lysave: a layer's image written as PNG below the save folder, checked by
// pngcheck and decoded by Pillow; names that would leave the folder write
// nothing.

#include "tests/core/tags/StageTagSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tagtest;

namespace {

// The value of std::system is a wait status and has to be unpacked. A command that did not exit
// normally, for instance one ended by a signal, gives -1, which no exit code can equal.
int run(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the command prints on its standard output.
std::string output(const std::string& command)
{
    // Stays empty if the pipe cannot be opened, so the caller's comparison fails. The exit code of
    // the command is dropped.
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer;
        // The buffer is not null-terminated, so exactly the n bytes read are appended; a read of 0
        // ends the loop.
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            text.append(buffer.data(), n);
        pclose(pipe);
    }
    return text;
}

std::string firstBytes(const std::string& path, size_t n)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    // Cut to what was really read: a shorter file gives a shorter string and an unreadable one
    // gives none, never padding with zero bytes.
    return bytes.substr(0, static_cast<size_t>(in.gcount()));
}

struct LayerSaveFixture : StageFixture {
    // The path starts out empty because the folder it lies in belongs to the base class and is
    // known only after that is constructed. The body then makes the folder and sets the real
    // value.
    LayerSaveFixture() : StageFixture({{"SaveDataPath", std::string()}})
    {
        saveFolder = folder / "save";
        std::filesystem::create_directories(saveFolder);
        CDynamicVariables::getInstance()->setValue("SaveDataPath", saveFolder);
        // The image does not exist, so the layer is made from the size and colour instead: 100 by
        // 50, opaque red.
        tag("lyc", {{"id", "red"}, {"file", "missing.png"}, {"width", "100"}, {"height", "50"}, {"color", "FF0000"}});
    }
    std::string saveFolder;
};

TEST(LayerSaveTag, WritesThePngBelowTheSaveFolder)
{
    struct Case {
        const char* file;
        // A name without a dot gets ".png", while "x.bmp" and "a..b" stay as they are. Backslashes
        // count as separators, folders on the way are created, and two dots inside a name are no
        // step upwards.
        const char* written;
    };
    const Case cases[] = {
        {"shot", "shot.png"},
        {"pic/a.png", "pic/a.png"},
        {"pic\\deeper\\b", "pic/deeper/b.png"},
        {"x.bmp", "x.bmp"},
        {"a..b", "a..b"},
    };
    LayerSaveFixture f;
    // The working directory belongs to the whole process, so saving must leave it as it was or
    // later relative paths would change their meaning.
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        f.tag("lysave", {{"id", "red"}, {"file", c.file}});
        std::string path = f.saveFolder + "/" + c.written;
        ASSERT_TRUE(std::filesystem::exists(path));
        // Whatever the extension, the content is PNG.
        EXPECT_EQ(firstBytes(path, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    }
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(f.takeOutput(), "");
    // The replay flag changes nothing; nothing is recorded.
    f.tag("lysave", {{"id", "red"}, {"file", "again"}}, true);
    EXPECT_TRUE(std::filesystem::exists(f.saveFolder + "/again.png"));
    // Only the lyc block from the constructor.
    EXPECT_EQ(f.records()["red"].size(), 1u);
}

TEST(LayerSaveTag, AColourLayerDecodesToItsColourAndPassesPngcheck)
{
    LayerSaveFixture f;
    f.tag("lysave", {{"id", "red"}, {"file", "red"}});
    std::string path = f.saveFolder + "/red.png";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(run("pngcheck -v '" + path + "' >/dev/null 2>&1"), 0);
    // Decoded by a separate program, so an error shared by the engine's own writer and reader
    // cannot hide. The two pixels are the first and the last of 100 by 50.
    std::string decoded = output(std::string(TOLVANE_SYSTEM_PYTHON3) +
                                 " -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert('RGBA');"
                                 " print(im.size, im.getpixel((0, 0)), im.getpixel((99, 49)))\" '" +
                                 path + "'");
    EXPECT_EQ(decoded, "(100, 50) (255, 0, 0, 255) (255, 0, 0, 255)\n");
}

TEST(LayerSaveTag, NamesLeavingTheFolderWriteNothingAndReportNothing)
{
    LayerSaveFixture f;
    // An absolute path next to the save folder, inside the test's own folder.
    std::string outside = f.folder / "outside";
    for (const std::string& file : {std::string("../x"), std::string("..\\x"), std::string("pic/../../x"),
                                    outside, std::string("C:\\x"), std::string(":alias\\x")}) {
        SCOPED_TRACE(file);
        f.tag("lysave", {{"id", "red"}, {"file", file}});
        EXPECT_EQ(f.takeOutput(), "");
    }
    // Also shows that "pic/../../x" did not leave a "pic" folder behind before it was refused.
    EXPECT_TRUE(std::filesystem::is_empty(f.saveFolder));
    // Where "../x" would have landed with the extension added.
    EXPECT_FALSE(std::filesystem::exists(f.folder / "x.png"));
    EXPECT_FALSE(std::filesystem::exists(outside + ".png"));
}

TEST(LayerSaveTag, AMissingLayerOrImageIsReported)
{
    LayerSaveFixture f;
    f.tag("lysave", {{"id", "none"}, {"file", "a"}});
    EXPECT_NE(f.takeOutput().find("指定されたレイヤーが見つかりません。"), std::string::npos);
    // Set directly without an image, to reach the second message: the layer is found but has
    // nothing to save.
    f.core->stage->rootLayer->setChild("group", std::make_shared<CTolvaneLayer>(f.renderer, nullptr));
    f.tag("lysave", {{"id", "group"}, {"file", "a"}});
    EXPECT_NE(f.takeOutput().find("このレイヤーにはサーフェイスがありません。"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(f.saveFolder));
}

} // namespace
