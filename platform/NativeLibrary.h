#pragma once

#include <string>

// Native plug-ins: shared libraries that export text functions.
namespace tolvane {

// Loads the library at the native path (kept loaded until
// freeNativeLibraries), calls its export `method` as
// const char* method(const char*) with the parameter, copies the text it
// returns and hands the pointer to the library's export "Delete" to free.
// The empty text when the library, the export or "Delete" is missing or the
// export returns null. A path without a '/' is taken as "./" + path, so the
// loader's search path is never consulted.
std::string callNativeFunction(const std::string& nativePath, const std::string& method,
                               const std::string& parameter);

// Unloads every library loaded by callNativeFunction.
void freeNativeLibraries();

} // namespace tolvane
