/*
 * Fills four keys of the dump from the leaderboard, dialog, login and shop as they stand at that
 * moment. What has nothing to report is written as null or false, so its key is still there.
 */
#include "scenes/OnlineDump.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "leaderboard/ui/LeaderManager.h"
#include "services/ui/ShopManager.h"
#include "sdk/NativeDialog.h"
#include "sdk/Social.h"

void OnlineDump::Dump(nlohmann::json& out) const {
    const LeaderManager* leader = engine::Engine::Get().FindObjectOfType<LeaderManager>();
    out["leaderboard"] = leader ? leader->Shown() : nlohmann::json(nullptr);

    const auto waiting = sdk::CurrentNativeDialog().Waiting();
    out["dialog"] =
        waiting ? nlohmann::json{{"title", waiting->title}, {"message", waiting->message}, {"type", waiting->layout}}
                : nlohmann::json(nullptr);

    const sdk::Social& social = sdk::CurrentSocial();
    const std::string code = social.PendingLoginCode();
    out["social"] = {{"loggedIn", social.IsLoggedIn()},
                     {"code", code.empty() ? nlohmann::json(nullptr) : nlohmann::json(code)}};

    const auto* shop = engine::Engine::Get().FindObjectOfType<KestrelGame::ShopManager>();
    // False both when no ShopManager is found and when the one found is closed.
    out["shop"] = shop && shop->IsOpen();
}
