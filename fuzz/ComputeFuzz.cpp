// Expression evaluator. The first byte picks the charset (its low two bits;
// 3 is a code with no multibyte characters) and whether the double quote
// opens literals too (bit 2); the rest is the expression, evaluated on a
// store with a scope and a few variables.
#include "core/script/CTolvaneVariables.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    tolvane::CTolvaneVariables store;
    store.setCharset(data[0] & 3);
    store.addSingleQuote();
    if (data[0] & 4)
        store.setStringQuotes({'\'', '"'});
    store.setInt("a", 1);
    store.setString("s", "text");
    store.setInt("min", INT32_MIN);
    store.pushScope()->setString("arg", "0x10");

    const std::string_view expression(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string first = store.evaluate(expression);
    // Names that did not exist were created with 0, so a second run reads
    // the same values.
    if (store.evaluate(expression) != first)
        std::abort();
    if (store.evaluate("1 + 1") != "2")
        std::abort();
    return 0;
}
