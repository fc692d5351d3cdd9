/*
 * Tests how the surface manager shares, caches and evicts images, and how its loader thread and
 * the main thread hand them over. Fake files succeed or fail by their name, and a fake loader
 * turns the size in the name into a surface, so byte totals can be worked out by hand at four
 * bytes a pixel. Names starting with "slow" hold the decoding thread at a gate, which lets a test
 * act at a known moment in the middle of a decode. Such a test waits until the decode has reached
 * the gate, acts, opens the gate and then lets the queue drain before it checks the result.
 */
#include "foundation/CFileFactory.h"
#include "graphics/CImageLoaders.h"
#include "graphics/CSurface.h"
#include "graphics/CSurfaceManager.h"

#include "MemoryRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tolvane::test {
namespace {

// Image names of the form "name:WxH" exist; "missing..." names do not, and
// "broken..." names open but do not decode.
class NamedFile : public CFile {
public:
    // Returns true on failure. A name with a dot is refused as well, so only bare names open.
    bool open(const std::string& name) override
    {
        if (name.rfind("missing", 0) == 0 || name.find('.') != std::string::npos)
            return true;
        m_fileName = name;
        return false;
    }
};

class NamedFileFactory : public CFileFactory {
public:
    std::shared_ptr<CFile> create() override { return std::make_shared<NamedFile>(); }
};

// Decodes a name into a surface of its size; decodes of names that start
// with "slow" wait at a gate that the test opens.
class GateLoader : public IImageLoader {
public:
    void getExtensions(std::vector<std::string>&) override {}
    // Returns true on failure, like open(). A broken name is counted as a decode before it fails.
    bool load(const std::shared_ptr<ISurface>& surface, const std::shared_ptr<CFile>& file) override
    {
        const std::string name = file->getFileName();
        if (name.rfind("slow", 0) == 0) {
            // Waiting gives up the mutex, so open(), waitUntilDecoding() and decodes() can run
            // while a decode is held here. The lock ends with this block, because the count below
            // takes the same non-recursive mutex again.
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            // The gate never closes again: once open, later slow names pass straight through.
            m_changed.wait(lock, [&] { return m_open; });
            --m_waiting;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_decodes;
        }
        if (name.rfind("broken", 0) == 0)
            return true;
        // A name without a size, such as "cached", would give 4x4.
        int width = 4, height = 4;
        if (size_t colon = name.find(':'); colon != std::string::npos)
            std::sscanf(name.c_str() + colon + 1, "%dx%d", &width, &height);
        if (surface->allocate(width, height, ISurface::FORMAT_ARGB32, 0))
            return true;
        // Written on the loader thread; read on the main thread after the
        // handover, which ThreadSanitizer checks.
        surface->fill(0xFF000000u | uint32_t(width));
        return false;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Has to be called before open(). With the gate open, load() raises and lowers m_waiting
    // without releasing the mutex, so a thread waiting here would never see it above zero.
    void waitUntilDecoding()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_waiting > 0; });
    }
    int decodes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_decodes;
    }

private:
    std::mutex m_mutex;
    // Serves both directions, a decode arriving at the gate and the gate opening, so each side
    // notifies all waiters and rechecks its own condition.
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
    int m_decodes = 0;
};

