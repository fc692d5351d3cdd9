#pragma once

namespace tolvane::babel {

// Root of the conversion engines. An engine holds the text not yet converted
// and the converted text; see bbl_translate_engine for the protocol.
class bbl_smart_base {
public:
    virtual ~bbl_smart_base();
    // Converts as much of the input as it can; a sequence cut off by the end
    // of the input stays there, so text may be fed in pieces.
    virtual void translate() = 0;
    // Ends the text: converts what it can, returns a JIS output to ASCII,
    // and turns every unit still pending into the replacement text.
    virtual void flush() = 0;
    // Empties both buffers and returns every mode to ASCII.
    virtual void clear() = 0;
};

} // namespace tolvane::babel
