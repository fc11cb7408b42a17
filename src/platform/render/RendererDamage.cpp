#include <SDL.h>

#include <algorithm>

#include "engine/Engine.h"
#include "platform/render/RenderDetail.h"
#include "platform/render/Renderer.h"

// Drawing a picture again only where it differs from the last one.
namespace platform {

using namespace render;

namespace {
// Regions drawn again apart at most; more are joined.
constexpr size_t MAX_DAMAGE_REGIONS = 16;
// Two regions are drawn as one when that covers at most this much more than both.
constexpr float JOIN_GROWTH = 1.25f;
// Past this share of the output, the picture is drawn whole.
constexpr float MAX_DAMAGE_SHARE = 0.5f;
// A layer costs a full-screen copy; it pays when it stands for more draws than that.
constexpr size_t MIN_LAYER_DRAWS = 4;
}  // namespace

bool Renderer::KeepPicture(bool keeps) {
    // SDL's software renderer samples a clipped scaled copy from a shifted
    // source: a region drawn again would not match the picture around it.
    SDL_RendererInfo info{};
    keeps_ = keeps && SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) == 0;
    haveLast_ = false;
    return keeps_;
}

bool Renderer::DrawChanged(engine::Engine& engine, bool force) {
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
        stableBefore_ = 0;
        for (const PixelRect& r : damage_) DrawRegion(r, layerValid);
        drawn_ = damage_;
    } else {
        // The layer holds a leading run of draws that stayed the same; it is made
        // again from the part that stayed the same since the last picture.
        if (haveLast_ && !resized) {
            size_t stable = 0;
            const size_t n = std::min(used_, last_.size());
            while (stable < n && commands_[stable] == last_[stable]) ++stable;
            // A layer made while more of the picture still moved (a panel opening over
            // a list) stays right but leaves the draws that have stopped since to every
            // picture: it is made again once more of them stood still two pictures running.
            const size_t settled = std::min(stable, stableBefore_);
            stableBefore_ = stable;
            // Worth a layer only when it saves several draws and something is drawn over it.
            if (!layerValid && stable >= MIN_LAYER_DRAWS && stable < used_)
                layerValid = BuildLayer(stable, w, h);
            else if (layerValid && settled >= layerCount_ + MIN_LAYER_DRAWS && settled < used_)
                layerValid = BuildLayer(settled, w, h);
        } else {
            stableBefore_ = 0;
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

bool Renderer::Hidden(const PixelRect& box, size_t from) const {
    for (const Covering& c : covers_)
        if (c.index >= from && Contains(c.rect, box)) return true;
    return false;
}

}  // namespace platform
