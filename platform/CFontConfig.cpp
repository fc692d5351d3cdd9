/*
 * Finds the file that holds a named font family, turning fontconfig's matcher, which settles for a
 * near face, into a lookup that can fail. Each object owns one FcConfig from construction to
 * destruction, and its queries run against that configuration alone. findFamily lets fontconfig
 * substitute and match as usual, then keeps the answer only if the face bears the asked name. The
 * process-wide configuration sits behind a mutex, is loaded on first demand and is handed out as a
 * shared pointer, so a replaced one lives until its last holder lets go. findFamily does not
 * consult the alias table; a caller looks there itself.
 */
#include "platform/CFontConfig.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace tolvane {

namespace {

const FcChar8* fc(const std::string& text)
{
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

// As fontconfig compares family names: blanks and ASCII case do not count.
bool sameFamily(const char* a, const char* b)
{
    // Skips blanks, then yields one byte in lower case and steps past it. At the end it yields 0
    // without moving. "VL Gothic" and "vlgothic" so give the same sequence; bytes outside ASCII
    // compare as they are.
    auto next = [](const char*& p) {
        while (*p == ' ')
            ++p;
        char c = *p;
        if (c)
            ++p;
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (;;) {
        char x = next(a), y = next(b);
        if (x != y)
            return false;
        // x equals y here, so both names have ended together.
        if (!x)
            return true;
    }
}

std::mutex& currentMutex()
{
    // Built on first use, so a call during static initialisation elsewhere still finds it ready.
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<CFontConfig>& currentConfig()
{
    static std::shared_ptr<CFontConfig> config;
    return config;
}

} // namespace

std::shared_ptr<CFontConfig> CFontConfig::createSystem()
{
    // This gives a configuration of its own, not fontconfig's current one, so the object may
    // destroy it.
    FcConfig* config = FcInitLoadConfigAndFonts();
    return config ? std::make_shared<CFontConfig>(config) : nullptr;
}

std::shared_ptr<CFontConfig> CFontConfig::createFromFiles(const std::vector<std::string>& fontFiles,
                                                          const std::vector<std::string>& configFiles)
{
    FcConfig* config = FcConfigCreate();
    if (!config)
        return nullptr;
    // Wrapped at once: the early returns below then release config through the destructor.
    auto result = std::make_shared<CFontConfig>(config);
    // The rules go in before the fonts, so those that act on scanning already apply when a font
    // file is added.
    for (const std::string& file : configFiles)
        if (!FcConfigParseAndLoad(config, fc(file), FcTrue))
            return nullptr;
    for (const std::string& file : fontFiles)
        if (!FcConfigAppFontAddFile(config, fc(file)))
            return nullptr;
    return result;
}

std::shared_ptr<CFontConfig> CFontConfig::getCurrent()
{
    std::lock_guard lock(currentMutex());
    // Loaded under the lock, so two first callers cannot both load. A failed load leaves the
    // pointer null, and the next call tries again.
    if (!currentConfig())
        currentConfig() = createSystem();
    return currentConfig();
}

void CFontConfig::setCurrent(std::shared_ptr<CFontConfig> config)
{
    std::lock_guard lock(currentMutex());
    // Callers that already hold the old configuration keep it alive; only later getCurrent calls
    // see the new one.
    currentConfig() = std::move(config);
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& CFontConfig::getAliases()
{
    static const std::vector<std::pair<std::string, std::vector<std::string>>> aliases = {
        {"ＭＳ ゴシック", {"IPAGothic", "VL Gothic"}},
        {"ＭＳ Ｐゴシック", {"IPAPGothic", "VL PGothic"}},
        {"ＭＳ 明朝", {"IPAMincho"}},
        {"ＭＳ Ｐ明朝", {"IPAPMincho"}},
        {"MS Gothic", {"IPAGothic", "VL Gothic"}},
        {"MS PGothic", {"IPAPGothic", "VL PGothic"}},
        {"MS Mincho", {"IPAMincho"}},
        {"MS PMincho", {"IPAPMincho"}},
    };
    return aliases;
}

const std::vector<std::string>* CFontConfig::findAlias(const std::string& name)
{
    // An exact comparison, unlike sameFamily: case and blanks count here. The pointer returned
    // leads into the static table and stays valid.
    for (const auto& [alias, candidates] : getAliases())
        if (alias == name)
            return &candidates;
    return nullptr;
}

// Takes ownership of an FcConfig; the void pointer keeps fontconfig's headers out of the class's
// own.
CFontConfig::CFontConfig(void* config) : m_config(config)
{
}

CFontConfig::~CFontConfig()
{
    FcConfigDestroy(static_cast<FcConfig*>(m_config));
}

std::vector<std::string> CFontConfig::listFamilies() const
{
    std::vector<std::string> families;
    // An empty pattern selects every face, and the object set limits the answer to family names.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(static_cast<FcConfig*>(m_config), pattern, objects);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        // n walks the names of one face until fontconfig has no more. The strings belong to the
        // set, so they are copied before it is destroyed; repeated names are not filtered.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            families.emplace_back(reinterpret_cast<const char*>(family));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return families;
}

bool CFontConfig::findFamily(const std::string& family, bool bold, bool italic, CMatch& out) const
{
    auto* config = static_cast<FcConfig*>(m_config);
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return true;
    FcPatternAddString(pattern, FC_FAMILY, fc(family));
    // A preference in the ranking, not a filter: a face without Japanese can still be matched.
    FcPatternAddString(pattern, FC_LANG, fc("ja"));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // The configuration's rules come first, then defaults for what is still unset; FcFontMatch
    // expects both to have been done.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return true;

    // fontconfig answers every request with some face; only a face that
    // carries the asked family name counts.
    bool named = false;
    FcChar8* name = nullptr;
    for (int n = 0; !named && FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n)
        named = sameFamily(reinterpret_cast<const char*>(name), family.c_str());
    // name and file point into match, so it may be destroyed only after they have been used or
    // copied.
    FcChar8* file = nullptr;
    if (!named || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        FcPatternDestroy(match);
        return true;
    }
    // Starts from the defaults, so a reused out keeps nothing of an earlier match. On the failing
    // paths above it is left alone.
    out = CMatch();
    out.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
        out.embolden = embolden == FcTrue;
    FcMatrix* matrix = nullptr;
    // Without a matrix in the match, the identity from CMatch stands.
    if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix) {
        out.xx = matrix->xx;
        out.xy = matrix->xy;
        out.yx = matrix->yx;
        out.yy = matrix->yy;
    }
    FcPatternDestroy(match);
    return false;
}

} // namespace tolvane
