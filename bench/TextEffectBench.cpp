// Text effects and the backlog list on a 400-character Japanese page (kana,
// kanji, punctuation, 10 ruby blocks) in IPAGothic at 24 pixels:
// - tweens: the page's appearance effect of two records (an alpha fade and
//   a drop) is 800 tweens of the registry, stepped once per frame; every
//   allocation of the process is counted, and a steady frame makes none.
// - backlog: 101 such pages in the backlog list, scrolled by one screen per
//   frame from the newest page to the oldest and back (update and commit
//   of the list: culling, and building the pages that come into view; the
//   draw is the renderer's, the same for any text layer, and is measured
//   by text_layout_bench). The worst frame is set against printing the same
//   page into a fresh message layer with addText, timed in the same run;
//   "ratio" is worst frame / print, "ratio_steady" the same for the worst
//   frame taken at its quickest of the sweeps, "ratio_p99" for the 99th
//   percentile frame. The print also runs as many times as there are
//   frames, back to back: "print_spread" is its worst run over its median,
//   the noise the same work meets on this machine. The frames' pages built,
//   left and updated are counted; backlogPageParts times those steps for
//   one page. For the dearest frame: its own thread CPU time beside the
//   wall time (the rest is another process holding the core;
//   "frame_cpu_worst_us" is the largest CPU time of any frame), the page
//   faults it took (fresh memory touched), its sweep and place in the
//   sweep, and what it did.
#include "bench/BenchPage.h"
#include "bench/CountingAllocator.h"
#include "foundation/CFile.h"
#include "foundation/EngineCharset.h"
#include "graphics/CStage.h"
#include "graphics/TweenRegistry.h"
#include "tests/graphics/MemoryRenderer.h"
#include "text/CBackLog.h"
#include "text/CFontRenderer.h"
#include "text/CFreeTypeFont.h"
#include "text/CLinkableTextLayer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>


using namespace tolvane;

