#pragma once
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/Math.h"
#include "engine/Painter.h"
#include "engine/Sprite.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace engine {
class Engine;
class Text;
}  // namespace engine

namespace platform {


// A rectangle of the output, in pixels, y down.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Draws the scene through an SDL renderer: the window's, or a software one
// for headless screenshots, so both show the same picture.
class Renderer final : public engine::Painter {
public:
    // A null `renderer`: no output yet (see Prepare and Attach).
    explicit Renderer(SDL_Renderer* renderer);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears, then draws every active object in hierarchy order.
    void DrawScene(engine::Engine& engine);
    // Draws the scene only when its picture differs from the last one drawn
    // (or when `force`, after the window was uncovered or resized); returns
    // whether it drew, and so whether there is a new picture to present.
    // The leading part of the scene that stays the same between pictures is
    // kept composed in a layer and drawn as one copy.
    // When the output keeps its pixels from one picture to the next, only
    // the regions where draws changed are drawn again (see KeepPicture).
    bool DrawChanged(engine::Engine& engine, bool force);
    // Whether the output still holds the last picture when the next one is
    // drawn (a target texture, or a window presented by copying its back
    // buffer): then a picture that changed in a few places is drawn again only
    // there. Only for renderers whose clipping leaves each pixel it lets
    // through as an unclipped draw makes it; returns whether it is taken.
    bool KeepPicture(bool keeps);
    // The regions the last DrawChanged drew: what has to reach the screen.
    [[nodiscard]] const std::vector<PixelRect>& Drawn() const { return drawn_; }
    // How many draws the last drawn picture took, the layer's copy counted as one.
    [[nodiscard]] size_t LastDrawCount() const { return lastDraws_; }
    // How many sprite and text textures were made (and their pixels uploaded) so far.
    [[nodiscard]] uint64_t TexturesMade() const { return texturesMade_; }

    // Records `sprite` (a plain fill when null) over the rectangle (0,0)-(size).
    void DrawSprite(const engine::Sprite* sprite, engine::Vec2 size, const engine::Affine& localToScreen, engine::Color color) override;
    void DrawText(const engine::Text& text, engine::Vec2 size, const engine::Affine& localToScreen, engine::Color color) override;

    // Before the output exists: walks the scene as drawing would and makes the
    // pixels of every picture and text it shows, kept until the output takes them.
    // A page's first picture is made so while the browser still readies the canvas.
    void Prepare(engine::Engine& engine);
    // Gives a renderer made without an output its output; what Prepare made is
    // uploaded as it is first drawn. Draw only once attached.
    void Attach(SDL_Renderer* renderer);
    [[nodiscard]] bool Attached() const { return renderer_ != nullptr; }

    // Cached textures; dropped when the renderer is lost (window recreated).
    void ClearCaches();

    // A text cut to its width (engine::Text::fit) as the last picture drew it:
    // the whole text, what was drawn, the pixel size of its texture and both
    // widths in its pixels.
    struct FittedText {
        std::string text, shown;
        int px = 0, width = 0, limit = 0;
        bool bold = false;
    };
    [[nodiscard]] std::vector<FittedText> FittedTexts() const;
    // What a text of the game's face (or, for what it lacks, outside text)
    // is cut to for `limit` pixels at `px`, and its drawn width.
    [[nodiscard]] std::pair<std::string, int> Fit(const std::string& text, int px, bool bold, int limit);

private:
    // One draw, with everything that decides its pixels.
    struct DrawCommand {
        const engine::Sprite* sprite = nullptr;  // null: a plain fill, unless it is a text
        bool isText = false;
        std::string text;
        float fontSize = 0.0f;
        bool bold = false;
        int align = 0;
        int fitWidth = 0;  // pixels the text is cut to at its texture's size; 0: never cut
        int texture = 0;  // the pixel height (for a text, size) of the texture it is drawn from
        engine::Vec2 size;
        engine::Affine m;
        engine::Color color;
        bool clipped = false;
        int clip[4] = {0, 0, 0, 0};
        PixelRect box;    // the output pixels it may touch; not part of its identity
        PixelRect cover;  // output pixels it paints over whatever was under them
        bool operator==(const DrawCommand& o) const;
    };
    void Collect(engine::Engine& engine);
    DrawCommand& Record();
    // Draws commands_ [from, to); only inside `within` when given.
    void Execute(size_t from, size_t to, const PixelRect* within = nullptr);
    bool BuildLayer(size_t count, int w, int h);
    void Clear();
    // Where the last picture and this one differ, into damage_; false when
    // that is so much of the output that drawing it whole is cheaper.
    bool FindDamage(int w, int h);
    void AddDamage(PixelRect r, int w, int h);
    void DrawRegion(const PixelRect& r, bool fromLayer);
    PixelRect Bounds(const DrawCommand& c);
    PixelRect Cover(const DrawCommand& c);
    // Whether a draw from commands_[from] on that stayed the same hides `box` whole.
    [[nodiscard]] bool Hidden(const PixelRect& box, size_t from) const;
    void PaintSprite(const engine::Sprite* sprite, int pixelHeight, engine::Vec2 size, const engine::Affine& localToScreen, engine::Color color);
    void PaintText(const DrawCommand& text);

