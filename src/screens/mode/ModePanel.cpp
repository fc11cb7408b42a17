#include "screens/mode/ModePanel.h"

#include "game/Watch.h"
#include "leaderboard/ui/LeaderManager.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "kit/Palette.h"
#include "kit/SceneKit.h"
#include "kit/WideZoom.h"
#include "sdk/PrimaryAds.h"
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

// The mode panel on a screen wider than tall. Upright its card shows at the screen's height, its
// buttons a third of their size on an upright phone. Wide, the card is drawn shorter (the same
// parts, closer together, the two small buttons a little larger), so that it can grow with the
// height (`WideZoom::FitFor`) beside the medium rectangle that the advertising shows at the
// bottom's middle. Upright nothing is touched; a phone turned back gets the upright card again.
class ModeWide final : public engine::Behaviour {
public:
    static constexpr float WIDE_H = 820;
    static constexpr float PILL_GROW = 1.1f;

    engine::Ref<Object> card;
    std::vector<engine::Ref<Object>> pills;  // left, right

protected:
    void Update() override {
        Object* c = card.Get();
        if (!c) return;
        const engine::Engine& e = engine::Engine::Get();
        const engine::ScreenSize s = e.Screen();
        const bool wide = s.width > s.height;
        if (wide && !rest_) Keep(c);
        if (!rest_) return;
        if (!wide) {
            if (wasWide_) Restore(c);
            wasWide_ = false;
            return;
        }
        wasWide_ = true;
        Wide(e, c);
    }

private:
    struct Part {
        engine::Ref<Object> object;
        engine::Vec2 position, size;
        std::vector<std::pair<engine::Ref<Object>, std::pair<engine::Vec2, engine::Vec2>>> children;
    };

    // How far a part whose middle stands at `y` on the upright card moves down on the wide one.
    static float Down(float y) {
        struct Band {
            float below, down;
        };
        // The tiles, MORE GAMES, the two small buttons, PLAY, the top player, its heading, the title.
        constexpr Band BANDS[] = {{220, 26}, {275, 38}, {400, 49}, {570, 54}, {790, 88}, {830, 92}};
        for (const Band& b : BANDS)
            if (y < b.below) return b.down;
        return 940 - WIDE_H;
    }

    void Keep(Object* c) {
        rest_ = c->position;
        cardSize_ = c->size;
        for (const auto& child : c->Children()) {
            Part p{engine::Ref<Object>(child.get()), child->position, child->size, {}};
            for (const auto& g : child->Children())
                p.children.push_back({engine::Ref<Object>(g.get()), {g->position, g->scale}});
            parts_.push_back(std::move(p));
        }
    }

    void Restore(Object* c) {
        c->position = *rest_;
        c->size = cardSize_;
        c->scale = {1, 1};
        for (const Part& p : parts_)
            if (Object* o = p.object.Get()) {
                o->position = p.position;
                o->size = p.size;
                for (const auto& [child, was] : p.children)
                    if (Object* g = child.Get()) {
                        g->position = was.first;
                        g->scale = was.second;
                    }
            }
    }

    void Wide(const engine::Engine& e, Object* c) {
        const float w = cardSize_.x;
        c->size = {w, WIDE_H};
        for (const Part& p : parts_) {
            Object* o = p.object.Get();
            if (!o) continue;
            // Positions are of the parts' middles from the card's lower-left corner.
            o->position = {p.position.x, p.position.y - Down(p.position.y)};
            const bool pill = std::any_of(pills.begin(), pills.end(), [&](const auto& r) { return r.Get() == o; });
            if (!pill) continue;
            const float grown = p.size.x * PILL_GROW;
            const float margin = (w - 2 * grown - 20) * 0.5f;  // the two 20 apart, centred
            o->position.x = p.position.x < w * 0.5f ? margin + grown * 0.5f : w - margin - grown * 0.5f;
            o->size = p.size * PILL_GROW;
            for (const auto& [child, was] : p.children)
                if (Object* g = child.Get()) {
                    g->position = was.first * PILL_GROW;
                    g->scale = was.second * PILL_GROW;
                }
        }
        const engine::ScreenSize s = e.Screen();
        const sdk::AdSize rect = sdk::AdSize::MediumRectangle();
        const WideZoom::Fit fit =
            WideZoom::FitFor(c->size, e.SafeBounds().size, {static_cast<float>(s.width), static_cast<float>(s.height)},
                             {static_cast<float>(rect.width), static_cast<float>(rect.height)}, e.PointsToUnits(48));
        c->scale = {fit.zoom, fit.zoom};
        c->position = fit.shift;  // its middle from the area's
    }

    std::optional<engine::Vec2> rest_;
    engine::Vec2 cardSize_;
    std::vector<Part> parts_;
    bool wasWide_ = false;
};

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

    auto* wide = root->AddComponent<ModeWide>();
    wide->card = card;
    wide->pills = {engine::Ref<Object>(scores->GetObject()), engine::Ref<Object>(home->GetObject())};

    LeaderScreen leader = BuildLeaderboard(e, root);
    leader.root->FindChild("bg")->scale = {LEADER_START_SCALE, LEADER_START_SCALE};
    mode->leaderPanel = leader.root;
    leader.manager->watchable = true;
    leader.manager->watchAsked.Connect([](const LeaderConfig& record, bool own, float scroll) {
        watch::Session::Get().Open({record.FbId, record.UserName, own, watch::Opener::ModeBoard, scroll});
    });
    return root;
}


}  // namespace scenes
