/*
 * Collects the engine's state into one JSON object: scene and clock values, then sounds, then
 * whatever the enabled components of active objects add.
 */
#include "engine/Dump.h"

#include <cmath>

#include "engine/Engine.h"

namespace engine {

nlohmann::json Engine::Dump() {
    nlohmann::json out;
    out["scene"] = ActiveScene();
    out["frame"] = FrameCount();
    // Rounded to six decimals: 1.23456789 becomes 1.234568.
    out["time"] = std::round(Time() * 1e6) / 1e6;
    out["timeScale"] = TimeScale();
    // What is heard: looping sources that play now, and one-shots since the last dump.
    auto music = nlohmann::json::array();
    for (AudioSource* src : mixer_.Sources())
        if (!IsDead(src) && src->loop && src->IsPlaying() && src->GetObject())
            music.push_back(src->GetObject()->name);
    out["music"] = music;
    auto effects = nlohmann::json::array();
    // Looping clips are left out here because `music` lists their sources while they play.
    for (auto& p : TakePlayedClips())
        if (!p.loop) effects.push_back(p.name);
    out["effects"] = effects;
    VisitActive([&](Object& o) {
        for (auto& c : o.Components())
            if (!IsDead(c.get()) && c->Enabled()) c->Dump(out);
    });
    return out;
}

}  // namespace engine
