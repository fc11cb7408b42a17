/*
 * Records a scene as a list of draw commands, then replays the list through SDL. Collect walks the
 * object tree and lets each graphic draw into this renderer, where DrawSprite and DrawText fill a
 * command with its texture size, its clip and the pixels it touches. Execute then goes through the
 * commands in order, which is what puts later draws on top. The command list, its used count and
 * the current clip are shared by these steps, so Collect must run before Execute. Sizes are
 * resolved while recording, and textures are looked up again by that size when painting.
 */
#include "platform/render/Renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Graphic.h"
#include "engine/Text.h"
#include "platform/render/RenderDetail.h"

// Recording the scene's draws and making them.
namespace platform {

using namespace render;

Renderer::Renderer(SDL_Renderer* renderer) : renderer_(nullptr) {
    if (renderer) Attach(renderer);
}

void Renderer::Attach(SDL_Renderer* renderer) {
    renderer_ = renderer;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    Uint32 pixel = 0xffffffff;
    // The surface only borrows `pixel`; the texture made from it has its own copy, so both may go
    // when this returns. This one white texel, tinted, stands for every draw without a sprite.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(&pixel, 1, 1, 32, 4, SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        white_.reset(SDL_CreateTextureFromSurface(renderer_, s));
        SDL_FreeSurface(s);
    }
}

void Renderer::Prepare(engine::Engine& engine) {
    if (renderer_) return;
    // The draws recorded here are only the way to what they show: drawing
    // records them again, with the output's size.
    Collect(engine);
    // The slots stay allocated for the next Collect; only their count is dropped.
    used_ = 0;
}

Renderer::~Renderer() { ClearCaches(); }

// Clip and text fields count only when the command uses them: slots are reused, so a sprite's
// command may still hold the text of an earlier draw. Floats are compared exactly, so the
// slightest move makes two commands differ.
bool Renderer::DrawCommand::operator==(const DrawCommand& o) const {
    return sprite == o.sprite && isText == o.isText && texture == o.texture && size.x == o.size.x &&
           size.y == o.size.y && m.a == o.m.a && m.b == o.m.b && m.c == o.m.c && m.d == o.m.d && m.tx == o.m.tx &&
           m.ty == o.m.ty && color.r == o.color.r && color.g == o.color.g && color.b == o.color.b &&
           color.a == o.color.a && clipped == o.clipped && (!clipped || std::equal(clip, clip + 4, o.clip)) &&
           (!isText || (fontSize == o.fontSize && bold == o.bold && align == o.align && fitWidth == o.fitWidth && text == o.text));
}

// Walks the scene as drawing would, writing down each draw instead of making it.
void Renderer::Collect(engine::Engine& engine) {
    if (engine.FrameCount() != frame_) {
        frame_ = engine.FrameCount();
        // Entries used in this frame or the one before stay: at frame 10, one last used in frame 9
        // is kept and one from frame 8 goes. Collecting again within the same frame drops nothing.
        const auto stale = [this](const auto& kv) { return kv.second.lastFrame + 1 < frame_; };
        std::erase_if(spriteSizes_, stale);
        std::erase_if(textSizes_, stale);
    }
    used_ = 0;
    clipped_ = false;
    const engine::Affine canvas = engine.CanvasToScreen();
    struct Walk {
        Renderer& r;
        void operator()(const engine::Object& o, const engine::Affine& parent) const {
            // Leaves out the whole subtree, as the children are reached only from here.
            if (!o.ActiveSelf() || o.IsDestroyed()) return;
            const engine::Affine m = parent * o.LocalToParent();
            // Components before children, so an object's own graphics lie under those of its
            // children.
            for (auto& c : o.Components()) {
                if (engine::Engine::IsDead(c.get()) || !c->Enabled()) continue;
                if (auto* g = dynamic_cast<const engine::Graphic*>(c.get())) g->Draw(r, m);
            }
            if (!o.clipChildren) {
                for (auto& child : o.Children()) (*this)(*child, m);
                return;
            }
            // The object's own graphics were recorded above, so its clip holds for its children
            // only. The outer clip is saved here and put back after them, or it would leak to the
            // siblings that follow.
            const bool hadClip = r.clipped_;
            int outer[4];
            std::copy(r.clip_, r.clip_ + 4, outer);
            // Opposite corners, sorted below by min and abs, because layout y runs up while screen
            // y runs down.
            const engine::Vec2 a = m.Apply({0, 0}), b = m.Apply(o.size);
            SDL_Rect clip{
                static_cast<int>(std::floor(std::min(a.x, b.x))), static_cast<int>(std::floor(std::min(a.y, b.y))),
                static_cast<int>(std::ceil(std::abs(b.x - a.x))), static_cast<int>(std::ceil(std::abs(b.y - a.y)))};
            // A nested clip can only shrink the outer one. Where they do not overlap it is empty,
            // and the children are recorded with an empty box.
            if (hadClip) {
                const SDL_Rect out{outer[0], outer[1], outer[2], outer[3]};
                SDL_IntersectRect(&clip, &out, &clip);
            }
            r.clipped_ = true;
            r.clip_[0] = clip.x, r.clip_[1] = clip.y, r.clip_[2] = clip.w, r.clip_[3] = clip.h;
            for (auto& child : o.Children()) (*this)(*child, m);
            r.clipped_ = hadClip;
            std::copy(outer, outer + 4, r.clip_);
        }
    };
    Walk walk{*this};
    for (auto& root : engine.Roots()) walk(*root, canvas);
}

