#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "platform/render/Fonts.h"
#include "platform/render/OutsideText.h"
#include "platform/render/TextClusters.h"
#include "platform/render/RenderDetail.h"
#include "platform/render/Renderer.h"

// The textures sprites and texts are drawn from, made once per size and kept
// while pictures on screen draw them (see DropUnseen).
namespace platform {

namespace {
constexpr size_t MAX_TEXT_TEXTURES = 256;

bool EnsureTtf() {
    static bool ok = TTF_WasInit() || TTF_Init() == 0;
    return ok;
}

// Sprite textures are made at the pixel height they are drawn at, so that
// drawing them needs no scaling; sizes unused for a while are dropped.
constexpr size_t MAX_SPRITE_TEXTURES = 384;
constexpr uint64_t STALE_AFTER = 120;  // drawn scenes
// A texture no picture on screen draws is dropped, when another is made, once
// it has not been drawn for this many frames (half a second at 60 a second):
// the home screen's pictures while a game is played, the sizes a panel
// passed through as it grew. Made again, it is the same picture.
constexpr uint64_t UNSEEN_FRAMES = 30;

// A texture up to this much larger or smaller stands in for one of the size
// asked for while that size keeps changing.
constexpr float MAX_STAND_IN_RATIO = 2.0f;
// Frames in a row a size must be asked for before a texture is made for it.
constexpr int SETTLE_FRAMES = 4;

// How far in from every edge the picture is wholly opaque; -1 when not even
// its middle is. Rings are tried from the middle outwards.
int OpaqueInset(const engine::PixelData& px) {
    const auto solid = [&](int x, int y) { return (px.pixels[static_cast<size_t>(y) * px.width + x] >> 24) == 0xff; };
    int inset = -1;
    for (int k = (std::min(px.width, px.height) - 1) / 2; k >= 0; --k) {
        const int x0 = k, x1 = px.width - 1 - k, y0 = k, y1 = px.height - 1 - k;
        bool ring = true;
        for (int x = x0; x <= x1 && ring; ++x) ring = solid(x, y0) && solid(x, y1);
        for (int y = y0; y <= y1 && ring; ++y) ring = solid(x0, y) && solid(x1, y);
        if (!ring) break;
        inset = k;
    }
    return inset;
}
}  // namespace

void Renderer::TextureDeleter::operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
void Renderer::SurfaceDeleter::operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
void Renderer::FontDeleter::operator()(TTF_Font* f) const { TTF_CloseFont(f); }

void Renderer::ClearCaches() {
    sprites_.clear();
    texts_.clear();
    layer_.reset();
    layerCount_ = 0;
    haveLast_ = false;
}

void Renderer::DropUnseen() {
    const auto seen = [this](const std::vector<DrawCommand>& commands, size_t count) {
        for (size_t i = 0; i < count && i < commands.size(); ++i) {
            const DrawCommand& c = commands[i];
            if (c.isText) {
                if (auto t = texts_.find(std::make_tuple(std::string_view(c.text), c.texture, c.bold, c.fitWidth));
                    t != texts_.end())
                    t->second.lastFrame = frame_;
            } else if (c.sprite) {
                if (auto s = sprites_.find(std::make_pair(c.sprite, std::clamp(c.texture, 1, 4096))); s != sprites_.end())
                    s->second.lastFrame = frame_;
            }
        }
    };
    seen(commands_, used_);
    if (haveLast_) seen(last_, last_.size());
    if (layer_) seen(layerOf_, layerCount_);
    const auto unseen = [this](const auto& kv) { return kv.second.lastFrame + UNSEEN_FRAMES < frame_; };
    std::erase_if(sprites_, unseen);
    std::erase_if(texts_, unseen);
}

const Renderer::SpriteTexture* Renderer::TextureFor(const engine::Sprite* sprite, int pixelHeight) {
    const auto key = std::make_pair(sprite, std::clamp(pixelHeight, 1, 4096));
    if (auto it = sprites_.find(key); it != sprites_.end()) {
        it->second.lastUsed = drawCount_;
        it->second.lastFrame = frame_;
        return Uploaded(sprite, it->second);
    }
    DropUnseen();
    if (sprites_.size() >= MAX_SPRITE_TEXTURES)
        std::erase_if(sprites_, [this](const auto& kv) { return kv.second.lastUsed + STALE_AFTER < drawCount_; });
    engine::PixelData px = sprite->generate ? sprite->generate(key.second) : engine::PixelData{};
    SpriteTexture st;
    st.lastUsed = drawCount_;
    st.lastFrame = frame_;
    st.madeInFrame = frame_;
    if (px.width > 0 && px.height > 0 && px.pixels.size() == static_cast<size_t>(px.width) * px.height) {
        st.opaque = std::all_of(px.pixels.begin(), px.pixels.end(), [](uint32_t p) { return (p >> 24) == 0xff; });
        st.width = px.width;
        st.height = px.height;
        st.opaqueInset = OpaqueInset(px);
        st.made = std::move(px);
    } else {
        engine::Log::Warning("sprite " + engine::Log::Outside(sprite->name) + " could not be made");
    }
    return Uploaded(sprite, sprites_[key] = std::move(st));
}

const Renderer::SpriteTexture* Renderer::Uploaded(const engine::Sprite* sprite, SpriteTexture& st) {
    if (st.texture) return &st;
    if (st.made.pixels.empty()) return nullptr;  // it could not be made or uploaded
    if (!renderer_) return &st;                  // made, uploaded once there is an output
    engine::PixelData px = std::move(st.made);
    st.made = {};
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.pixels.data(), px.width, px.height, 32, px.width * 4,
                                                        SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        st.texture.reset(SDL_CreateTextureFromSurface(renderer_, s));
        SDL_FreeSurface(s);
        if (st.texture) ++texturesMade_;
    }
    if (!st.texture) {
        engine::Log::Warning("sprite " + engine::Log::Outside(sprite->name) + " could not be made");
        return nullptr;
    }
    SDL_SetTextureScaleMode(st.texture.get(), SDL_ScaleModeLinear);
    return &st;
}

