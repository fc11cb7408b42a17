#include "platform/render/Renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Graphic.h"
#include "engine/Log.h"
#include "engine/Text.h"
#include "platform/render/Fonts.h"

namespace engine {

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
// A layer costs a full-screen copy; it pays when it stands for more draws than that.
constexpr size_t MIN_LAYER_DRAWS = 4;

// Regions drawn again apart at most; more are joined.
constexpr size_t MAX_DAMAGE_REGIONS = 16;
// Two regions are drawn as one when that covers at most this much more than both.
constexpr float JOIN_GROWTH = 1.25f;
// Past this share of the output, the picture is drawn whole.
constexpr float MAX_DAMAGE_SHARE = 0.5f;
// Draws reaching further out than this are taken to end there.
constexpr float MAX_COORDINATE = 1 << 20;
// The colour under everything.
constexpr SDL_Color BACKDROP{6, 8, 18, 255};

long long PixelArea(const PixelRect& r) { return static_cast<long long>(r.w) * r.h; }
bool Empty(const PixelRect& r) { return r.w <= 0 || r.h <= 0; }
PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}
bool Contains(const PixelRect& outer, const PixelRect& inner) {
    return !Empty(outer) && outer.x <= inner.x && outer.y <= inner.y && outer.x + outer.w >= inner.x + inner.w &&
           outer.y + outer.h >= inner.y + inner.h;
}
PixelRect Union(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A texture up to this much larger or smaller stands in for one of the size
// asked for while that size keeps changing.
constexpr float MAX_STAND_IN_RATIO = 2.0f;
// Frames in a row a size must be asked for before a texture is made for it.
constexpr int SETTLE_FRAMES = 4;

// How far in from every edge the picture is wholly opaque; -1 when not even
// its middle is. Rings are tried from the middle outwards.
int OpaqueInset(const PixelData& px) {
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

int PixelHeight(Vec2 size, const Affine& m) {
    const float pixelHeight = size.y * std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    return std::clamp(static_cast<int>(std::lround(pixelHeight)), 1, 4096);
}

int FontPixels(float fontSize, const Affine& m) {
    const float screenScale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
    return std::clamp(static_cast<int>(std::lround(fontSize * screenScale)), 4, 400);
}

SDL_Color ToSdl(Color c) {
    auto ch = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}
}  // namespace

void Renderer::TextureDeleter::operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
void Renderer::FontDeleter::operator()(TTF_Font* f) const { TTF_CloseFont(f); }

Renderer::Renderer(SDL_Renderer* renderer) : renderer_(renderer) {
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    Uint32 pixel = 0xffffffff;
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(&pixel, 1, 1, 32, 4, SDL_PIXELFORMAT_ABGR8888);
    if (s) {
        white_.reset(SDL_CreateTextureFromSurface(renderer_, s));
        SDL_FreeSurface(s);
    }
}

Renderer::~Renderer() { ClearCaches(); }

void Renderer::ClearCaches() {
    sprites_.clear();
    texts_.clear();
    layer_.reset();
    layerCount_ = 0;
    haveLast_ = false;
}

bool Renderer::KeepPicture(bool keeps) {
    // SDL's software renderer samples a clipped scaled copy from a shifted
    // source: a region drawn again would not match the picture around it.
    SDL_RendererInfo info{};
    keeps_ = keeps && SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) == 0;
    haveLast_ = false;
    return keeps_;
}

bool Renderer::DrawCommand::operator==(const DrawCommand& o) const {
    return sprite == o.sprite && isText == o.isText && texture == o.texture && size.x == o.size.x &&
           size.y == o.size.y && m.a == o.m.a && m.b == o.m.b && m.c == o.m.c && m.d == o.m.d && m.tx == o.m.tx &&
           m.ty == o.m.ty && color.r == o.color.r && color.g == o.color.g && color.b == o.color.b &&
           color.a == o.color.a && clipped == o.clipped && (!clipped || std::equal(clip, clip + 4, o.clip)) &&
           (!isText || (fontSize == o.fontSize && bold == o.bold && align == o.align && text == o.text));
}

