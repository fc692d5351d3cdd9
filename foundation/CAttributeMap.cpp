/*
 * Keeps attributes in one vector sorted by name, without duplicates. Inserting methods find their
 * place with lower_bound and insert exactly there, which keeps the order without sorting. Only
 * assignLastWins takes unsorted entries, and it sorts and thins them itself. Binary searches and
 * the shortcut at the end of the array depend on that order, so code that writes entries directly
 * must keep it.
 */
#include "foundation/CAttributeMap.h"

#include <algorithm>

namespace tolvane {

namespace {

// Compares an entry with a bare name, so a search builds no std::string.
bool keyBefore(const CAttributeMap::value_type& entry, std::string_view key)
{
    return std::string_view(entry.first) < key;
}

} // namespace

CAttributeMap::CAttributeMap(std::initializer_list<value_type> entries)
{
    *this = entries;
}

CAttributeMap& CAttributeMap::operator=(std::initializer_list<value_type> entries)
{
    m_entries.clear();
    m_entries.reserve(entries.size());
    // Goes through emplace, which sorts each entry in and ignores a name already present.
    for (const value_type& entry : entries)
        emplace(entry.first, entry.second);
    return *this;
}

CAttributeMap::iterator CAttributeMap::lower_bound(std::string_view key)
{
    // Entries arrive mostly in order: the end is tried first.
    if (m_entries.empty() || std::string_view(m_entries.back().first) < key)
        return m_entries.end();
    // Gives the first entry not before key: with "a" and "c", key "b" gives "c", the place where
    // "b" would be inserted.
    return std::lower_bound(m_entries.begin(), m_entries.end(), key, keyBefore);
}

CAttributeMap::const_iterator CAttributeMap::lower_bound(std::string_view key) const
{
    if (m_entries.empty() || std::string_view(m_entries.back().first) < key)
        return m_entries.end();
    return std::lower_bound(m_entries.begin(), m_entries.end(), key, keyBefore);
}

// A block has a handful of attributes: comparing lengths first finds a
// name among them faster than a binary search does.
constexpr size_t LINEAR_SEARCH_LIMIT = 16;

CAttributeMap::iterator CAttributeMap::find(std::string_view key)
{
    if (m_entries.size() <= LINEAR_SEARCH_LIMIT) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            // Equal lengths are required first, so the comparison stays inside both names.
            if (it->first.size() == key.size() && std::char_traits<char>::compare(it->first.data(), key.data(), key.size()) == 0)
                return it;
        }
        return m_entries.end();
    }
    auto it = lower_bound(key);
    return it != m_entries.end() && it->first == key ? it : m_entries.end();
}

CAttributeMap::const_iterator CAttributeMap::find(std::string_view key) const
{
    // The other overload changes nothing, so both can share one search.
    return const_cast<CAttributeMap*>(this)->find(key);
}

std::string& CAttributeMap::operator[](std::string_view key)
{
    auto it = lower_bound(key);
    // The iterator is taken anew from the insertion, which may move the whole array to other
    // storage.
    if (it == m_entries.end() || it->first != key)
        it = m_entries.emplace(it, std::string(key), std::string());
    return it->second;
}

std::pair<CAttributeMap::iterator, bool> CAttributeMap::emplace(std::string key, std::string value)
{
    // One search answers both questions: whether the name exists, and where it belongs if not.
    auto it = lower_bound(key);
    if (it != m_entries.end() && it->first == key)
        return {it, false};
    return {m_entries.emplace(it, std::move(key), std::move(value)), true};
}

std::pair<CAttributeMap::iterator, bool> CAttributeMap::insert_or_assign(std::string key, std::string value)
{
    auto it = lower_bound(key);
    if (it != m_entries.end() && it->first == key) {
        it->second = std::move(value);
        return {it, false};
    }
    return {m_entries.emplace(it, std::move(key), std::move(value)), true};
}

size_t CAttributeMap::erase(std::string_view key)
{
    auto it = find(key);
    if (it == m_entries.end())
        return 0;
    m_entries.erase(it);
    return 1;
}

void CAttributeMap::assignLastWins(std::vector<value_type>&& entries)
{
    m_entries = std::move(entries);
    // Byte-wise, as std::string compares; names mostly differ in their
    // first byte.
    auto before = [](const value_type& a, const value_type& b) {
        // Compared as unsigned, because char may be signed: a name starting with byte 0x83 must
        // sort after "z", as it does for std::string.
        if (!a.first.empty() && !b.first.empty() && a.first[0] != b.first[0])
            return static_cast<unsigned char>(a.first[0]) < static_cast<unsigned char>(b.first[0]);
        return a.first < b.first;
    };
    // A tag has a handful: sorted by insertion, stable and without the
    // buffer stable_sort takes.
    if (m_entries.size() <= 16) {
        for (size_t i = 1; i < m_entries.size(); ++i) {
            // Only a strictly smaller entry moves. Equal names keep their given order, and the
            // last-wins step below relies on it.
            if (!before(m_entries[i], m_entries[i - 1]))
                continue;
            // Lifted out so that larger entries can shift up by one into the gap.
            value_type moving = std::move(m_entries[i]);
            size_t j = i;
            for (; j > 0 && before(moving, m_entries[j - 1]); --j)
                m_entries[j] = std::move(m_entries[j - 1]);
            m_entries[j] = std::move(moving);
        }
    } else {
        std::stable_sort(m_entries.begin(), m_entries.end(), before);
    }
    // Of each run of one name the last entry stays, in the first's place.
    auto out = m_entries.begin();
    // With a=1, a=2, b=3 the first run ends at a=2, which moves to slot 0; b=3 moves to slot 1,
    // and the third slot is cut off.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        auto last = it;
        while (last + 1 != m_entries.end() && (last + 1)->first == it->first)
            ++last;
        // An entry already in place is skipped, since moving a string onto itself may lose its
        // content.
        if (out != last)
            *out = std::move(*last);
        ++out;
        it = last + 1;
    }
    m_entries.erase(out, m_entries.end());
}

} // namespace tolvane
