/*
 * Builds the game-over panel: a root carrying OverManager and a card holding the labels, the badge
 * and the buttons. The manager gets references to the parts it changes later, and each button
 * calls one of its methods. Rectangles are x, y, width and height, with y growing upwards, so the
 * title at 640 lies above the buttons at 212.
 */
#include "screens/over/OverPanel.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Resources.h"
#include "kit/PanelCard.h"
#include "game/Rewards.h"
#include "screens/over/OverManager.h"

namespace scenes {

namespace {
using palette::GOLD;
using palette::MUTED;
using palette::ON_PRIMARY;
using palette::PRIMARY;
using palette::TITLE;
}  // namespace

engine::Object* BuildOver(engine::Engine& e) {
    engine::Object* bg = nullptr;
    // MakePanel also hands back the card through its last argument; everything below is placed on
    // that card, not on the root.
    engine::Object* root = MakePanel(e, "PanelOver", "card_panel", CARD_H, &bg);
    auto* over = root->AddComponent<OverManager>();
    over->bg = bg;

    MakeLabel(e, "title", bg, {0, 640, CARD_W, 86}, "GAME OVER", 62, TITLE);
    MakeLabel(e, "lblScore", bg, {0, 590, CARD_W, 40}, "SCORE", 28, MUTED);
    // The zero stands until ShowOver writes the score. The label spans 486 to 590, ending where
    // the caption above it begins.
    engine::Object* score = MakeLabel(e, "txtScore", bg, {0, 486, CARD_W, 104}, "0", 96, TITLE);
    over->txtScore = score->GetComponent<engine::Text>();

    // The best score sits under a trophy, in gold, smaller than the score of this game.
    AddImage(Place(e, "iconBest", bg, {CARD_W * 0.5f - 66, 432, 40, 40}), "icon_trophy", GOLD)->raycastTarget = false;
    MakeLabel(e, "lblBest", bg, {CARD_W * 0.5f - 18, 432, 140, 40}, "BEST", 28, GOLD, engine::TextAlign::Left);
    engine::Object* best = MakeLabel(e, "txtBest", bg, {0, 366, CARD_W, 64}, "0", 54, GOLD);
    over->txtBest = best->GetComponent<engine::Text>();

    // A new best: a gold badge across the card's top edge, with a star at each end.
    engine::Object* badge = Place(e, "newBest", bg, {CARD_W * 0.5f - 180, CARD_H - 34, 360, 68});
    // At 68 high and starting 34 below the card's top, the badge lies half above the edge. Like
    // its stars, it is no raycast target.
    AddImage(badge, "card_button", GOLD)->raycastTarget = false;
    // The stars span 20 to 60 and 300 to 340 of the badge's 360, leaving 20 at either end; the
    // label between them runs from 64 to 296.
    AddImage(Place(e, "starLeft", badge, {20, 14, 40, 40}), "icon_star", TITLE)->raycastTarget = false;
    AddImage(Place(e, "starRight", badge, {300, 14, 40, 40}), "icon_star", TITLE)->raycastTarget =
        false;
    MakeLabel(e, "lblNewBest", badge, {64, 0, 232, 68}, "NEW BEST!", 32, palette::ON_GOLD);
    badge->AddComponent<BestBadge>()->sparkColors = palette::BEST_SPARKS;
    // Starts hidden; ShowOver decides on each showing.
    badge->SetActive(false);
    over->newBest = badge;

    engine::Button* replay = MakeButton(e, "btnReplay", bg, {WIDE_BUTTON_X, 212, WIDE_BUTTON_W, 124}, "icon_replay",
                                        PRIMARY, ON_PRIMARY, "REPLAY");
    replay->OnClick(over, &OverManager::ReplayClick);

    engine::Button* home = IconButton(e, "btnHome", bg, 0, "icon_home");
    home->OnClick(over, &OverManager::HomeClick);
    engine::Button* high = IconButton(e, "btnHighScore", bg, 1, "icon_trophy", GOLD);
    high->OnClick(over, &OverManager::HighScoreClick);
    engine::Button* rate = IconButton(e, "btnRate", bg, 2, "icon_star", GOLD);
    rate->OnClick(over, &OverManager::RateClick);
    return root;
}

}  // namespace scenes
