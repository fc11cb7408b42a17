/*
 * Follows HomeManager's reference to the mode panel and reports what its PanelMode says is shown.
 */
#include "screens/home/HomeDump.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "screens/home/HomeManager.h"
#include "screens/mode/PanelMode.h"

void HomeDump::Dump(nlohmann::json& out) const {
    // Written first, so every early way out leaves the key in place.
    out["home"] = nullptr;
    engine::Engine& e = engine::Engine::Get();
    if (e.ActiveScene() != "HomeScene") return;
    const HomeManager* home = e.FindObjectOfType<HomeManager>();
    const engine::Object* panel = home ? home->panelMode.Get() : nullptr;
    if (const PanelMode* mode = panel ? panel->GetComponent<PanelMode>() : nullptr) out["home"] = mode->Shown();
}
