/*
 * Measures and draws text that may need characters beyond the game's own font. Text is cut into
 * clusters, each cluster gets a face, and neighbours with the same face and compatible script are
 * joined into runs; measuring and drawing both work on these runs. The list of faces is built from
 * fontconfig at the first use of a weight, and each font file is opened only when needed and then
 * kept. A drawer set from outside takes precedence over all this. Without fontconfig it is the
 * only one there is.
 */
#include <SDL.h>
#include <SDL_ttf.h>

#if ORNAMO_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Log.h"
#include "platform/render/Fonts.h"
#include "platform/render/OutsideText.h"
#include "platform/render/TextClusters.h"

// Outside text: who draws it, and on the desktop the system's fonts with a
// fallback for each character.
namespace platform {

namespace {
// Borrowed: it is not deleted here, so whoever sets it keeps it alive while it is in use.
OutsideText* g_drawer = nullptr;
}  // namespace

// Can be null, when no drawer is set and the build has no fontconfig, so callers have to check.
OutsideText* OutsideTexts() { return g_drawer ? g_drawer : SystemFonts(); }

// Null brings back the system's fonts.
void SetOutsideTexts(OutsideText* drawer) { g_drawer = drawer; }

// One cluster the face cannot draw decides for the whole text. An emoji counts as such even if the
// face has a glyph for it. A null font yields true.
bool OwnFaceDraws(TTF_Font* font, const std::string& text) {
    if (!font) return true;
    // Plain ASCII is taken as covered without asking the font, which spares most simple strings
    // the cluster search. The cast matters where char is signed: bytes from 0x80 up would be
    // negative and pass the test.
    if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }))
        return true;
    std::vector<size_t> bounds;
    text::ClusterBounds(text, bounds);
    // The bounds are edges, one more than there are clusters: 0, 1, 4 means bytes 0 to 1 and 1 to
    // 4. Writing i + 1 < size also copes with an empty list, where size - 1 would wrap.
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string_view cluster(text.data() + bounds[i], bounds[i + 1] - bounds[i]);
        if (text::IsEmojiCluster(cluster)) return false;
        // NextCodePoint moves `at` forward, so the loop has no step of its own.
        for (size_t at = 0; at < cluster.size();) {
            const char32_t c = text::NextCodePoint(cluster, at);
            if (!text::IsIgnorable(c) && !TTF_GlyphIsProvided32(font, c)) return false;
        }
    }
    return true;
}

#if !ORNAMO_FONTCONFIG

OutsideText* SystemFonts() { return nullptr; }

bool SystemFontsCover(const std::string&, bool) { return false; }

#else

namespace {

// Heads the request for text faces; fontconfig sorts the installed fonts by closeness to it, so
// the list is useful even where this family is missing.
constexpr const char* PREFERRED = "DejaVu Sans";
// The tag Shape sets for runs that name no script.
constexpr const char* NO_SCRIPT = "Zzzz";

// Lays `over` (ARGB, straight alpha) over `into` (RGBA bytes, straight alpha) at (x, y).
void Over(std::vector<uint32_t>& into, int width, int height, const uint32_t* over, int w, int h, int pitch, int x,
          int y) {
    for (int row = 0; row < h; ++row) {
        // Rows and columns outside the target are skipped, so a piece may overhang any edge.
        const int ty = y + row;
        if (ty < 0 || ty >= height) continue;
        // The pitch counts bytes and may be more than w * 4, so rows are stepped as bytes and not
        // as pixels.
        const uint32_t* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(over) + row * pitch);
        for (int col = 0; col < w; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= width) continue;
            const uint32_t s = src[col];
            const uint32_t sa = s >> 24;
            if (sa == 0) continue;
            uint32_t& d = into[static_cast<size_t>(ty) * width + tx];
            const uint32_t sr = (s >> 16) & 0xff, sg = (s >> 8) & 0xff, sb = s & 0xff;
            const uint32_t da = d >> 24;
            // Nothing to blend when the new pixel is opaque or the old one empty. Red and blue
            // change places on the way: half-transparent red 0x80FF0000 is stored as 0x800000FF.
            if (sa == 255 || da == 0) {
                d = (sa << 24) | (sb << 16) | (sg << 8) | sr;
                continue;
            }
            const uint32_t dr = d & 0xff, dg = (d >> 8) & 0xff, db = (d >> 16) & 0xff;
            // The share of the old pixel that still shows. With sa 128 over an opaque pixel, keep
            // is 255 * 127 / 255 = 127 and oa is 255, so red 255 over red 0 gives 255 * 128 / 255
            // = 128. sa is not 0 here, so neither is the divisor oa.
            const uint32_t keep = da * (255 - sa) / 255;
            const uint32_t oa = sa + keep;
            const auto mix = [&](uint32_t sc, uint32_t dc) { return (sc * sa + dc * keep) / oa; };
            d = (oa << 24) | (mix(sb, db) << 16) | (mix(sg, dg) << 8) | mix(sr, dr);
        }
    }
}