Renderer::TextTexture* Renderer::Uploaded(TextTexture& tt) {
    if (tt.texture) return &tt;
    if (!tt.made) return nullptr;
    if (!renderer_) return &tt;
    tt.texture.reset(SDL_CreateTextureFromSurface(renderer_, tt.made.get()));
    if (!tt.texture) return nullptr;
    ++texturesMade_;
    tt.made.reset();
    SDL_SetTextureScaleMode(tt.texture.get(), SDL_ScaleModeLinear);
    return &tt;
}

bool Renderer::Settled(Asked& asked) const {
    if (asked.lastFrame != frame_) {
        asked.frames = asked.lastFrame + 1 == frame_ ? asked.frames + 1 : 1;
        asked.lastFrame = frame_;
    }
    return asked.frames >= SETTLE_FRAMES;
}

// The entries of `cache` from `first` on are the sizes made of one sprite or text
// while `sizeOf` gives their pixel size (0: one of another weight, passed over;
// -1: past them). Drawn at `wanted` when that texture is made or the size has
// settled (`settled()` is asked only when it is not made); else at the nearest
// size made before this frame, when one is near enough to stand in.
template <class Cache, class Key, class First, class Settle, class SizeOf>
int Renderer::Resolve(const Cache& cache, const Key& key, const First& first, int wanted, Settle&& settled,
                      SizeOf&& sizeOf) const {
    if (cache.contains(key) || settled()) return wanted;
    int best = wanted;
    float bestRatio = MAX_STAND_IN_RATIO;
    for (auto it = cache.lower_bound(first); it != cache.end(); ++it) {
        const int px = sizeOf(it->first);
        if (px < 0) break;
        if (px == 0 || !it->second.texture || it->second.madeInFrame >= frame_) continue;
        const float ratio = static_cast<float>(std::max(px, wanted)) / static_cast<float>(std::min(px, wanted));
        if (ratio <= bestRatio) {
            bestRatio = ratio;
            best = px;
        }
    }
    return best;
}

int Renderer::ResolveSprite(const engine::Sprite* sprite, int wanted) {
    const auto key = std::make_pair(sprite, wanted);
    return Resolve(
        sprites_, key, std::make_pair(sprite, 0), wanted, [&] { return Settled(spriteSizes_[key]); },
        [sprite](const auto& k) { return k.first == sprite ? k.second : -1; });
}

int Renderer::ResolveText(const std::string& text, int wanted, bool bold, bool fit) {
    const int fits = fit ? 1 : 0;
    const auto view = std::make_tuple(std::string_view(text), wanted, bold, fits);
    auto asked = textSizes_.find(view);
    if (asked == textSizes_.end()) asked = textSizes_.emplace(std::make_tuple(text, wanted, bold, fits), Asked{}).first;
    // A text's size is counted as asked for whether or not its texture is made.
    const bool settled = Settled(asked->second);
    // A text cut to a width stands in only for one cut too, and the other way round.
    return Resolve(
        texts_, std::make_tuple(std::string_view(text), wanted, bold), std::make_tuple(std::string_view(text), 0, false, 0),
        wanted, [settled] { return settled; }, [&](const auto& k) {
            if (std::get<0>(k) != text) return -1;
            return std::get<2>(k) != bold || (std::get<3>(k) > 0) != fit ? 0 : std::get<1>(k);
        });
}

