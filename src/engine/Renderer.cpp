/*
 * Draws the scene's object tree through SDL, from the roots down, each object before its children.
 * DrawScene hands the parent's matrix down the tree and lets the enabled Graphic components draw
 * themselves with the result. DrawSprite and DrawText find or make a texture at the pixel size it
 * will have on screen, and both end in DrawQuad. The textures sit in two caches, sprites_ and
 * texts_, whose entries are stamped with drawCount_, the number of scenes drawn, so that old
 * entries can be told from recent ones.
 */
#include "engine/Renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Fonts.h"
#include "engine/Graphic.h"
#include "engine/Log.h"
#include "engine/Text.h"

namespace engine {

namespace {
constexpr size_t MAX_TEXT_TEXTURES = 256;

bool EnsureTtf() {
    // The static keeps the first answer: a failed TTF_Init is not tried again.
    static bool ok = TTF_WasInit() || TTF_Init() == 0;
    return ok;
}

// Sprite textures are made at the pixel height they are drawn at, so that
// drawing them needs no scaling; sizes unused for a while are dropped.
constexpr size_t MAX_SPRITE_TEXTURES = 384;
constexpr uint64_t STALE_AFTER = 120;  // drawn scenes

SDL_Color ToSdl(Color c) {
    // Clamped first, because converting an out-of-range float to Uint8 is undefined. Adding 0.5
    // rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
    auto ch = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}
}  // namespace

void Renderer::TextureDeleter::operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
void Renderer::FontDeleter::operator()(TTF_Font* f) const { TTF_CloseFont(f); }

Renderer::Renderer(SDL_Renderer* renderer) : renderer_(renderer) {
    // Plain fills follow the renderer's blend mode, not a texture's, so translucent rectangles
    // depend on this.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    Uint32 pixel = 0xffffffff;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(&pixel, 1, 1, 32, 4, SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        white_.reset(SDL_CreateTextureFromSurface(renderer_, s));
        SDL_FreeSurface(s);
    }
}

// The cached textures belong to the SDL renderer that was passed in, so this must run while that
// renderer still exists.
Renderer::~Renderer() { ClearCaches(); }

void Renderer::ClearCaches() {
    sprites_.clear();
    texts_.clear();
}

void Renderer::DrawScene(Engine& engine) {
    SDL_SetRenderDrawColor(renderer_, 6, 8, 18, 255);
    SDL_RenderClear(renderer_);
    const Affine canvas = engine.CanvasToScreen();
    struct Walk {
        Renderer& r;
        void operator()(const Object& o, const Affine& parent) const {
            // Returning here skips the whole subtree, not just this object.
            if (!o.ActiveSelf() || o.IsDestroyed()) return;
            const Affine m = parent * o.LocalToParent();
            for (auto& c : o.Components()) {
                if (Engine::IsDead(c.get()) || !c->Enabled()) continue;
                if (auto* g = dynamic_cast<const Graphic*>(c.get())) g->Draw(r, m);
            }
            // The object's own graphics are drawn by now, so the clip applies to its children
            // only.
            if (!o.clipChildren) {
                for (auto& child : o.Children()) (*this)(*child, m);
                return;
            }
            SDL_Rect outer;
            const bool hadClip = SDL_RenderIsClipEnabled(r.renderer_);
            SDL_RenderGetClipRect(r.renderer_, &outer);
            // Two opposite corners, in either order, since y usually flips on the way to the
            // screen. For (10, 90) and (50, 20.5) the clip starts at (10, 20) and is 40 wide and
            // 70 high.
            const Vec2 a = m.Apply({0, 0}), b = m.Apply(o.size);
            SDL_Rect clip{
                static_cast<int>(std::floor(std::min(a.x, b.x))), static_cast<int>(std::floor(std::min(a.y, b.y))),
                static_cast<int>(std::ceil(std::abs(b.x - a.x))), static_cast<int>(std::ceil(std::abs(b.y - a.y)))};
            // A nested clip can only narrow the outer one, which is put back after the children.
            if (hadClip) SDL_IntersectRect(&clip, &outer, &clip);
            SDL_RenderSetClipRect(r.renderer_, &clip);
            for (auto& child : o.Children()) (*this)(*child, m);
            SDL_RenderSetClipRect(r.renderer_, hadClip ? &outer : nullptr);
        }
    };
    Walk walk{*this};
    for (auto& root : engine.Roots()) walk(*root, canvas);
    // Counted after the walk, so everything drawn in one scene carries the same stamp.
    ++drawCount_;
}

