#include "engine/Dump.h"

#include <cmath>

#include "engine/Engine.h"

namespace engine {

nlohmann::json DumpState(Engine& engine) {
    nlohmann::json out;
    out["scene"] = engine.ActiveScene();
    out["frame"] = engine.FrameCount();
    out["time"] = std::round(engine.Time() * 1e6) / 1e6;
    out["timeScale"] = engine.TimeScale();
    // What is heard: looping sources that play now, and one-shots since the last dump.
    auto music = nlohmann::json::array();
    for (AudioSource* src : engine.Mixer().Sources())
        if (!Engine::IsDead(src) && src->loop && src->IsPlaying() && src->GetObject())
            music.push_back(src->GetObject()->name);
    out["music"] = music;
    auto effects = nlohmann::json::array();
    for (auto& p : engine.TakePlayedClips())
        if (!p.loop) effects.push_back(p.name);
    out["effects"] = effects;
    engine.VisitActive([&](Object& o) {
        for (auto& c : o.Components())
            if (!Engine::IsDead(c.get()) && c->Enabled()) c->Dump(out);
    });
    return out;
}

nlohmann::json Engine::Dump() { return DumpState(*this); }

}  // namespace engine
