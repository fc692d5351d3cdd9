// The sound and voice tags: the calls they make on the music and effect
// managers (recording fakes the core got from its sound-manager service)
// and the records they leave in the save data; then one cross-fade on real
// managers mixed by the manual audio device.

#include "tests/core/tags/TagTestSupport.h"

#include "foundation/CSerializer.h"
#include "graphics/TweenRegistry.h"
#include "media/CSoundPlayer.h"
#include "media/CSoundPlayerFactory.h"
#include "media/ISound.h"
#include "platform/CManualAudioDevice.h"
#include "save/CSaveData.h"
#include "text/CBackLog.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tagtest;

namespace {

// One tag to run. A true replay goes to executeTag as its first argument, as when a saved state is
// played again.
struct Tag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool replay = false;
};

// A row holds the tags to run, the calls the two fake managers must see in exact order, and what
// the save data must hold afterwards.
struct Case {
    const char* what;
    std::vector<Tag> tags;
    // The calls are texts: "load a 0 -> 1" is name, buffer and the number given, with 0 for a
    // failed load; "play 1 1500 loop" is number, milliseconds and repeat; "stop 1 800" is number
    // and milliseconds; "gain 1 0 500 0" is number, channel, value and milliseconds; "pan 1 -300
    // 0" is number, value and milliseconds.
    std::vector<std::string> bgmCalls;
    std::vector<std::string> seCalls;
    // The flag and the block are separate records: a stop clears the flag and leaves the block of
    // the last looping piece in place.
    bool musicPlaying;
    // Tag texts; "" for no block at all.
    std::string musicBlock;
    // Expected blocks by effect id. An effect that plays once leaves an entry with an empty block,
    // while a stopped or failed one has no entry.
    std::map<std::string, std::string> seBlocks;
    // Turned on only after the first tag of the row, unlike controlSkip, which holds from the
    // start.
    bool debugSkip = false;
    bool controlSkip = false;
};

// A booted core with both fake managers recording. Each instance starts its sound numbers at 1
// again, which the expected texts rely on.
struct SoundTags : TagFixture {
    SoundTags()
    {
        bgm().recording = true;
        se().recording = true;
        // Loads of this name fail in both managers, which gives the tests their failing input.
        bgm().missing.insert("missing");
        se().missing.insert("missing");
        // The voice tags file their page record under the current message layer, so the voice test
        // looks it up by this name.
        core->currentMessageLayer = "message";
    }
    // The cast is unchecked and holds only while the core has the fake. The cross-fade test puts a
    // real manager in its place and must not call this afterwards.
    CFakeSoundManager& bgm() { return static_cast<CFakeSoundManager&>(*core->bgm); }
    // Runs the tag through the core's own dispatch, as a scenario would, with 3 as the block's
    // line.
    void play(const Tag& tag)
    {
        CScriptBlock block(tag.name, 3);
        for (const auto& [key, value] : tag.attributes)
            block.setAttribute(key, value);
        core->executeTag(tag.replay, block);
    }
    // Turns the blocks into texts, so that a whole map can be compared and a mismatch is printed
    // readably.
    std::map<std::string, std::string> seBlocks() const
    {
        std::map<std::string, std::string> out;
        for (const auto& [id, block] : core->saveData->seBlocks)
            out[id] = block.toTagText();
        return out;
    }
};

// Builds the block just as play does, so the result equals the text of the record that a played
// tag leaves. Attributes come out sorted by name, whatever order they were set in.
std::string text(const Tag& tag)
{
    CScriptBlock block(tag.name, 3);
    for (const auto& [key, value] : tag.attributes)
        block.setAttribute(key, value);
    return block.toTagText();
}

// The text of a block without name or attributes. It must stand above CASES: objects in one source
// file are initialized from top to bottom, and the table copies this text.
const std::string EMPTY = CScriptBlock().toTagText();

