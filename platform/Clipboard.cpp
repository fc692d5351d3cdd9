#include "platform/Clipboard.h"

#include <SDL.h>

namespace tolvane {

void writeClipboardText(const std::string& utf8)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // A failure is not reported: the text simply does not arrive. On X11
    // the first text a process puts there is not served to other programs
    // (SDL 2.26); setting it twice makes every text readable.
    SDL_SetClipboardText(utf8.c_str());
    SDL_SetClipboardText(utf8.c_str());
}

std::string readClipboardText()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || !SDL_HasClipboardText())
        return std::string();
    char* text = SDL_GetClipboardText();
    std::string result = text ? text : "";
    SDL_free(text);
    return result;
}

} // namespace tolvane