class SurfaceManagerTest : public ::testing::Test {
protected:
    // The budget is in bytes; 0 caches nothing and a negative one is unlimited. The manager gets
    // whichever loader m_loader holds at this moment, so a test that wants a fresh gate replaces
    // it first.
    std::unique_ptr<CSurfaceManager> make(int32_t budget)
    {
        auto loaders = std::make_shared<CImageLoaders>(std::make_shared<NamedFileFactory>());
        loaders->addLoader(m_loader);
        return std::make_unique<CSurfaceManager>(m_renderer, loaders, budget);
    }
    // Waits until the loader thread has nothing left.
    static void settle(CSurfaceManager& manager)
    {
        // There is no timeout: a slow decode still held at the gate would keep this spinning, so
        // open() has to come first.
        while (manager.hasPendingLoads())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::shared_ptr<MemoryRenderer> m_renderer = std::make_shared<MemoryRenderer>();
    std::shared_ptr<GateLoader> m_loader = std::make_shared<GateLoader>();
};

// 8,294,400 bytes: one such image fits the budget of 10,000,000 in the next test, two do not.
constexpr uint64_t FULL_HD = 1920 * 1080 * 4;

TEST_F(SurfaceManagerTest, BudgetExample)
{
    auto manager = make(10000000);
    auto a = manager->getSurface("a:1920x1080");
    ASSERT_TRUE(a);
    manager->releaseSurface("a:1920x1080");
    EXPECT_EQ(manager->getCachedSurfaces().count("a:1920x1080"), 1u);
    EXPECT_EQ(manager->getUsedBytes(), FULL_HD);
    auto b = manager->getSurface("b:1920x1080");
    ASSERT_TRUE(b);
    // The bind goes through although the total is now 16,588,800, and the cached a survives it.
    EXPECT_EQ(manager->getUsedBytes(), 2 * FULL_HD);
    // Releasing b while the total is over the budget drops b instead of caching it, which brings
    // the total back under with a still cached.
    manager->releaseBySurface(b);
    EXPECT_EQ(manager->getUsedBytes(), FULL_HD);
    EXPECT_EQ(manager->getCachedSurfaces().count("a:1920x1080"), 1u);
    EXPECT_EQ(manager->getCachedSurfaces().count("b:1920x1080"), 0u);
    EXPECT_TRUE(manager->getBoundSurfaces().empty());
    // Revived from the cache: the same surface, no decode.
    const int decodes = m_loader->decodes();
    EXPECT_EQ(manager->getSurface("a:1920x1080"), a);
    EXPECT_EQ(m_loader->decodes(), decodes);
    // A new bind over the budget evicts the oldest cached image first.
    manager->releaseSurface("a:1920x1080");
    // Both take 1000 x 1000 x 4 = 4,000,000 bytes. With a still cached the total would reach
    // 16,294,400, so a must be gone once both are bound, leaving 8,000,000.
    EXPECT_TRUE(manager->getSurface("c:1000x1000"));
    EXPECT_TRUE(manager->getSurface("d:1000x1000"));
    EXPECT_TRUE(manager->getCachedSurfaces().empty());
    EXPECT_EQ(manager->getUsedBytes(), 2u * 4000000u);
}

TEST_F(SurfaceManagerTest, BindCountsAndCaching)
{
    struct Case {
        const char* what;
        int32_t budget;
        bool cachedAfterRelease;
    };
    const Case cases[] = {{"no budget caches nothing", 0, false},
                          {"within the budget", 1000, true},
                          {"negative budget is unlimited", -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto manager = make(c.budget);
        auto a = manager->getSurface("a:2x2");
        ASSERT_TRUE(a);
        EXPECT_EQ(manager->getSurface("a:2x2"), a);
        EXPECT_EQ(manager->getBindCount(a), 2);
        // Releasing by name and releasing by surface take from the same count, so one of each
        // undoes the two binds.
        manager->releaseSurface("a:2x2");
        EXPECT_EQ(manager->getBindCount(a), 1);
        EXPECT_EQ(manager->getBoundSurfaces().count("a:2x2"), 1u);
        manager->releaseBySurface(a);
        EXPECT_EQ(manager->getBindCount(a), 0);
        EXPECT_EQ(manager->getCachedSurfaces().count("a:2x2"), c.cachedAfterRelease ? 1u : 0u);
        // 2 x 2 pixels of four bytes make 16; a cached image still counts as used.
        EXPECT_EQ(manager->getUsedBytes(), c.cachedAfterRelease ? 16u : 0u);
        manager->releaseSurface("a:2x2");  // nothing bound: no effect
        // With a budget of 0 the surface is no longer cached here, and dropping it must do no
        // harm.
        manager->dropCachedSurface(a);
        EXPECT_TRUE(manager->getCachedSurfaces().empty());
        EXPECT_EQ(manager->getUsedBytes(), 0u);
    }
}

TEST_F(SurfaceManagerTest, UnlimitedBudgetNeverEvicts)
{
    auto manager = make(-1);
    for (int i = 0; i < 5; ++i) {
        const std::string name = "img" + std::to_string(i) + ":100x100";
        ASSERT_TRUE(manager->getSurface(name));
        manager->releaseSurface(name);
    }
    manager->enforceBudget();
    EXPECT_EQ(manager->getCachedSurfaces().size(), 5u);
    // Five images of 40,000 bytes were cached; dropping one by name leaves 160,000.
    manager->dropCached("img0:100x100");
    EXPECT_EQ(manager->getUsedBytes(), 4u * 40000u);
    manager->clearCache();
    EXPECT_EQ(manager->getUsedBytes(), 0u);
}

TEST_F(SurfaceManagerTest, FailedLoadsLeaveNothing)
{
    auto manager = make(-1);
    EXPECT_FALSE(manager->getSurface("missing"));
    EXPECT_FALSE(manager->getSurface("broken"));
    // An asynchronous request returns null whether it is merely queued or will fail, so the
    // failure shows only after settling, when the name is neither loading nor bound.
    EXPECT_FALSE(manager->getSurface("broken", 1));
    settle(*manager);
    EXPECT_FALSE(manager->isLoading("broken"));
    EXPECT_TRUE(manager->getBoundSurfaces().empty());
    EXPECT_EQ(manager->getUsedBytes(), 0u);
}

TEST_F(SurfaceManagerTest, AsynchronousBindQueuesOneRequest)
{
    auto manager = make(0);
    EXPECT_FALSE(manager->getSurface("slow:3x3", 1));
    EXPECT_FALSE(manager->getSurface("slow:3x3", 1));
    EXPECT_TRUE(manager->isLoading("slow:3x3"));
    EXPECT_TRUE(manager->hasPendingLoads());
    m_loader->waitUntilDecoding();
    // A request counts as loading while it is decoded, not just while it waits in the queue.
    EXPECT_TRUE(manager->isLoading("slow:3x3"));
    m_loader->open();
    settle(*manager);
    EXPECT_FALSE(manager->isLoading("slow:3x3"));
    auto surface = manager->getSurface("slow:3x3", 1);
    ASSERT_TRUE(surface);
    // The loader puts the width into the low bits of the fill colour, so a 3 here proves that this
    // decode's pixels arrived.
    EXPECT_EQ(surface->getPixel({2, 2}), int(0xFF000003u));
    // The two requests made during the load ended in one bind; this call on the loaded image added
    // the second.
    EXPECT_EQ(manager->getBindCount(surface), 2);
    EXPECT_EQ(m_loader->decodes(), 1);
}

// Releasing, or clearing the queue, while the request is being decoded:
// the decode finishes and its result is discarded.
TEST_F(SurfaceManagerTest, CancelDuringDecode)
{
    for (bool clearQueue : {false, true}) {
        SCOPED_TRACE(clearQueue);
        // A gate stays open once opened, so each pass needs its own loader, set before make()
        // hands it to the manager.
        m_loader = std::make_shared<GateLoader>();
        auto manager = make(-1);
        EXPECT_FALSE(manager->getSurface("slow:3x3", 1));
        m_loader->waitUntilDecoding();
        if (clearQueue)
            manager->clearLoadQueue();
        else
            manager->releaseSurface("slow:3x3");
        // The name is free at once, although its old decode is still held at the gate.
        EXPECT_FALSE(manager->isLoading("slow:3x3"));
        // A new request for the name while the old decode runs.
        EXPECT_FALSE(manager->getSurface("slow:3x3", 1));
        m_loader->open();
        settle(*manager);
        manager->stopWorker();
        // The cancelled decode and the new one both ran, but only the new one may leave a trace:
        // one bind and 3 x 3 x 4 = 36 bytes.
        EXPECT_EQ(m_loader->decodes(), 2);
        auto bound = manager->getBoundSurfaces();
        ASSERT_EQ(bound.size(), 1u);
        EXPECT_EQ(manager->getBindCount(bound.begin()->second), 1);
        EXPECT_EQ(manager->getUsedBytes(), 36u);
    }
}

TEST_F(SurfaceManagerTest, SynchronousBindTakesQueuedRequestOutOfLine)
{
    auto manager = make(-1);
    EXPECT_FALSE(manager->getSurface("slow:1x1", 1));
    EXPECT_FALSE(manager->getSurface("b:5x5", 1));
    // The slow image keeps the loader thread busy, so b is certainly still in the queue when it is
    // bound synchronously below.
    m_loader->waitUntilDecoding();
    auto b = manager->getSurface("b:5x5");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->getWidth(), 5);
    EXPECT_FALSE(manager->isLoading("b:5x5"));
    EXPECT_TRUE(manager->isLoading("slow:1x1"));
    m_loader->open();
    settle(*manager);
    // The synchronous bind replaces the queued request rather than adding to it. Had b already
    // been decoding, the count would be 2, as in the next test.
    EXPECT_EQ(manager->getBindCount(b), 1);
}

// A synchronous bind of the image being decoded waits for the loader
// thread and then adds its own bind.
TEST_F(SurfaceManagerTest, SynchronousBindWaitsForTheDecode)
{
    auto manager = make(-1);
    EXPECT_FALSE(manager->getSurface("slow:2x1", 1));
    m_loader->waitUntilDecoding();
    // The main thread blocks in getSurface, so another thread has to open the gate. The delay
    // gives it time to start waiting; if the gate opens sooner, the expected counts are still the
    // same.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_loader->open();
    });
    auto surface = manager->getSurface("slow:2x1");
    opener.join();
    ASSERT_TRUE(surface);
    EXPECT_EQ(manager->getBindCount(surface), 2);
    EXPECT_EQ(m_loader->decodes(), 1);
}

