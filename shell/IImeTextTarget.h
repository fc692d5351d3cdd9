#pragma once

#include <cstdint>
#include <string>

namespace tolvane {

// The text layer that shows an IME entry, as the entry sees it: the core
// hands one that forwards to its message layer.
class IImeTextTarget {
public:
    virtual ~IImeTextTarget() = default;
    // The charset the layer's text is in (the engine charset codes).
    virtual int getCharset() const = 0;
    virtual void clear() = 0;
    // Plain text in the layer's charset.
    virtual void addText(const std::string& text) = 0;
    virtual void newLine() = 0;
    // The layer's text style flags.
    virtual int32_t getStyle() const = 0;
    virtual void setStyle(int32_t style) = 0;
};

} // namespace tolvane
