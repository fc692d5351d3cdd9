/*
 * Checks the WAVE and Ogg Vorbis decoders by comparing the PCM they deliver with .raw fixtures,
 * then checks how CSoundLoaders picks a file and a decoder inside a pack. The open and load calls
 * return true on failure, so success is asserted with the FALSE macros. Decoder tests open
 * fixtures directly, while the SoundPack tests call pack() first, which writes the archive and
 * fills the loaders that loadFile needs.
 */
#include "foundation/CFile.h"
#include "foundation/CTolvanePackFileFactory.h"
#include "media/CSoundLoaders.h"
#include "media/CVorbis.h"
#include "media/CVorbisLoader.h"
#include "media/CWave.h"
#include "media/CWaveLoader.h"
#include "media/LoopPartName.h"

#include "tests/foundation/PackFixtures.h"
#include "SoundFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace tolvane;
using namespace tolvane::testing_sound;

namespace {

// EXPECT is used because an ASSERT macro can't return from a function with a result. A file that
// fails to open is reported by name and still handed to the caller.
std::shared_ptr<CFile> openFixture(const std::string& name)
{
    auto file = std::make_shared<CFile>();
    EXPECT_FALSE(file->open(fixturePath(name))) << name;
    return file;
}

struct WaveCase {
    std::string name;
    bool accepted;
    int rate, bits, channels;
};

std::vector<WaveCase> waveCases()
{
    std::vector<WaveCase> cases;
    std::ifstream in(fixturePath("wave.txt"));
    WaveCase c;
    int accepted;
    while (in >> c.name >> accepted >> c.rate >> c.bits >> c.channels) {
        c.accepted = accepted != 0;
        cases.push_back(c);
    }
    return cases;
}

TEST(Wave, TableAgainstSox)
{
    const auto cases = waveCases();
    // A missing or malformed wave.txt ends the extraction loop early; this lower bound keeps the
    // test from passing with little or nothing checked.
    ASSERT_GE(cases.size(), 15u);
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto wave = CWave::create();
        const bool failed = wave->open(openFixture(c.name + ".wav"));
        ASSERT_EQ(failed, !c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(wave->read(nullptr, 0), 0);
            continue;
        }
        EXPECT_EQ(wave->getSampleRate(), c.rate);
        EXPECT_EQ(wave->getBitsPerSample(), c.bits);
        EXPECT_EQ(wave->getChannels(), c.channels);
        const std::string expected = readFixture(c.name + ".raw");
        EXPECT_EQ(wave->getLength(), int(expected.size()));
        // 333 is no multiple of a 4-byte stereo frame (83 frames and 1 byte), so chunks may end
        // inside a frame; the joined output must still match.
        EXPECT_EQ(readAll(*wave, 333), expected);
        wave->rewind();
        EXPECT_EQ(readAll(*wave, 4096), expected) << "after rewind";
        EXPECT_EQ(wave->getLoopLength(), 0);
    }
}

TEST(Wave, UnopenedReadsNothing)
{
    auto wave = CWave::create();
    char buffer[8];
    EXPECT_EQ(wave->read(buffer, 8), 0);
    wave->rewind();
    EXPECT_TRUE(wave->open(nullptr));
}

// The _a right before the last dot becomes _b; without one the result is empty. In
// "bgm/x_a.b/c.ogg" the last dot is the one before ogg and the part before it ends in c, so the _a
// in the folder doesn't count. A name without a dot gains one.
TEST(LoopPart, NamesAndCase)
{
    EXPECT_EQ(loopPartName("bgm/town_a.ogg"), "bgm/town_b.ogg");
    EXPECT_EQ(loopPartName("bgm\\x_a.wav"), "bgm\\x_b.wav");
    EXPECT_EQ(loopPartName("x_a"), "x_b.");
    EXPECT_EQ(loopPartName("bgm/x_A.ogg"), "");
    EXPECT_EQ(loopPartName("_a.ogg"), "_b.ogg");
    EXPECT_EQ(loopPartName("a.ogg"), "");
    EXPECT_EQ(loopPartName("bgm/x_a.b/c.ogg"), "");
}

