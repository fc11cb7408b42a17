/*
 * Builds a JSON snapshot of the running game: engine state, sounds and pressable buttons, then
 * what live, enabled components add to the same object. ControlsDump picks the buttons and
 * ScreenRect places them in pixels. Taking a dump uses up the played clips, so the next one lists
 * only later effects.
 */
#include "engine/Dump.h"

#include <cmath>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/PointerRouter.h"

namespace engine {

nlohmann::json Engine::Dump() {
    nlohmann::json out;
    out["scene"] = ActiveScene();
    out["frame"] = FrameCount();
    out["time"] = std::round(Time() * 1e6) / 1e6;
    out["timeScale"] = TimeScale();
    // What is heard: looping sources that play now, and one-shots since the last dump.
    auto music = nlohmann::json::array();
    for (AudioSource* src : mixer_.Sources())
        if (!IsDead(src) && src->loop && src->IsPlaying() && src->GetObject())
            music.push_back(src->GetObject()->name);
    out["music"] = music;
    auto effects = nlohmann::json::array();
    // Looping clips are taken here too, but skipped: music reports them by source.
    for (auto& p : TakePlayedClips())
        if (!p.loop) effects.push_back(p.name);
    out["effects"] = effects;
    out["controls"] = ControlsDump();
    VisitActive([&](Object& o) {
        for (auto& c : o.Components())
            if (!IsDead(c.get()) && c->Enabled()) c->Dump(out);
    });
    return out;
}

nlohmann::json ScreenRect(const Engine& e, const Object& o) {
    const Affine m = e.CanvasToScreen() * o.LocalToWorld();
    // The canvas has y up, so the far corner lands higher on screen: on an 800x600 canvas and
    // screen, origin (100, 50) with size 200x40 gives y 550 and 510, hence min and fabs.
    const Vec2 a = m.Apply({0, 0}), b = m.Apply(o.size);
    auto tenth = [](float v) { return std::round(v * 10.0f) / 10.0f; };
    return {tenth(std::min(a.x, b.x)), tenth(std::min(a.y, b.y)), tenth(std::fabs(b.x - a.x)),
            tenth(std::fabs(b.y - a.y))};
}

nlohmann::json Engine::ControlsDump() const {
    auto controls = nlohmann::json::array();
    VisitActive([&](Object& o) {
        auto* b = o.GetComponent<Button>();
        if (!b || !b->Enabled() || !b->Interactable() || IsDead(b)) return;
        // Only what a finger reaches: the topmost button at its own centre is itself.
        const Vec2 centre = o.LocalToWorld().Apply(o.size * 0.5f);
        // A button covered at its centre is left out even if its edges show.
        if (PointerRouter::HitTest(centre, Roots()) != b) return;
        controls.push_back({{"name", o.name}, {"rect", ScreenRect(*this, o)}});
    });
    return controls;
}

}  // namespace engine