void Renderer::DrawQuad(SDL_Texture* texture, Vec2 size, const Affine& m, Color color, bool opaque) {
    const SDL_Color c = ToSdl(color);
    if (c.a == 0) return;
    // No b or c means that the matrix only scales, mirrors and moves.
    if (m.b == 0.0f && m.c == 0.0f) {
        // Unturned rectangles go through the renderer's plain copy and fill,
        // which a software renderer does far faster than triangles.
        const Vec2 p0 = m.Apply({0, size.y}), p1 = m.Apply({size.x, 0});
        const SDL_FRect dst{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::abs(p1.x - p0.x), std::abs(p1.y - p0.y)};
        // Texture row 0 belongs at the size.y edge. With the usual negative m.d that edge lands on
        // top and nothing is flipped; a positive m.d puts it at the bottom, so the picture must be
        // turned over.
        const int flip = (m.a < 0 ? SDL_FLIP_HORIZONTAL : 0) | (m.d > 0 ? SDL_FLIP_VERTICAL : 0);
        if (texture == white_.get() && flip == 0) {
            SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
            SDL_RenderFillRectF(renderer_, &dst);
            return;
        }
        // Colour, alpha and blend mode stay on a texture after the draw, and cached textures are
        // shared, so they are set anew each time.
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        // Skipping the blend needs both a texture without transparency and a tint of full alpha; a
        // faded opaque sprite still has to blend.
        SDL_SetTextureBlendMode(texture, opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        // The plain copy: the turning copy goes through a scratch surface in software.
        if (flip == 0)
            SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
        else
            SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
        return;
    }
    // Here the tint travels in the vertices, so the texture's own modulation goes back to neutral.
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Layout space is y up; texture rows run top down.
    const Vec2 corners[4] = {m.Apply({0, size.y}), m.Apply({size.x, size.y}), m.Apply({size.x, 0}), m.Apply({0, 0})};
    const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {{corners[i].x, corners[i].y}, c, uv[i]};
    // Two triangles that share the diagonal from corner 0 to corner 2.
    static const int INDICES[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, v, 4, INDICES, 6);
}

const Renderer::SpriteTexture* Renderer::TextureFor(const Sprite* sprite, int pixelHeight) {
    // The clamped height is part of the key, so one sprite drawn at 40 and at 80 pixels has two
    // textures.
    const auto key = std::make_pair(sprite, std::clamp(pixelHeight, 1, 4096));
    if (auto it = sprites_.find(key); it != sprites_.end()) {
        it->second.lastUsed = drawCount_;
        // An entry without a texture records an earlier failure: the sprite is not generated
        // again, and the warning is not repeated, while the entry stays.
        return it->second.texture ? &it->second : nullptr;
    }
    // Reaching the limit starts a sweep, and recently used textures survive it. An entry last used
    // at count 100 goes once drawCount_ is 221 or more.
    if (sprites_.size() >= MAX_SPRITE_TEXTURES)
        std::erase_if(sprites_, [this](const auto& kv) { return kv.second.lastUsed + STALE_AFTER < drawCount_; });
    PixelData px = sprite->generate ? sprite->generate(key.second) : PixelData{};
    SpriteTexture st;
    st.lastUsed = drawCount_;
    // The buffer must hold exactly width times height pixels, because SDL reads that many through
    // the pointer below.
    if (px.width > 0 && px.height > 0 && px.pixels.size() == static_cast<size_t>(px.width) * px.height) {
        st.opaque = std::all_of(px.pixels.begin(), px.pixels.end(), [](uint32_t p) { return (p >> 24) == 0xff; });
        // The surface only borrows px.pixels; the texture gets its own copy before px goes out of
        // scope.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.pixels.data(), px.width, px.height, 32, px.width * 4,
                                                            SDL_PIXELFORMAT_ABGR8888);
        if (s) {
            st.texture.reset(SDL_CreateTextureFromSurface(renderer_, s));
            SDL_FreeSurface(s);
        }
        if (st.texture) SDL_SetTextureScaleMode(st.texture.get(), SDL_ScaleModeLinear);
    }
    if (!st.texture) Log::Warning("sprite " + sprite->name + " could not be made");
    // The pointer returned leads into the cache, so use it before the next call, whose sweep may
    // erase the entry.
    auto& slot = sprites_[key] = std::move(st);
    return slot.texture ? &slot : nullptr;
}

