#include "platform/FontFamilies.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace tolvane {

std::set<std::string> listJapaneseFontFamilies(bool monospace)
{
    std::set<std::string> families;
    // A configuration of its own, released after: the query is rare, and
    // the process-wide one would stay allocated until exit.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return families;
    FcPattern* pattern = FcPatternCreate();
    FcLangSet* languages = FcLangSetCreate();
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_SPACING, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        FcChar8* format = nullptr;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch ||
            std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0)
            continue;
        int spacing = FC_PROPORTIONAL;
        FcPatternGetInteger(font, FC_SPACING, 0, &spacing);
        // CJK faces with fixed-width ideographs and half-width Latin count
        // as fixed pitch (dual spacing).
        if (monospace && spacing != FC_MONO && spacing != FC_DUAL)
            continue;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
            families.insert(reinterpret_cast<const char*>(family));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcLangSetDestroy(languages);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return families;
}

} // namespace tolvane