// With the worker stopped nobody would ever finish a queued request: a
// synchronous bind loads it itself.
TEST_F(SurfaceManagerTest, StoppedWorkerNeverHangsABind)
{
    auto manager = make(-1);
    // Stopped before the first request, so both images below stay queued.
    manager->stopWorker();
    EXPECT_FALSE(manager->getSurface("a:2x2", 1));
    EXPECT_FALSE(manager->getSurface("b:3x3", 2));
    EXPECT_TRUE(manager->isLoading("a:2x2"));
    auto a = manager->getSurface("a:2x2");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getWidth(), 2);
    EXPECT_FALSE(manager->isLoading("a:2x2"));
    // Restarted, the worker takes the rest of the queue.
    manager->startWorker();
    // The second start must have no effect on a worker that already runs.
    manager->startWorker();
    settle(*manager);
    EXPECT_EQ(manager->getBoundSurfaces().count("b:3x3"), 1u);
}

// Stopping while a decode runs, and destroying with requests queued.
TEST_F(SurfaceManagerTest, StopAndDestroyDuringDecode)
{
    auto manager = make(-1);
    EXPECT_FALSE(manager->getSurface("slow:2x2", 1));
    EXPECT_FALSE(manager->getSurface("c:2x2", 1));
    m_loader->waitUntilDecoding();
    // The worker is held at the gate, so a stop that waits for it can only return once another
    // thread opens the gate.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_loader->open();
    });
    manager->stopWorker();
    opener.join();
    // Stopping keeps the queue: c was never started and is destroyed with the manager while still
    // waiting.
    EXPECT_TRUE(manager->isLoading("c:2x2"));
    manager.reset();
}

