#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// One scenario value: an integer or a string. The other form is made when
// first asked for and kept until the value changes.
class CVariant {
public:
    CVariant() = default;
    explicit CVariant(int32_t value) : m_integer(value) {}
    explicit CVariant(std::string text) : m_isString(true), m_text(std::move(text)) {}
    CVariant(const CVariant&) = default;
    CVariant(CVariant&&) noexcept = default;
    CVariant& operator=(const CVariant&) = default;
    CVariant& operator=(CVariant&&) noexcept = default;
    virtual ~CVariant();

    // An integer in signed decimal.
    virtual const std::string& toString() const;
    // A string read as an unsigned 32-bit number ("0x" or "0X" first:
    // hexadecimal) and taken as signed, so "-5" is -5 and "4294967295" is -1;
    // no digits give 0.
    virtual int32_t toInt() const;
    virtual void setString(std::string text);
    virtual void setInt(int32_t value);
    virtual bool isString() const { return m_isString; }
    // True for an integer; for a string: "0x"/"0X" followed only by
    // hexadecimal digits, or an optional "-" followed only by decimal digits
    // ("-" and "0x" alone count, "" and " 5" do not).
    virtual bool isNumeric() const;
    virtual bool equalsInt(int32_t value) const { return isNumeric() && toInt() == value; }

private:
    bool m_isString = false;
    mutable bool m_otherFormValid = false;
    mutable std::string m_text;
    mutable int32_t m_integer = 0;
};

} // namespace tolvane