    struct TextureDeleter {
        void operator()(SDL_Texture* t) const;
    };
    using TexturePtr = std::unique_ptr<SDL_Texture, TextureDeleter>;
    struct FontDeleter {
        void operator()(TTF_Font* f) const;
    };
    using FontPtr = std::unique_ptr<TTF_Font, FontDeleter>;
    struct SurfaceDeleter {
        void operator()(SDL_Surface* s) const;
    };
    using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceDeleter>;
    struct TextTexture {
        TexturePtr texture;
        SurfacePtr made;  // its pixels while there is no output to upload them to
        std::string shown;  // what it shows when cut to a width; empty when not cut
        int width = 0, height = 0;
        uint64_t lastUsed = 0;
        uint64_t lastFrame = 0;  // the frame it was last drawn or asked for in
        uint64_t madeInFrame = 0;
    };

    struct SpriteTexture {
        TexturePtr texture;
        engine::PixelData made;  // its pixels while there is no output to upload them to
        bool opaque = false;
        // The rectangle this far in from every edge is wholly opaque; -1: none is.
        int opaqueInset = -1;
        int width = 0, height = 0;
        uint64_t lastUsed = 0;
        uint64_t lastFrame = 0;
        uint64_t madeInFrame = 0;
    };
    // Drops the textures that neither this picture, the last one nor the layer
    // draws and that were not drawn for a while; called before one is made.
    void DropUnseen();
    // The pixel size a sprite or text is drawn at: the one wanted, or while that keeps
    // changing, a texture already made near it (see Asked).
    int ResolveSprite(const engine::Sprite* sprite, int wanted);
    int ResolveText(const std::string& text, int wanted, bool bold, bool fit);
    // The width of `text` at `px` as it would be drawn.
    int TextWidth(TTF_Font* own, const std::string& text, int px, bool bold);
    TextTexture* TextFor(const DrawCommand& text);
    // The quad a text's texture is drawn over.
    static void TextQuad(const DrawCommand& text, const TextTexture& t, engine::Vec2& size, engine::Affine& m);
    const SpriteTexture* TextureFor(const engine::Sprite* sprite, int pixelHeight);
    // The texture of pixels made before the output existed, uploaded now when there is one;
    // null when it cannot be drawn (yet).
    const SpriteTexture* Uploaded(const engine::Sprite* sprite, SpriteTexture& st);
    TextTexture* Uploaded(TextTexture& tt);
    TTF_Font* Font(int pixelSize, bool bold);
    void DrawQuad(SDL_Texture* texture, engine::Vec2 size, const engine::Affine& m, engine::Color color, bool opaque = false);

    SDL_Renderer* renderer_;
    TexturePtr white_;
    std::map<std::pair<const engine::Sprite*, int>, SpriteTexture> sprites_;
    // Looked up by a view of the text, so that drawing a known text allocates nothing.
    struct TextLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return std::tuple<std::string_view, int, bool, int>(std::get<0>(a), std::get<1>(a), std::get<2>(a), Last(a)) <
                   std::tuple<std::string_view, int, bool, int>(std::get<0>(b), std::get<1>(b), std::get<2>(b), Last(b));
        }
        template <class T>
        static int Last(const T& t) {
            if constexpr (std::tuple_size_v<T> > 3)
                return std::get<3>(t);
            else
                return 0;
        }
    };
    // Text, pixel size, bold, the width it is cut to (0: none).
    std::map<std::tuple<std::string, int, bool, int>, TextTexture, TextLess> texts_;
    struct OpenFont {
        FontPtr font;
        int size = 0;
    };
    OpenFont fonts_[2];  // regular, bold
    uint64_t drawCount_ = 0;
    uint64_t texturesMade_ = 0;

    // How many frames in a row each size has been asked for: a size that
    // holds for a few frames is made; one that changes every frame (an
    // animation) is drawn from the nearest texture already made, so no
    // texture is made per frame of it.
    struct Asked {
        uint64_t lastFrame = 0;
        int frames = 0;
    };
    bool Settled(Asked& asked) const;
    // The lookup ResolveSprite and ResolveText share.
    template <class Cache, class Key, class First, class Settle, class SizeOf>
    int Resolve(const Cache& cache, const Key& key, const First& first, int wanted, Settle&& settled,
                SizeOf&& sizeOf) const;
    uint64_t frame_ = UINT64_MAX;
    std::map<std::pair<const engine::Sprite*, int>, Asked> spriteSizes_;
    std::map<std::tuple<std::string, int, bool, int>, Asked, TextLess> textSizes_;  // the last: fit or not
    bool clipped_ = false;
    int clip_[4] = {0, 0, 0, 0};
    std::vector<DrawCommand> commands_;  // this picture's, being collected
    size_t used_ = 0;                    // commands_ in use; the rest keep their strings' room
    std::vector<DrawCommand> last_;      // the last picture drawn
    bool haveLast_ = false;
    int outW_ = 0, outH_ = 0;
    TexturePtr layer_;  // commands [0, layerCount_) of layerOf_, composed
    std::vector<DrawCommand> layerOf_;
    size_t layerCount_ = 0;
    size_t stableBefore_ = 0;  // the leading draws the last picture had in common with the one before it
    int layerW_ = 0, layerH_ = 0;
    size_t lastDraws_ = 0;
    bool keeps_ = false;
    std::vector<PixelRect> damage_;  // where this picture differs from the last
    struct Covering {
        size_t index;  // in commands_
        PixelRect rect;
    };
    std::vector<Covering> covers_;  // the covers of the draws that stayed the same, in order
    std::vector<PixelRect> drawn_;
};

}  // namespace platform