// `s` (ARGB) made w x h by averaging the pixels each new one covers, weighted by their alpha.
std::vector<uint32_t> Shrunk(const SDL_Surface* s, int w, int h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h, 0);
    // Source pixels per new pixel. From 100 to 40 wide kx is 2.5, and new column 1 averages source
    // columns 2, 3 and 4.
    const double kx = static_cast<double>(s->w) / w, ky = static_cast<double>(s->h) / h;
    for (int y = 0; y < h; ++y) {
        // At least one source row is taken, even where the scale is below 1 and the range would
        // come out empty.
        const int y0 = static_cast<int>(y * ky), y1 = std::max(y0 + 1, std::min(s->h, static_cast<int>((y + 1) * ky)));
        for (int x = 0; x < w; ++x) {
            const int x0 = static_cast<int>(x * kx),
                      x1 = std::max(x0 + 1, std::min(s->w, static_cast<int>((x + 1) * kx)));
            double a = 0, r = 0, g = 0, b = 0;
            for (int yy = y0; yy < y1; ++yy) {
                const uint32_t* row =
                    reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + yy * s->pitch);
                for (int xx = x0; xx < x1; ++xx) {
                    const uint32_t p = row[xx];
                    const double pa = p >> 24;
                    a += pa;
                    // Colours count by their alpha, so the hidden colour of transparent pixels
                    // does not tint the edges.
                    r += pa * ((p >> 16) & 0xff), g += pa * ((p >> 8) & 0xff), b += pa * (p & 0xff);
                }
            }
            // Alpha is averaged over all covered pixels, colour over the summed alpha. One opaque
            // red pixel beside a clear one gives alpha 255 / 2, rounded to 128, and red still 255.
            const double n = static_cast<double>((y1 - y0) * (x1 - x0));
            // Leaves the pixel clear and avoids dividing by a zero sum.
            if (a <= 0) continue;
            const auto ch = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
            out[static_cast<size_t>(y) * w + x] = (ch(a / n) << 24) | (ch(r / a) << 16) | (ch(g / a) << 8) | ch(b / a);
        }
    }
    return out;
}

struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;

// Keeps the faces of both weights open between calls. Size and script are settings of the shared
// TTF_Font, so before each measuring or rendering Open has to set the size and then Shape the
// script.
class SystemFontText final : public OutsideText {
public:
    // A run whose face cannot be opened adds nothing, just as Draw leaves it out. Empty text is 0
    // wide.
    int Width(const std::string& text, int px, bool bold) override {
        Weight& w = Load(bold);
        int width = 0;
        for (const Run& run : Runs(w, text)) width += RunWidth(w, run, text, px);
        return width;
    }