void Renderer::DrawSprite(const Sprite* sprite, Vec2 size, const Affine& m, Color color) {
    if (size.x <= 0 || size.y <= 0) return;
    SDL_Texture* tex = white_.get();
    if (sprite) {
        // The root of the determinant is the scale, whatever the rotation or mirroring. A height
        // of 50 under a uniform scale of 2 has a determinant of 4 or -4 and gives 100 pixels.
        const float pixelHeight = size.y * std::sqrt(std::abs(m.a * m.d - m.b * m.c));
        const SpriteTexture* st = TextureFor(sprite, std::max(1, static_cast<int>(std::lround(pixelHeight))));
        // A sprite that could not be made draws nothing; only a null sprite becomes a plain white
        // rectangle in the given colour.
        if (!st) return;
        DrawQuad(st->texture.get(), size, m, color, st->opaque);
        return;
    }
    DrawQuad(tex, size, m, color);
}

TTF_Font* Renderer::Font(int pixelSize, bool bold) {
    if (!EnsureTtf()) return nullptr;
    auto key = std::make_pair(pixelSize, bold);
    if (auto it = fonts_.find(key); it != fonts_.end()) return it->second.get();
    const std::string& file = Fonts::File(bold);
    FontPtr f(file.empty() ? nullptr : TTF_OpenFont(file.c_str(), pixelSize));
    if (!f) Log::Warning(std::string("font could not be opened: ") + TTF_GetError());
    TTF_Font* raw = f.get();
    // A font that failed to open is stored as null too, so each size and weight is tried and
    // reported once.
    fonts_.emplace(key, std::move(f));
    return raw;
}

void Renderer::DrawText(const Text& text, Vec2 size, const Affine& m, Color color) {
    if (text.text.empty()) return;
    const float screenScale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    // A fontSize of 20 at a scale of 1.5 is rendered at 30 pixels.
    const int px = std::clamp(static_cast<int>(std::lround(text.fontSize * screenScale)), 4, 400);
    // The lookup only views the string; a copy is made when a new entry is stored below.
    const auto key = std::make_tuple(std::string_view(text.text), px, text.bold);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TTF_Font* font = Font(px, text.bold);
        if (!font) return;
        // Rendered in white, so that one texture serves every colour through the tint in DrawQuad.
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.text.c_str(), SDL_Color{255, 255, 255, 255});
        if (!s) return;
        TextTexture tt;
        tt.texture.reset(SDL_CreateTextureFromSurface(renderer_, s));
        tt.width = s->w;
        tt.height = s->h;
        SDL_FreeSurface(s);
        if (!tt.texture) return;
        SDL_SetTextureScaleMode(tt.texture.get(), SDL_ScaleModeLinear);
        // Done before the new texture goes in, so it cannot be among those dropped. With 256
        // entries the 128 oldest go.
        if (texts_.size() >= MAX_TEXT_TEXTURES) {
            // Drop the least recently drawn half; scores change often.
            std::vector<std::pair<uint64_t, decltype(texts_)::iterator>> order;
            for (auto i = texts_.begin(); i != texts_.end(); ++i) order.push_back({i->second.lastUsed, i});
            std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
            for (size_t i = 0; i < order.size() / 2; ++i) texts_.erase(order[i].second);
        }
        it = texts_.emplace(std::make_tuple(text.text, px, text.bold), std::move(tt)).first;
    }
    it->second.lastUsed = drawCount_;
    // The text's box in layout units, placed in the object's rectangle.
    const float w = it->second.width / screenScale;
    // Dividing by the scale cancels the one in m: a texture 90 pixels high at a scale of 1.5 is 60
    // units here and 90 pixels again on screen.
    const float h = it->second.height / screenScale;
    float x = 0.0f;
    // Text wider than the rectangle sticks out equally on both sides: 140 units in 100 give x =
    // -20.
    if (text.align == TextAlign::Center) x = (size.x - w) * 0.5f;
    if (text.align == TextAlign::Right) x = size.x - w;
    const float y = (size.y - h) * 0.5f;
    DrawQuad(it->second.texture.get(), {w, h}, m * Affine::Translate({x, y}), color);
}

}  // namespace engine