// With 2 as the second argument an image is loaded only while the bytes in use are below the
// budget.
TEST_F(SurfaceManagerTest, BudgetLimitedRequests)
{
    {
        auto manager = make(0);
        EXPECT_FALSE(manager->getSurface("a:2x2", 2));
        settle(*manager);
        EXPECT_TRUE(manager->getBoundSurfaces().empty());
        // With no budget the request is turned down before any decoding, not decoded and thrown
        // away.
        EXPECT_EQ(m_loader->decodes(), 0);
    }
    {
        auto manager = make(100);
        // 4 x 4 x 4 = 64 bytes. The test looks at the use before the load, so b still starts at 64
        // of 100 and takes the total to 128; c then finds the budget reached.
        EXPECT_FALSE(manager->getSurface("a:4x4", 2));
        settle(*manager);
        EXPECT_EQ(manager->getBoundSurfaces().count("a:4x4"), 1u);
        // 64 bytes used, still below the budget: the next one loads too,
        // and then the budget is reached.
        EXPECT_FALSE(manager->getSurface("b:4x4", 2));
        // Asked for before b is known to be loaded, so the decision on c has to take b's bytes
        // into account.
        EXPECT_FALSE(manager->getSurface("c:4x4", 2));
        settle(*manager);
        EXPECT_EQ(manager->getBoundSurfaces().count("b:4x4"), 1u);
        EXPECT_EQ(manager->getBoundSurfaces().count("c:4x4"), 0u);
    }
}