    // Works in two passes: the first renders each run and finds the greatest extent above and
    // below the baseline, the second lays the pieces side by side on that common baseline. Returns
    // empty pixel data when the game's own face cannot be opened, since that face sets the line
    // height.
    engine::PixelData Draw(const std::string& text, int px, bool bold) override {
        Weight& w = Load(bold);
        TTF_Font* own = Open(w, 0, px);
        if (!own) return {};
        const int line = TTF_FontHeight(own);
        struct Piece {
            SurfacePtr surface;
            std::vector<uint32_t> shrunk;  // a colour face's glyphs brought to the line's height
            int width = 0, height = 0, ascent = 0;
        };
        std::vector<Piece> pieces;
        int top = 0, bottom = 0, total = 0;
        for (const Run& run : Runs(w, text)) {
            // The reference stays valid across Open, which changes a face but never adds one to
            // the list.
            Face& face = w.faces[run.face];
            TTF_Font* font = Open(w, run.face, px);
            if (!font) continue;
            Shape(face, run.script);
            const std::string part = text.substr(run.begin, run.end - run.begin);
            Piece piece;
            piece.surface.reset(TTF_RenderUTF8_Blended(font, part.c_str(), SDL_Color{255, 255, 255, 255}));
            if (!piece.surface) continue;
            // Over and Shrunk read pixels as ARGB words, so any other format is converted first.
            if (piece.surface->format->format != SDL_PIXELFORMAT_ARGB8888)
                piece.surface.reset(SDL_ConvertSurfaceFormat(piece.surface.get(), SDL_PIXELFORMAT_ARGB8888, 0));
            if (!piece.surface) continue;
            piece.width = piece.surface->w;
            piece.height = piece.surface->h;
            piece.ascent = TTF_FontAscent(font);
            // For a line of 20 and a picture font 128 high, k is 0.15625: a surface of 136 x 128
            // becomes 21 x 20. The ascent shrinks by the same factor, which keeps the picture on
            // the baseline.
            if (face.fixed) {
                // A face of pictures at one size: brought to the height of the line.
                const double k = static_cast<double>(line) / std::max(1, TTF_FontHeight(font));
                piece.width = std::max(1, static_cast<int>(std::lround(piece.surface->w * k)));
                piece.height = std::max(1, static_cast<int>(std::lround(piece.surface->h * k)));
                piece.ascent = static_cast<int>(std::lround(piece.ascent * k));
                piece.shrunk = Shrunk(piece.surface.get(), piece.width, piece.height);
            }
            // Pieces with ascents 15 and 18 and heights 20 and 22 reach 5 and 4 below the
            // baseline, so top is 18, bottom 5 and the picture 23 high.
            top = std::max(top, piece.ascent);
            bottom = std::max(bottom, piece.height - piece.ascent);
            total += piece.width;
            pieces.push_back(std::move(piece));
        }
        // The game's own face counts even if no run used it, so the result is never lower than its
        // normal line.
        top = std::max(top, TTF_FontAscent(own));
        bottom = std::max(bottom, line - TTF_FontAscent(own));
        engine::PixelData out;
        // At least one pixel each way, also for empty text.
        out.width = std::max(1, total);
        out.height = std::max(1, top + bottom);
        out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
        int x = 0;
        for (const Piece& p : pieces) {
            // Puts the baselines level: with top 18, a piece of ascent 15 starts at row 3.
            const int y = top - p.ascent;
            if (!p.shrunk.empty())
                Over(out.pixels, out.width, out.height, p.shrunk.data(), p.width, p.height, p.width * 4, x, y);
            else
                Over(out.pixels, out.width, out.height, static_cast<const uint32_t*>(p.surface->pixels), p.surface->w,
                     p.surface->h, p.surface->pitch, x, y);
            x += p.width;
        }
        return out;
    }

    // Chooses faces as drawing does, then checks every character again, because Choose may settle
    // for a face that has only the first character, or none. Empty text is covered.
    bool Covers(const std::string& text, bool bold) {
        Weight& w = Load(bold);
        std::vector<size_t> bounds;
        text::ClusterBounds(text, bounds);
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            const std::string_view cluster(text.data() + bounds[i], bounds[i + 1] - bounds[i]);
            const Face& face = w.faces[Choose(w, cluster)];
            for (size_t at = 0; at < cluster.size();) {
                const char32_t c = text::NextCodePoint(cluster, at);
                if (!text::IsIgnorable(c) && !Has(face, c)) return false;
            }
        }
        return true;
    }

