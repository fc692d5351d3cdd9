// The play state through a slot file and through memory: every item comes
// back, and the restore replays the records in its order, with only the
// tags that keep records.

#include "tests/save/SaveSupport.h"

#include "core/CTolvaneRunState.h"
#include "core/script/CTolvaneVariables.h"
#include "text/CBackLog.h"
#include "text/CLinkableTextLayer.h"
#include "text/CMessageLayerFactory.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace savetest;

namespace {

// The bytes an object writes of itself, as text.
std::string bytesOf(const ISerializable& object)
{
    // Sequential mode is also the one store() uses for a state in memory. The text is built with
    // its length, so zero bytes inside it are kept and two objects compare byte for byte.
    CSerializer archive;
    archive.setSequential(true);
    object.save(archive);
    std::shared_ptr<CMemory> memory = archive.getStream()->getMemory();
    return std::string(reinterpret_cast<const char*>(memory->getData()), memory->getSize());
}

// Declared ahead because the templates call render() for nested values, such as a map of vectors.
// For standard types the lookup at instantiation searches their own namespaces and not this one,
// so an overload first declared after a template would not be found from inside it.
std::string render(bool v);
std::string render(const CScriptBlock::Attributes& attributes);
template <typename K, typename V>
std::string render(const std::map<K, V>& map);
// Takes whatever has begin() and a value_type, such as vectors, deques and sets. A std::map fits
// as well, but the overload for maps is more specialised and wins.
template <typename C>
    requires requires(C c) { c.begin(); typename C::value_type; } && (!std::is_same_v<C, std::string>)
std::string render(const C& container);

std::string render(bool v) { return v ? "1" : "0"; }
std::string render(int32_t v) { return std::to_string(v); }
// The quotes keep an empty string visible and show where one element ends: the list of a and b
// gives 'a' 'b', the single string "a b" gives 'a b'.
std::string render(const std::string& v) { return "'" + v + "'"; }
std::string render(const ISerializable& v) { return bytesOf(v); }
// Tweens are written field by field, so a field that is missing here could be lost on the way
// through a save without a test noticing. A new field of CTweenInfo that is saved belongs in this
// list.
std::string render(const CTextLayer::TweenList& tweens)
{
    std::ostringstream out;
    for (const CTextLayer::CTweenInfo& t : tweens)
        out << t.param << ',' << t.entire << ',' << t.ease << ',' << t.diff << ',' << t.time << ',' << t.delay << ','
            << t.randomdelay << ',' << t.yoyo << ',' << t.out << ';';
    return out.str();
}
std::string render(const CScriptBlock::Attributes& attributes)
{
    std::string out = "{";
    for (const auto& [key, value] : attributes)
        out += render(key) + ":" + render(value) + " ";
    return out + "}";
}
template <typename K, typename V>
std::string render(const std::map<K, V>& map)
{
    std::string out = "{";
    for (const auto& [key, value] : map)
        out += render(key) + ":" + render(value) + " ";
    return out + "}";
}
template <typename C>
    requires requires(C c) { c.begin(); typename C::value_type; } && (!std::is_same_v<C, std::string>)
std::string render(const C& container)
{
    std::string out = "[";
    for (const auto& element : container)
        out += render(element) + " ";
    return out + "]";
}

// Every saved item of the run state as text, by its key.
struct CDump {
    // The type is deduced from the member alone: type_identity_t keeps the reset value out of the
    // deduction, so a string member can be walked with a literal as its reset value. The reset
    // value itself is of no use to a dump.
    template <typename T>
    void item(T& member, uint32_t key, const std::type_identity_t<T>&)
    {
        items[key] = render(member);
    }
    // An item marked NotSaved leaves no entry, so the comparisons, which go through the dumped
    // keys, pass over it.
    template <typename T>
    void item(T&, CTolvane::NotSaved, const std::type_identity_t<T>&)
    {
    }
    template <typename T>
    void kept(T& member, uint32_t key)
    {
        items[key] = render(member);
    }
    void setting(int32_t& member, uint32_t key, const char*) { items[key] = render(member); }
    template <typename T, typename Reset>
    void custom(T& member, uint32_t key, Reset&&)
    {
        items[key] = render(member);
    }
    template <typename T, typename Reset>
    void custom(T&, CTolvane::NotSaved, Reset&&)
    {
    }
    std::map<uint32_t, std::string> items;
};

// Gives every saved item of the run state a value of its own, far from
// its reset value.
struct CFill {
    // The value is made from the key, so that two items of one type get different values and a
    // mix-up between them shows when they come back. The exceptions are bools, which can only be
    // flipped.
    template <typename T>
    void item(T& member, uint32_t key, const std::type_identity_t<T>&)
    {
        fill(member, key);
    }
    template <typename T>
    void item(T&, CTolvane::NotSaved, const std::type_identity_t<T>&)
    {
    }
    template <typename T>
    void kept(T& member, uint32_t key)
    {
        fill(member, key);
    }
    // The debug mode and level stay as the fixture set them.
    void setting(int32_t&, uint32_t, const char*) {}
    template <typename T, typename Reset>
    void custom(T&, uint32_t, Reset&&)
    {
        // The caret: set by the test.
    }
    template <typename T, typename Reset>
    void custom(T&, CTolvane::NotSaved, Reset&&)
    {
    }