// Music has a current and a fading piece, with 0 for none. A splay stops the current one, then the
// fading one, hence two "stop 0 0" at first. With piece 1 playing, sxfade to b gives "stop 0 0",
// load 2, "stop 1 2000"; the next sxfade cuts 1 with "stop 1 0" and fades 2. A missing loop means
// looping for music but once for effects. The time " 20x" is read as 20, so leading blanks and
// trailing letters do no harm.
const Case CASES[] = {
    {"splay without loop loops",
     {{"splay", {{"file", "a"}, {"time", "1500"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 1500 loop"},
     {},
     true,
     "[splay file=\"a\" time=\"1500\"]",
     {}},
    {"sfadein is splay, with gain, pan and buffer",
     {{"sfadein", {{"file", "a"}, {"gain", "500"}, {"pan", "-300"}, {"buffer", "-1"}, {"loop", "yes"}}}},
     {"stop 0 0", "stop 0 0", "load a -1 -> 1", "gain 1 0 500 0", "pan 1 -300 0", "play 1 0 loop"},
     {},
     true,
     "[sfadein buffer=\"-1\" file=\"a\" gain=\"500\" loop=\"yes\" pan=\"-300\"]",
     {}},
    {"splay loop 1 loops",
     {{"splay", {{"file", "a"}, {"loop", "1"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop"},
     {},
     true,
     "[splay file=\"a\" loop=\"1\"]",
     {}},
    {"splay loop 0 plays once and clears the flag, keeping the old block",
     {{"splay", {{"file", "a"}}}, {"splay", {{"file", "b"}, {"loop", "0"}, {"time", " 20x"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "stop 1 0", "stop 0 0", "load b 0 -> 2",
      "play 2 20 once"},
     {},
     false,
     "[splay file=\"a\"]",
     {}},
    {"a failed splay records nothing",
     {{"splay", {{"file", "missing"}}}},
     {"stop 0 0", "stop 0 0", "load missing 0 -> 0"},
     {},
     false,
     "",
     {}},
    {"replayed splay plays and records nothing",
     {{"splay", {{"file", "a"}}, true}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop"},
     {},
     false,
     "",
     {}},
    {"sstop and sfadeout stop the music and clear the flag",
     {{"splay", {{"file", "a"}}}, {"sfadeout", {{"time", "800"}}}, {"sstop", {}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "stop 1 800", "stop 1 0"},
     {},
     false,
     "[splay file=\"a\"]",
     {}},
    {"sxfade over 2000 ms, then a second stops the fading piece at once",
     {{"splay", {{"file", "a"}}},
      {"sxfade", {{"file", "b"}, {"time", "2000"}}},
      {"sxfade", {{"file", "c"}, {"time", "2000"}, {"gain", "700"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "stop 0 0", "load b 0 -> 2", "stop 1 2000",
      "play 2 2000 loop", "stop 1 0", "load c 0 -> 3", "stop 2 2000", "gain 3 0 700 0", "play 3 2000 loop"},
     {},
     true,
     "[sxfade file=\"c\" gain=\"700\" time=\"2000\"]",
     {}},
    {"a failed sxfade still fades the old music out",
     {{"splay", {{"file", "a"}}}, {"sxfade", {{"file", "missing"}, {"time", "900"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "stop 0 0", "load missing 0 -> 0", "stop 1 900"},
     {},
     true,
     "[splay file=\"a\"]",
     {}},
    {"sfade writes its gain text; without gain it fades to 0 and stores an empty text",
     {{"splay", {{"file", "a"}}}, {"sfade", {{"gain", "300"}, {"time", "500"}}}, {"sfade", {}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "gain 1 0 300 500", "gain 1 0 0 0"},
     {},
     true,
     "[splay file=\"a\" gain=\"\"]",
     {}},
    {"span writes its pan text",
     {{"splay", {{"file", "a"}}}, {"span", {{"pan", "-1000"}, {"time", "100"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "pan 1 -1000 100"},
     {},
     true,
     "[splay file=\"a\" pan=\"-1000\"]",
     {}},
    {"seplay without loop plays once and leaves an empty block; no id is the empty id",
     {{"seplay", {{"file", "chime"}}}},
     {},
     {"load chime 0 -> 1", "play 1 0 once"},
     false,
     "",
     {{"", EMPTY}}},
    {"seplay loop yes loops and keeps its block",
     {{"sefadein", {{"id", "rain"}, {"file", "rain"}, {"loop", "yes"}, {"time", "300"}, {"pan", "200"}}}},
     {},
     {"load rain 0 -> 1", "pan 1 200 0", "play 1 300 loop"},
     false,
     "",
     {{"rain", "[sefadein file=\"rain\" id=\"rain\" loop=\"yes\" pan=\"200\" time=\"300\"]"}}},
    {"seplay loop 0 plays once",
     {{"seplay", {{"id", "x"}, {"file", "a"}, {"loop", "0"}}}},
     {},
     {"load a 0 -> 1", "play 1 0 once"},
     false,
     "",
     {{"x", EMPTY}}},
    {"the same id stops the first at once, another id plays beside it",
     {{"seplay", {{"id", "x"}, {"file", "a"}}},
      {"seplay", {{"id", "y"}, {"file", "b"}}},
      {"seplay", {{"id", "x"}, {"file", "c"}, {"gain", "400"}}}},
     {},
     {"load a 0 -> 1", "play 1 0 once", "load b 0 -> 2", "play 2 0 once", "stop 1 0", "load c 0 -> 3", "gain 3 0 400 0",
      "play 3 0 once"},
     false,
     "",
     {{"x", EMPTY}, {"y", EMPTY}}},
    {"a failed seplay records nothing",
     {{"seplay", {{"id", "x"}, {"file", "missing"}, {"loop", "1"}}}},
     {},
     {"load missing 0 -> 0"},
     false,
     "",
     {}},
    {"sestop and sefadeout stop by id and erase the block; an unknown id changes no sound",
     {{"seplay", {{"id", "x"}, {"file", "a"}, {"loop", "1"}}},
      {"sefadeout", {{"id", "x"}, {"time", "250"}}},
      {"sestop", {{"id", "nobody"}}}},
     {},
     {"load a 0 -> 1", "play 1 0 loop", "stop 1 250"},
     false,
     "",
     {}},
    {"sefade and sepan write their texts and make a block when none exists",
     {{"seplay", {{"id", "x"}, {"file", "a"}, {"loop", "1"}}},
      {"sefade", {{"id", "x"}, {"gain", "600"}, {"time", "40"}}},
      {"sepan", {{"id", "z"}, {"pan", "90"}}},
      {"sefade", {{"id", "w"}}}},
     {},
     {"load a 0 -> 1", "play 1 0 loop", "gain 1 0 600 40"},
     false,
     "",
     {{"x", "[seplay file=\"a\" gain=\"600\" id=\"x\" loop=\"1\"]"}, {"z", "[ pan=\"90\"]"}, {"w", "[ gain=\"\"]"}}},
    {"a debug skip plays nothing but records; sstop still stops",
     {{"splay", {{"file", "a"}}},
      {"sxfade", {{"file", "b"}, {"time", "50"}}},
      {"seplay", {{"id", "x"}, {"file", "c"}, {"loop", "1"}}},
      {"sstop", {{"time", "10"}}}},
     {"stop 0 0", "stop 0 0", "load a 0 -> 1", "play 1 0 loop", "stop 1 10"},
     {},
     false,
     "[sxfade file=\"b\" time=\"50\"]",
     {{"x", "[seplay file=\"c\" id=\"x\" loop=\"1\"]"}},
     true},
    {"a skippable effect under control skip stops the old one and plays nothing",
     {{"seplay", {{"id", "x"}, {"file", "a"}, {"loop", "1"}}},
      {"seplay", {{"id", "x"}, {"file", "b"}, {"skippable", "1"}, {"loop", "1"}}},
      {"seplay", {{"id", "y"}, {"file", "c"}, {"skippable", "0"}}}},
     {},
     {"load a 0 -> 1", "play 1 0 loop", "stop 1 0", "load c 0 -> 2", "play 2 0 once"},
     false,
     "",
     {{"x", "[seplay file=\"a\" id=\"x\" loop=\"1\"]"}, {"y", EMPTY}},
     false,
     true},
};

// Every row gets a fixture of its own, so neither numbers nor records carry over from the row
// before.
TEST(SoundTagTable, CallsAndRecordsOfEachTag)
{
    for (const Case& c : CASES) {
        // The trace names the row in each failure, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        SoundTags f;
        if (c.controlSkip)
            f.core->controlSkipOn = true;
        bool first = true;
        for (const Tag& tag : c.tags) {
            // The debug jump starts after the first tag, so that a stop has
            // something to act on.
            if (c.debugSkip && !first)
                f.core->debugSkipTarget = 99;
            f.play(tag);
            first = false;
        }
        EXPECT_EQ(f.bgm().calls, c.bgmCalls);
        EXPECT_EQ(f.se().calls, c.seCalls);
        EXPECT_EQ(f.core->saveData->musicPlaying, c.musicPlaying);
        // An empty text in the row stands for a block never set, whose own text is EMPTY rather
        // than "".
        EXPECT_EQ(f.core->saveData->musicBlock.toTagText(), c.musicBlock.empty() ? EMPTY : c.musicBlock);
        EXPECT_EQ(f.seBlocks(), c.seBlocks);
        f.core->debugSkipTarget = 0;
    }
}

// The end of the variable's name is the effect's id. Effect x therefore gets 250 on channel 1
// between its load and its play, while y, which has no such variable, gets no gain call. Channel 0
// stays with the gain attribute.
TEST(SoundTagTable, EffectGainVariableSetsChannelOne)
{
    SoundTags f;
    f.var({{"name", "s.segain.x"}, {"data", "250"}});
    f.play({"seplay", {{"id", "x"}, {"file", "a"}}});
    f.play({"seplay", {{"id", "y"}, {"file", "b"}}});
    EXPECT_EQ(f.se().calls,
              (std::vector<std::string>{"load a 0 -> 1", "gain 1 1 250 0", "play 1 0 once", "load b 0 -> 2",
                                        "play 2 0 once"}));
}

// Follows one voice line through playing, the page record, a replay of the page and the backlog's
// link. Only the first run may add records, though the link must still make sound.
TEST(SoundTagTable, VoiceSpeaksAndWritesThePageRecord)
{
    SoundTags f;
    const Tag voice{"voice", {{"id", "v"}, {"file", "line1"}}};
    const Tag close{"/voice", {}};
    f.play(voice);
    f.play(close);
    // The closing tag makes no call on the manager; it only adds its own entry to the page.
    EXPECT_EQ(f.se().calls, (std::vector<std::string>{"load line1 0 -> 1", "play 1 0 once"}));
    EXPECT_EQ(f.seBlocks(), (std::map<std::string, std::string>{{"v", EMPTY}}));
    // Both tags are stored in the order they ran, so that a replayed page is properly closed.
    const auto& page = f.core->saveData->pageRecords["message"];
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].toTagText(), text(voice));
    EXPECT_EQ(page[1].toTagText(), text(close));

    // A loaded page does not speak again and is not written twice.
    f.play({"voice", voice.attributes, true});
    f.play({"/voice", {}, true});
    EXPECT_EQ(f.se().calls.size(), 2u);
    EXPECT_EQ(f.core->saveData->pageRecords["message"].size(), 2u);

    // The backlog's link: the seplay handler replaying plays without a record.
    f.core->saveData->seBlocks.clear();
    CScriptBlock again = makeBlock("voice", {{"id", "v"}, {"file", "line1"}});
    // Here replay suppresses the record but not the sound, unlike the replayed voice tag above.
    // The handler is called directly, so the voice tag's own check is not in the way.
    f.core->tagSeplay(again, true);
    EXPECT_EQ(f.se().calls.back(), "play 2 0 once");
    EXPECT_TRUE(f.core->saveData->seBlocks.empty());

    // The same through the backlog the core made, and the one a load makes.
    ASSERT_TRUE(f.core->backlog->voicePlayer);
    f.core->backlog->voicePlayer(again);
    EXPECT_EQ(f.se().calls.back(), "play 3 0 once");
    EXPECT_TRUE(f.core->saveData->seBlocks.empty());
    // Writes the state and reads it back through a second serializer. The load must still leave a
    // backlog whose player works, or voice links would go silent after loading a save.
    CSerializer archive;
    f.core->saveData->saveState(archive, true);
    CSerializer reader;
    // load returns false on success, so a true ends the test before a broken archive is used.
    ASSERT_FALSE(reader.load(archive.finish()));
    f.core->saveData->loadState(reader);
    ASSERT_TRUE(f.core->backlog->voicePlayer);
    // The restore's reset may bring managers of its own.
    f.se().recording = true;
    f.se().missing.insert("missing");
    // Taken after the load, as the list may have started anew or kept its old calls.
    const size_t calls = f.se().calls.size();
    f.core->backlog->voicePlayer(again);
    // Must stop the test on failure, because back() on an empty list is undefined.
    ASSERT_GT(f.se().calls.size(), calls);
    // Only the first five characters are compared: the sound's number depends on whether the
    // manager was replaced.
    EXPECT_EQ(f.se().calls.back().substr(0, 5), "play ");
    EXPECT_TRUE(f.core->saveData->seBlocks.empty());
}

// Six tags share one report: file, line in brackets, the tag's text and the message. The whole
// output is compared, so a second report would fail too, and the expected text is the same for
// both charsets.
TEST(SoundTagTable, FailedLoadsAreReportedInBothCharsets)
{
    for (int charset : {CHARSET_SHIFT_JIS, CHARSET_UTF8}) {
        CharsetScope scope(charset);
        for (const char* name : {"splay", "sfadein", "sxfade", "seplay", "sefadein", "voice"}) {
            SCOPED_TRACE(std::string(name) + " charset " + std::to_string(charset));
            SoundTags f;
            CScriptBlock block(name, 4);
            block.setAttribute("file", "missing");
            f.core->executeTag(false, block);
            EXPECT_EQ(f.takeOutput(),
                      "main.iet(4): " + block.toTagText() + " 指定されたファイルは見つからないか、非対応形式です。\n");
        }
    }
}

// A looping stereo sound with a constant sample on one side only, so that
// each piece of a cross-fade shows on its own channel of the mix.
class SideSound : public ISound {
public:
    // Side 0 sounds on the left and side 1 on the right; the other channel stays at exactly 0.
    explicit SideSound(int side)
        : m_side(side)
    {
    }
    bool open(std::shared_ptr<CFile>) override { return false; }
    void loadToMemory() override { }
    // Fills the buffer on every call and so never comes to an end.
    int read(void* buffer, int bytes) override
    {
        auto* out = static_cast<int16_t*>(buffer);
        // One frame is two channels of two bytes. Bytes beyond a whole frame are left unwritten
        // and not counted: 10 bytes give 2 frames and a return of 8.
        const int frames = bytes / 4;
        for (int i = 0; i < frames; ++i) {
            out[2 * i] = m_side == 0 ? LEVEL : 0;
            out[2 * i + 1] = m_side == 1 ? LEVEL : 0;
        }
        return frames * 4;
    }
    void rewind() override { }
    int getSampleRate() const override { return 44100; }
    int getBitsPerSample() const override { return 16; }
    int getChannels() const override { return 2; }
    // Far longer than the 24 steps of 4410 frames the test mixes, so the end is never reached
    // while measuring.
    int getLength() const override { return 1 << 24; }
    int getLoopLength() const override { return 0; }
    // About half of the 16-bit range. The test's limits are taken from it: 0.9 of the level is
    // 14400.
    static constexpr int16_t LEVEL = 16000;

private:
    int m_side;
};

class SideLoaders : public CSoundLoaders {
public:
    SideLoaders()
        : CSoundLoaders(nullptr)
    {
    }
    // Returns true on failure, like the other loaders here, and then leaves out untouched.
    bool loadFile(std::shared_ptr<ISound>& out, const std::string& name) override
    {
        if (name != "left" && name != "right")
            return true;
        out = std::make_shared<SideSound>(name == "left" ? 0 : 1);
        return false;
    }
};

// Plays a left-only piece, cross-fades to a right-only one and reads each envelope from its own
// channel. Time comes only from the manual clock and device, so the result does not depend on the
// machine's speed.
TEST(SoundTagMix, CrossFadeShowsBothEnvelopes)
{
    CManualAudioDevice device{44100};
    CManualClock clock{10000};
    // Both are installed before the core is made and are plain locals. The inner block ends the
    // core's life first, so nothing in it can outlive the device or the clock.
    IAudioDevice::setCurrent(&device);
    IClock::setCurrent(&clock);
    {
        SoundTags f;
        // The real manager replaces the fake before any tag runs; only the loaders are still
        // scripted.
        f.core->bgm = std::make_shared<CSoundManager>(std::make_shared<CSoundPlayerFactory>(nullptr),
                                                      std::make_shared<SideLoaders>());
        CSoundManager& bgm = *f.core->bgm;
        // Mixes 100 ms on the scripted clock, stepping the tweens and players
        // as the frame loop does, and gives the mean level of each side.
        auto step = [&] {
            // 100 ms at 44100 Hz are 4410 frames, so clock and mix advance by the same amount. If
            // the two numbers disagreed, the fade would drift against the sound.
            clock.advance(100);
            updateTweens(clock.now());
            auto mix = device.mix(4410);
            for (auto& [handle, object] : bgm.getObjects())
                object->player->update();
            double left = 0, right = 0;
            // The mix is interleaved, left before right, so each round takes one frame. Absolute
            // values are summed, as samples of opposite sign would cancel out.
            for (size_t i = 0; i + 1 < mix.size(); i += 2) {
                left += std::abs(mix[i]);
                right += std::abs(mix[i + 1]);
            }
            return std::pair<double, double>{left / 4410, right / 4410};
        };

        f.play({"splay", {{"file", "left"}}});
        updateTweens(clock.now());
        // The first step's levels are dropped; the next one is measured once the piece has been
        // running for 100 ms.
        step();
        auto [full, none] = step();
        EXPECT_GT(full, SideSound::LEVEL * 0.9);
        EXPECT_EQ(none, 0);

        f.play({"sxfade", {{"file", "right"}, {"time", "2000"}}});
        updateTweens(clock.now());
        std::vector<std::pair<double, double>> levels;
        // 22 steps are 2200 ms, 200 ms more than the fade. Entry i holds the level after (i + 1) *
        // 100 ms.
        for (int i = 0; i < 22; ++i)
            levels.push_back(step());
        // The old piece falls and the new one rises over the same 2000 ms.
        for (size_t i = 2; i < 15; i += 4) {
            SCOPED_TRACE(i);
            EXPECT_LT(levels[i + 4].first, levels[i].first);
            EXPECT_GT(levels[i + 4].second, levels[i].second);
        }
        // Entry 9 lies at 1000 ms, the middle of the fade, where both pieces must be heard
        // together.
        EXPECT_GT(levels[9].first, 0);
        EXPECT_GT(levels[9].second, 0);
        EXPECT_EQ(levels[21].first, 0) << "faded out";
        EXPECT_GT(levels[21].second, SideSound::LEVEL * 0.9) << "faded in";
    }
    // Tweens are kept outside the core, so they are cleared here before the clock goes away.
    clearTweens();
    IAudioDevice::setCurrent(nullptr);
    IClock::setCurrent(nullptr);
}

} // namespace