namespace {

const char* const IPAG = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
constexpr int W = 640, H = 480;

using benchpage::page;
using benchpage::plainText;


// The blocks that print the page, as the text tags record them.
CBackLog::BlockList pageBlocks()
{
    CBackLog::BlockList blocks;
    for (const auto& [base, ruby] : page()) {
        if (!ruby.empty())
            blocks.emplace_back("ruby", "text", ruby, 1);
        blocks.emplace_back("print", "data", base, 1);
        if (!ruby.empty())
            blocks.emplace_back("/ruby", 1);
    }
    return blocks;
}

class ScreenRenderer : public test::MemoryRenderer {
public:
    int getWidth() const override { return W; }
    int getHeight() const override { return H; }
};

std::shared_ptr<ScreenRenderer> screen()
{
    static auto renderer = std::make_shared<ScreenRenderer>();
    return renderer;
}

// One glyph renderer for the run: its cache stays warm across layers.
std::shared_ptr<CFontRenderer> fonts()
{
    static std::shared_ptr<CFontRenderer> renderer = [] {
        setEngineCharset(CHARSET_UTF8);
        auto font = std::make_shared<CFreeTypeFont>(std::make_shared<CFile>());
        font->setCharset(CHARSET_UTF8);
        return std::make_shared<CFontRenderer>(std::vector<std::shared_ptr<CFont>>{font}, screen());
    }();
    return renderer;
}

// Tells how many effect tweens it has running.
class CountedLayer : public CLinkableTextLayer {
public:
    using CLinkableTextLayer::CLinkableTextLayer;
    size_t runningTweens() const { return m_appearanceTweens.size(); }
};

std::shared_ptr<CountedLayer> messageLayer()
{
    auto layer = std::make_shared<CountedLayer>(fonts(), screen());
    layer->setCharset(CHARSET_UTF8);
    CTextLayer::CProperty& p = layer->getProperty();
    p.face = p.rubyface = IPAG;
    p.size = 24;
    p.rubysize = 12;
    p.width = 600;
    p.height = 2000;
    p.left = 20;
    return layer;
}

void fillPage(CTextLayer& layer)
{
    for (const auto& [base, ruby] : page()) {
        if (ruby.empty())
            layer.addTextPlain(base.c_str());
        else
            layer.addChar(base, ruby);
    }
}

// Page faults of the calling thread so far (fresh memory touched).
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The calling thread's CPU time, in seconds.
double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <typename F>
double timed(F&& work)
{
    auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void pageTweens(benchmark::State& state)
{
    auto layer = messageLayer();
    fillPage(*layer);
    layer->layoutLines();
    if (layer->getSerialCounter() < 400) {
        state.SkipWithError("IPAGothic is not installed");
        return;
    }
    // Long enough that every tween runs through the whole measurement.
    CTextLayer::CTweenInfo fade;
    fade.param = 2;
    fade.diff = -1;
    fade.time = 1 << 30;
    fade.delay = 1;
    fade.ease = 0;
    CTextLayer::CTweenInfo drop = fade;
    drop.param = 1;
    drop.diff = -20;
    drop.ease = 5;
    uint32_t now = 1000;
    updateTweens(now);
    layer->playTextTween({fade, drop}, false);
    now += 16;
    updateTweens(now); // start times
    const auto running = static_cast<long>(layer->runningTweens());
    const long before = allocations.load();
    long frames = 0;
    for (auto _ : state) {
        now += 16;
        updateTweens(now);
        ++frames;
        benchmark::DoNotOptimize(layer.get());
    }
    const long made = allocations.load() - before;
    state.counters["tweens"] = static_cast<double>(running);
    state.counters["allocations_per_frame"] = frames ? static_cast<double>(made) / frames : 0;
    state.counters["allocations"] = static_cast<double>(made);
    layer.reset();
    clearTweens();
}
BENCHMARK(pageTweens)->Unit(benchmark::kMicrosecond);

// Opens the building of list pages to the part benchmark.
class ProbeBacklog : public CBackLog {
public:
    using CBackLog::CBackLog;
    using CBackLog::buildListPage;
};

// The list of 101 copies of the page, laid out by a first display (its
// time in opened, when given).
std::shared_ptr<ProbeBacklog> filledBacklog(benchmark::State& state, const std::shared_ptr<CStage>& stage,
                                            double* opened = nullptr)
{
    stage->currentMessageLayer = messageLayer();
    auto backlog = std::make_shared<ProbeBacklog>(stage);
    const CBackLog::BlockList blocks = pageBlocks();
    auto printed = messageLayer();
    fillPage(*printed);
    if (printed->getSerialCounter() < 400) {
        state.SkipWithError("IPAGothic is not installed");
        return nullptr;
    }
    for (int i = 0; i < 101; ++i)
        backlog->addPage(*printed, {}, blocks, true, "");
    const double t = timed([&] {
        backlog->update(CMatrix2D(), 1.0f);
        backlog->commitChanges();
    });
    if (opened)
        *opened = t;
    return backlog;
}

// Printing the page into a fresh message layer and letting it go, the
// peer of every backlog figure.
double timePrint()
{
    static const std::string text = plainText();
    return timed([&] {
        auto layer = messageLayer();
        const char* rest = nullptr;
        layer->addText(text.c_str(), &rest);
        layer->layoutLines();
        benchmark::DoNotOptimize(layer.get());
    });
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Every sweep passes the same tops, so frame n of one sweep does the same
// work as frame n of the next: besides the dearest frame of all, the
// dearest frame taken at its quickest of the sweeps ("worst_steady") tells
// the frame's own cost from the moments another process had the core.
void backlogScroll(benchmark::State& state)
{
    auto stage = std::make_shared<CStage>(nullptr, nullptr, screen());
    double opened = 0;
    auto backlog = filledBacklog(state, stage, &opened);
    if (!backlog)
        return;
    const CMatrix2D identity;
    auto frame = [&] {
        backlog->update(identity, 1.0f);
        backlog->commitChanges();
    };
    const float height = static_cast<float>(H);
    const size_t count = backlog->pages.size();

    double worst = 0, total = 0;
    long frames = 0;
    // The dearest frame: its thread CPU time (what it did itself, apart from
    // moments another process had the core), where it fell and what it did.
    double worstCpu = 0, dearestCpu = 0;
    long worstSweep = 0, worstPosition = 0, worstBuilt = 0, worstLeft = 0, worstUpdated = 0;
    long sweeps = 0, worstFaults = 0, allFaults = 0;
    std::vector<double> times, prints, repeated;
    std::vector<double> quickest; // per frame of a sweep
    times.reserve(4096);
    // What the frames do: pages built, taken off the list and updated.
    long built = 0, left = 0, updated = 0, mostBuilt = 0, mostUpdated = 0;
    std::vector<const void*> before(count);
    for (auto _ : state) {
        double sweep = 0;
        size_t position = 0;
        // Up to the oldest page, then down again to the newest.
        for (float step : {height, -height}) {
            for (;;) {
                const float top = backlog->getTop();
                backlog->setTop(top + step);
                if (backlog->getTop() == top)
                    break;
                for (size_t i = 0; i < count; ++i)
                    before[i] = backlog->pages[i].layer.get();
                const long f0 = threadFaults();
                const double c0 = threadSeconds();
                const double t = timed(frame);
                const double cpu = threadSeconds() - c0;
                const long faults = threadFaults() - f0;
                allFaults += faults;
                dearestCpu = std::max(dearestCpu, cpu);
                long b = 0, l = 0;
                for (size_t i = 0; i < count; ++i) {
                    const void* now = backlog->pages[i].layer.get();
                    if (now != before[i] && now)
                        ++b;
                    if (before[i] && now != before[i])
                        ++l;
                }
                left += l;
                const long u = backlog->lastDisplayedPage - backlog->firstDisplayedPage + 1;
                built += b;
                updated += u;
                mostBuilt = std::max(mostBuilt, b);
                mostUpdated = std::max(mostUpdated, u);
                if (position == quickest.size())
                    quickest.push_back(t);
                quickest[position] = std::min(quickest[position], t);
                ++position;
                if (t > worst) {
                    worst = t;
                    worstCpu = cpu;
                    worstFaults = faults;
                    worstSweep = sweeps;
                    worstPosition = static_cast<long>(position) - 1;
                    worstBuilt = b;
                    worstLeft = l;
                    worstUpdated = u;
                }
                sweep += t;
                times.push_back(t);
                ++frames;
            }
        }
        ++sweeps;
        prints.push_back(timePrint());
        // As many prints again as the sweep had frames, back to back: their
        // worst over their median is the noise the same work meets here.
        for (size_t i = 0; i < position; ++i)
            repeated.push_back(timePrint());
        total += sweep;
        state.SetIterationTime(sweep);
    }
    const double printUs = median(prints) * 1e6;
    const double repeatedUs = median(repeated) * 1e6;
    const double repeatedWorstUs = repeated.empty() ? 0 : *std::max_element(repeated.begin(), repeated.end()) * 1e6;
    const double steadyWorst = quickest.empty() ? 0 : *std::max_element(quickest.begin(), quickest.end()) * 1e6;
    const double perFrame = frames ? 1.0 / static_cast<double>(frames) : 0;
    state.counters["pages"] = static_cast<double>(count);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frame_mean_us"] = total * perFrame * 1e6;
    state.counters["frame_worst_us"] = worst * 1e6;
    state.counters["frame_worst_steady_us"] = steadyWorst;
    state.counters["frame_worst_cpu_us"] = worstCpu * 1e6;
    // The first display, which lays the list out (not a scroll frame).
    state.counters["open_frame_us"] = opened * 1e6;
    state.counters["frame_cpu_worst_us"] = dearestCpu * 1e6;
    state.counters["frame_worst_faults"] = static_cast<double>(worstFaults);
    state.counters["faults_per_frame"] = static_cast<double>(allFaults) * perFrame;
    state.counters["frame_worst_sweep"] = static_cast<double>(worstSweep);
    state.counters["frame_worst_index"] = static_cast<double>(worstPosition);
    state.counters["frame_worst_built"] = static_cast<double>(worstBuilt);
    state.counters["frame_worst_left"] = static_cast<double>(worstLeft);
    state.counters["frame_worst_updated"] = static_cast<double>(worstUpdated);
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        const double p99Us = times[times.size() * 99 / 100] * 1e6;
        state.counters["frame_p99_us"] = p99Us;
        state.counters["ratio_p99"] = printUs > 0 ? p99Us / printUs : 0;
    }
    state.counters["repeated_print_us"] = repeatedUs;
    state.counters["repeated_print_worst_us"] = repeatedWorstUs;
    state.counters["print_spread"] = repeatedUs > 0 ? repeatedWorstUs / repeatedUs : 0;
    state.counters["print_us"] = printUs;
    state.counters["ratio"] = printUs > 0 ? worst * 1e6 / printUs : 0;
    state.counters["ratio_steady"] = printUs > 0 ? steadyWorst / printUs : 0;
    state.counters["built_per_frame"] = static_cast<double>(built) * perFrame;
    state.counters["left_per_frame"] = static_cast<double>(left) * perFrame;
    state.counters["updated_per_frame"] = static_cast<double>(updated) * perFrame;
    state.counters["most_built"] = static_cast<double>(mostBuilt);
    state.counters["most_updated"] = static_cast<double>(mostUpdated);
    backlog.reset();
    stage.reset();
    clearTweens();
}
BENCHMARK(backlogScroll)->UseManualTime()->Unit(benchmark::kMillisecond);

// What one page of the list costs, against the print: building it (a copy
// of the template with the page replayed), its first update (the layout and
// every character's place), an update after a scroll, and letting it go.
void backlogPageParts(benchmark::State& state)
{
    auto stage = std::make_shared<CStage>(nullptr, nullptr, screen());
    auto backlog = filledBacklog(state, stage);
    if (!backlog)
        return;
    std::vector<double> build, first, scrolled, release, print;
    int n = 0;
    for (auto _ : state) {
        const int i = n++ % 50;
        build.push_back(timed([&] { backlog->buildListPage(i); }));
        auto& layer = backlog->pages[static_cast<size_t>(i)].layer;
        CMatrix2D m;
        first.push_back(timed([&] {
            layer->update(m, 1.0f);
            layer->commitChanges();
        }));
        m.translate(0, static_cast<float>(H));
        scrolled.push_back(timed([&] {
            layer->update(m, 1.0f);
            layer->commitChanges();
        }));
        release.push_back(timed([&] { layer.reset(); }));
        print.push_back(timePrint());
    }
    state.counters["build_us"] = median(build) * 1e6;
    state.counters["first_update_us"] = median(first) * 1e6;
    state.counters["scrolled_update_us"] = median(scrolled) * 1e6;
    state.counters["release_us"] = median(release) * 1e6;
    state.counters["print_us"] = median(print) * 1e6;
    backlog.reset();
    stage.reset();
    clearTweens();
}
BENCHMARK(backlogPageParts)->Unit(benchmark::kMicrosecond);

} // namespace
