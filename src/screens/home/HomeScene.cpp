#include "screens/home/HomeScene.h"

#include <array>
#include <string>
#include <vector>

#include "art/HomeArt.h"
#include "engine/Engine.h"
#include "engine/Resources.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/ui/PlayerItem.h"
#include "leaderboard/ui/LeaderboardScreen.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"
#include "services/ui/Services.h"
#include "player/SoundPlayer.h"
#include "kit/AutoMovement.h"
#include "kit/AutoScale.h"
#include "kit/FadeManager.h"
#include "screens/home/HomeManager.h"
#include "kit/MobileScaler.h"
#include "screens/mode/ModePanel.h"
#include "screens/mode/PanelMode.h"
#include "kit/Rotate.h"
#include "kit/StillUnderShade.h"
#include "services/ui/AdsOther.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"
#include "services/ui/ShopManager.h"

namespace scenes {

namespace {

using engine::Color;
using engine::Object;
using palette::CARD;
using palette::FLOATING_CELL;
using palette::HOME_GOLD;
using palette::INSET;
using palette::LETTER_FACES;
using palette::LETTER_SHADOW;
using palette::MUTED;
using palette::ON_CONTROL;
using palette::ON_PRIMARY;
using palette::PRIMARY;
using palette::ROUND;
using palette::SECONDARY;
using palette::TITLE;

// An icon button with a short caption under it, so every button says what it does.
engine::Button* RoundButton(engine::Engine& e, std::string name, Object* parent, float x, float y,
                            std::string_view icon, std::string caption, Color tint = ON_CONTROL) {
    constexpr float SIDE = 112;
    engine::Button* b = MakeButton(e, std::move(name), parent, {x, y, SIDE, SIDE}, icon, ROUND, tint, {}, "card_box");
    MakeLabel(e, "label", b->GetObject(), {-24, -40, SIDE + 48, 34}, std::move(caption), 24, MUTED);
    return b;
}

// What moves the home screen's decoration.
using Motions = std::vector<engine::Ref<engine::Behaviour>>;

// Cells drifting and turning around the title: a hint of what the game is.
void AddFloatingCells(engine::Engine& e, Motions& motions) {
    struct Cell {
        int type;
        Rect at;
        float spin;
    };
    const Cell cells[] = {
        // Clear of the title (y 840 to 1036) and of the buttons, bobbing included.
        {0, {60, 740, 66, 66}, 0.5f},   {5, {600, 730, 60, 60}, -0.4f}, {2, {330, 1080, 48, 48}, 0.3f},
        {6, {20, 300, 50, 50}, -0.5f},  {4, {300, 180, 50, 50}, 0.4f},  {3, {30, 520, 58, 58}, -0.35f},
        {1, {630, 520, 64, 64}, 0.45f},
    };
    for (const Cell& c : cells) {
        Object* o = Pin(Place(e, "floatingCell", nullptr, c.at), Edge::Middle);
        AddImage(o, "cell" + std::to_string(c.type), FLOATING_CELL)->raycastTarget = false;
        auto* turn = o->AddComponent<Rotate>();
        turn->speed = c.spin;
        auto* bob = o->AddComponent<AutoMovement>();
        bob->distant = 14.0f;
        motions.emplace_back(turn);
        motions.emplace_back(bob);
    }
}

// The name spelled on cells in the bricks' colours, bobbing gently.
void AddTitle(engine::Engine& e, Motions& motions) {
    constexpr std::array<char, 6> LETTERS{'O', 'R', 'N', 'A', 'M', 'O'};
    constexpr std::array<int, 6> TYPES{0, 1, 2, 3, 4, 5};
    constexpr float SIDE = 96, GAP = 10;
    const float width = LETTERS.size() * SIDE + (LETTERS.size() - 1) * GAP;
    Object* title =
        Pin(Place(e, "title", nullptr, {(e.Canvas().x - width) * 0.5f, 860, width, SIDE + 80}), Edge::Middle);
    for (size_t i = 0; i < LETTERS.size(); ++i) {
        // Every other letter sits a little higher, like bricks not yet settled.
        const float y = 40 + (i % 2 == 0 ? 0.0f : 14.0f);
        Object* cell = Place(e, "letter", title, {i * (SIDE + GAP), y, SIDE, SIDE});
        AddImage(cell, "cell" + std::to_string(TYPES[i]))->raycastTarget = false;
        // The cell's own mark would show through the letter: a patch of its face covers it.
        constexpr float PATCH = SIDE * 0.42f;
        Object* patch = Place(e, "face", cell, {(SIDE - PATCH) * 0.5f, (SIDE - PATCH) * 0.5f, PATCH, PATCH});
        AddImage(patch, "card_box", LETTER_FACES[i])->raycastTarget = false;
        const std::string letter(1, LETTERS[i]);
        MakeLabel(e, "shadow", cell, {3, -3, SIDE, SIDE}, letter, 66, LETTER_SHADOW);
        MakeLabel(e, "glyph", cell, {0, 0, SIDE, SIDE}, letter, 66, TITLE);
    }
    MakeLabel(e, "tagline", title, {-40, -20, width + 80, 44}, "stack, turn, clear", 30, MUTED);
    auto* bob = title->AddComponent<AutoMovement>();
    bob->distant = 10.0f;
    motions.emplace_back(bob);
}

// Every panel's shade in the scene, shown or not.
void CollectShades(const Object& o, std::vector<engine::Ref<Backdrop>>& out) {
    if (auto* b = o.GetComponent<Backdrop>()) out.emplace_back(b);
    for (const auto& child : o.Children()) CollectShades(*child, out);
}

}  // namespace

void BuildHomeScene(engine::Engine& e) {
    AddServices(e);
    art::LoadHomeArt();
    e.CreateObject("Canvas")->AddComponent<MobileScaler>();
    MakeBackground(e)->AddComponent<FadeManager>();
    AddSoundPlayer(e);
    Motions motions;
    AddFloatingCells(e, motions);
    AddTitle(e, motions);

    Object* holder = e.CreateObject("HomeManager");
    auto* home = holder->AddComponent<HomeManager>();
    home->s_music_on = engine::Resources::GetSprite("icon_music_on");
    home->s_music_off = engine::Resources::GetSprite("icon_music_off");

    // Along the top: the switch and the gift on the left, the shop and exit on the right.
    engine::Button* music = RoundButton(e, "btnMusic", nullptr, 30, 1130, "icon_music_on", "MUSIC");
    home->spriteSound = music;
    music->OnClick(home, &HomeManager::onSoundClick);
    Pin(music->GetObject(), Edge::Top);
    engine::Button* gift = RoundButton(e, "btnGift", nullptr, 166, 1130, "icon_gift", "GIFT", HOME_GOLD);
    gift->OnClick(home, &HomeManager::GiftClick);
    Pin(gift->GetObject(), Edge::Top);
    // The gift is the shop's free diamonds.
    gift->onClick.Connect([] {
        if (auto* shop = KestrelGame::ShopManager::Instance()) shop->OpenShop();
    });
    // Without the exit the shop takes its corner, so the top row keeps its two ends.
    engine::Button* shop = AddShopButton(e, nullptr, {e.CanQuit() ? 442.0f : 578.0f, 1130, 112, 112});
    Pin(shop->GetObject(), Edge::Top);
    MakeLabel(e, "label", shop->GetObject(), {-24, -40, 160, 34}, "SHOP", 24, MUTED);
    // Only where the game can end itself: a browser page is closed by the browser, and a button
    // that cannot quit would only look alive.
    if (e.CanQuit()) {
        engine::Button* exit = RoundButton(e, "btnExit", nullptr, 578, 1130, "icon_exit", "EXIT");
        exit->OnClick(home, &HomeManager::onExitClick);
        Pin(exit->GetObject(), Edge::Top);
    }

    // The way back into the mode panel once it was closed.
    engine::Button* showMode =
        MakeButton(e, "btnShowMode", nullptr, {160, 560, 400, 150}, "icon_play", PRIMARY, ON_PRIMARY, "PLAY");
    Pin(showMode->GetObject(), Edge::Middle);
    auto* pulse = showMode->GetObject()->AddComponent<AutoScale>();
    pulse->scaleTo = 0.95f;
    pulse->deltaTime = 1.2f;
    motions.emplace_back(pulse);
    showMode->OnClick(home, &HomeManager::ShowPanelMode);

    // A row under it: scores, friends, rating and the maker's other games.
    const float rowY = 360, step = 150, left = (e.Canvas().x - 3 * step - 112) * 0.5f;
    engine::Button* high = RoundButton(e, "btnHighScore", nullptr, left, rowY, "icon_trophy", "SCORES", HOME_GOLD);
    high->OnClick(home, &HomeManager::HighscoreClick);
    Pin(high->GetObject(), Edge::Middle);
    engine::Button* social = RoundButton(e, "btnSocial", nullptr, left + step, rowY, "icon_social", "FRIENDS");
    social->OnClick(home, &HomeManager::FbClick);
    Pin(social->GetObject(), Edge::Middle);
    engine::Button* rate = RoundButton(e, "btnRate", nullptr, left + 2 * step, rowY, "icon_star", "RATE", HOME_GOLD);
    rate->OnClick(home, &HomeManager::onRateClick);
    Pin(rate->GetObject(), Edge::Middle);
    engine::Button* more = RoundButton(e, "btnMore", nullptr, left + 3 * step, rowY, "icon_more", "MORE");
    more->OnClick(home, &HomeManager::onMoreClick);
    Pin(more->GetObject(), Edge::Middle);

    // The scores and friends buttons open the board of their own: the mode panel's lives inside it.
    LeaderScreen board = BuildLeaderboard(e);
    auto openBoard = [root = engine::Ref<Object>(board.root), screen = engine::Ref<LeaderManager>(board.manager)] {
        Object* o = root.Get();
        if (!o) return;
        // As over the mode panel: no advertisement over the board.
        KestrelGame::KestrelAdsManager::Instance()->DisableAds();
        o->SetActive(true);
        if (LeaderManager* m = screen.Get()) m->StartLeader();
    };
    high->onClick.Connect(openBoard);
    social->onClick.Connect(openBoard);

    home->panelMode = BuildModePanel(e);
    BuildShop(e);

    // Under any panel's shade the decoration stands still.
    auto* still = e.CreateObject("decorStill")->AddComponent<StillUnderShade>();
    still->motions = std::move(motions);
    for (const auto& root : e.Roots()) CollectShades(*root, still->shades);
}

}  // namespace scenes
