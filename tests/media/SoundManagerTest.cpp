/*
 * Checks CSoundManager's bookkeeping without an audio device: handles, gains, mute, fades and the
 * dropping of sounds. The manager gets its sounds from KnownNames and its players from
 * FakeFactory, whose FakePlayer just stores what it is told, so a test reads the resulting volume,
 * pan and state from factory->last. Fades advance when a test calls updateTweens() with a time in
 * milliseconds. The last test turns to CSoundLoaders and its list of loaders.
 */
#include "graphics/TweenRegistry.h"
#include "media/CSoundLoaders.h"
#include "media/CSoundManager.h"
#include "media/CVorbisLoader.h"
#include "media/CWaveLoader.h"
#include "media/ISound.h"
#include "media/ISoundPlayer.h"
#include "media/ISoundPlayerFactory.h"

#include <gtest/gtest.h>

#include <set>

using namespace tolvane;

namespace {

class SilentSound : public ISound {
public:
    bool open(std::shared_ptr<CFile>) override { return false; }
    void loadToMemory() override {}
    int read(void*, int) override { return 0; }
    void rewind() override {}
    int getSampleRate() const override { return 44100; }
    int getBitsPerSample() const override { return 16; }
    int getChannels() const override { return 2; }
    int getLength() const override { return 0; }
    int getLoopLength() const override { return 0; }
};

// Loads the names it knows, whatever the file layer says.
class KnownNames : public CSoundLoaders {
public:
    explicit KnownNames(std::set<std::string> names) : CSoundLoaders(nullptr), m_names(std::move(names)) {}
    bool loadFile(std::shared_ptr<ISound>& out, const std::string& name) override
    {
        // True means failure here, as in the other bool methods that load, open or play, so an
        // unknown name leaves out untouched.
        if (!m_names.count(name))
            return true;
        out = std::make_shared<SilentSound>();
        return false;
    }

private:
    std::set<std::string> m_names;
};

class FakePlayer : public ISoundPlayer {
public:
    bool open(std::shared_ptr<ISound>, int) override { return false; }
    void close() override {}
    void update() override {}
    bool play(bool loop) override
    {
        // A second play() while playing keeps the first loop mode and still reports success, the
        // behaviour SoundPlayerTest expects of CSoundPlayer.
        if (state == 0)
            state = loop ? 2 : 1;
        return false;
    }
    void stop() override { state = 0; }
    int getPlayState() const override { return state; }
    uint32_t getStartTime() const override { return 0; }
    int getVolume() const override { return volume; }
    int getPan() const override { return pan; }
    std::function<void()> getFinishCallback() const override { return callback; }
    void setVolume(int v) override { volume = v; }
    void setPan(int p) override { pan = p; }
    void setFinishCallback(std::function<void()> f) override { callback = std::move(f); }
    void clearFinishCallback() override { callback = nullptr; }

