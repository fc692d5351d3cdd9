// A native plug-in for the callnative tests: text functions and the
// "Delete" that frees what they return.

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* copy(const std::string& text)
{
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* echo(const char* parameter)
{
    return copy(std::string("echo:") + parameter);
}

__attribute__((visibility("default"))) const char* nothing(const char*)
{
    return nullptr;
}

__attribute__((visibility("default"))) void Delete(const char* text)
{
    std::free(const_cast<char*>(text));
}
}
