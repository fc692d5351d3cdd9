#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

// A block's attributes: names to values, ordered by byte-wise comparison of
// the names, with the interface of the ordered map it stands in for. It
// keeps them in one sorted array, since a block has a handful: one
// allocation instead of one per attribute, and lookups without pointer
// chasing. Inserting and erasing move the entries behind, so references
// into it last only until the next insertion or erasure.
class CAttributeMap {
public:
    using key_type = std::string;
    using mapped_type = std::string;
    using value_type = std::pair<std::string, std::string>;
    using size_type = size_t;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    CAttributeMap() = default;
    // Of repeated names the first counts, as in an ordered map.
    CAttributeMap(std::initializer_list<value_type> entries);
    CAttributeMap& operator=(std::initializer_list<value_type> entries);
    // From the ordered map callers may still build attributes in.
    CAttributeMap(const std::map<std::string, std::string>& entries) : m_entries(entries.begin(), entries.end()) {}

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    const_iterator cbegin() const { return m_entries.cbegin(); }
    const_iterator cend() const { return m_entries.cend(); }
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    void clear() { m_entries.clear(); }
    void swap(CAttributeMap& other) noexcept { m_entries.swap(other.m_entries); }
    // For a reader that fills the entries in place, keeping what storage
    // they have: it must leave the names sorted and distinct.
    void resize(size_t count) { m_entries.resize(count); }
    void reserve(size_t count) { m_entries.reserve(count); }

    iterator lower_bound(std::string_view key);
    const_iterator lower_bound(std::string_view key) const;
    iterator find(std::string_view key);
    const_iterator find(std::string_view key) const;
    size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    bool contains(std::string_view key) const { return find(key) != end(); }

    // Inserts an empty value when the name is missing.
    std::string& operator[](std::string_view key);
    // Keeps the value already there.
    std::pair<iterator, bool> emplace(std::string key, std::string value);
    std::pair<iterator, bool> insert(value_type entry) { return emplace(std::move(entry.first), std::move(entry.second)); }
    std::pair<iterator, bool> insert_or_assign(std::string key, std::string value);
    size_t erase(std::string_view key);
    iterator erase(const_iterator position) { return m_entries.erase(position); }

    // Replaces the content with entries in any order; of repeated names the
    // last counts, as when each is assigned in turn.
    void assignLastWins(std::vector<value_type>&& entries);

    bool operator==(const CAttributeMap& other) const { return m_entries == other.m_entries; }

private:
    std::vector<value_type> m_entries;
};

} // namespace tolvane
