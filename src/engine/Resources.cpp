/*
 * Keeps sprites and clips in tables by name, where a later registration replaces an earlier one. A
 * clip without samples enters its table at once, marked pending, while its maker waits in a queue
 * worked off from the front or in a map searched on play. Both ways end in Fill, which completes
 * the same clip object, so pointers handed out earlier see the samples.
 */
#include "engine/Resources.h"

#include <deque>
#include <map>
#include <utility>

#include "engine/Log.h"

namespace engine::Resources {
namespace {
std::map<std::string, SpritePtr, std::less<>>& Sprites() {
    static std::map<std::string, SpritePtr, std::less<>> m;
    return m;
}
std::map<std::string, ClipPtr, std::less<>>& Clips() {
    static std::map<std::string, ClipPtr, std::less<>> m;
    return m;
}
struct ClipMaker {
    std::shared_ptr<AudioClip> clip;
    std::function<std::vector<int16_t>()> make;
};
std::deque<ClipMaker>& Makers() {
    static std::deque<ClipMaker> q;
    return q;
}
// Keyed by address: the entry's shared pointer keeps the clip alive, so no other clip can take
// that address meanwhile.
std::map<const AudioClip*, ClipMaker>& OnPlayMakers() {
    static std::map<const AudioClip*, ClipMaker> m;
    return m;
}
// Nothing plays a clip still pending, so no one reads the samples while they are filled in.
void Fill(ClipMaker& maker) {
    std::vector<int16_t> samples = maker.make();
    // Two samples per frame: 100 frames need 200, and 180 are logged as 90 frames but still used.
    if (samples.size() != maker.clip->pendingFrames * 2)
        Log::Warning("the clip " + maker.clip->name + " came out " + std::to_string(samples.size() / 2) +
                     " frames long instead of " + std::to_string(maker.clip->pendingFrames));
    maker.clip->samples = std::move(samples);
    maker.clip->pending = false;
}
}  // namespace

void AddSprite(SpritePtr sprite) {
    if (sprite) Sprites()[sprite->name] = std::move(sprite);
}
SpritePtr GetSprite(std::string_view name) {
    auto it = Sprites().find(name);
    return it == Sprites().end() ? nullptr : it->second;
}
void AddClip(ClipPtr clip) {
    if (clip) Clips()[clip->name] = std::move(clip);
}
ClipPtr GetClip(std::string_view name) {
    auto it = Clips().find(name);
    return it == Clips().end() ? nullptr : it->second;
}

void AddClipMaker(std::string name, size_t frames, std::function<std::vector<int16_t>()> make) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->pending = true;
    clip->pendingFrames = frames;
    // Copies the pointer, because the queue and the name table share one clip.
    Makers().push_back({clip, std::move(make)});
    AddClip(std::move(clip));
}

bool MakeNextClip() {
    auto& makers = Makers();
    if (makers.empty()) return false;
    // Taken out before it runs, so a maker that registers further clips finds the queue already
    // without it.
    ClipMaker next = std::move(makers.front());
    makers.pop_front();
    Fill(next);
    return true;
}

void AddClipMadeOnPlay(std::string name, size_t frames, std::function<std::vector<int16_t>()> make) {
    auto clip = std::make_shared<AudioClip>();
    clip->name = std::move(name);
    clip->pending = true;
    clip->pendingFrames = frames;
    auto& makers = OnPlayMakers();
    // A clip registered again under its name replaces the one before it.
    if (ClipPtr old = GetClip(clip->name)) makers.erase(old.get());
    makers[clip.get()] = {clip, std::move(make)};
    AddClip(std::move(clip));
}

bool MakeForPlay(const ClipPtr& clip) {
    if (!clip) return false;
    if (clip->IsReady()) return true;
    auto& makers = OnPlayMakers();
    auto it = makers.find(clip.get());
    // A pending clip from AddClipMaker ends here too and keeps its place in the queue.
    if (it == makers.end()) return false;
    ClipMaker maker = std::move(it->second);
    makers.erase(it);
    Fill(maker);
    return true;
}

// Clips made on play are not counted.
size_t PendingClips() { return Makers().size(); }
}  // namespace engine::Resources