// Hands out the next slot and grows the list only when all are taken, so texts keep their storage
// from frame to frame. The slot still holds old values, which the caller must overwrite. The
// reference lasts until the next Record, which may move the list.
Renderer::DrawCommand& Renderer::Record() {
    if (used_ == commands_.size()) commands_.emplace_back();
    DrawCommand& c = commands_[used_++];
    c.clipped = clipped_;
    std::copy(clip_, clip_ + 4, c.clip);
    return c;
}

void Renderer::Clear() {
    SDL_SetRenderDrawColor(renderer_, BACKDROP.r, BACKDROP.g, BACKDROP.b, BACKDROP.a);
    SDL_RenderClear(renderer_);
}

// Makes the draws from `from` up to but not including `to`, limited to `within` if given. The clip
// last set is remembered, so that SDL is called only when it changes.
void Renderer::Execute(size_t from, size_t to, const PixelRect* within) {
    bool clipped = false;
    SDL_Rect clip{};
    SDL_RenderSetClipRect(renderer_, nullptr);
    size_t draws = 0;
    for (size_t i = from; i < to; ++i) {
        const DrawCommand& c = commands_[i];
        // Clipped away whole (a list's rows out of its view) or see-through: no pixel to touch.
        // Still recorded, so that its texture is kept while it may scroll back into view.
        if (Empty(c.box)) continue;
        bool wantClipped = c.clipped;
        PixelRect want{c.clip[0], c.clip[1], c.clip[2], c.clip[3]};
        if (within) {
            // The box already lies within the command's own clip, so once it meets `within` the
            // clip worked out below cannot be empty.
            if (Empty(Intersection(c.box, *within))) continue;
            want = c.clipped ? Intersection(want, *within) : *within;
            wantClipped = true;
        }
        const SDL_Rect sdlWant{want.x, want.y, want.w, want.h};
        if (wantClipped != clipped || (wantClipped && !SDL_RectEquals(&sdlWant, &clip))) {
            clipped = wantClipped;
            clip = sdlWant;
            SDL_RenderSetClipRect(renderer_, clipped ? &clip : nullptr);
        }
        ++draws;
        if (c.isText)
            PaintText(c);
        else
            PaintSprite(c.sprite, c.texture, c.size, c.m, c.color);
    }
    if (clipped) SDL_RenderSetClipRect(renderer_, nullptr);
    // Added, not set, so that several calls can make up one count; DrawScene zeroes it first.
    lastDraws_ += draws;
}

void Renderer::DrawScene(engine::Engine& engine) {
    Collect(engine);
    Clear();
    lastDraws_ = 0;
    Execute(0, used_);
    ++drawCount_;
}