    // The prefix and the key: the string item with key 11 becomes "v11", the two elements of a
    // list with key 40 become "a40" and "b40".
    static std::string name(uint32_t key, const char* what) { return what + std::to_string(key); }
    static CScriptBlock block(uint32_t key)
    {
        return CScriptBlock("jump", "label", name(key, "l"), static_cast<int32_t>(key));
    }
    void fill(bool& v, uint32_t) { v = !v; }
    // Key 5 gives 16. The result is above zero for every key, so an item that resets to zero is
    // sure to change.
    void fill(int32_t& v, uint32_t key) { v = static_cast<int32_t>(key) * 3 + 1; }
    void fill(std::string& v, uint32_t key) { v = name(key, "v"); }
    void fill(CScriptBlock& v, uint32_t key) { v = block(key); }
    void fill(CFontProperty& v, uint32_t key) { v.size = static_cast<int32_t>(key); }
    void fill(std::vector<std::string>& v, uint32_t key) { v = {name(key, "a"), name(key, "b")}; }
    void fill(std::deque<std::string>& v, uint32_t key) { v = {name(key, "a"), name(key, "b")}; }
    void fill(std::set<std::string>& v, uint32_t key) { v = {name(key, "a"), name(key, "b")}; }
    void fill(std::map<int, CScriptBlock>& v, uint32_t key) { v = {{static_cast<int>(key), block(key)}}; }
    // One entry under a name made from the key, with a layer name and the shown flag set. The
    // further entry "v11" matches what the string overload gives to the item with key 11, the
    // current message layer.
    void fill(std::map<std::string, CIconInfo>& v, uint32_t key)
    {
        v[name(key, "m")].layer = name(key, "icon");
        v[name(key, "m")].shown = true;
        // Switching auto mode off looks up the current message layer's.
        v[name(11, "v")];
    }
    void fill(std::map<std::string, CGlyphInfo>& v, uint32_t key)
    {
        v[name(key, "m")].glyphLayer = name(key, "glyph");
        v[name(key, "m")].position = {static_cast<int>(key), 2};
    }
    // Quarters are exact in binary, so the float can be compared as text: key 13 gives 3.25. The
    // second tween keeps its defaults, which makes the list two long and shows whether the end of
    // one record and the start of the next are kept apart.
    void fill(CTolvane::TextTweenMap& v, uint32_t key)
    {
        CTextLayer::CTweenInfo info;
        info.param = 2;
        info.diff = 0.25f * static_cast<float>(key);
        info.time = static_cast<int32_t>(key);
        info.randomdelay = true;
        info.out = key % 2 == 0;
        v[name(key, "m")] = {info, CTextLayer::CTweenInfo()};
    }
    // Left alone here, because a call stack needs carets that point into scenarios that exist;
    // fillEverything() sets it after the walk.
    void fill(std::deque<CCaret>&, uint32_t) {}
};

std::string scenario(int blocks)
{
    CBinaryScenario file;
    for (int i = 1; i <= blocks; ++i)
        file.block("wait", i, {{"time", std::to_string(i)}});
    return file.bytes();
}

struct ReplayFixture : SaveFixture {
    ReplayFixture() : SaveFixture({{"main.iet", scenario(6)}, {"sub.iet", scenario(3)}}) {}