private:
    // One face of a font file, listed without being opened; Open fills in the font when a run
    // first needs it.
    struct Face {
        std::string file;
        int index = 0;
        FcCharSet* charset = nullptr;  // of the sorted set; null for the game's face, which is asked
        bool fixed = false;  // pictures at fixed sizes (a colour emoji face)
        struct Closer {
            void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
        };
        std::unique_ptr<TTF_Font, Closer> font;
        // Keeps a file that would not open from being tried, and logged, again for each text.
        bool failed = false;
        // The size the font is set to now, so Open changes it only when another is asked for.
        int size = -1;
        const char* script = nullptr;
    };
    struct Weight {
        bool loaded = false;
        // [0]: the game's own face; then the system's, best first for text.
        std::vector<Face> faces;
        // Indexes into faces, not pointers, because that vector still grows while the list is
        // built.
        std::vector<size_t> emoji;  // the colour faces, best first
        // Held for good: the charset pointers in faces point into these sets.
        std::vector<FcFontSet*> sets;
    };
    // A stretch of bytes, from begin up to but not including end, drawn with one face and one
    // script. A null script means that none of its clusters asked for one.
    struct Run {
        size_t face = 0;
        size_t begin = 0, end = 0;
        const char* script = nullptr;
    };

    // A face without a charset is asked through its open font, and has nothing while that font is
    // not open.
    static bool Has(const Face& f, char32_t c) {
        if (f.charset) return FcCharSetHasChar(f.charset, c);
        return f.font && TTF_GlyphIsProvided32(f.font.get(), c);
    }

    // Lists one font of a sorted set. Fonts lacking a file name or character set are passed over,
    // and so are colourless ones during the emoji search.
    static void Add(Weight& w, FcPattern* p, bool colourOnly) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return;
        int index = 0;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        // These values stand when the pattern does not state the property: an outline font without
        // colour.
        FcBool colour = FcFalse, outline = FcTrue;
        FcPatternGetBool(p, FC_COLOR, 0, &colour);
        FcPatternGetBool(p, FC_OUTLINE, 0, &outline);
        if (colourOnly && !colour) return;
        // Faces of bitmaps only are left out unless their glyphs are pictures.
        if (!outline && !colour) return;
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(p, FC_CHARSET, 0, &charset) != FcResultMatch) return;
        const std::string path = reinterpret_cast<const char*>(file);
        // Both searches can return the same face. It keeps its first place in the list, and only
        // the emoji search adds its index to emoji.
        for (size_t i = 0; i < w.faces.size(); ++i)
            if (w.faces[i].file == path && w.faces[i].index == index) {
                if (colourOnly) w.emoji.push_back(i);
                return;
            }
        Face f;
        f.file = path;
        f.index = index;
        f.charset = charset;
        // With no outlines the glyphs come at fixed sizes, so the drawing is scaled instead. A
        // colour face with outlines is sized like any text face.
        f.fixed = !outline;
        w.faces.push_back(std::move(f));
        if (colourOnly) w.emoji.push_back(w.faces.size() - 1);
    }

    // Builds the list of faces for one weight at its first use. The flag is set before the work,
    // so a failed start is not repeated for every text.
    Weight& Load(bool bold) {
        Weight& w = weights_[bold ? 1 : 0];
        if (w.loaded) return w;
        w.loaded = true;
        if (!TTF_WasInit() && TTF_Init() != 0) return w;
        // The game's own face first; what it has, it tells itself.
        Face own;
        own.file = Fonts::File(bold);
        w.faces.push_back(std::move(own));
        // Opened now because Has can ask this face only through its font; the size 16 is
        // provisional, as Open sets the wanted one later.
        Open(w, 0, 16);
        // The sorted sets' fonts (and their character sets) live in the font
        // configuration's caches, which they keep; the configuration itself goes.
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return w;
        const auto sorted = [&](const char* family, bool colourOnly) {
            FcPattern* pattern = FcPatternCreate();
            if (!pattern) return;
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
            FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            if (colourOnly) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
            // fontconfig expects both substitutions before a sort: the first applies the
            // configuration's rules, the second fills in what the pattern leaves open.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            // The text search is trimmed: fonts adding no characters to those before them are
            // dropped. The colour search is not, so all its candidates reach Add.
            FcFontSet* set = FcFontSort(config, pattern, colourOnly ? FcFalse : FcTrue, nullptr, &result);
            FcPatternDestroy(pattern);
            if (!set) return;
            w.sets.push_back(set);
            for (int i = 0; i < set->nfont; ++i) Add(w, set->fonts[i], colourOnly);
        };
        sorted("emoji", true);
        sorted(PREFERRED, false);
        FcConfigDestroy(config);
        if (w.faces.size() == 1) engine::Log::Warning("the font configuration offers no fonts beside the game's own");
        return w;
    }

    // The face that draws a cluster: for an emoji the first colour face that
    // has it, else the first face that has every character of it, else the
    // first that has its first character, else the game's own.
    size_t Choose(const Weight& w, std::string_view cluster) const {
        // Only the first 16 characters that need a glyph are compared; ignorable ones are not
        // collected.
        char32_t chars[16];
        size_t n = 0;
        for (size_t at = 0; at < cluster.size();) {
            const char32_t c = text::NextCodePoint(cluster, at);
            if (!text::IsIgnorable(c) && n < 16) chars[n++] = c;
        }
        // Nothing in the cluster needs a glyph, so the game's own face will do.
        if (n == 0) return 0;
        const auto all = [&](const Face& f) {
            for (size_t i = 0; i < n; ++i)
                if (!Has(f, chars[i])) return false;
            return true;
        };
        // Only the first character is looked up here. If no colour face has it, the emoji goes on
        // through the ordinary search.
        if (text::IsEmojiCluster(cluster)) {
            for (size_t i : w.emoji)
                if (Has(w.faces[i], chars[0])) return i;
        }
        // Goes in list order, so the game's own face at 0 wins whenever it has every character.
        for (size_t i = 0; i < w.faces.size(); ++i)
            if (all(w.faces[i])) return i;
        for (size_t i = 0; i < w.faces.size(); ++i)
            if (Has(w.faces[i], chars[0])) return i;
        return 0;
    }

    // Joins clusters into the longest runs possible, because shaping and kerning work only within
    // text handed over in one piece.
    std::vector<Run> Runs(const Weight& w, const std::string& text) const {
        std::vector<size_t> bounds;
        text::ClusterBounds(text, bounds);
        std::vector<Run> runs;
        for (size_t i = 0; i + 1 < bounds.size(); ++i) {
            const std::string_view cluster(text.data() + bounds[i], bounds[i + 1] - bounds[i]);
            const size_t face = Choose(w, cluster);
            size_t at = 0;
            const char* script = text::ShapingScript(text::NextCodePoint(cluster, at));
            // A cluster without a script fits any run of its face, so two words of one script with
            // a space between stay one run when the face is the same. A run that began without a
            // script takes the first one it meets.
            if (!runs.empty() && runs.back().face == face &&
                (!script || !runs.back().script || std::string_view(script) == runs.back().script)) {
                runs.back().end = bounds[i + 1];
                if (!runs.back().script) runs.back().script = script;
                continue;
            }
            runs.push_back({face, bounds[i], bounds[i + 1], script});
        }
        return runs;
    }

    // Returns the face's font set to px, or null. Faces are shared between calls, so a size left
    // by an earlier text has to be corrected here before each use. Fixed faces ignore px, and
    // callers scale their result.
    TTF_Font* Open(Weight& w, size_t index, int px) {
        Face& f = w.faces[index];
        if (f.failed || f.file.empty()) return nullptr;
        if (!f.font) {
            // A face of pictures is opened at its first size (SDL_ttf takes the size as its number).
            f.font.reset(TTF_OpenFontIndex(f.file.c_str(), f.fixed ? 0 : px, f.index));
            if (!f.font) {
                f.failed = true;
                engine::Log::Warning("font " + engine::Log::Outside(f.file) + " could not be opened: " + TTF_GetError());
                return nullptr;
            }
            f.size = f.fixed ? 0 : px;
        }
        if (!f.fixed && f.size != px) {
            if (TTF_SetFontSize(f.font.get(), px) != 0) return nullptr;
            f.size = px;
        }
        return f.font.get();
    }

    // Shapes the face's next text as `script` (Indic and South-east Asian
    // scripts need it); others as plain text, as the game's own face does.
    static void Shape(Face& f, const char* script) {
        // The tag stays on the font after the call, so a run without a script must set NO_SCRIPT
        // or it would be shaped as the one before. Tags are compared by pointer; equal text at
        // another address only means setting it again. The font must already be open.
        const char* tag = script ? script : NO_SCRIPT;
        if (f.script == tag) return;
        TTF_SetFontScriptName(f.font.get(), tag);
        f.script = tag;
    }

    int RunWidth(Weight& w, const Run& run, const std::string& text, int px) {
        TTF_Font* font = Open(w, run.face, px);
        if (!font) return 0;
        Face& face = w.faces[run.face];
        Shape(face, run.script);
        const std::string part = text.substr(run.begin, run.end - run.begin);
        int width = 0, height = 0;
        if (TTF_SizeUTF8(font, part.c_str(), &width, &height) != 0) return 0;
        // Uses the factor Draw uses: a picture run 136 wide in a font 128 high becomes 21 on a
        // line of 20. If the game's own face is not available, px stands in for the line height.
        if (!face.fixed) return width;
        TTF_Font* own = Open(w, 0, px);
        const double k = static_cast<double>(own ? TTF_FontHeight(own) : px) / std::max(1, TTF_FontHeight(font));
        return std::max(1, static_cast<int>(std::lround(width * k)));
    }

    // Regular at 0, bold at 1, each loaded when first asked for.
    Weight weights_[2];
};

}  // namespace

namespace {
// Making the object opens no fonts; that waits for the first text measured, drawn or checked.
SystemFontText* TheSystemFonts() {
    // Kept to the end: its faces close with the process.
    static SystemFontText* fonts = new SystemFontText();
    return fonts;
}
}  // namespace

OutsideText* SystemFonts() { return TheSystemFonts(); }

// Asks the same object that draws, so lists and fonts loaded here are reused for drawing.
bool SystemFontsCover(const std::string& text, bool bold) { return TheSystemFonts()->Covers(text, bold); }

#endif

}  // namespace platform