// The main thread binds and releases cached images while the loader thread
// decodes others, all under ThreadSanitizer.
TEST_F(SurfaceManagerTest, MainThreadWorksDuringDecodes)
{
    auto manager = make(-1);
    ASSERT_TRUE(manager->getSurface("cached:8x8"));
    // The unlimited budget keeps the image cached, so each round below revives it and puts it
    // back.
    manager->releaseSurface("cached:8x8");
    for (int i = 0; i < 20; ++i)
        manager->getSurface("bg" + std::to_string(i) + ":16x16", 1);
    // What isLoading answers in this loop depends on timing, so it is discarded; the call is there
    // to read the queue's state while the loader thread changes it.
    for (int i = 0; i < 200; ++i) {
        auto cached = manager->getSurface("cached:8x8");
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->getPixel({0, 0}), int(0xFF000008u));
        manager->releaseBySurface(cached);
        (void)manager->isLoading("bg3:16x16");
    }
    settle(*manager);
    for (int i = 0; i < 20; ++i) {
        // The image is bound by now, so even an asynchronous request returns it directly.
        auto surface = manager->getSurface("bg" + std::to_string(i) + ":16x16", 1);
        ASSERT_TRUE(surface) << i;
        EXPECT_EQ(surface->getPixel({15, 15}), int(0xFF000010u));
    }
}

// Surfaces (textures, on the GPU renderer) are made only by the thread that
// asks; the loader thread fills them.
TEST_F(SurfaceManagerTest, LoaderThreadNeverMakesSurfaces)
{
    const std::thread::id main = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::thread::id> makers;
    // Installed before the manager exists, so that no surface escapes the record. It locks because
    // a call from the loader thread, the very thing being ruled out, would run concurrently.
    m_renderer->makeSurface = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        makers.push_back(std::this_thread::get_id());
        return CSurface::create();
    };
    // Declared after the mutex and the list that the hook captures by reference, so it is
    // destroyed before them.
    auto manager = make(-1);
    // Alternates between 1 and 2, so both kinds of queued request are covered; the unlimited
    // budget lets the second kind through.
    for (int i = 0; i < 10; ++i)
        manager->getSurface("async" + std::to_string(i) + ":4x4", i % 2 + 1);
    ASSERT_TRUE(manager->getSurface("sync:2x2"));
    settle(*manager);
    manager->stopWorker();
    EXPECT_EQ(manager->getBoundSurfaces().size(), 11u);
    std::lock_guard<std::mutex> lock(mutex);
    // Ten queued images and one synchronous one, each with exactly one surface made for it.
    EXPECT_EQ(makers.size(), 11u);
    for (const auto& id : makers)
        EXPECT_EQ(id, main);
}

TEST_F(SurfaceManagerTest, WithoutRendererNothingLoads)
{
    auto loaders = std::make_shared<CImageLoaders>(std::make_shared<NamedFileFactory>());
    CSurfaceManager manager(nullptr, loaders, 0);
    EXPECT_FALSE(manager.getSurface("a:1x1"));
    EXPECT_FALSE(manager.getSurface("a:1x1", 1));
    // Without a renderer the asynchronous request is not even queued, so nothing is left pending.
    EXPECT_FALSE(manager.hasPendingLoads());
}

} // namespace
} // namespace tolvane::test