    std::map<uint32_t, std::string> dump()
    {
        // The walk covers the core's own members. What the save data, the key configuration, the
        // variables and the stage hold is added by hand below, so an item kept in one of those
        // places needs a line here to be tested.
        CDump d;
        core->walkRunState(d);
        CSaveData& s = data();
        d.items[24] = render(s.pageRecords);
        d.items[25] = render(s.pageFontStacks);
        d.items[66] = render(s.pageProhibitBlocks);
        d.items[67] = render(s.pendingProhibitBlocks);
        d.items[75] = render(s.pageIndentBlocks);
        d.items[76] = render(s.pendingIndentBlocks);
        d.items[26] = render(s.layerBlocks);
        d.items[53] = render(s.seBlocks);
        d.items[28] = render(s.musicPlaying);
        d.items[29] = render(s.musicBlock);
        d.items[65] = bytesOf(*core->keyConfig);
        d.items[30] = bytesOf(*core->variables);
        std::vector<std::string> attached;
        // Just the names of the attached layers are dumped; layers that exist without being
        // attached do not count.
        for (const auto& [name, layer] : core->stage->messageLayers)
            if (layer.attached)
                attached.push_back(name);
        d.items[64] = render(attached);
        return d.items;
    }
    // Every item away from its reset value; the replayed tags are probes,
    // so that the records stay as they are.
    void fillEverything()
    {
        // The walk comes first because it leaves the caret and the call stack alone; both are then
        // set to places inside the fixture's scenarios, which a restore can open again.
        CFill fill;
        core->walkRunState(fill);
        core->caret = CCaret("main.iet", 4);
        core->caret.setStatus(STATUS_CLICK_WAIT);
        core->callStack = {CCaret("main.iet", 2), CCaret("sub.iet", 1)};
        CSaveData& s = data();
        // The data starts with "$" to show that a replay hands the attribute over as it was
        // recorded, without putting a variable's value in its place.
        s.pageRecords["msg"] = {CScriptBlock("print", "data", "$x", 3)};
        CFontProperty big;
        big.size = 50;
        s.pageFontStacks["msg"] = {CFontProperty(), big};
        s.pageProhibitBlocks["msg"] = CScriptBlock("prohibit", "head", "a", 4);
        // The pending blocks differ from the page's own, "b" against "a" here, so the replay log
        // shows which of the two was run: the page's.
        s.pendingProhibitBlocks["msg"] = CScriptBlock("prohibit", "head", "b", 5);
        s.pageIndentBlocks["msg"] = CScriptBlock("indent", "pair", "()", 6);
        s.pendingIndentBlocks["msg"] = CScriptBlock("wordparts", "parts", "x", 7);
        s.layerBlocks["bg"] = {CScriptBlock("lyc", "id", "bg", 8), CScriptBlock("lyprop", "id", "bg", 9)};
        s.seBlocks["1"] = CScriptBlock("seplay", "id", "1", 10);
        // An effect entry with an empty block: it has to survive the save like the other one, yet
        // its replay must neither reach a probe nor print anything.
        s.seBlocks["2"] = CScriptBlock();
        s.musicPlaying = true;
        s.musicBlock = CScriptBlock("splay", "file", "bgm.ogg", 11);
        core->keyConfig->assignKeys(0, {32, 13});
        core->variables->setString("hp", "9");
        // Gives the stage an attached message layer, without which the list of attached names
        // would be the same as in the fresh core.
        core->stage->changeMessageLayer("msg", 1);
        probe({"print", "prohibit", "indent", "wordparts", "lyc", "lyprop", "seplay", "splay"});
    }
    // Stand-ins for the tags that log what they are given, in order.
    void probe(std::initializer_list<const char*> tags)
    {
        for (const char* tag : tags) {
            // A std::map does not move its elements when others are added, so a probe keeps its
            // address after it is installed. The actions all write to one log, because the hits of
            // the separate probes could not tell the order between different tags.
            CTagProbe& p = probes[tag];
            p.install(*core, tag);
            p.action = [this](CScriptBlock& block) {
                replayLog.push_back(block.getName() + " " + render(block.getAttributes()));
            };
        }
    }
    // What the replays were given, in order; each was a replay.
    std::vector<std::string> replayed()
    {
        // The flag is checked on every hit before the log is handed out, so a tag that ran as an
        // ordinary one fails the test even when its attributes are right.
        for (auto& [tag, p] : probes)
            for (auto& hit : p.hits)
                EXPECT_TRUE(hit.replay) << tag;
        return replayLog;
    }

