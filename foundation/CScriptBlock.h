#pragma once

#include "foundation/CAttributeMap.h"
#include "foundation/ISerializable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// One scenario element: a tag with its attributes. Message text is a block
// "print" with the text in attribute "data"; a click wait is a block "@".
// Blocks are copied freely (execution context, bindings, save data).
class CScriptBlock : public ISerializable {
public:
    // Ordered by byte-wise comparison of the names.
    using Attributes = CAttributeMap;

    CScriptBlock() = default;
    explicit CScriptBlock(std::string name);
    CScriptBlock(std::string name, int32_t line);
    CScriptBlock(std::string name, std::string key, std::string value, int32_t line);
    CScriptBlock(const CScriptBlock& other);
    CScriptBlock(CScriptBlock&&) noexcept = default;
    CScriptBlock& operator=(const CScriptBlock& other);
    CScriptBlock& operator=(CScriptBlock&& other) noexcept;
    ~CScriptBlock() override;

    const std::string& getName() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    // Into the storage the name has.
    void assignName(std::string_view name) { m_name.assign(name); }
    Attributes& getAttributes() { return m_attributes; }
    const Attributes& getAttributes() const { return m_attributes; }
    // "" when the attribute is absent.
    const std::string& getAttribute(std::string_view key) const;
    bool hasAttribute(std::string_view key) const { return m_attributes.count(key) != 0; }
    void setAttribute(const std::string& key, std::string value) { m_attributes[key] = std::move(value); }
    // The Lua source of a block built by Lua in debug mode; empty otherwise.
    const std::string& getFile() const;
    bool hasFile() const { return m_file != nullptr; }
    void setFile(std::string file);
    // Scenario line; 0 for blocks the parser makes; negative for Lua's.
    int32_t getLine() const { return m_line; }
    void setLine(int32_t line) { m_line = line; }

    // [name key="value" ...], nothing escaped.
    std::string toTagText() const;
    // name,key,value,... with every comma of a value escaped as "\,"; the
    // charset says which bytes start characters.
    std::string toCommaText(int charset) const;

    // Line, name and attributes; the file is not stored, so a loaded block
    // has none.
    void save(CSerializer& archive) const override;
    void load(CSerializer& archive) override;

private:
    std::string m_name;
    Attributes m_attributes;
    // Held apart, since few blocks have one: a scenario's blocks stay small.
    std::unique_ptr<std::string> m_file;
    int32_t m_line = 0;
};

} // namespace tolvane