TEST(Vorbis, PcmEqualsOggdec)
{
    for (const char* name : {"tune", "mono"}) {
        SCOPED_TRACE(name);
        const std::string expected = readFixture(std::string(name) + ".raw");
        auto vorbis = CVorbis::create();
        ASSERT_FALSE(vorbis->open(openFixture(std::string(name) + ".ogg")));
        EXPECT_EQ(vorbis->getLength(), int(expected.size()));
        EXPECT_EQ(vorbis->getBitsPerSample(), 16);
        EXPECT_EQ(readAll(*vorbis, 1000), expected);
        vorbis->rewind();
        EXPECT_EQ(readAll(*vorbis, 65536), expected) << "after rewind";

        auto memory = CVorbis::create();
        ASSERT_FALSE(memory->open(openFixture(std::string(name) + ".ogg")));
        memory->loadToMemory();
        EXPECT_EQ(readAll(*memory, 4000), expected) << "from memory";
        memory->rewind();
        EXPECT_EQ(readAll(*memory, 4000), expected) << "from memory after rewind";
    }
    EXPECT_EQ(CVorbis::create()->getChannels(), 0);
}

TEST(Vorbis, EdgesOfRead)
{
    auto vorbis = CVorbis::create();
    char buffer[16];
    EXPECT_EQ(vorbis->read(buffer, 16), -1) << "not open";
    ASSERT_FALSE(vorbis->open(openFixture("tune.ogg")));
    // A request for 0 bytes must not move the position, since the full comparison below goes on
    // from here without a rewind.
    EXPECT_EQ(vorbis->read(buffer, 0), 0);
    const std::string expected = readFixture("tune.raw");
    EXPECT_EQ(readAll(*vorbis, 4), expected) << "one frame at a time";
    EXPECT_TRUE(CVorbis::create()->open(openFixture("stereo16.wav")));
}

// The intro and loop pair, read through the pack layer.
class SoundPack : public testing_files::GameFolderTest {
protected:
    void pack(const testing_files::Members& members)
    {
        ASSERT_FALSE(testing_files::writeArchive("root.pfs", 9, members));
        loaders = std::make_shared<CSoundLoaders>(std::make_shared<CTolvanePackFileFactory>());
        ASSERT_FALSE(loaders->addLoader(std::make_shared<CVorbisLoader>()));
        ASSERT_FALSE(loaders->addLoader(std::make_shared<CWaveLoader>()));
    }
    std::shared_ptr<CSoundLoaders> loaders;
};

TEST_F(SoundPack, IntroThenLoopAcrossTheSeam)
{
    // Members are stored with backslashes but requested with forward slashes, so the lookup has to
    // treat the two alike.
    pack({{"bgm\\x_a.ogg", readFixture("x_a.ogg")}, {"bgm\\x_b.ogg", readFixture("x_b.ogg")}});
    const std::string a = readFixture("x_a.raw"), b = readFixture("x_b.raw");
    for (bool memory : {false, true}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        std::shared_ptr<ISound> sound;
        ASSERT_FALSE(loaders->loadFile(sound, "bgm/x_a.ogg"));
        if (memory)
            sound->loadToMemory();
        EXPECT_EQ(sound->getLength(), int(a.size()));
        EXPECT_EQ(sound->getLoopLength(), int(b.size()));
        // One read that straddles the seam.
        std::string head(a.size() - 1000, '\0');
        // Leaves 1000 bytes of the intro unread. x_a.raw has to hold at least that much, or the
        // unsigned subtraction above would wrap.
        ASSERT_EQ(sound->read(head.data(), int(head.size())), int(head.size()));
        std::string straddle(4000, '\0');
        // Of the 4000 bytes, 1000 come from the intro and 3000 from the loop part, and a single
        // call has to deliver both.
        ASSERT_EQ(sound->read(straddle.data(), 4000), 4000);
        EXPECT_EQ(straddle, a.substr(a.size() - 1000) + b.substr(0, 3000));
        EXPECT_EQ(head + straddle + readAll(*sound, 777), a + b);
        sound->rewind();
        EXPECT_EQ(readAll(*sound, 5000), b) << "after rewind only the loop part plays";
    }
}