// Walks the scene as drawing would, writing down each draw instead of making it.
void Renderer::Collect(Engine& engine) {
    if (engine.FrameCount() != frame_) {
        frame_ = engine.FrameCount();
        const auto stale = [this](const auto& kv) { return kv.second.lastFrame + 1 < frame_; };
        std::erase_if(spriteSizes_, stale);
        std::erase_if(textSizes_, stale);
    }
    used_ = 0;
    clipped_ = false;
    const Affine canvas = engine.CanvasToScreen();
    struct Walk {
        Renderer& r;
        void operator()(const Object& o, const Affine& parent) const {
            if (!o.ActiveSelf() || o.IsDestroyed()) return;
            const Affine m = parent * o.LocalToParent();
            for (auto& c : o.Components()) {
                if (Engine::IsDead(c.get()) || !c->Enabled()) continue;
                if (auto* g = dynamic_cast<const Graphic*>(c.get())) g->Draw(r, m);
            }
            if (!o.clipChildren) {
                for (auto& child : o.Children()) (*this)(*child, m);
                return;
            }
            const bool hadClip = r.clipped_;
            int outer[4];
            std::copy(r.clip_, r.clip_ + 4, outer);
            const Vec2 a = m.Apply({0, 0}), b = m.Apply(o.size);
            SDL_Rect clip{
                static_cast<int>(std::floor(std::min(a.x, b.x))), static_cast<int>(std::floor(std::min(a.y, b.y))),
                static_cast<int>(std::ceil(std::abs(b.x - a.x))), static_cast<int>(std::ceil(std::abs(b.y - a.y)))};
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

void Renderer::Execute(size_t from, size_t to, const PixelRect* within) {
    bool clipped = false;
    SDL_Rect clip{};
    SDL_RenderSetClipRect(renderer_, nullptr);
    size_t draws = 0;
    for (size_t i = from; i < to; ++i) {
        const DrawCommand& c = commands_[i];
        bool wantClipped = c.clipped;
        PixelRect want{c.clip[0], c.clip[1], c.clip[2], c.clip[3]};
        if (within) {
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
    lastDraws_ += draws;
}

void Renderer::DrawScene(Engine& engine) {
    Collect(engine);
    Clear();
    lastDraws_ = 0;
    Execute(0, used_);
    ++drawCount_;
}

bool Renderer::DrawChanged(Engine& engine, bool force) {
    Collect(engine);
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const bool resized = w != outW_ || h != outH_;
    outW_ = w;
    outH_ = h;
    const bool same =
        haveLast_ && !resized && used_ == last_.size() && std::equal(last_.begin(), last_.end(), commands_.begin());
    drawn_.clear();
    if (same && !force) return false;

    bool layerValid = layer_ && !resized && layerW_ == w && layerH_ == h && layerCount_ > 0 && layerCount_ <= used_ &&
                      std::equal(layerOf_.begin(), layerOf_.end(), commands_.begin());
    lastDraws_ = 0;
    // An output that still holds the last picture is drawn again only where
    // this one differs from it.
    if (keeps_ && haveLast_ && !resized && !force && FindDamage(w, h)) {
        if (!layerValid) layerCount_ = 0;
        for (const PixelRect& r : damage_) DrawRegion(r, layerValid);
        drawn_ = damage_;
    } else {
        // The layer holds a leading run of draws that stayed the same; it is made
        // again from the part that stayed the same since the last picture.
        if (!layerValid && haveLast_ && !resized) {
            size_t stable = 0;
            const size_t n = std::min(used_, last_.size());
            while (stable < n && commands_[stable] == last_[stable]) ++stable;
            // Worth a layer only when it saves several draws and something is drawn over it.
            if (stable >= MIN_LAYER_DRAWS && stable < used_) layerValid = BuildLayer(stable, w, h);
        }
        if (!layerValid) layerCount_ = 0;
        if (layerValid) {
            // The layer covers the whole screen, unblended: no clear under it.
            SDL_RenderCopy(renderer_, layer_.get(), nullptr, nullptr);
            lastDraws_ = 1;
        } else {
            Clear();
        }
        Execute(layerValid ? layerCount_ : 0, used_);
        drawn_.push_back({0, 0, w, h});
    }
    ++drawCount_;
    last_.resize(used_);
    for (size_t i = 0; i < used_; ++i) last_[i] = commands_[i];
    haveLast_ = true;
    return !drawn_.empty();
}

// A pixel outside every draw that changed is covered by the same draws, in
// the same order, in both pictures, and so keeps its colour: only the boxes
// of the draws that changed (where they were and where they are) are drawn again.
bool Renderer::FindDamage(int w, int h) {
    damage_.clear();
    const size_t before = last_.size(), now = used_;
    const size_t n = std::min(before, now);
    size_t head = 0;
    while (head < n && last_[head] == commands_[head]) ++head;
    size_t tail = 0;
    while (tail < n - head && last_[before - 1 - tail] == commands_[now - 1 - tail]) ++tail;
    // A draw that changed under one that stayed the same and covers it whole
    // changes no pixel.
    covers_.clear();
    const bool paired = before == now;
    for (size_t i = 0; i < now; ++i) {
        const bool stayed = i < head || i >= now - tail || (paired && last_[i] == commands_[i]);
        if (stayed && !Empty(commands_[i].cover)) covers_.push_back({i, commands_[i].cover});
    }
    if (paired) {
        // As many draws: those that differ pair by pair.
        for (size_t i = head; i < now - tail; ++i)
            if (!(last_[i] == commands_[i])) {
                if (!Hidden(last_[i].box, i + 1)) AddDamage(last_[i].box, w, h);
                if (!Hidden(commands_[i].box, i + 1)) AddDamage(commands_[i].box, w, h);
            }
    } else {
        // Draws came or went: everything between the parts that stayed.
        for (size_t i = head; i < before - tail; ++i)
            if (!Hidden(last_[i].box, now - tail)) AddDamage(last_[i].box, w, h);
        for (size_t i = head; i < now - tail; ++i)
            if (!Hidden(commands_[i].box, now - tail)) AddDamage(commands_[i].box, w, h);
    }
    long long area = 0;
    for (const PixelRect& r : damage_) area += PixelArea(r);
    return static_cast<float>(area) <= MAX_DAMAGE_SHARE * static_cast<float>(w) * static_cast<float>(h);
}

void Renderer::AddDamage(PixelRect r, int w, int h) {
    r = Intersection(r, {0, 0, w, h});
    if (Empty(r)) return;
    // Joined with every region it overlaps or lies close to, until none is left.
    for (size_t i = 0; i < damage_.size();) {
        const PixelRect joined = Union(damage_[i], r);
        if (!Empty(Intersection(damage_[i], r)) ||
            static_cast<float>(PixelArea(joined)) <= JOIN_GROWTH * static_cast<float>(PixelArea(damage_[i]) + PixelArea(r))) {
            r = joined;
            damage_[i] = damage_.back();
            damage_.pop_back();
            i = 0;
        } else {
            ++i;
        }
    }
    if (damage_.size() < MAX_DAMAGE_REGIONS) {
        damage_.push_back(r);
        return;
    }
    // Too many apart: joined with the one that grows least.
    size_t best = 0;
    long long growth = -1;
    for (size_t i = 0; i < damage_.size(); ++i) {
        const long long g = PixelArea(Union(damage_[i], r)) - PixelArea(damage_[i]);
        if (growth < 0 || g < growth) {
            growth = g;
            best = i;
        }
    }
    r = Union(damage_[best], r);
    damage_[best] = damage_.back();
    damage_.pop_back();
    AddDamage(r, w, h);
}

// Draws the region again as a whole drawing would, inside it only.
void Renderer::DrawRegion(const PixelRect& r, bool fromLayer) {
    const size_t first = fromLayer ? layerCount_ : 0;
    // Under the last draw that covers the region whole nothing shows.
    for (size_t i = used_; i-- > first;)
        if (Contains(commands_[i].cover, r)) {
            Execute(i, used_, &r);
            return;
        }
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_RenderSetClipRect(renderer_, &rect);
    if (fromLayer) {
        SDL_RenderCopy(renderer_, layer_.get(), &rect, &rect);
    } else {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, BACKDROP.r, BACKDROP.g, BACKDROP.b, BACKDROP.a);
        SDL_RenderFillRect(renderer_, &rect);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    }
    ++lastDraws_;
    Execute(fromLayer ? layerCount_ : 0, used_, &r);
}

bool Renderer::BuildLayer(size_t count, int w, int h) {
    if (!layer_ || layerW_ != w || layerH_ != h) {
        layer_.reset();
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(renderer_, &info);
        const Uint32 format = info.num_texture_formats > 0 ? info.texture_formats[0] : Uint32{SDL_PIXELFORMAT_ARGB8888};
        layer_.reset(SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, w, h));
        if (!layer_) return false;
        layerW_ = w;
        layerH_ = h;
    }
    SDL_Texture* const target = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, layer_.get()) != 0) return false;
    Clear();
    const size_t draws = lastDraws_;
    Execute(0, count);
    lastDraws_ = draws;
    SDL_SetRenderTarget(renderer_, target);
    // Copied pixel for pixel over the cleared screen: no blending, no filtering.
    SDL_SetTextureBlendMode(layer_.get(), SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(layer_.get(), SDL_ScaleModeNearest);
    layerOf_.assign(commands_.begin(), commands_.begin() + static_cast<std::ptrdiff_t>(count));
    layerCount_ = count;
    return true;
}

void Renderer::DrawQuad(SDL_Texture* texture, Vec2 size, const Affine& m, Color color, bool opaque) {
    const SDL_Color c = ToSdl(color);
    if (c.a == 0) return;
    if (m.b == 0.0f && m.c == 0.0f) {
        // Unturned rectangles go through the renderer's plain copy and fill,
        // which a software renderer does far faster than triangles.
        const Vec2 p0 = m.Apply({0, size.y}), p1 = m.Apply({size.x, 0});
        const SDL_FRect dst{std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::abs(p1.x - p0.x), std::abs(p1.y - p0.y)};
        const int flip = (m.a < 0 ? SDL_FLIP_HORIZONTAL : 0) | (m.d > 0 ? SDL_FLIP_VERTICAL : 0);
        if (texture == white_.get() && flip == 0) {
            SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
            SDL_RenderFillRectF(renderer_, &dst);
            return;
        }
        SDL_SetTextureColorMod(texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(texture, c.a);
        SDL_SetTextureBlendMode(texture, opaque && c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        // The plain copy: the turning copy goes through a scratch surface in software.
        if (flip == 0)
            SDL_RenderCopyF(renderer_, texture, nullptr, &dst);
        else
            SDL_RenderCopyExF(renderer_, texture, nullptr, &dst, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
        return;
    }
    SDL_SetTextureColorMod(texture, 255, 255, 255);
    SDL_SetTextureAlphaMod(texture, 255);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // Layout space is y up; texture rows run top down.
    const Vec2 corners[4] = {m.Apply({0, size.y}), m.Apply({size.x, size.y}), m.Apply({size.x, 0}), m.Apply({0, 0})};
    const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {{corners[i].x, corners[i].y}, c, uv[i]};
    static const int INDICES[6] = {0, 1, 2, 0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, v, 4, INDICES, 6);
}

const Renderer::SpriteTexture* Renderer::TextureFor(const Sprite* sprite, int pixelHeight) {
    const auto key = std::make_pair(sprite, std::clamp(pixelHeight, 1, 4096));
    if (auto it = sprites_.find(key); it != sprites_.end()) {
        it->second.lastUsed = drawCount_;
        return it->second.texture ? &it->second : nullptr;
    }
    if (sprites_.size() >= MAX_SPRITE_TEXTURES)
        std::erase_if(sprites_, [this](const auto& kv) { return kv.second.lastUsed + STALE_AFTER < drawCount_; });
    PixelData px = sprite->generate ? sprite->generate(key.second) : PixelData{};
    SpriteTexture st;
    st.lastUsed = drawCount_;
    st.madeInFrame = frame_;
    if (px.width > 0 && px.height > 0 && px.pixels.size() == static_cast<size_t>(px.width) * px.height) {
        st.opaque = std::all_of(px.pixels.begin(), px.pixels.end(), [](uint32_t p) { return (p >> 24) == 0xff; });
        st.width = px.width;
        st.height = px.height;
        st.opaqueInset = OpaqueInset(px);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px.pixels.data(), px.width, px.height, 32, px.width * 4,
                                                            SDL_PIXELFORMAT_ABGR8888);
        if (s) {
            st.texture.reset(SDL_CreateTextureFromSurface(renderer_, s));
            SDL_FreeSurface(s);
        }
        if (st.texture) SDL_SetTextureScaleMode(st.texture.get(), SDL_ScaleModeLinear);
    }
    if (!st.texture) Log::Warning("sprite " + Log::Outside(sprite->name) + " could not be made");
    auto& slot = sprites_[key] = std::move(st);
    return slot.texture ? &slot : nullptr;
}

void Renderer::DrawSprite(const Sprite* sprite, Vec2 size, const Affine& m, Color color) {
    if (size.x <= 0 || size.y <= 0) return;
    DrawCommand& c = Record();
    c.isText = false;
    c.sprite = sprite;
    c.texture = sprite ? ResolveSprite(sprite, PixelHeight(size, m)) : 0;
    c.size = size;
    c.m = m;
    c.color = color;
    c.box = Bounds(c);
    c.cover = Cover(c);
}

// Drawn over an opaque part with full colour, a pixel takes the draw's colour
// whatever was under it: upright, unflipped fills and pictures only, minus a
// pixel of margin for the filtering and the edge rules.
PixelRect Renderer::Cover(const DrawCommand& c) {
    const Affine& m = c.m;
    if (c.isText || ToSdl(c.color).a != 255 || m.b != 0.0f || m.c != 0.0f || m.a <= 0.0f || m.d >= 0.0f) return {};
    const Vec2 p0 = m.Apply({0, c.size.y}), p1 = m.Apply({c.size.x, 0});
    float x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
    if (c.sprite) {
        const SpriteTexture* st = TextureFor(c.sprite, c.texture);
        if (!st || st->opaqueInset < 0) return {};
        // Pixels whose filtered samples all fall on the opaque texels.
        const float sx = (x1 - x0) / static_cast<float>(st->width), sy = (y1 - y0) / static_cast<float>(st->height);
        const float k = static_cast<float>(st->opaqueInset) + 0.5f;
        x0 += k * sx, x1 -= k * sx, y0 += k * sy, y1 -= k * sy;
    }
    if (!(x0 < x1 && y0 < y1) || std::abs(x0) > MAX_COORDINATE || std::abs(x1) > MAX_COORDINATE ||
        std::abs(y0) > MAX_COORDINATE || std::abs(y1) > MAX_COORDINATE)
        return {};
    const int left = static_cast<int>(std::ceil(x0)) + 1, top = static_cast<int>(std::ceil(y0)) + 1;
    const int right = static_cast<int>(std::floor(x1)) - 1, bottom = static_cast<int>(std::floor(y1)) - 1;
    if (right <= left || bottom <= top) return {};
    PixelRect cover{left, top, right - left, bottom - top};
    if (c.clipped) cover = Intersection(cover, {c.clip[0], c.clip[1], c.clip[2], c.clip[3]});
    return cover;
}

bool Renderer::Hidden(const PixelRect& box, size_t from) const {
    for (const Covering& c : covers_)
        if (c.index >= from && Contains(c.rect, box)) return true;
    return false;
}

PixelRect Renderer::Bounds(const DrawCommand& c) {
    if (ToSdl(c.color).a == 0) return {};
    Vec2 size = c.size;
    Affine m = c.m;
    if (c.isText) {
        const TextTexture* t = TextFor(c);
        if (!t) return {};
        TextQuad(c, *t, size, m);
    }
    const Vec2 corners[4] = {m.Apply({0, 0}), m.Apply({size.x, 0}), m.Apply({0, size.y}), m.Apply(size)};
    float x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Vec2& p : corners) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    // A pixel of margin: filtering and edge rules never reach past it.
    const auto edge = [](float v) {
        return std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, -MAX_COORDINATE, MAX_COORDINATE));
    };
    const int left = edge(std::floor(x0)) - 1, top = edge(std::floor(y0)) - 1;
    PixelRect box{left, top, edge(std::ceil(x1)) + 1 - left, edge(std::ceil(y1)) + 1 - top};
    if (c.clipped) box = Intersection(box, {c.clip[0], c.clip[1], c.clip[2], c.clip[3]});
    return box;
}

bool Renderer::Settled(Asked& asked) const {
    if (asked.lastFrame != frame_) {
        asked.frames = asked.lastFrame + 1 == frame_ ? asked.frames + 1 : 1;
        asked.lastFrame = frame_;
    }
    return asked.frames >= SETTLE_FRAMES;
}

int Renderer::ResolveSprite(const Sprite* sprite, int wanted) {
    const auto key = std::make_pair(sprite, wanted);
    if (sprites_.contains(key) || Settled(spriteSizes_[key])) return wanted;
    int best = wanted;
    float bestRatio = MAX_STAND_IN_RATIO;
    for (auto it = sprites_.lower_bound({sprite, 0}); it != sprites_.end() && it->first.first == sprite; ++it) {
        if (!it->second.texture || it->second.madeInFrame >= frame_) continue;
        const float ratio = static_cast<float>(std::max(it->first.second, wanted)) /
                            static_cast<float>(std::min(it->first.second, wanted));
        if (ratio <= bestRatio) {
            bestRatio = ratio;
            best = it->first.second;
        }
    }
    return best;
}

int Renderer::ResolveText(const std::string& text, int wanted, bool bold) {
    const auto view = std::make_tuple(std::string_view(text), wanted, bold);
    auto asked = textSizes_.find(view);
    if (asked == textSizes_.end()) asked = textSizes_.emplace(std::make_tuple(text, wanted, bold), Asked{}).first;
    if (Settled(asked->second) || texts_.contains(view)) return wanted;
    int best = wanted;
    float bestRatio = MAX_STAND_IN_RATIO;
    for (auto it = texts_.lower_bound(std::make_tuple(std::string_view(text), 0, false));
         it != texts_.end() && std::get<0>(it->first) == text; ++it) {
        if (std::get<2>(it->first) != bold || !it->second.texture || it->second.madeInFrame >= frame_) continue;
        const int px = std::get<1>(it->first);
        const float ratio = static_cast<float>(std::max(px, wanted)) / static_cast<float>(std::min(px, wanted));
        if (ratio <= bestRatio) {
            bestRatio = ratio;
            best = px;
        }
    }
    return best;
}

void Renderer::PaintSprite(const Sprite* sprite, int pixelHeight, Vec2 size, const Affine& m, Color color) {
    SDL_Texture* tex = white_.get();
    if (sprite) {
        const SpriteTexture* st = TextureFor(sprite, pixelHeight);
        if (!st) return;
        DrawQuad(st->texture.get(), size, m, color, st->opaque);
        return;
    }
    DrawQuad(tex, size, m, color);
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
            Log::Warning(std::string("font could not be opened: ") + TTF_GetError());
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

void Renderer::DrawText(const Text& text, Vec2 size, const Affine& m, Color color) {
    if (text.text.empty()) return;
    DrawCommand& c = Record();
    c.isText = true;
    c.sprite = nullptr;
    c.text.assign(text.text);
    c.fontSize = text.fontSize;
    c.bold = text.bold;
    c.align = static_cast<int>(text.align);
    c.texture = ResolveText(c.text, FontPixels(text.fontSize, m), text.bold);
    c.size = size;
    c.m = m;
    c.color = color;
    c.box = Bounds(c);
    c.cover = Cover(c);
}

Renderer::TextTexture* Renderer::TextFor(const DrawCommand& text) {
    const int px = text.texture;
    const auto key = std::make_tuple(std::string_view(text.text), px, text.bold);
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TTF_Font* font = Font(px, text.bold);
        if (!font) return nullptr;
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.text.c_str(), SDL_Color{255, 255, 255, 255});
        if (!s) return nullptr;
        TextTexture tt;
        tt.madeInFrame = frame_;
        tt.texture.reset(SDL_CreateTextureFromSurface(renderer_, s));
        tt.width = s->w;
        tt.height = s->h;
        SDL_FreeSurface(s);
        if (!tt.texture) return nullptr;
        SDL_SetTextureScaleMode(tt.texture.get(), SDL_ScaleModeLinear);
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
    return &it->second;
}

void Renderer::TextQuad(const DrawCommand& text, const TextTexture& t, Vec2& size, Affine& m) {
    const float screenScale = std::sqrt(std::abs(text.m.a * text.m.d - text.m.b * text.m.c));
    // A stand-in texture of another size is drawn at the size asked for.
    const float standIn = static_cast<float>(FontPixels(text.fontSize, text.m)) / static_cast<float>(text.texture);
    // The text's box in layout units, placed in the object's rectangle.
    const float w = t.width * standIn / screenScale;
    const float h = t.height * standIn / screenScale;
    float x = 0.0f;
    if (text.align == static_cast<int>(TextAlign::Center)) x = (text.size.x - w) * 0.5f;
    if (text.align == static_cast<int>(TextAlign::Right)) x = text.size.x - w;
    const float y = (text.size.y - h) * 0.5f;
    size = {w, h};
    m = text.m * Affine::Translate({x, y});
}

void Renderer::PaintText(const DrawCommand& text) {
    TextTexture* t = TextFor(text);
    if (!t) return;
    Vec2 size;
    Affine m;
    TextQuad(text, *t, size, m);
    DrawQuad(t->texture.get(), size, m, text.color);
}

}  // namespace engine
