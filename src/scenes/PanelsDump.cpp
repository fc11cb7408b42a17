#include "scenes/PanelsDump.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "game/GameManager.h"
#include "player/DataManager.h"

namespace {
bool IsShown(const engine::Ref<engine::Object>& panel) {
    const engine::Object* o = panel.Get();
    return o && o->ActiveInHierarchy();
}
}  // namespace

void PanelsDump::Dump(nlohmann::json& out) const {
    // Looked up rather than Instance(): a dump must never create a game controller.
    const GameManager* game = engine::Engine::Get().FindObjectOfType<GameManager>();
    out["panels"] = {{"pause", game && IsShown(game->panelPause)},
                     {"over", game && IsShown(game->panelOver)},
                     {"rate", game && IsShown(game->panelRate)}};
    out["best"] = KestrelGame::DataManager::GetBest();
    // Read directly: GetNumberRate would count a game.
    out["rateCount"] = engine::ActivePrefs().GetInt("rate_review", 0);
}
