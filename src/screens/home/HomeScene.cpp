#include "screens/home/HomeScene.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "art/HomeArt.h"
#include "engine/Engine.h"
#include "engine/Resources.h"
#include "framework/PlatformDialog.h"
#include "game/Watch.h"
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
#include "sdk/PrimaryAds.h"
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
Object* AddTitle(engine::Engine& e, Motions& motions) {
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
    return title;
}

// Where a part of the home screen stands upright, to put it back when the screen turns upright
// again: its place, its size and its children's places and scales (a part grows by its size
// and its children, so that a pulse on its own scale goes on).
struct Spot {
    engine::Ref<Object> object;
    engine::Vec2 anchor, pivot, position, size;
    std::vector<std::pair<engine::Ref<Object>, std::pair<engine::Vec2, engine::Vec2>>> children;

    static Spot Of(Object* o) {
        Spot s{engine::Ref<Object>(o), o->anchor, o->pivot, o->position, o->size, {}};
        for (const auto& c : o->Children()) s.children.push_back({engine::Ref<Object>(c.get()), {c->position, c->scale}});
        return s;
    }
    void Restore() const {
        Object* o = object.Get();
        if (!o) return;
        o->anchor = anchor;
        o->pivot = pivot;
        o->position = position;
        o->size = size;
        for (const auto& [child, was] : children)
            if (Object* c = child.Get()) {
                c->position = was.first;
                c->scale = was.second;
            }
    }
    // Its middle at `at` from the safe area's middle, grown `k` times.
    void Put(engine::Vec2 at, float k) const {
        Object* o = object.Get();
        if (!o) return;
        o->anchor = {0.5f, 0.5f};
        o->pivot = {0.5f, 0.5f};
        o->position = at;
        o->size = size * k;
        for (const auto& [child, was] : children)
            if (Object* c = child.Get()) {
                c->position = was.first * k;
                c->scale = was.second * k;
            }
    }
};

// The home screen on a screen wider than tall: upright it shows at the screen's height, its
// buttons a third of their size on an upright phone. Wide, the title stands in the left half
// with the PLAY button under it, large, and the round buttons in a grid of four a row in the
// right half, each ROUND_POINTS across and their captions readable; everything keeps over the
// banner by a finger's width. Upright nothing is touched (a phone may turn: the upright places
// come back as they were).
class HomeWide final : public engine::Behaviour {
public:
    static constexpr float ROUND_POINTS = 60;
    static constexpr float MARGIN = 48;

    engine::Ref<Object> title, play;
    std::vector<engine::Ref<Object>> round;  // in reading order

protected:
    void Update() override {
        const engine::Engine& e = engine::Engine::Get();
        const engine::ScreenSize s = e.Screen();
        const bool wide = s.width > s.height;
        if (wide && spots_.empty()) {
            for (const auto& r : round)
                if (Object* o = r.Get()) spots_.push_back(Spot::Of(o));
            if (Object* o = play.Get()) play_ = Spot::Of(o);
            if (Object* o = title.Get()) title_ = Spot::Of(o);
        }
        if (spots_.empty()) return;
        if (!wide) {
            if (wasWide_) {
                for (const Spot& p : spots_) p.Restore();
                play_.Restore();
                // The bob goes on from where it is: only the anchor, size and letters come back.
                if (Object* o = title_.object.Get()) {
                    const engine::Vec2 bob = o->position;
                    title_.Restore();
                    o->position = bob;
                }
            }
            wasWide_ = false;
            return;
        }
        wasWide_ = true;
        Wide(e);
    }

private:
    void Wide(const engine::Engine& e) {
        const engine::Vec2 area = e.SafeBounds().size;
        const float half = area.x * 0.5f, top = area.y * 0.5f;
        const float side = std::max(TOUCH_SIDE, e.PointsToUnits(ROUND_POINTS));
        const float k = side / 112.0f;
        // The medium rectangle the advertising may show at the bottom's middle, and a finger's
        // width around it: the title and PLAY keep to its left, the grid to its right.
        const sdk::AdSize rect = sdk::AdSize::MediumRectangle();
        const float clear = std::max(AD_CLEARANCE, e.PointsToUnits(48));
        const float adEdge = e.PointsToUnits(static_cast<float>(rect.width)) * 0.5f + clear;
        const float room = std::max(half - adEdge - MARGIN, 3 * side + 2 * TOUCH_GAP);
        // A round button with its caption under it; the captions need about 130 units of their
        // 160 apart.
        constexpr int COLUMNS = 3;
        const float pitchX = std::clamp((room - side) / (COLUMNS - 1), side + TOUCH_GAP, 150.0f * k);
        const float pitchY = 152 * k + std::max(TOUCH_GAP, 24.0f * k);
        const float gridW = (COLUMNS - 1) * pitchX + side;
        const float gridLeft = half - MARGIN - room + (room - gridW) * 0.5f;
        // Both halves stand in the middle of the height.
        const int rows = (static_cast<int>(spots_.size()) + COLUMNS - 1) / COLUMNS;
        const float gridH = (rows - 1) * pitchY + side + 40 * k;
        const float gridTop = std::min(top - MARGIN, gridH * 0.5f);
        for (size_t i = 0; i < spots_.size(); ++i) {
            const int col = static_cast<int>(i) % COLUMNS, row = static_cast<int>(i) / COLUMNS;
            const float x = gridLeft + col * pitchX + side * 0.5f;
            const float y = gridTop - row * pitchY - side * 0.5f;
            spots_[i].Put({x, y}, k);
        }
        const float leftRoom = room;
        const float leftMiddle = -half + MARGIN + room * 0.5f;
        const float t = std::clamp(leftRoom / (title_.size.x + 80), 0.5f, 1.5f);
        const float p = std::clamp(std::min(leftRoom * 0.8f / std::max(play_.size.x, 1.0f), 1.6f * k), 1.0f, 2.5f);
        const float leftH = title_.size.y * t + MARGIN + play_.size.y * p;
        const float leftTop = std::min(top - MARGIN, leftH * 0.5f);
        if (Object* o = title_.object.Get()) {
            // The title bobs by its position: it moves by its anchor instead, its position left alone.
            const engine::Vec2 grown = title_.size * t;
            const engine::Vec2 lowerLeft{leftMiddle + half - grown.x * 0.5f, top + leftTop - grown.y};
            const engine::Vec2 at = lowerLeft + engine::Vec2{title_.pivot.x * grown.x, title_.pivot.y * grown.y};
            o->anchor = {(at.x - title_.position.x) / area.x, (at.y - title_.position.y) / area.y};
            o->size = grown;
            for (const auto& [child, was] : title_.children)
                if (Object* c = child.Get()) {
                    c->position = was.first * t;
                    c->scale = was.second * t;
                }
            // The tagline readable however small the letters come out.
            if (Object* tag = o->FindChild("tagline"))
                tag->scale = tag->scale * std::max(1.0f, e.PointsToUnits(13) / (30 * t));
            titleBottom_ = leftTop - grown.y;
        }
        if (play_.object.Get()) {
            play_.Put({leftMiddle, titleBottom_ - MARGIN - play_.size.y * p * 0.5f}, p);
        }
    }

