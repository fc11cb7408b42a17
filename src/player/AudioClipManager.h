#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/Audio.h"
#include "framework/KestrelSingleton.h"

namespace KestrelGame {

// Name-to-clip tables for a scene, built once from the clips its authors assigned.
class AudioClipManager final : public KestrelSingleton<AudioClipManager> {
public:
    using ClipTable = std::map<std::string, engine::ClipPtr, std::less<>>;

    std::vector<engine::ClipPtr> audioClips;
    ClipTable AudioClipDict;
    std::vector<engine::ClipPtr> audioMusics;
    ClipTable AudioMusicDict;

protected:
    void Awake() override;
};

}  // namespace KestrelGame
