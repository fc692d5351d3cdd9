/*
 * Fills the key table with the default keys of roles 0 to 16, and writes it to or reads it from an
 * archive. A successful load replaces the whole table, so no default key set outlives it.
 */
#include "core/CTolvaneKeyConfig.h"

#include "foundation/CSerializer.h"

#include <vector>

namespace tolvane {

namespace {

// 136 and 137 in a list stand for the wheel up and down flags.
const std::vector<int> ANY_KEY = {1,   2,   13,  16,  17,  27,  32,  38,  40,  65,
                                  138, 139, 140, 143, 151, 152, 153, 154, 136, 137};

} // namespace

CTolvaneKeyConfig::CTolvaneKeyConfig()
{
    assignKeys(0, {1, 13, 138, 137});
    assignKeys(1, {2, 27, 139});
    assignKeys(2, {2, 27, 139});
    assignKeys(3, {32, 154});
    assignKeys(4, ANY_KEY);
    assignKeys(5, {38, 151, 136});
    assignKeys(6, {2, 27, 139});
    assignKeys(7, {38, 151, 136});
    assignKeys(8, {40, 153, 137});
    assignKeys(9, {65, 143});
    assignKeys(10, ANY_KEY);
    // ANY_KEY without the four keys of role 0: 1, 13, 138 and 137.
    assignKeys(11, {2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154, 136});
    assignKeys(12, {16, 152});
    assignKeys(13, ANY_KEY);
    assignKeys(14, {17, 140});
    assignKeys(15, {});
    assignKeys(16, {});
}

void CTolvaneKeyConfig::save(CSerializer& archive) const
{
    CSerializer::IntSetMap keys(m_keys.begin(), m_keys.end());
    archive.writeIntSetMap(keys);
}

void CTolvaneKeyConfig::load(CSerializer& archive)
{
    // Read into a local map first, so a failed read leaves the present keys as they were.
    CSerializer::IntSetMap keys;
    if (archive.readIntSetMap(keys))
        return;
    m_keys.clear();
    for (auto& [role, set] : keys)
        m_keys[role] = std::set<int>(set.begin(), set.end());
}

} // namespace tolvane