    std::vector<Spot> spots_;
    Spot play_, title_;
    float titleBottom_ = 0;
    bool wasWide_ = false;
};

// Every panel's shade in the scene, shown or not.
void CollectShades(const Object& o, std::vector<engine::Ref<Backdrop>>& out) {
    if (auto* b = o.GetComponent<Backdrop>()) out.emplace_back(b);
    for (const auto& child : o.Children()) CollectShades(*child, out);
}

// Calls once as the scene starts.
class CallAtStart final : public engine::Behaviour {
public:
    std::function<void()> call;

protected:
    void Start() override {
        if (call) call();
        call = nullptr;
    }
};

}  // namespace

void BuildHomeScene(engine::Engine& e) {
    AddServices(e);
    art::LoadHomeArt();
    e.CreateObject("Canvas")->AddComponent<MobileScaler>();
    MakeBackground(e)->AddComponent<FadeManager>();
    AddSoundPlayer(e);
    Motions motions;
    AddFloatingCells(e, motions);
    Object* title = AddTitle(e, motions);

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
    Object* exitButton = nullptr;
    if (e.CanQuit()) {
        engine::Button* exit = RoundButton(e, "btnExit", nullptr, 578, 1130, "icon_exit", "EXIT");
        exit->OnClick(home, &HomeManager::onExitClick);
        Pin(exit->GetObject(), Edge::Top);
        exitButton = exit->GetObject();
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
    board.manager->watchable = true;
    board.manager->watchAsked.Connect([](const LeaderConfig& record, bool own, float scroll) {
        watch::Session::Get().Open({record.FbId, record.UserName, own, watch::Opener::HomeBoard, scroll});
    });

    home->panelMode = BuildModePanel(e);
    // Back from watching a game: where it was opened, and what went wrong if anything did.
    if (std::optional<watch::Request> back = watch::Session::Get().TakeReturn()) {
        if (back->opener == watch::Opener::ModeBoard)
            if (PanelMode* mode = home->panelMode->GetComponent<PanelMode>()) mode->reopenBoardAt = back->scroll;
        if (back->opener == watch::Opener::HomeBoard) {
            home->openModePanel = false;
            board.manager->ScrollAfterLoad(back->scroll);
            e.CreateObject("watchReturn")->AddComponent<CallAtStart>()->call = openBoard;
        }
    }
    if (std::string said = watch::Session::Get().TakeMessage(); !said.empty())
        e.CreateObject("watchMessage")->AddComponent<CallAtStart>()->call = [said] {
            PlatformDialog::Show(watch::TITLE, said, PlatformDialog::Type::SubmitOnly, [] {});
        };
    BuildShop(e);

    auto* wide = holder->AddComponent<HomeWide>();
    wide->title = title;
    wide->play = showMode->GetObject();
    for (engine::Button* b : {music, gift, shop, high, social, rate, more}) wide->round.emplace_back(b->GetObject());
    if (exitButton) wide->round.emplace_back(exitButton);

    // Under any panel's shade the decoration stands still.
    auto* still = e.CreateObject("decorStill")->AddComponent<StillUnderShade>();
    still->motions = std::move(motions);
    for (const auto& root : e.Roots()) CollectShades(*root, still->shades);
}

}  // namespace scenes
