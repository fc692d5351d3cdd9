#include "core/CTolvane.h"

#include "core/SecretAttributes.h"
#include "foundation/CProcessCommunication.h"
#include "foundation/Encoding.h"
#include "foundation/MultibyteString.h"
#include "lua/CLua.h"
#include "platform/DebugConsole.h"

#include <algorithm>
#include <cstdio>

namespace tolvane {

namespace {

bool isAscii(const char* text)
{
    for (; *text; ++text) {
        if (static_cast<unsigned char>(*text) >= 0x80)
            return false;
    }
    return true;
}

// The bytes of text that end on a character boundary, at most limit of them.
// The longest prefix of the size bytes of text that ends on a character
// boundary; a character that the size cuts off is left out whole.
size_t characterPrefix(const char* text, size_t size, int charset)
{
    size_t taken = 0;
    while (taken < size) {
        size_t n = leadByteLength(static_cast<unsigned char>(text[taken]), charset);
        if (taken + n > size)
            break;
        taken += n;
    }
    return taken;
}

} // namespace

std::string CTolvane::indent() const
{
    return std::string(callStack.size() * 2, ' ');
}

void CTolvane::log(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    logV(level, format, arguments);
    va_end(arguments);
}

std::string CTolvane::formatMessage(const char* format, va_list arguments)
{
    // Formats are written in UTF-8; their arguments are scenario text.
    std::string converted;
    if (charsetIsUtf8 == 0 && !isAscii(format)) {
        converted = utf8ToSjis(format);
        format = converted.c_str();
    }
    int n = std::vsnprintf(logBuffer, LOG_BUFFER_SIZE, format, arguments);
    if (n <= 0)
        return std::string();
    size_t size = static_cast<size_t>(n);
    // A cut message must not end in the middle of a character.
    if (size >= LOG_BUFFER_SIZE)
        size = characterPrefix(logBuffer, LOG_BUFFER_SIZE - 1, charsetIsUtf8);
    return std::string(logBuffer, size);
}

void CTolvane::logV(int level, const char* format, va_list arguments)
{
    if (debugMode == 0 || level > debugLevel)
        return;
    logLine(indent() + formatMessage(format, arguments));
}

void CTolvane::reportTagError(int level, const CScriptBlock& block, const char* format, ...)
{
    if (debugMode == 0 || level > debugLevel)
        return;
    std::string line = indent();
    int32_t number = block.getLine();
    if (number > 0) {
        line += caret.file + "(" + std::to_string(number) + "): ";
    } else if (number < 0 && !block.getFile().empty()) {
        uint32_t absolute = 0u - static_cast<uint32_t>(number);
        line += block.getFile() + "(" + std::to_string(absolute) + "): ";
    }
    line += maskedTagText(block);
    line += ' ';
    va_list arguments;
    va_start(arguments, format);
    line += formatMessage(format, arguments);
    va_end(arguments);
    logLine(std::move(line));
}

void CTolvane::logLine(std::string line)
{
    int verdict = 0;
    if (lua->callLogFilter(line, verdict))
        log(1, "[Lua] LogFilter: %s", lua->errorText.c_str());
    else if (verdict != 0)
        return;
    line += '\n';
    outputLog(line);
}

void CTolvane::outputLog(const std::string& line)
{
    switch (debugMode) {
    case 1:
        writeDebugConsole(charsetIsUtf8 == 0 ? sjisToUtf8(line) : line);
        break;
    case 2:
        debugChannelBuffer += line;
        break;
    default:
        break;
    }
}

void CTolvane::openDebugChannel()
{
    if (debugMode == 2 && !debugChannel)
        debugChannel = services->createDebugChannel();
}

void CTolvane::flushDebugChannel()
{
    if (debugMode != 2)
        return;
    if (!debugChannel) {
        // Nothing would ever take them.
        debugChannelBuffer.clear();
        return;
    }
    if (!debugChannelBuffer.empty()) {
        debugChannel->sendText(debugChannelBuffer);
        debugChannelBuffer.clear();
    }
    debugChannel->poll();
}

} // namespace tolvane
