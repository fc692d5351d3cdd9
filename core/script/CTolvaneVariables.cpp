#include "core/script/CTolvaneVariables.h"

#include "foundation/CSerializer.h"

#include <iterator>
#include <string_view>
#include <vector>

namespace tolvane {

namespace {

bool hasPrefix(std::string_view name, std::string_view prefix)
{
    return name.substr(0, prefix.size()) == prefix;
}

bool isGlobal(std::string_view name)
{
    return hasPrefix(name, "g.");
}

bool isSystem(std::string_view name)
{
    return hasPrefix(name, "s.");
}

// Written into each numbered save.
bool isPlayState(std::string_view name)
{
    return !isGlobal(name) && !isSystem(name) && !hasPrefix(name, "t.");
}

} // namespace

CTolvaneVariables::CTolvaneVariables() = default;

CTolvaneVariables::~CTolvaneVariables() = default;

CVariant* CTolvaneVariables::find(const std::string& name)
{
    if (!m_scopes.empty()) {
        if (CVariant* value = m_scopes.back()->CVariables::find(name))
            return value;
    }
    return CVariables::find(name);
}

// The comparison is made with the own table, where the value would go: a
// scope's variable of the same name must not hide the write.
bool CTolvaneVariables::setInt(const std::string& name, int32_t value)
{
    const CVariant* current = CVariables::find(name);
    if (current && current->equalsInt(value))
        return false;
    if (isGlobal(name))
        m_globalChanged = true;
    return CVariables::setInt(name, value);
}

bool CTolvaneVariables::setString(const std::string& name, const std::string& text)
{
    const CVariant* current = CVariables::find(name);
    if (current && current->toString() == text)
        return false;
    if (isGlobal(name))
        m_globalChanged = true;
    return CVariables::setString(name, text);
}

void CTolvaneVariables::erase(const std::string& name)
{
    if (name.empty())
        eraseUnless([](const std::string& n) { return isSystem(n); });
    else
        CVariables::erase(name);
}

void CTolvaneVariables::eraseNonPersistent()
{
    eraseUnless([](const std::string& n) { return isGlobal(n) || isSystem(n); });
}

CTolvaneVariables* CTolvaneVariables::currentScope()
{
    return m_scopes.empty() ? nullptr : m_scopes.back().get();
}

CTolvaneVariables* CTolvaneVariables::pushScope()
{
    if (m_isScope)
        return nullptr;
    m_scopes.push_back(std::make_unique<CTolvaneVariables>());
    m_scopes.back()->m_isScope = true;
    return m_scopes.back().get();
}

void CTolvaneVariables::popScope()
{
    if (!m_scopes.empty())
        m_scopes.pop_back();
}

void CTolvaneVariables::save(CSerializer& archive) const
{
    archive.writeCharSet(getStringQuotes(), 1);
    CSerializer::StringMap locals;
    for (const auto& [name, value] : m_table) {
        if (isPlayState(name))
            locals.emplace(name, value.toString());
    }
    archive.writeStringMap(locals, 2);
    archive.writeInt32(static_cast<uint32_t>(m_scopes.size()), 3);
    for (const auto& scope : m_scopes)
        archive.writeObject(*scope, 0);
}

void CTolvaneVariables::load(CSerializer& archive)
{
    CSerializer::CharSet quotes;
    if (!archive.readCharSet(quotes, 1))
        setStringQuotes(std::move(quotes));
    // A save holds thousands of variables: the ones it brings take over the
    // table entries of those they replace, instead of freeing each and
    // allocating it again, and go straight into the table.
    std::vector<Table::node_type> spare;
    spare.reserve(m_table.size());
    for (auto it = m_table.begin(); it != m_table.end();) {
        auto next = std::next(it);
        if (!isGlobal(it->first) && !isSystem(it->first))
            spare.push_back(m_table.extract(it));
        it = next;
    }
    archive.readStringPairs(
        [&](std::string& name, std::string& value) {
            // A repeated local keeps its first value; a persistent name
            // takes the saved one.
            if (spare.empty()) {
                auto [it, inserted] = m_table.try_emplace(std::move(name));
                if (inserted || isGlobal(it->first) || isSystem(it->first))
                    it->second.setString(std::move(value));
                return;
            }
            Table::node_type node = std::move(spare.back());
            spare.pop_back();
            // The old name's storage is read into next.
            node.key().swap(name);
            node.mapped().setString(std::move(value));
            auto result = m_table.insert(std::move(node));
            if (result.inserted)
                return;
            if (isGlobal(result.position->first) || isSystem(result.position->first))
                result.position->second = std::move(result.node.mapped());
            spare.push_back(std::move(result.node));
        },
        2);

    m_scopes.clear();
    uint32_t count = 0;
    if (archive.readInt32(count, 3))
        return;
    if (m_isScope) {
        skipScopes(archive, count);
        return;
    }
    // Once a scope is missing, so are the ones after it: a count that the
    // data does not back ends there.
    for (uint32_t i = 0; i < count; ++i) {
        auto scope = std::make_unique<CTolvaneVariables>();
        scope->m_isScope = true;
        if (archive.readObject(*scope, 0))
            break;
        m_scopes.push_back(std::move(scope));
    }
}

void CTolvaneVariables::skipScopes(CSerializer& archive, uint32_t count)
{
    if (!archive.isSequential()) {
        // Each record is a frame of its own: entering and leaving it is enough.
        struct CSkipped : ISerializable {
            void save(CSerializer&) const override {}
            void load(CSerializer&) override {}
        } skipped;
        for (uint32_t i = 0; i < count; ++i) {
            if (archive.readObject(skipped, 0))
                break;
        }
        return;
    }
    // Read through in a loop, not by recursion: the records still to pass
    // grow by the count each one holds.
    uint64_t pending = count;
    while (pending > 0) {
        CSerializer::CharSet quotes;
        CSerializer::StringMap locals;
        uint32_t inner = 0;
        archive.readCharSet(quotes, 1);
        archive.readStringMap(locals, 2);
        if (archive.readInt32(inner, 3))
            return;
        pending = pending - 1 + inner;
    }
}

void CTolvaneVariables::writePrefixed(CSerializer& archive, uint32_t key, const std::string& prefix) const
{
    CSerializer::StringMap values;
    for (const auto& [name, value] : m_table) {
        if (hasPrefix(name, prefix))
            values.emplace(name, value.toString());
    }
    archive.writeStringMap(values, key);
}

void CTolvaneVariables::readPrefixed(CSerializer& archive, uint32_t key)
{
    CSerializer::StringMap values;
    archive.readStringMap(values, key);
    for (const auto& [name, text] : values)
        CVariables::setString(name, text);
}

} // namespace tolvane
