/*
 * Keeps sprites and clips in maps by name, and a queue of clips whose samples are still to be
 * made. AddClipMaker puts the same clip in the map and in the queue, so those who fetched it early
 * see it filled in once MakeNextClip reaches it.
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
}  // namespace

void AddSprite(SpritePtr sprite) {
    // A later sprite of the same name replaces the earlier one. The std::move is only a cast until
    // the assignment, so the name can still be read.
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
    Makers().push_back({clip, std::move(make)});
    AddClip(std::move(clip));
}

bool MakeNextClip() {
    auto& makers = Makers();
    if (makers.empty()) return false;
    // Taken off the queue before make runs, so a make that registers further clips does not
    // disturb this one.
    ClipMaker next = std::move(makers.front());
    makers.pop_front();
    // Nothing plays a clip still pending, so no one reads the samples while they are filled in.
    std::vector<int16_t> samples = next.make();
    // Each frame takes two samples, so 100 frames need 200. A wrong length is only logged, and the
    // samples are used as they came.
    if (samples.size() != next.clip->pendingFrames * 2)
        Log::Warning("the clip " + next.clip->name + " came out " + std::to_string(samples.size() / 2) +
                     " frames long instead of " + std::to_string(next.clip->pendingFrames));
    next.clip->samples = std::move(samples);
    next.clip->pending = false;
    return true;
}

size_t PendingClips() { return Makers().size(); }
}  // namespace engine::Resources