void Renderer::DrawQuad(SDL_Texture* texture, engine::Vec2 size, const engine::Affine& m, engine::Color color, bool opaque) {
    const SDL_Color c = ToSdl(color);
    // With a = 2, d = -2, tx = 100 and ty = 300, an upright 50 by 20 quad lands at x 100, y 260
    // and is 100 wide and 40 high.
    if (c.a == 0) return;
    if (m.b == 0.0f && m.c == 0.0f) {
        // Unturned rectangles go through the renderer's plain copy and fill,
        // which a software renderer does far faster than triangles.
        const engine::Vec2 p0 = m.Apply({0, size.y}), p1 = m.Apply({size.x, 0});
        const SDL_FRect dst{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::abs(p1.x - p0.x), std::abs(p1.y - p0.y)};
        // Upright means d below zero, as layout y is up and screen y down; a positive d therefore
        // turns the picture over.
        const int flip = (m.a < 0 ? SDL_FLIP_HORIZONTAL : 0) | (m.d > 0 ? SDL_FLIP_VERTICAL : 0);
        if (texture == white_.get() && flip == 0) {
            SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
            SDL_RenderFillRectF(renderer_, &dst);
            return;
        }
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        // Blending is left out only if both the texture and the tint are opaque, where it would
        // not change the result.
        SDL_SetTextureBlendMode(texture, opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        // The plain copy: the turning copy goes through a scratch surface in software.
        if (flip == 0)
            SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
        else
            SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
        return;
    }
    // The colour travels in the vertices here, so the texture's own tint, perhaps left from an
    // upright draw, goes back to neutral.
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Layout space is y up; texture rows run top down.
    const engine::Vec2 corners[4] = {m.Apply({0, size.y}), m.Apply({size.x, size.y}), m.Apply({size.x, 0}), m.Apply({0, 0})};
    const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {{corners[i].x, corners[i].y}, c, uv[i]};
    // Two triangles sharing the diagonal from corner 0 to corner 2.
    static const int INDICES[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, v, 4, INDICES, 6);
}

void Renderer::DrawSprite(const engine::Sprite* sprite, engine::Vec2 size, const engine::Affine& m, engine::Color color) {
    if (size.x <= 0 || size.y <= 0) return;
    DrawCommand& c = Record();
    c.isText = false;
    c.sprite = sprite;
    // The pixel height to draw from, later the key for TextureFor. 0 goes with no sprite, which
    // paints plain colour.
    c.texture = sprite ? ResolveSprite(sprite, PixelHeight(size, m)) : 0;
    c.size = size;
    c.m = m;
    c.color = color;
    // Bounds and Cover read the fields set above, so they come last.
    c.box = Bounds(c);
    c.cover = Cover(c);
}

// Drawn over an opaque part with full colour, a pixel takes the draw's colour
// whatever was under it: upright, unflipped fills and pictures only, minus a
// pixel of margin for the filtering and the edge rules.
PixelRect Renderer::Cover(const DrawCommand& c) {
    const engine::Affine& m = c.m;
    // A positive d or negative a means a flip, and b or c a turn; none of these can vouch for a
    // covered area.
    if (c.isText || ToSdl(c.color).a != 255 || m.b != 0.0f || m.c != 0.0f || m.a <= 0.0f || m.d >= 0.0f) return {};
    const engine::Vec2 p0 = m.Apply({0, c.size.y}), p1 = m.Apply({c.size.x, 0});
    float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    if (c.sprite) {
        const SpriteTexture* st = TextureFor(c.sprite, c.texture);
        if (!st || st->opaqueInset < 0) return {};
        // Pixels whose filtered samples all fall on the opaque texels.
        const float sx = (x1 - x0) / static_cast<float>(st->width), sy = (y1 - y0) / static_cast<float>(st->height);
        // A 100 by 50 texture drawn at 200 by 100 from the origin has a scale of 2. With an inset
        // of 4, k is 4.5, so 9 pixels go from each side: x runs from 9 to 191.
        const float k = static_cast<float>(st->opaqueInset) + 0.5f;
        x0 += k * sx, x1 -= k * sx, y0 += k * sy, y1 -= k * sy;
    }
    // Written as a negation so that NaN fails too. Far coordinates give no cover instead of a
    // clamped one: claiming too little is harmless, and the casts below stay in range.
    if (!(x0 < x1 && y0 < y1) || std::abs(x0) > MAX_COORDINATE || std::abs(x1) > MAX_COORDINATE ||
        std::abs(y0) > MAX_COORDINATE || std::abs(y1) > MAX_COORDINATE)
        return {};
    // Rounded inwards plus the margin: 9 to 191 becomes 10 to 190.
    const int left = static_cast<int>(std::ceil(x0)) + 1, top = static_cast<int>(std::ceil(y0)) + 1;
    const int right = static_cast<int>(std::floor(x1)) - 1, bottom = static_cast<int>(std::floor(y1)) - 1;
    if (right <= left || bottom <= top) return {};
    PixelRect cover{left, top, right - left, bottom - top};
    if (c.clipped) cover = Intersection(cover, {c.clip[0], c.clip[1], c.clip[2], c.clip[3]});
    return cover;
}

// The screen pixels a command may touch, kept inside its clip. Empty for a see-through colour or a
// text without a texture, which makes Execute pass over it.
PixelRect Renderer::Bounds(const DrawCommand& c) {
    if (ToSdl(c.color).a == 0) return {};
    engine::Vec2 size = c.size;
    engine::Affine m = c.m;
    if (c.isText) {
        const TextTexture* t = TextFor(c);
        if (!t) return {};
        TextQuad(c, *t, size, m);
    }
    // All four corners, since a turned rectangle can reach furthest at any of them.
    const engine::Vec2 corners[4] = {m.Apply({0, 0}), m.Apply({size.x, 0}), m.Apply({0, size.y}), m.Apply(size)};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const engine::Vec2& p : corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // A pixel of margin: filtering and edge rules never reach past it.
    const auto edge = [](float v) {
        // A text scaled to nothing makes TextQuad divide by zero, so infinities and NaN can arrive
        // here; neither may be cast to int.
        return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, -MAX_COORDINATE, MAX_COORDINATE));
    };
    // From 10.3 to 20.6 the box runs from 9 to 22, 13 pixels wide.
    const int left = edge(std::floor(x0)) - 1, top = edge(std::floor(y0)) - 1;
    PixelRect box{left, top, edge(std::ceil(x1)) + 1 - left, edge(std::ceil(y1)) + 1 - top};
    if (c.clipped) box = Intersection(box, {c.clip[0], c.clip[1], c.clip[2], c.clip[3]});
    return box;
}

