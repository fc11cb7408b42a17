/*
 * Builds the pause, game-over and rate panels as hidden object trees and connects their buttons to
 * the manager component on each root. Each builder gets a root and a centred card from MakePanel,
 * hangs labels and buttons on the card, and hands the manager the objects it has to change later.
 * Positions are {x, y, width, height}, with y counted up from the bottom of the parent. Creation
 * order matters, because later objects are drawn over earlier ones.
 */
#include "layouts/GamePanels.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Resources.h"
#include "layouts/LeaderboardScreen.h"
#include "layouts/Palette.h"
#include "layouts/SceneKit.h"
#include "screens/ButtonRate.h"
#include "screens/OverManager.h"
#include "layouts/PanelsDump.h"
#include "screens/PauseManager.h"
#include "screens/RateManager.h"
#include "screens/Rewards.h"

namespace scenes {

namespace {

using engine::Color;
using palette::CARD;
using palette::GOLD;
using palette::MUTED;
using palette::ON_PRIMARY;
using palette::ON_SECONDARY;
using palette::PRIMARY;
using palette::SECONDARY;
using palette::TITLE;

constexpr float CARD_W = 600;
constexpr float CARD_H = 760;
constexpr float WIDE_H = 520;
constexpr float WIDE_BUTTON_X = 80;
// The same margin on both sides: 600 - 2 * 80 = 440 wide.
constexpr float WIDE_BUTTON_W = CARD_W - 2 * WIDE_BUTTON_X;
constexpr float ICON_BUTTON = 112;
constexpr float ICON_ROW_Y = 64;

// A hidden root over the safe area whose dimmed backdrop swallows every touch meant for the game,
// with the card `bg` in its middle.
engine::Object* MakePanel(engine::Engine& e, std::string name, std::string_view card, float cardHeight,
                          engine::Object** bg) {
    const engine::Vec2 canvas = e.Canvas();
    engine::Object* root = Cover(Place(e, std::move(name), nullptr, {0, 0, canvas.x, canvas.y}), engine::Area::SafeArea);
    // Added before the card, so the card is drawn over the dimming and its buttons stay in reach
    // of touches.
    AddBackdrop(e, root);
    *bg = Pin(Place(e, "bg", root, {(canvas.x - CARD_W) * 0.5f, (canvas.y - cardHeight) * 0.5f, CARD_W, cardHeight}),
              Edge::Middle);
    AddImage(*bg, card, CARD);
    // Hidden from the start; the callers go on adding children to the card under the inactive
    // root.
    root->SetActive(false);
    return root;
}

// Three square icon buttons side by side along the bottom of a card.
Rect IconSlot(int index) {
    // Three buttons and two gaps take 3 * 112 + 2 * 36 = 408 of the card's 600, which leaves 96 on
    // each side and puts the slots at x = 96, 244 and 392. The index must be 0 to 2.
    constexpr float GAP = 36;
    return Layout::CentredRow({0, ICON_ROW_Y, CARD_W, ICON_BUTTON}, 3, ICON_BUTTON, GAP)[index];
}

// A button with a picture and no caption, placed in one of the three slots of IconSlot. The icon
// colour can be overridden, as the gold stars and trophy do.
engine::Button* IconButton(engine::Engine& e, std::string name, engine::Object* parent, int slot, std::string_view icon,
                           Color iconColor = ON_SECONDARY) {
    return MakeButton(e, parent,
                      {.name = std::move(name),
                       .at = IconSlot(slot),
                       .icon = icon,
                       .background = SECONDARY,
                       .foreground = iconColor,
                       .card = "button"});
}

engine::Object* BuildPause(engine::Engine& e) {
    engine::Object* bg = nullptr;
    engine::Object* root = MakePanel(e, "PanelPause", "card_panel", CARD_H, &bg);
    auto* pause = root->AddComponent<PauseManager>();
    pause->bg = bg;
    // The sound and music buttons below are built with their "on" pictures whatever the current
    // setting is. PauseManager receives both pictures of each pair here, and the two buttons
    // further down, so it has what it needs to show the real state.
    pause->s_sound_on = engine::Resources::GetSprite("icon_sound_on");
    pause->s_sound_off = engine::Resources::GetSprite("icon_sound_off");
    pause->s_music_on = engine::Resources::GetSprite("icon_music_on");
    pause->s_music_off = engine::Resources::GetSprite("icon_music_off");

    MakeLabel(e, "title", bg, {0, 630, CARD_W, 90}, "PAUSED", 64, TITLE);

    // The rows are stacked by hand: this button covers y 462 to 586, NEW GAME 334 to 434, HOME 210
    // to 310, and the icon row 64 to 176. Changing one height means moving its neighbours.
    engine::Button* resume = MakeButton(e, bg,
                                        {.name = "btnContinue",
                                         .at = {WIDE_BUTTON_X, 462, WIDE_BUTTON_W, 124},
                                         .icon = "icon_play",
                                         .background = PRIMARY,
                                         .foreground = ON_PRIMARY,
                                         .caption = "CONTINUE"});
    resume->OnClick(pause, &PauseManager::CoutinueClick);
    engine::Button* newGame = MakeButton(e, "btnNewGame", bg, {WIDE_BUTTON_X, 334, WIDE_BUTTON_W, 100}, "icon_replay",
                                         SECONDARY, ON_SECONDARY, "NEW GAME");
    newGame->OnClick(pause, &PauseManager::NewGame);
    engine::Button* home = MakeButton(e, "btnHome", bg, {WIDE_BUTTON_X, 210, WIDE_BUTTON_W, 100}, "icon_home",
                                      SECONDARY, ON_SECONDARY, "HOME");
    home->OnClick(pause, &PauseManager::HomeClick);

    engine::Button* sound = IconButton(e, "btnSound", bg, 0, "icon_sound_on");
    sound->OnClick(pause, &PauseManager::SoundClick);
    pause->btnSound = sound;
    engine::Button* music = IconButton(e, "btnMusic", bg, 1, "icon_music_on");
    music->OnClick(pause, &PauseManager::MusicClick);
    pause->btnMusic = music;
    engine::Button* rate = IconButton(e, "btnRate", bg, 2, "icon_star", GOLD);
    rate->OnClick(pause, &PauseManager::RateClick);
    return root;
}

engine::Object* BuildOver(engine::Engine& e) {
    engine::Object* bg = nullptr;
    engine::Object* root = MakePanel(e, "PanelOver", "card_panel", CARD_H, &bg);
    auto* over = root->AddComponent<OverManager>();
    over->bg = bg;

    MakeLabel(e, "title", bg, {0, 640, CARD_W, 86}, "GAME OVER", 62, TITLE);
    MakeLabel(e, "lblScore", bg, {0, 590, CARD_W, 40}, "SCORE", 28, MUTED);
    // The "0" here and in txtBest is only a starting text; OverManager gets both Text components
    // to fill in.
    engine::Object* score = MakeLabel(e, "txtScore", bg, {0, 486, CARD_W, 104}, "0", 96, TITLE);
    over->txtScore = score->GetComponent<engine::Text>();

    // The best score sits under a trophy, in gold, smaller than the score of this game.
    AddImage(Place(e, "iconBest", bg, {CARD_W * 0.5f - 66, 432, 40, 40}), "icon_trophy", GOLD)->raycastTarget = false;
    MakeLabel(e, "lblBest", bg, {CARD_W * 0.5f - 18, 432, 140, 40}, "BEST", 28, GOLD, engine::TextAlign::Left);
    engine::Object* best = MakeLabel(e, "txtBest", bg, {0, 366, CARD_W, 64}, "0", 54, GOLD);
    over->txtBest = best->GetComponent<engine::Text>();

    // A new best: a gold badge across the card's top edge, with a star at each end.
    engine::Object* badge = Place(e, "newBest", bg, {CARD_W * 0.5f - 180, CARD_H - 34, 360, 68});
    AddImage(badge, "card_button", GOLD)->raycastTarget = false;
    // Both stars keep 20 from the badge's ends, at x 20 to 60 and 300 to 340 of 360, and the text
    // fills 64 to 296 between them.
    AddImage(Place(e, "starLeft", badge, {20, 14, 40, 40}), "icon_star", TITLE)->raycastTarget = false;
    AddImage(Place(e, "starRight", badge, {300, 14, 40, 40}), "icon_star", TITLE)->raycastTarget =
        false;
    MakeLabel(e, "lblNewBest", badge, {64, 0, 232, 68}, "NEW BEST!", 32, palette::ON_GOLD);
    badge->AddComponent<BestBadge>()->sparkColors = palette::BEST_SPARKS;
    // Off until it is needed; newBest gives OverManager the object to switch on.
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

engine::Object* BuildRate(engine::Engine& e) {
    constexpr int STAR_COUNT = 5;
    constexpr float STAR = 88;
    constexpr float STAR_GAP = 16;
    constexpr float CLOSE = 64;
    constexpr float CLOSE_MARGIN = 20;

    engine::Object* bg = nullptr;
    engine::Object* root = MakePanel(e, "PanelRate", "card_wide", WIDE_H, &bg);
    auto* rate = root->AddComponent<RateManager>();

    MakeLabel(e, "title", bg, {0, 348, CARD_W, 70}, "ENJOYING ORNAMO?", 42, TITLE);
    MakeLabel(e, "subtitle", bg, {0, 302, CARD_W, 44}, "Tap a star to rate the game", 28, MUTED);

    // Loaded once and shared by all five stars.
    const engine::SpritePtr lit = engine::Resources::GetSprite("icon_star");
    const engine::SpritePtr unlit = engine::Resources::GetSprite("icon_star_outline");
    // Five stars and four gaps take 5 * 88 + 4 * 16 = 504, leaving 48 on each side of the card.
    const Layout stars = Layout::CentredRow({0, 192, CARD_W, STAR}, STAR_COUNT, STAR, STAR_GAP);
    for (int i = 0; i < STAR_COUNT; ++i) {
        engine::Object* o = Place(e, "star" + std::to_string(i + 1), bg, stars[i]);
        engine::Image* image = AddImage(o, "icon_star_outline", GOLD);
        auto* button = o->AddComponent<engine::Button>();
        // The star's own picture serves as the button's graphic, so no separate background is
        // needed.
        button->targetGraphic = image;
        auto* star = o->AddComponent<ButtonRate>();
        star->starActive = lit;
        star->starDeactive = unlit;
        // Counted from 0 while the object names count from 1: "star1" has index 0 and "star5"
        // index 4. The list below is filled in the same order, so a star's place in it equals its
        // StarIndex.
        star->StarIndex = i;
        rate->listButtonRate.push_back(star);
    }

    // Narrowed by 40 on each side, so it stays centred: x 120 to 480.
    engine::Button* send = MakeButton(e, "btnSend", bg, {WIDE_BUTTON_X + 40, 52, WIDE_BUTTON_W - 80, 112}, "icon_send",
                                      PRIMARY, ON_PRIMARY, "SEND");
    send->OnClick(rate, &RateManager::SendRate);
    rate->btnSend = send;

    engine::Button* close =
        MakeButton(e, "btnClose", bg, {CARD_W - CLOSE - CLOSE_MARGIN, WIDE_H - CLOSE - CLOSE_MARGIN, CLOSE, CLOSE},
                   "icon_close", SECONDARY, ON_SECONDARY, {}, "button");
    close->OnClick(rate, &RateManager::ClosePanel);
    return root;
}

}  // namespace

// Builds from the bottom layer up: pause, game over, leaderboard, rate. The leaderboard's root is
// handed to OverManager through leaderObj, so game over must be built before it.
GamePanels BuildGamePanels(engine::Engine& e) {
    GamePanels panels{};
    panels.pause = BuildPause(e);
    panels.over = BuildOver(e);
    // Over the game-over panel that opens it.
    panels.over->GetComponent<OverManager>()->leaderObj = BuildLeaderboard(e).root;
    // Last, so that it is drawn over the panel it was opened from.
    panels.rate = BuildRate(e);
    e.CreateObject("PanelsState")->AddComponent<PanelsDump>();
    return panels;
}

}  // namespace scenes
