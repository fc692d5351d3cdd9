#include "platform/Clipboard.h"

#include <SDL.h>

namespace tolvane {

void writeClipboardText(const std::string& utf8)
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    // A failure is not reported: the text simply does not arrive.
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
