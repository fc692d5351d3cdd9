/*
 * Sends text to a replaceable sink or, while none is set, to standard error with a flush after
 * each write; one static function object, empty at first, decides which.
 */
#include "platform/DebugConsole.h"

#include <cstdio>
#include <utility>

namespace tolvane {

namespace {

std::function<void(std::string_view)>& consoleSink()
{
    static std::function<void(std::string_view)> sink;
    return sink;
}

} // namespace

void writeDebugConsole(std::string_view utf8)
{
    if (auto& sink = consoleSink()) {
        sink(utf8);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}

void setDebugConsoleSink(std::function<void(std::string_view)> sink)
{
    consoleSink() = std::move(sink);
}

} // namespace tolvane
