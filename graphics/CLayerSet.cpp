/*
 * Keeps a tree of named layer sets in which each node has up to two pages and two child maps, one
 * in front and one being prepared behind. Updating and drawing go to the front page, while path
 * lookups and child edits work on the back map. makeBackPage and separateBackChildren fill the
 * second slot on first need, by copying the front. Pending work takes effect when flip is called,
 * which goes down the tree and makes the back indices the front ones. Property setters store
 * almost nothing here and hand their value on to the pages.
 */
#include "graphics/CLayerSet.h"

#include "foundation/EngineCharset.h"
#include "foundation/MultibyteString.h"
#include "platform/Numbers.h"

namespace tolvane {

namespace {

// One leading minus is allowed and everything after it must be a decimal digit, so "-12" passes
// while "1a" and "+5" do not.
bool isNumericName(const std::string& name)
{
    if (name.empty())
        return false;
    size_t i = name[0] == '-' ? 1 : 0;
    for (; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return false;
    }
    return true;
}

// At the first '.' that begins a character under the charset.
void splitPath(const std::string& path, int charset, std::string& name, std::string& rest, bool& nested)
{
    // The search needs the charset because in some multibyte encodings the second byte of a
    // character can equal '.', and a plain byte search would cut the name there.
    size_t dot = findCharacter(path, '.', charset);
    // Testing both the range and the byte makes a "not found" result at or past the end count as
    // no separator. For "a.b.c" the name becomes "a" and the rest "b.c"; for "a" the rest stays
    // empty.
    nested = dot < path.size() && path[dot] == '.';
    name = nested ? path.substr(0, dot) : path;
    rest = nested ? path.substr(dot + 1) : std::string();
}

} // namespace

bool CLayerNameLess::operator()(const std::string& a, const std::string& b) const
{
    // Comparing a numeric name with another by bytes, as among non-numeric
    // names, would not be a consistent order ("9" < "10" < "1a" < "9"), so
    // numeric names form their own range before the others.
    bool numericA = isNumericName(a);
    bool numericB = isNumericName(b);
    // By value "9" sorts before "10", where bytes would put "10" first. Two spellings with the
    // same value are equivalent in this order.
    if (numericA && numericB)
        return atol32(a.c_str()) < atol32(b.c_str());
    if (numericA != numericB)
        return numericA;
    return a < b;
}

std::unique_ptr<IDisplayObject> CLayerSet::CPropertyHolder::clone(bool copyState) const
{
    // The copy reports to the same owner as the original, so a page cloned by makeBackPage still
    // belongs to this set.
    auto copy = std::make_unique<CPropertyHolder>(m_owner);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

// Touches the front page alone, so a back page under preparation has no influence until flip.
void CLayerSet::update(const CMatrix2D& parent, float parentAlpha)
{
    m_pages[m_forePage]->update(parent, parentAlpha);
}

void CLayerSet::draw(const CMatrix2D& parent, float parentAlpha)
{
    m_pages[m_forePage]->draw(parent, parentAlpha);
}

void CLayerSet::extendBoundingBox(TRect<float>& box, const CMatrix2D& m, bool alreadyLocal)
{
    m_pages[m_forePage]->extendBoundingBox(box, m, alreadyLocal);
}

void CLayerSet::collectBoundingPolygons(std::vector<BoundingPolygon>& out, const CMatrix2D& m, bool alreadyLocal)
{
    m_pages[m_forePage]->collectBoundingPolygons(out, m, alreadyLocal);
}

// Fills slot 0 only; the other slot gets a page when makeBackPage first needs one. The charset is
// read once here and used for every later path split in this set.
CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer)
    : m_renderer(std::move(renderer)), m_charset(getEngineCharset())
{
    m_pages[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(std::shared_ptr<IGraphicsRenderer> renderer, std::shared_ptr<ILayer> layer)
    : m_renderer(std::move(renderer)), m_kind(KIND_WRAPPING), m_charset(getEngineCharset())
{
    // A null layer is replaced by a new CLayer, so the page is never empty. It is built from the
    // member because the renderer parameter has already been moved from.
    m_pages[0] = layer ? std::move(layer) : std::make_shared<CLayer>(m_renderer);
}

std::unique_ptr<IDisplayObject> CLayerSet::clone(bool copyState) const
{
    auto copy = std::make_unique<CLayerSet>(m_renderer);
    if (copyState)
        copy->copyProperties(*this);
    return copy;
}

// Pages and children are shared pointers, so both sets refer to the same objects afterwards, and a
// property set through one is seen through the other. The slots and indices are separate, so a
// later flip or child edit changes only its own set's bookkeeping.
void CLayerSet::copyProperties(const CLayerSet& other)
{
    m_renderer = other.m_renderer;
    m_kind = other.m_kind;
    m_pages = other.m_pages;
    m_childMaps = other.m_childMaps;
    m_forePage = other.m_forePage;
    m_backPage = other.m_backPage;
    m_foreChildren = other.m_foreChildren;
    m_backChildren = other.m_backChildren;
    m_intermediateMask = other.m_intermediateMask;
    m_charset = other.m_charset;
}

void CLayerSet::setLeft(float v)
{
    forEachPage([v](ILayer& page) { page.setLeft(v); });
}

void CLayerSet::setTop(float v)
{
    forEachPage([v](ILayer& page) { page.setTop(v); });
}

void CLayerSet::setAlpha(float v)
{
    forEachPage([v](ILayer& page) { page.setAlpha(v); });
}

void CLayerSet::setAnchorX(float v)
{
    forEachPage([v](ILayer& page) { page.setAnchorX(v); });
}

void CLayerSet::setAnchorY(float v)
{
    forEachPage([v](ILayer& page) { page.setAnchorY(v); });
}

void CLayerSet::setXScale(float v)
{
    forEachPage([v](ILayer& page) { page.setXScale(v); });
}

void CLayerSet::setYScale(float v)
{
    forEachPage([v](ILayer& page) { page.setYScale(v); });
}

void CLayerSet::setRotate(float v)
{
    forEachPage([v](ILayer& page) { page.setRotate(v); });
}

void CLayerSet::setReverseX(bool v)
{
    forEachPage([v](ILayer& page) { page.setReverseX(v); });
}

void CLayerSet::setReverseY(bool v)
{
    forEachPage([v](ILayer& page) { page.setReverseY(v); });
}

void CLayerSet::setVisible(bool v)
{
    forEachPage([v](ILayer& page) { page.setVisible(v); });
}

void CLayerSet::addChangeFlags(int32_t flags)
{
    forEachPage([flags](ILayer& page) { page.addChangeFlags(flags); });
}

// Commits the pages first, then, for a group, the children of both maps, so that pending children
// are covered as well as displayed ones.
void CLayerSet::commitChanges()
{
    forEachPage([](ILayer& page) { page.commitChanges(); });
    if (m_kind != KIND_GROUP)
        return;
    for (auto& [name, child] : m_childMaps[m_foreChildren])
        child->commitChanges();
    // With equal indices both names mean one map, and a second walk would just repeat the first.
    if (m_backChildren != m_foreChildren) {
        for (auto& [name, child] : m_childMaps[m_backChildren])
            child->commitChanges();
    }
}

std::shared_ptr<ISurface> CLayerSet::getMaskSurface() const
{
    return m_kind == KIND_GROUP ? m_intermediateMask : fore().getMaskSurface();
}

void CLayerSet::setSurface(std::shared_ptr<ISurface> surface)
{
    // Passed on by copy, not moved, since a move would leave a second page with a null surface.
    forEachPage([&surface](ILayer& page) { page.setSurface(surface); });
}

void CLayerSet::setMaskSurface(std::shared_ptr<ISurface> mask)
{
    // A group keeps the mask itself and getMaskSurface reads it back from there. The pages never
    // see it, so the content change has to be flagged by hand.
    if (m_kind == KIND_GROUP) {
        m_intermediateMask = std::move(mask);
        addChangeFlags(CHANGE_CONTENT);
        return;
    }
    forEachPage([&mask](ILayer& page) { page.setMaskSurface(mask); });
}

void CLayerSet::setClipRect(const TRect<float>& rect)
{
    forEachPage([&rect](ILayer& page) { page.setClipRect(rect); });
}

void CLayerSet::setLayerMode(int mode)
{
    forEachPage([mode](ILayer& page) { page.setLayerMode(mode); });
}

void CLayerSet::setTransparentColor(int rgb)
{
    forEachPage([rgb](ILayer& page) { page.setTransparentColor(rgb); });
}

void CLayerSet::setNegative(bool on)
{
    forEachPage([on](ILayer& page) { page.setNegative(on); });
}

void CLayerSet::setGrayscale(bool on)
{
    forEachPage([on](ILayer& page) { page.setGrayscale(on); });
}

void CLayerSet::setColorMultiply(int rgb)
{
    forEachPage([rgb](ILayer& page) { page.setColorMultiply(rgb); });
}

void CLayerSet::setShaderName(const std::string& name)
{
    forEachPage([&name](ILayer& page) { page.setShaderName(name); });
}

void CLayerSet::setShaderConstants(const std::vector<CShaderConstant>& constants)
{
    forEachPage([&constants](ILayer& page) { page.setShaderConstants(constants); });
}

void CLayerSet::setShaderTextures(const std::vector<CShaderTexture>& textures)
{
    forEachPage([&textures](ILayer& page) { page.setShaderTextures(textures); });
}

void CLayerSet::setMaskTransition(int vague, int step)
{
    forEachPage([vague, step](ILayer& page) { page.setMaskTransition(vague, step); });
}

void CLayerSet::setClickableThreshold(int alpha)
{
    forEachPage([alpha](ILayer& page) { page.setClickableThreshold(alpha); });
}

void CLayerSet::setDraggable(bool on)
{
    forEachPage([on](ILayer& page) { page.setDraggable(on); });
}

void CLayerSet::setDragArea(const TRect<float>& area)
{
    forEachPage([&area](ILayer& page) { page.setDragArea(area); });
}

void CLayerSet::setEventHandler(EVENT_TYPE type, EventHandler handler)
{
    forEachPage([type, &handler](ILayer& page) { page.setEventHandler(type, handler); });
}

void CLayerSet::setEventEnabled(EVENT_TYPE type, bool on)
{
    forEachPage([type, on](ILayer& page) { page.setEventEnabled(type, on); });
}

// Returns the page to edit before the next flip. The first call clones the front page with its
// state into the free slot; further calls return that same page until flip makes the indices equal
// again.
std::shared_ptr<ILayer> CLayerSet::makeBackPage()
{
    if (m_backPage == m_forePage) {
        std::unique_ptr<IDisplayObject> copy = m_pages[m_forePage]->clone(true);
        auto* layer = dynamic_cast<ILayer*>(copy.get());
        // Without a usable layer the front page is returned and the indices stay equal; the
        // unique_ptr still owns the failed copy and deletes it.
        if (!layer)
            return m_pages[m_forePage];
        // Ownership is given up only after the cast has succeeded, because the slot takes over the
        // same object through its ILayer pointer.
        copy.release();
        m_backPage = 1 - m_forePage;
        m_pages[m_backPage].reset(layer);
    }
    return m_pages[m_backPage];
}

// Searches the back map, so it finds children that were set but not yet flipped in, and misses
// those already removed. The path is resolved one name per level, each node splitting the rest
// with its own charset.
std::shared_ptr<CLayerSet> CLayerSet::findChild(const std::string& path) const
{
    std::string name, rest;
    bool nested;
    splitPath(path, m_charset, name, rest, nested);
    const ChildMap& children = m_childMaps[m_backChildren];
    auto it = children.find(name);
    if (it == children.end())
        return nullptr;
    if (!nested)
        return it->second;
    // A wrapping layer ends the path: it can be found itself, but nothing below it can.
    if (it->second->isWrappingLayer())
        return nullptr;
    return it->second->findChild(rest);
}

// Gives the back its own map before an edit, so the displayed children stay as they are. Only the
// map is copied; both maps point to the same child objects. Repeated calls before a flip do
// nothing.
void CLayerSet::separateBackChildren()
{
    if (m_backChildren != m_foreChildren)
        return;
    m_backChildren = 1 - m_foreChildren;
    m_childMaps[m_backChildren] = m_childMaps[m_foreChildren];
}

// Adds, replaces or, with a null child, removes the entry at the path, creating missing groups on
// the way down. The change is made in the back map and shows after flip.
void CLayerSet::setChild(const std::string& path, std::shared_ptr<CLayerSet> child)
{
    std::string name, rest;
    bool nested;
    splitPath(path, m_charset, name, rest, nested);
    if (nested) {
        ChildMap& back = m_childMaps[m_backChildren];
        auto it = back.find(name);
        std::shared_ptr<CLayerSet> node;
        if (it != back.end()) {
            if (it->second->isWrappingLayer())
                return;
            node = it->second;
        } else {
            // Removing something below a missing node needs no work, and returning here avoids
            // creating empty groups for it.
            if (!child)
                return;
            // Cloning without state gives a fresh node with the same renderer but none of this
            // set's pages or children.
            std::unique_ptr<IDisplayObject> made = clone(false);
            auto* group = dynamic_cast<CLayerSet*>(made.get());
            if (!group)
                return;
            made.release();
            node.reset(group);
            separateBackChildren();
            // Indexed anew because separateBackChildren may have changed m_backChildren, leaving
            // the earlier reference on the displayed map.
            m_childMaps[m_backChildren][name] = node;
        }
        // An existing node is entered without separating this level, since only the contents of
        // that node change and it separates its own map.
        node->setChild(rest, std::move(child));
        return;
    }
    // Has to come before the reference below is taken, or the edit would land in the map still on
    // display.
    separateBackChildren();
    ChildMap& back = m_childMaps[m_backChildren];
    if (child)
        back[name] = std::move(child);
    else
        back.erase(name);
}

// Goes through the back map, so children removed since the last flip are not flipped, while newly
// added ones are.
void CLayerSet::flip()
{
    for (auto& [name, child] : m_childMaps[m_backChildren])
        child->flip();
    // The old front is released while the indices still differ; assigning them first would make
    // the test fail and keep the old page alive. With front 0 and back 1, slot 0 is emptied, the
    // front becomes 1, and the next makeBackPage uses slot 0 again.
    if (m_forePage != m_backPage)
        m_pages[m_forePage].reset();
    if (m_foreChildren != m_backChildren)
        m_childMaps[m_foreChildren].clear();
    m_forePage = m_backPage;
    m_foreChildren = m_backChildren;
}

} // namespace tolvane
