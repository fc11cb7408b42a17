#include "screens/mode/ModePanel.h"

#include <string>

#include "engine/Engine.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "leaderboard/ui/TopPlayerCard.h"
#include "screens/mode/PanelMode.h"
#include "services/ui/PromotionRow.h"

namespace scenes {

namespace {

using engine::Color;
using engine::Object;
using palette::CARD;
using palette::HOME_GOLD;
using palette::ON_CONTROL;
using palette::ON_PRIMARY;
using palette::PRIMARY;
using palette::SECONDARY;
using palette::TITLE;

// How many promotion tiles the mode panel shows.
constexpr int TILES = 3;
// The leaderboard over the mode panel grows from this scale the first time it opens.
constexpr float LEADER_START_SCALE = 0.6f;

// A wide button with its icon on the left and its word beside it, apart.
engine::Button* PillButton(engine::Engine& e, std::string name, Object* parent, Rect r, std::string_view icon,
                           std::string caption, Color background, Color foreground) {
    engine::Button* b = MakeButton(e, std::move(name), parent, r, {}, background);
    const float side = r.h * 0.5f;
    Object* io = Place(e, "icon", b->GetObject(), {r.h * 0.3f, (r.h - side) * 0.5f, side, side});
    AddImage(io, icon, foreground)->raycastTarget = false;
    const float left = r.h * 0.3f + side;
    MakeLabel(e, "caption", b->GetObject(), {left, 0, r.w - left - r.h * 0.2f, r.h}, std::move(caption), r.h * 0.3f,
              foreground);
    return b;
}

}  // namespace

engine::Object* BuildModePanel(engine::Engine& e) {
    const engine::Vec2 canvas = e.Canvas();
    Object* root = Cover(Place(e, "PanelMode", nullptr, {0, 0, canvas.x, canvas.y}), engine::Area::SafeArea);
    root->SetActive(false);
    AddBackdrop(e, root);

    // Above the medium rectangle that the advertising shows at the bottom.
    constexpr float W = 600, H = 940;
    Object* card = Pin(Place(e, "modePanel", root, {(canvas.x - W) * 0.5f, 280, W, H}), Edge::Middle);
    AddImage(card, "card_panel", CARD);
    MakeLabel(e, "title", card, {0, H - 96, W, 72}, "READY?", 58, TITLE);

    auto* mode = root->AddComponent<PanelMode>();
    mode->modePanel = card;
    const TopPlayerCard top = BuildTopPlayerCard(e, card, 590);
    mode->playerTop = top.box;
    mode->countryTop = top.country;
    mode->topLoading = top.loading;

    engine::Button* play =
        MakeButton(e, "btnPlay", card, {60, 420, W - 120, 124}, "icon_play", PRIMARY, ON_PRIMARY, "PLAY");
    play->OnClick(mode, &PanelMode::PlayClick);
    engine::Button* scores =
        PillButton(e, "btnModeHighScore", card, {60, 290, 230, 100}, "icon_trophy", "SCORES", SECONDARY, HOME_GOLD);
    scores->OnClick(mode, &PanelMode::HighScoreClick);
    engine::Button* home =
        PillButton(e, "btnModeHome", card, {W - 60 - 230, 290, 230, 100}, "icon_home", "HOME", SECONDARY, ON_CONTROL);
    home->OnClick(mode, &PanelMode::HomeClick);

    mode->adsOther = BuildPromotionRow(e, card, {90, 40, W - 180, 170}, 226, TILES);

    LeaderScreen leader = BuildLeaderboard(e, root);
    leader.root->FindChild("bg")->scale = {LEADER_START_SCALE, LEADER_START_SCALE};
    mode->leaderPanel = leader.root;
    return root;
}


}  // namespace scenes
