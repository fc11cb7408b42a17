#include "engine/Resources.h"

#include <map>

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
}  // namespace engine::Resources