TEST_F(SoundPack, DecoderChoice)
{
    const std::string ogg = readFixture("tune.ogg"), wav = readFixture("stereo16.wav");
    // x_A and x_B are both present so that a loop length of 0 shows the upper-case suffix is not
    // matched, rather than that the partner is missing. The text in junk.ogg makes the search go
    // on to junk.ogg.wav.
    pack({{"se\\door.wav", wav},
          {"se\\both.wav", wav},
          {"se\\both.ogg", ogg},
          {"bgm\\theme.dat", ogg},
          {"bgm\\wave.ogg", wav},
          {"bgm\\x_A.ogg", ogg},
          {"bgm\\x_B.ogg", ogg},
          {"bgm\\lone_a.ogg", ogg},
          {"bgm\\junk.ogg", "not a sound"},
          {"bgm\\junk.ogg.wav", wav}});
    struct Case {
        const char* name;
        int rate;        // 0: nothing loads
        int loopLength;  // -1: any
    };
    const Case cases[] = {
        {"se/door", 44100, 0},        // door.wav, no door.ogg
        {"se/both", 44100, -1},       // the Ogg file first
        {"bgm/theme.dat", 44100, 0},  // no loader claims .dat: content decides
        {"bgm/wave.ogg", 44100, 0},   // named Ogg, holds WAVE
        {"bgm/x_A.ogg", 44100, 0},    // upper case: no partner looked for
        {"bgm/lone_a.ogg", 44100, 0}, // no partner there: plays alone
        {"bgm/junk.ogg", 44100, 0},   // undecodable: the name + ".wav" after
        {"bgm/missing", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<ISound> sound;
        const bool failed = loaders->loadFile(sound, c.name);
        EXPECT_EQ(failed, c.rate == 0);
        if (c.rate == 0) {
            EXPECT_EQ(sound, nullptr);
            continue;
        }
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->getSampleRate(), c.rate);
        if (c.loopLength >= 0) {
            EXPECT_EQ(sound->getLoopLength(), c.loopLength);
        }
    }
    // Everything that loads in the table has a rate of 44100, which can't tell the decoders apart,
    // so the concrete type is checked here.
    std::shared_ptr<ISound> sound;
    ASSERT_FALSE(loaders->loadFile(sound, "se/both"));
    EXPECT_NE(std::dynamic_pointer_cast<CVorbis>(sound), nullptr);
    ASSERT_FALSE(loaders->loadFile(sound, "se/door"));
    EXPECT_NE(std::dynamic_pointer_cast<CWave>(sound), nullptr);
    ASSERT_FALSE(loaders->loadFile(sound, "bgm/theme.dat"));
    EXPECT_NE(std::dynamic_pointer_cast<CVorbis>(sound), nullptr);
}

// Without an extension: name.ogg, name.OGG, name.wav, name.WAV in that order.
TEST_F(SoundPack, NoExtensionOrder)
{
    const std::string ogg = readFixture("mono.ogg"), wav = readFixture("mono8.wav");
    // There is no a.ogg, so a.OGG is the first hit. Both files for b are WAVE and only the sample
    // rate tells them apart, so mono8.wav must not be 22050 Hz for the check to mean anything.
    pack({{"a.OGG", ogg}, {"a.wav", wav}, {"b.WAV", wav}, {"b.wav", readFixture("list_first.wav")}});
    std::shared_ptr<ISound> sound;
    ASSERT_FALSE(loaders->loadFile(sound, "a"));
    EXPECT_NE(std::dynamic_pointer_cast<CVorbis>(sound), nullptr) << "a.OGG before a.wav";
    ASSERT_FALSE(loaders->loadFile(sound, "b"));
    EXPECT_EQ(sound->getSampleRate(), 22050) << "b.wav before b.WAV";
}

TEST(SoundLoaders, LoadSeeksBackBetweenLoaders)
{
    CSoundLoaders loaders(nullptr);
    // With Vorbis first, a WAVE file is tried by the wrong decoder before CWaveLoader gets it;
    // without a seek back to the start the header would be missed.
    loaders.addLoader(std::make_shared<CVorbisLoader>());
    loaders.addLoader(std::make_shared<CWaveLoader>());
    std::shared_ptr<ISound> sound;
    EXPECT_TRUE(loaders.load(sound, nullptr));
    ASSERT_FALSE(loaders.load(sound, openFixture("mono8.wav")));
    EXPECT_EQ(sound->getBitsPerSample(), 8);
    // Both loaders refuse this file while sound still holds the mono8 result, so the null check
    // proves that a failed load clears it.
    EXPECT_TRUE(loaders.load(sound, openFixture("bits24.wav")));
    EXPECT_EQ(sound, nullptr);
}

} // namespace