    int state = 0;
    int volume = 1000;
    int pan = 0;
    std::function<void()> callback;
};

class FakeFactory : public ISoundPlayerFactory {
public:
    void createPlayer(std::shared_ptr<ISoundPlayer>& out) override
    {
        last = std::make_shared<FakePlayer>();
        out = last;
    }
    // Shared with the manager, so a test can still inspect the newest player after the manager has
    // dropped its sound. Another load() replaces it.
    std::shared_ptr<FakePlayer> last;
};

class SoundManager : public testing::Test {
protected:
    // The tween registry outlives a test, so a fade left running here would go on in the next one.
    void TearDown() override { clearTweens(); }

    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>();
    std::shared_ptr<KnownNames> loader = std::make_shared<KnownNames>(std::set<std::string>{"bgm", "se"});
};

TEST_F(SoundManager, UnknownHandlesGiveNeutralAnswers)
{
    CSoundManager manager(factory, loader);
    // 0 is what a failed load returns, 1 is the handle the first successful load would get, and -5
    // is out of range.
    for (int handle : {0, 1, -5}) {
        EXPECT_EQ(manager.getPlayState(handle), 0);
        EXPECT_EQ(manager.getChannelGain(handle, 0), -1);
        EXPECT_EQ(manager.getGain(handle), -1);
        EXPECT_EQ(manager.getPan(handle), 0);
        EXPECT_TRUE(manager.play(handle, 0, false));
        manager.stop(handle, 100);
        manager.setGain(handle, 1, 500, 0);
        manager.setFinishCallback(handle, [] {});
    }
    EXPECT_TRUE(manager.getObjects().empty());
}

TEST_F(SoundManager, HandlesCountSuccessfulLoadsOnly)
{
    CSoundManager manager(factory, loader);
    EXPECT_EQ(manager.load("missing", 0), 0);
    int first = manager.load("bgm", 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(manager.getChannelGain(first, 1), 1000) << "a channel never set reads 1000";
    ASSERT_FALSE(manager.play(first, 0, true));
    EXPECT_EQ(manager.getPlayState(first), 2);
    EXPECT_EQ(manager.load("se", 0), 2);

    // This load returns 3. It has not been played, so the next load, which returns 4, drops it,
    // and its handle then answers -1 like an unknown one. Dropped handles are not given out again.
    int idle = manager.load("se", 0);
    ASSERT_NE(manager.getChannelGain(idle, 0), -1);
    EXPECT_EQ(manager.load("se", 0), 4);
    EXPECT_EQ(manager.getChannelGain(idle, 0), -1) << "a sound never played is dropped by the next load";
    EXPECT_EQ(manager.getPlayState(first), 2) << "a playing one stays";
}

TEST_F(SoundManager, VolumeIsMasterTimesGains)
{
    CSoundManager manager(factory, loader);
    int handle = manager.load("se", 0);
    auto player = factory->last;
    manager.play(handle, 0, false);
    manager.setGain(handle, 1, 500, 0);
    EXPECT_EQ(player->volume, 500);
    // The gain of 500 from above still applies: 600 * 500 / 1000 = 300.
    manager.setMasterVolume(600);
    EXPECT_EQ(player->volume, 300);
    manager.setMute(true);
    EXPECT_EQ(player->volume, 0);
    manager.setMasterVolume(800);
    manager.setGain(handle, 0, 500, 0);
    EXPECT_EQ(player->volume, 0) << "muted: nothing reaches the player";
    manager.setMute(false);
    // Changes made while muted were kept, not lost: 800 * 0.5 * 0.5 = 200, with channels 0 and 1
    // both at 500.
    EXPECT_EQ(player->volume, 200);
    // Neither the master volume nor the product of the two channels, which would be 250, shows in
    // this answer.
    EXPECT_EQ(manager.getGain(handle), 500);
}

TEST_F(SoundManager, FadesRunThroughTheTweenRegistry)
{
    CSoundManager manager(factory, loader);
    int handle = manager.load("bgm", 0);
    auto player = factory->last;
    manager.play(handle, 2000, true);
    EXPECT_EQ(player->volume, 0);
    // The first tick after play() fixes the start of the fade, so 2000 is halfway through its 2000
    // ms and the gain is 500. The fade-out starts the same way at 2001: it falls from 500 to 250
    // at 2501 and to 0 at 3001, where the player stops.
    updateTweens(1000);
    updateTweens(2000);
    EXPECT_EQ(player->volume, 500);
    manager.stop(handle, 1000); // from the fade gain reached so far
    updateTweens(2001);
    updateTweens(2501);
    EXPECT_EQ(player->volume, 250);
    updateTweens(3001);
    EXPECT_EQ(manager.getPlayState(handle), 0);
    EXPECT_EQ(manager.getChannelGain(handle, 0), 1000) << "faded out, it stays until a load drops it";

    // Without a fade the sound is dropped at once, so its handle is unknown straight afterwards.
    manager.stop(handle, 0);
    EXPECT_EQ(manager.getChannelGain(handle, 0), -1);
}

TEST_F(SoundManager, DroppingASoundStopsItsTweens)
{
    auto manager = std::make_unique<CSoundManager>(factory, loader);
    int handle = manager->load("bgm", 0);
    manager->play(handle, 0, true);
    manager->setPan(handle, 1000, 1000);
    // Kept alive here, so that a write by a tween that outlived its sound
    // shows in the pan.
    std::shared_ptr<FakePlayer> player = factory->last;
    ASSERT_NE(player, nullptr);
    manager.reset();
    // A surviving tween would take its start from this tick and have moved the pan off 0 by the
    // next one.
    updateTweens(10);
    updateTweens(600); // would write to the player of a gone object
    EXPECT_EQ(player->pan, 0);
}

TEST(SoundLoaders, RegistersEachLoaderOnce)
{
    CSoundLoaders loaders(nullptr);
    auto vorbis = std::make_shared<CVorbisLoader>();
    // A null loader is refused. Adding the same loader again is no error but leaves the list as it
    // was, hence two entries after three successful calls.
    EXPECT_TRUE(loaders.addLoader(nullptr));
    EXPECT_FALSE(loaders.addLoader(vorbis));
    EXPECT_FALSE(loaders.addLoader(vorbis));
    EXPECT_FALSE(loaders.addLoader(std::make_shared<CWaveLoader>()));
    EXPECT_EQ(loaders.getLoaders().size(), 2u);

    // The stray entry shows that getExtensions() replaces the contents of the list and does not
    // append to them.
    std::vector<std::string> extensions{"x"};
    vorbis->getExtensions(extensions);
    EXPECT_EQ(extensions, (std::vector<std::string>{"ogg", "OGG"}));
    std::shared_ptr<ISound> sound;
    EXPECT_TRUE(loaders.loadFile(sound, "bgm/town"));
    EXPECT_EQ(sound, nullptr);
}

} // namespace