TTF_Font* Renderer::Font(int pixelSize, bool bold) {
    if (!EnsureTtf()) return nullptr;
    // One face per weight, set to each size as it is needed: a face per size
    // would hold the font's tables once for every size ever drawn.
    OpenFont& slot = fonts_[bold ? 1 : 0];
    if (!slot.font) {
        const std::string& file = Fonts::File(bold);
        slot.font.reset(file.empty() ? nullptr : TTF_OpenFont(file.c_str(), pixelSize));
        if (!slot.font) {
            engine::Log::Warning(std::string("font could not be opened: ") + TTF_GetError());
            return nullptr;
        }
        slot.size = pixelSize;
    }
    if (slot.size != pixelSize) {
        if (TTF_SetFontSize(slot.font.get(), pixelSize) != 0) return nullptr;
        slot.size = pixelSize;
    }
    return slot.font.get();
}

int Renderer::TextWidth(TTF_Font* own, const std::string& text, int px, bool bold) {
    OutsideText* outside = OwnFaceDraws(own, text) ? nullptr : OutsideTexts();
    if (outside) return outside->Width(text, px, bold);
    int w = 0, h = 0;
    return own && TTF_SizeUTF8(own, text.c_str(), &w, &h) == 0 ? w : 0;
}

std::pair<std::string, int> Renderer::Fit(const std::string& text, int px, bool bold, int limit) {
    TTF_Font* own = Font(px, bold);
    std::string shown = text::FitToWidth(text, limit, [&](const std::string& s) { return TextWidth(own, s, px, bold); });
    const int width = TextWidth(own, shown, px, bold);
    return {std::move(shown), width};
}

Renderer::TextTexture* Renderer::TextFor(const DrawCommand& text) {
    const int px = text.texture;
    const auto key = std::make_tuple(std::string_view(text.text), px, text.bold, text.fitWidth);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TTF_Font* font = Font(px, text.bold);
        if (!font) return nullptr;
        DropUnseen();
        TextTexture tt;
        tt.madeInFrame = frame_;
        const std::string* shown = &text.text;
        if (text.fitWidth > 0) {
            tt.shown = Fit(text.text, px, text.bold, text.fitWidth).first;
            shown = &tt.shown;
        }
        // What the game's face lacks (other scripts, emoji) is drawn by the outside text's fonts.
        OutsideText* outside = OwnFaceDraws(font, *shown) ? nullptr : OutsideTexts();
        SDL_Surface* s = nullptr;
        engine::PixelData drawn;
        if (outside) {
            drawn = outside->Draw(*shown, px, text.bold);
            if (drawn.width > 0 && drawn.height > 0 &&
                drawn.pixels.size() == static_cast<size_t>(drawn.width) * drawn.height)
                s = SDL_CreateRGBSurfaceWithFormatFrom(drawn.pixels.data(), drawn.width, drawn.height, 32,
                                                       drawn.width * 4, SDL_PIXELFORMAT_ABGR8888);
        }
        // Pixels of the outside text's own are copied when they wait for the output.
        if (s && !renderer_) {
            SDL_Surface* own = SDL_DuplicateSurface(s);
            SDL_FreeSurface(s);
            s = own;
        }
        if (!s) s = TTF_RenderUTF8_Blended(font, shown->c_str(), SDL_Color{255, 255, 255, 255});
        if (!s) return nullptr;
        tt.width = s->w;
        tt.height = s->h;
        tt.made.reset(s);
        if (renderer_ && !Uploaded(tt)) return nullptr;
        if (texts_.size() >= MAX_TEXT_TEXTURES) {
            // Drop the least recently drawn half; scores change often.
            std::vector<std::pair<uint64_t, decltype(texts_)::iterator>> order;
            for (auto i = texts_.begin(); i != texts_.end(); ++i) order.push_back({i->second.lastUsed, i});
            std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < order.size() / 2; ++i) texts_.erase(order[i].second);
        }
        it = texts_.emplace(std::make_tuple(text.text, px, text.bold, text.fitWidth), std::move(tt)).first;
    }
    it->second.lastUsed = drawCount_;
    it->second.lastFrame = frame_;
    TextTexture* made = Uploaded(it->second);
    // A texture that could not be made is tried again the next time.
    if (!made) texts_.erase(it);
    return made;
}

std::vector<Renderer::FittedText> Renderer::FittedTexts() const {
    std::vector<FittedText> out;
    for (const auto& [key, t] : texts_) {
        // Made or drawn for the last picture (the count moves on after a picture).
        if (std::get<3>(key) <= 0 || t.lastUsed + 1 < drawCount_) continue;
        out.push_back({std::get<0>(key), t.shown, std::get<1>(key), t.width, std::get<3>(key), std::get<2>(key)});
    }
    return out;
}

}  // namespace platform
