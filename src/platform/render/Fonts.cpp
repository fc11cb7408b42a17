/*
 * Decides which font file serves the regular and the bold face. File returns a name stored by
 * SetFiles when there is one; otherwise it asks Match once for that weight and keeps the answer.
 * Both sets of names sit in one function-local state, slot 0 for regular and slot 1 for bold, so a
 * name given later takes effect at the next File call.
 */
#include "platform/render/Fonts.h"

#if ORNAMO_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <memory>
#include <optional>

#include "engine/Log.h"

namespace platform::Fonts {

namespace {
// The face the game was drawn with comes first; any sans-serif after it.
constexpr const char* PREFERRED = "DejaVu Sans";

struct Chosen {
    std::string given[2];
    std::optional<std::string> found[2];
};
Chosen& State() {
    static Chosen c;
    return c;
}

#if ORNAMO_FONTCONFIG
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
#endif
}  // namespace

void SetFiles(std::string regular, std::string bold) {
    State().given[0] = std::move(regular);
    State().given[1] = std::move(bold);
}

std::string Match(const std::string& family, bool bold) {
#if !ORNAMO_FONTCONFIG
    // No font configuration here (a browser): the platform names the files.
    (void)family;
    (void)bold;
    return {};
#else
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return {};
    std::string file;
    PatternPtr pattern(FcPatternCreate());
    if (pattern) {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddString(pattern.get(), FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
        // Both substitutions must come before FcFontMatch: they apply the configuration's rules
        // and fill in what the pattern leaves open.
        FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        PatternPtr match(FcFontMatch(config, pattern.get(), &result));
        // The string belongs to the match, so it is copied into `file` before the match is
        // destroyed.
        FcChar8* path = nullptr;
        if (match && result == FcResultMatch && FcPatternGetString(match.get(), FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
    }
    FcConfigDestroy(config);
    return file;
#endif
}

const std::string& File(bool bold) {
    Chosen& c = State();
    const int i = bold ? 1 : 0;
    if (!c.given[i].empty()) return c.given[i];
    // An empty optional means not searched yet, an empty string searched in vain: a failed search
    // is neither repeated nor warned about again.
    if (!c.found[i]) {
        c.found[i] = Match(PREFERRED, bold);
        if (c.found[i]->empty())
            engine::Log::Warning(std::string("no ") + (bold ? "bold" : "regular") +
                         " font found through the font configuration; text will not show");
    }
    return *c.found[i];
}

}  // namespace platform::Fonts