void Renderer::PaintSprite(const engine::Sprite* sprite, int pixelHeight, engine::Vec2 size, const engine::Affine& m, engine::Color color) {
    SDL_Texture* tex = white_.get();
    if (sprite) {
        const SpriteTexture* st = TextureFor(sprite, pixelHeight);
        // A sprite without a texture is left out rather than drawn as a white block.
        if (!st) return;
        DrawQuad(st->texture.get(), size, m, color, st->opaque);
        return;
    }
    DrawQuad(tex, size, m, color);
}

void Renderer::DrawText(const engine::Text& text, engine::Vec2 size, const engine::Affine& m, engine::Color color) {
    if (text.text.empty()) return;
    DrawCommand& c = Record();
    c.isText = true;
    c.sprite = nullptr;
    c.text.assign(text.text);
    c.fontSize = text.fontSize;
    c.bold = text.bold;
    c.align = static_cast<int>(text.align);
    // The size resolved may differ from the one asked for; TextQuad makes up for it. It must be
    // known before the fit width, which is in its pixels: 120 units at font size 24 with a 48
    // pixel texture give 240.
    c.texture = ResolveText(c.text, FontPixels(text.fontSize, m), text.bold, text.fit);
    // The rectangle's width in the pixels of the texture's size.
    c.fitWidth = text.fit ? std::max(1, static_cast<int>(std::floor(size.x * static_cast<float>(c.texture) /
                                                                      std::max(text.fontSize, 1e-3f))))
                          : 0;
    c.size = size;
    c.m = m;
    c.color = color;
    // Bounds passes the whole command to TextFor, so the text, sizes and fit width must be in
    // place by now.
    c.box = Bounds(c);
    c.cover = Cover(c);
}

// Works out where a text's texture goes: `size` and `m` are outputs, ready for DrawQuad. Bounds
// and PaintText both use it, so the box and the painted text agree.
void Renderer::TextQuad(const DrawCommand& text, const TextTexture& t, engine::Vec2& size, engine::Affine& m) {
    const float screenScale = std::sqrt(std::abs(text.m.a * text.m.d - text.m.b * text.m.c));
    // A stand-in texture of another size is drawn at the size asked for.
    const float standIn = static_cast<float>(FontPixels(text.fontSize, text.m)) / static_cast<float>(text.texture);
    // The text's box in layout units, placed in the object's rectangle.
    const float w = t.width * standIn / screenScale;
    const float h = t.height * standIn / screenScale;
    // Left alignment stays at 0. A centred text wider than its rectangle gets a negative x and
    // sticks out equally on both sides.
    float x = 0.0f;
    if (text.align == static_cast<int>(engine::TextAlign::Center)) x = (text.size.x - w) * 0.5f;
    if (text.align == static_cast<int>(engine::TextAlign::Right)) x = text.size.x - w;
    const float y = (text.size.y - h) * 0.5f;
    size = {w, h};
    // The shift is applied before the object's transform, so the text turns and scales with its
    // object.
    m = text.m * engine::Affine::Translate({x, y});
}

void Renderer::PaintText(const DrawCommand& text) {
    TextTexture* t = TextFor(text);
    if (!t) return;
    engine::Vec2 size;
    engine::Affine m;
    TextQuad(text, *t, size, m);
    DrawQuad(t->texture.get(), size, m, text.color);
}

}  // namespace platform
