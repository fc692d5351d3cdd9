/*
 * Holds a scenario tag in memory, renders it as text and stores it in an archive. Name, attributes
 * and line travel with a copy or a save, while the optional file string is cloned on copying and
 * dropped on loading. save and load must handle the fields in the same order, because a sequential
 * archive ignores the keys and reads by position.
 */
#include "foundation/CScriptBlock.h"

#include "foundation/CSerializer.h"
#include "foundation/MultibyteString.h"

#include <utility>

namespace tolvane {

namespace {

// Archive keys of a block.
enum : uint32_t {
    KEY_OLD_KIND = 1, // older layout: 0 marked a text element, its text in the name
    KEY_LINE = 2,
    KEY_NAME = 3,
    KEY_ATTRIBUTES = 4,
};

// getFile and getAttribute return a reference to this, so it needs static storage; hasAttribute
// tells an absent attribute from an empty one.
const std::string EMPTY;

} // namespace

CScriptBlock::CScriptBlock(std::string name) : m_name(std::move(name)) {}

CScriptBlock::CScriptBlock(std::string name, int32_t line) : m_name(std::move(name)), m_line(line) {}

CScriptBlock::CScriptBlock(std::string name, std::string key, std::string value, int32_t line)
    : m_name(std::move(name)), m_line(line)
{
    m_attributes.emplace(std::move(key), std::move(value));
}

CScriptBlock::CScriptBlock(const CScriptBlock& other)
    : ISerializable(other), m_name(other.m_name), m_attributes(other.m_attributes),
      m_file(other.m_file ? std::make_unique<std::string>(*other.m_file) : nullptr), m_line(other.m_line)
{
}

CScriptBlock& CScriptBlock::operator=(const CScriptBlock& other)
{
    if (this != &other) {
        m_name = other.m_name;
        m_attributes = other.m_attributes;
        m_file = other.m_file ? std::make_unique<std::string>(*other.m_file) : nullptr;
        m_line = other.m_line;
    }
    return *this;
}

const std::string& CScriptBlock::getFile() const
{
    return m_file ? *m_file : EMPTY;
}

void CScriptBlock::setFile(std::string file)
{
    if (file.empty())
        m_file.reset();
    else
        m_file = std::make_unique<std::string>(std::move(file));
}

CScriptBlock& CScriptBlock::operator=(CScriptBlock&& other) noexcept
{
    m_name = std::move(other.m_name);
    // The swap hands this block's former attributes to other, so a moved-from block may still hold
    // entries.
    m_attributes.swap(other.m_attributes);
    m_file = std::move(other.m_file);
    m_line = other.m_line;
    return *this;
}

CScriptBlock::~CScriptBlock() = default;

const std::string& CScriptBlock::getAttribute(std::string_view key) const
{
    auto it = m_attributes.find(key);
    return it == m_attributes.end() ? EMPTY : it->second;
}

std::string CScriptBlock::toTagText() const
{
    std::string text = "[" + m_name;
    for (const auto& [key, value] : m_attributes) {
        text += ' ';
        text += key;
        text += "=\"";
        text += value;
        text += '"';
    }
    text += ']';
    return text;
}

std::string CScriptBlock::toCommaText(int charset) const
{
    std::string text = m_name;
    for (const auto& [key, value] : m_attributes) {
        text += ',';
        text += key;
        text += ',';
        // Name and keys go out unescaped: a block a with x set to 1,2 gives a,x,1\,2.
        text += replaceAll(value, ",", "\\,", charset);
    }
    return text;
}

void CScriptBlock::save(CSerializer& archive) const
{
    archive.writeInt32(m_line, KEY_LINE);
    archive.writeString(m_name, KEY_NAME);
    archive.writeAttributes(m_attributes, KEY_ATTRIBUTES);
}

void CScriptBlock::load(CSerializer& archive)
{
    m_file.reset();
    archive.readInt32(m_line, KEY_LINE);
    archive.readString(m_name, KEY_NAME);
    archive.readAttributes(m_attributes, KEY_ATTRIBUTES);
    if (archive.isSequential())
        return;
    // A failed read returns true and leaves the 1, so a block without the old key stays as it is.
    // With kind 0 the name Hello becomes the data of a print block; it has to be moved out before
    // the name is overwritten.
    int32_t kind = 1;
    if (!archive.readInt32(kind, KEY_OLD_KIND) && kind == 0) {
        m_attributes["data"] = std::move(m_name);
        m_name = "print";
    }
}

} // namespace tolvane