    // The play state into a slot file (keyed), the backlog too when asked,
    // or into memory (sequential, handed back) with the backlog; then back
    // from there.
    std::shared_ptr<CMemory> store(bool viaFile, bool fileWithBacklog)
    {
        if (viaFile) {
            data().save(fileWithBacklog, false, "slot.dat");
            return nullptr;
        }
        CSerializer archive;
        archive.setSequential(true);
        data().saveState(archive, true);
        return archive.finish();
    }
    // True on failure.
    bool restore(bool viaFile, const std::shared_ptr<CMemory>& memory)
    {
        if (viaFile)
            return data().load("slot.dat", false);
        // The reader is set to sequential like the writer in store(); the two have to agree on the
        // form of the archive. This way reports no failure, so the result is false whatever was
        // loaded.
        CSerializer archive;
        archive.load(memory);
        archive.setSequential(true);
        data().loadState(archive);
        return false;
    }

    std::map<std::string, CTagProbe> probes;
    std::vector<std::string> replayLog;
};

TEST(PlayStateReplay, EveryItemComesBackThroughAFileAndThroughMemory)
{
    for (bool viaFile : {true, false}) {
        SCOPED_TRACE(viaFile ? "slot file (keyed)" : "memory (sequential)");
        ReplayFixture f;
        // Taken before anything is filled, to have the values of a fresh core to compare with.
        const auto reset = f.dump();
        f.fillEverything();
        // The play modes are switched off by every restore; the caret is
        // checked by its fields (the lock passes through its statuses).
        const std::set<uint32_t> switchedOff = {72, 73, 74};
        const std::set<uint32_t> notCompared = {3, 9, 39};
        // An item that still has its reset value would pass the round trip without being saved at
        // all. This loop makes a newly added item fail until CFill or fillEverything() gives it a
        // value. Key 4 is let off here but is still compared after the restore.
        for (const auto& [key, text] : f.dump()) {
            if (!notCompared.count(key) && key != 4) {
                EXPECT_NE(text, reset.at(key)) << "item with key " << key << " is not filled";
            }
        }
        const std::shared_ptr<CMemory> memory = f.store(viaFile, false);
        // Dumped after the store, so that a change made by saving itself would be part of what is
        // expected.
        const auto filled = f.dump();
        // The core and its variables are wiped between store and restore; a value left standing
        // would otherwise pass the comparison without having been loaded.
        ASSERT_FALSE(f.core->initialize(true));
        f.core->variables->eraseNonPersistent();
        ASSERT_FALSE(f.restore(viaFile, memory));
        const auto restored = f.dump();
        for (const auto& [key, text] : filled) {
            if (switchedOff.count(key)) {
                EXPECT_EQ(restored.at(key), "0") << "key " << key;
            } else if (!notCompared.count(key)) {
                EXPECT_EQ(restored.at(key), text) << "key " << key;
            }
        }
        EXPECT_EQ(f.core->caret.file, "main.iet");
        EXPECT_EQ(f.core->caret.index, 4);
        EXPECT_EQ(f.core->caret.status, STATUS_CLICK_WAIT);
        EXPECT_EQ(f.vars().getString("s.current_message_layer"), "v11");
        // Replayed once each, in the restore's order, "$" left as recorded;
        // the empty effect block runs quietly.
        EXPECT_EQ(f.replayed(),
                  (std::vector<std::string>{"prohibit {'head':'a' }", "indent {'pair':'()' }", "print {'data':'$x' }",
                                            "lyc {'id':'bg' }", "lyprop {'id':'bg' }", "splay {'file':'bgm.ogg' }",
                                            "seplay {'id':'1' }"}));
        EXPECT_EQ(f.takeOutput(), "");
    }
}

TEST(PlayStateReplay, LayersAreBuiltBeforeAnyOtherLayerBlockRuns)
{
    ReplayFixture f;
    CSaveData& s = f.data();
    // In both lists the lyprop stands before the block that makes the layer, so a replay in stored
    // order would set properties on a layer that is not there yet. Expected are the makers of both
    // layers first, then both lyprops.
    s.layerBlocks["a"] = {CScriptBlock("lyprop", "id", "a", 3), CScriptBlock("lyc", "id", "a", 1)};
    s.layerBlocks["b"] = {CScriptBlock("lyprop", "id", "b", 4), CScriptBlock("anime", "id", "b", 2)};
    f.probe({"lyc", "lyprop", "anime"});
    f.data().save(false, false, "slot.dat");
    ASSERT_FALSE(f.data().load("slot.dat", false));
    EXPECT_EQ(f.replayed(), (std::vector<std::string>{"lyc {'id':'a' }", "anime {'id':'b' }", "lyprop {'id':'a' }",
                                                      "lyprop {'id':'b' }"}));
}

// A message layer that tells which appearance effects it was given.
class CEffectsTextLayer : public CLinkableTextLayer {
public:
    // The log belongs to the factory and is held by reference, so the factory has to outlive the
    // layers it makes; the services keep it alive.
    CEffectsTextLayer(std::shared_ptr<IGraphicsRenderer> renderer, std::vector<std::string>& log)
        : CLinkableTextLayer(nullptr, std::move(renderer)), m_log(log)
    {
    }
    // The number of tweens is what tells the lists apart: the test that uses this gives the hide
    // list one and the show list two.
    void playTextTween(const TweenList& tweens, bool keepStart) override
    {
        m_log.push_back("play " + std::to_string(tweens.size()));
        CLinkableTextLayer::playTextTween(tweens, keepStart);
    }
    void finishTextTween() override
    {
        m_log.push_back("finish");
        CLinkableTextLayer::finishTextTween();
    }

private:
    std::vector<std::string>& m_log;
};

class CEffectsFactory : public CMessageLayerFactory {
public:
    std::shared_ptr<CLinkableTextLayer> createMessageLayer(CStage& stage) override
    {
        return std::make_shared<CEffectsTextLayer>(stage.renderer, log);
    }
    std::vector<std::string> log;
};

class CEffectsServices : public CRecordingServices {
public:
    std::shared_ptr<CStage> createStage(CGameWindow* window) override
    {
        // The message layer factory is a constructor argument, so the stage has to be made here.
        // Its video and file factory are borrowed from a second stage made the usual way, which is
        // dropped afterwards.
        auto stage = std::make_shared<CStage>(window, factory);
        std::shared_ptr<CStage> usual = CTolvaneServices::createStage(window);
        stage->video = usual->video;
        stage->fileFactory = usual->fileFactory;
        return record("stage", stage);
    }
    std::shared_ptr<CEffectsFactory> factory = std::make_shared<CEffectsFactory>();
};

TEST(PlayStateReplay, APageThatEndedWithSceoutComesBackHidden)
{
    // The last scein or sceout of a page decides. After a final sceout the one hide tween is
    // played and finished at once, so the page is hidden from the start; a later scein, or neither
    // tag, plays the two show tweens and lets them run.
    struct Case {
        std::vector<const char*> tags;
        std::vector<std::string> effects;
    } cases[] = {
        {{"print", "sceout"}, {"play 1", "finish"}},
        {{"sceout", "print", "scein"}, {"play 2"}},
        {{"print"}, {"play 2"}},
    };
    for (const Case& c : cases) {
        SaveFixture f;
        // The core of the fixture is replaced by one with these services, which get the same files
        // so that the new core can start from them.
        auto services = std::make_shared<CEffectsServices>();
        services->files = f.services->files;
        f.core = std::make_unique<CTolvane>(nullptr, services);
        ASSERT_FALSE(f.core->initialize(false));
        CTagProbe print;
        print.install(*f.core, "print");
        CTolvane& core = *f.core;
        core.textTweensHide["msg"] = {CTextLayer::CTweenInfo()};
        core.textTweensShow["msg"] = {CTextLayer::CTweenInfo(), CTextLayer::CTweenInfo()};
        int32_t line = 1;
        for (const char* tag : c.tags)
            f.data().pageRecords["msg"].push_back(CScriptBlock(tag, line++));
        f.data().save(false, false, "slot.dat");
        // Starting the core and saving may have played effects too; from here on the log holds
        // what the load does.
        services->factory->log.clear();
        ASSERT_FALSE(f.data().load("slot.dat", false));
        EXPECT_EQ(services->factory->log, c.effects);
        EXPECT_EQ(print.hits.size(), 1u) << "scein and sceout themselves are not run";
    }
}

TEST(PlayStateReplay, OnlyOldSlotFilesHaveTheirBlackMultiplyMadeWhite)
{
    struct Case {
        uint32_t version;
        bool memory;
        const char* expected;
    } cases[] = {{1002, false, "FFFFFF"}, {1003, false, "000000"}, {1002, true, "000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ReplayFixture f;
        f.data().layerBlocks["bg"] = {CScriptBlock("lyprop", "colormultiply", "000000", 1),
                                      CScriptBlock("anime", "colormultiply", "0", 2),
                                      CScriptBlock("lyprop", "colormultiply", "FF0000", 3)};
        f.probe({"lyprop", "anime"});
        f.data().save(false, false, "slot.dat");
        std::string bytes = f.file("slot.dat");
        // 1002 is 0x3EA and 1003 is 0x3EB, so the two versions differ in the low byte alone, and
        // changing that one byte of the saved file is enough to make it old or new.
        bytes[4] = static_cast<char>(c.version & 0xFF);
        f.put("slot.dat", bytes);
        ASSERT_FALSE(f.data().load("slot.dat", false));
        if (c.memory) {
            // A state from memory after the old file: not repaired again.
            CSerializer out;
            out.setSequential(true);
            // The load has just turned this colour white, so it is made black again before the
            // state goes to memory. If the old version were remembered from the file, the second
            // load would whiten it once more.
            f.data().layerBlocks["bg"][0].setAttribute("colormultiply", "000000");
            f.data().saveState(out, false);
            // The hits of the file load are dropped, so that the first hit looked at below is the
            // one from memory.
            for (auto& [tag, probe] : f.probes)
                probe.hits.clear();
            CSerializer in;
            in.load(out.finish());
            in.setSequential(true);
            f.data().loadState(in);
        }
        ASSERT_FALSE(f.probes["lyprop"].hits.empty());
        // The anime block has a probe of its own, so the hits of lyprop are the first and the
        // third record. The third is red and must come through unchanged for every version.
        EXPECT_EQ(f.probes["lyprop"].hits[0].block.getAttribute("colormultiply"), c.expected);
        EXPECT_EQ(f.probes["lyprop"].hits[1].block.getAttribute("colormultiply"), "FF0000");
    }
}

TEST(PlayStateReplay, ACraftedSaveRunsNoTagThatKeepsNoRecords)
{
    ReplayFixture f;
    // One probe stands in for all these tags, so a single empty list of hits shows that none of
    // them ran.
    CTagProbe danger;
    for (const char* tag : {"callnative", "openbrowser", "httpget", "debug", "file", "jump"})
        danger.install(*f.core, tag);
    CTagProbe lyprop;
    lyprop.install(*f.core, "lyprop");
    CSaveData& s = f.data();
    // A tag that may be replayed stands between two that may not: skipping a block must not end
    // the replay of the rest of its list.
    s.layerBlocks["x"] = {CScriptBlock("callnative", "dll", "evil.so", 1), CScriptBlock("lyprop", "id", "x", 2),
                          CScriptBlock("openbrowser", "url", "http://example.invalid/", 3)};
    s.pageRecords["msg"] = {CScriptBlock("file", "mode", "delete", 4)};
    s.seBlocks["1"] = CScriptBlock("httpget", "url", "http://example.invalid/", 5);
    s.musicPlaying = true;
    s.musicBlock = CScriptBlock("debug", "server", "8080", 6);
    f.data().save(false, false, "crafted.dat");
    // Empties the output gathered so far, so that the next call returns the load's messages alone.
    // They come in the order of the restore: pages, layers, music, effects.
    f.takeOutput();
    ASSERT_FALSE(f.data().load("crafted.dat", false));
    EXPECT_TRUE(danger.hits.empty());
    EXPECT_EQ(lyprop.hits.size(), 1u);
    EXPECT_EQ(f.takeOutput(), "ロードデータの再実行できないタグを無視しました tag:file\n"
                              "ロードデータの再実行できないタグを無視しました tag:callnative\n"
                              "ロードデータの再実行できないタグを無視しました tag:openbrowser\n"
                              "ロードデータの再実行できないタグを無視しました tag:debug\n"
                              "ロードデータの再実行できないタグを無視しました tag:httpget\n");
    // The records stay as they came: the next save holds them again.
    EXPECT_EQ(f.data().layerBlocks["x"].size(), 3u);
}

TEST(PlayStateReplay, ACaretFileThatLeavesTheGameFolderIsNotOpened)
{
    ReplayFixture f;
    // One bad name in the caret and one in the call stack, with a good entry above the latter, to
    // show that a refused name is cleared without costing the other entries their places.
    f.core->caret = CCaret("../outside.iet", 1);
    f.core->callStack = {CCaret("/etc/passwd", 0), CCaret("main.iet", 1)};
    f.data().save(false, false, "slot.dat");
    f.services->reads.clear();
    f.takeOutput();
    ASSERT_FALSE(f.data().load("slot.dat", false));
    for (const std::string& read : f.services->reads)
        EXPECT_EQ(read.find(".."), std::string::npos) << read;
    // Indented by the depth of the restored call stack.
    EXPECT_EQ(f.takeOutput(), "    ロードデータのファイル名が不正です file:/etc/passwd\n"
                              "    ロードデータのファイル名が不正です file:../outside.iet\n");
    EXPECT_EQ(f.core->caret.file, "");
    EXPECT_EQ(f.core->callStack.at(1).file, "main.iet");
}

TEST(PlayStateReplay, ABlockOfLineZeroOrFromAMacroIsNeverCompared)
{
    for (int32_t line : {0, -4}) {
        SCOPED_TRACE(line);
        // The saved caret stands on the block with a time of 5. The file is then replaced by one
        // whose block at index 1 has a time of 2, a difference that must go unreported because the
        // saved block's line is not above zero.
        CBinaryScenario file;
        file.block("wait", 1).block("wait", line, {{"time", "5"}}).block("wait", 3);
        ReplayFixture f;
        f.services->files["main.iet"] = file.bytes();
        f.core->reloadScenarios(false);
        f.core->caret = CCaret("main.iet", 1);
        f.data().save(false, false, "slot.dat");
        f.services->files["main.iet"] = scenario(2);
        f.core->reloadScenarios(false);
        f.takeOutput();
        ASSERT_FALSE(f.data().load("slot.dat", false));
        EXPECT_EQ(f.core->caret.index, 1);
        EXPECT_EQ(f.takeOutput(), "");
    }
}

TEST(PlayStateReplay, AStateWithoutTheBacklogGivesAFreshOne)
{
    ReplayFixture f;
    // Holding the old backlog keeps its address in use, so the new one cannot be created at the
    // same place and the comparison of pointers means something.
    std::shared_ptr<CBackLog> before = f.core->backlog;
    before->pageBlocks.push_back({CScriptBlock("print", 1)});
    f.data().save(false, false, "slot.dat");
    ASSERT_FALSE(f.data().load("slot.dat", false));
    EXPECT_NE(f.core->backlog, before);
    EXPECT_TRUE(f.core->backlog->pageBlocks.empty());
}

// The pages, their fonts and blocks and the page-mode effects, through a
// slot file (keyed, the text tween records by the save's own extension)
// and through memory (sequential).
TEST(PlayStateReplay, TheBacklogComesBackWithAStateThatHoldsIt)
{
    for (bool viaFile : {true, false}) {
        SCOPED_TRACE(viaFile ? "slot file (keyed)" : "memory (sequential)");
        ReplayFixture f;
        std::shared_ptr<CBackLog> before = f.core->backlog;
        // Pages, font stacks and blocks are three lists that run side by side, one entry in each
        // for every page. The numbers depend on i, so page 1 has its right edge at 201 and a last
        // font of size 31, and swapped pages would show.
        for (int i = 0; i < 2; ++i) {
            CBackLog::CPage page;
            page.box = TRect<float>::fromEdges(0, 0, 200.0f + i, 47.5f);
            page.annotation = i == 0 ? "prologue" : "";
            before->pages.push_back(page);
            CFontProperty font;
            font.size = 30 + i;
            before->pageFontStacks.push_back({CFontProperty(), font});
            before->pageBlocks.push_back(
                {CScriptBlock("print", "data", "line " + std::to_string(i), 5), CScriptBlock("rt", 6)});
        }
        CTextLayer::CTweenInfo fade;
        fade.param = 2;
        fade.diff = -1;
        fade.time = 300;
        fade.delay = 40;
        fade.out = true;
        // One list gets one tween, another gets two and the upward entrance stays empty, so lists
        // that were exchanged or read from the wrong place do not match.
        before->upOutTweens = {fade};
        before->downInTweens = {fade, fade};
        const std::shared_ptr<CMemory> memory = f.store(viaFile, true);
        ASSERT_FALSE(f.restore(viaFile, memory));
        const CBackLog& after = *f.core->backlog;
        ASSERT_NE(&after, before.get());
        ASSERT_EQ(after.pages.size(), 2u);
        ASSERT_EQ(after.pageFontStacks.size(), 2u);
        ASSERT_EQ(after.pageBlocks.size(), 2u);
        EXPECT_EQ(after.pages[0].annotation, "prologue");
        EXPECT_EQ(after.pages[1].box.getRight(), 201.0f);
        EXPECT_EQ(after.pages[1].box.getBottom(), 47.5f);
        EXPECT_EQ(after.pageFontStacks[1].back().size, 31);
        EXPECT_EQ(after.pageBlocks[1][0].getAttribute("data"), "line 1");
        EXPECT_EQ(after.pageBlocks[1][1].getName(), "rt");
        EXPECT_EQ(render(after.upOutTweens), render(before->upOutTweens));
        EXPECT_EQ(render(after.downInTweens), render(before->downInTweens));
        EXPECT_TRUE(after.upInTweens.empty());
        EXPECT_TRUE(after.voicePlayer) << "the new backlog plays voices through the core";
    }
}

// A memory state ends with the archive's table, which must not be taken
// for pages.
TEST(PlayStateReplay, AMemoryStateWithoutTheBacklogGivesAnEmptyOne)
{
    ReplayFixture f;
    // All three lists are filled first, since empty ones would look right even if the load left
    // the old backlog in place.
    f.core->backlog->pageBlocks.push_back({CScriptBlock("print", 1)});
    f.core->backlog->pages.emplace_back();
    f.core->backlog->pageFontStacks.emplace_back();
    CSerializer out;
    out.setSequential(true);
    f.data().saveState(out, false);
    CSerializer in;
    in.load(out.finish());
    in.setSequential(true);
    f.data().loadState(in);
    EXPECT_TRUE(f.core->backlog->pages.empty());
    EXPECT_TRUE(f.core->backlog->pageFontStacks.empty());
    EXPECT_TRUE(f.core->backlog->pageBlocks.empty());
}

// Records from before the version field: the value as an integer.
TEST(PlayStateReplay, OldTextTweenRecordsAreConverted)
{
    ReplayFixture f;
    CSerializer archive;
    // The map of text tweens as a file holds it: one layer under key 13, its name, then the count
    // of its three records.
    archive.writeInt32(1, 13);
    archive.writeString("msg");
    archive.writeInt32(3);
    // The old integers have a scale that depends on the parameter: 255 / 255 gives 1.0 for
    // parameter 2, 0x18000 / 0x10000 gives 1.5 for parameter 3, and for parameter 0 the 12 is
    // taken as it is.
    const std::pair<int32_t, int32_t> records[] = {{2, 255}, {3, 0x18000}, {0, 12}};
    for (auto [param, value] : records) {
        // Each record is an object of its own with three keyed fields. No version field is
        // written, and that absence is what marks the record as an old one.
        archive.saveKey(0, true);
        archive.writeInt32(param, 5);
        archive.writeInt32(value, 3);
        archive.writeInt32(400, 7);
        archive.endObject();
    }
    f.put("old.dat", encodeSave('S', archive, 1002));
    ASSERT_FALSE(f.data().load("old.dat", false));
    const CTextLayer::TweenList& tweens = f.core->textTweensIn["msg"];
    ASSERT_EQ(tweens.size(), 3u);
    EXPECT_FLOAT_EQ(tweens[0].diff, 1.0f);
    EXPECT_FLOAT_EQ(tweens[1].diff, 1.5f);
    EXPECT_FLOAT_EQ(tweens[2].diff, 12.0f);
    EXPECT_EQ(tweens[2].time, 400);
    EXPECT_EQ(tweens[2].param, 0);
}

} // namespace
