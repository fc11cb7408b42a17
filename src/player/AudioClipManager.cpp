#include "player/AudioClipManager.h"

namespace KestrelGame {

namespace {
void AddByName(AudioClipManager::ClipTable& table, const std::vector<engine::ClipPtr>& clips) {
    // A repeated name keeps the first clip listed under it.
    for (const auto& clip : clips)
        if (clip) table.emplace(clip->name, clip);
}
}  // namespace

void AudioClipManager::Awake() {
    // Filled tables mean they were built already; both are left as they are.
    if (!AudioClipDict.empty()) return;
    AddByName(AudioClipDict, audioClips);
    if (AudioMusicDict.empty()) AddByName(AudioMusicDict, audioMusics);
}

}  // namespace KestrelGame
