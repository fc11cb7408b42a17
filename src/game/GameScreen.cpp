#include "game/GameScreen.h"

#include <algorithm>
#include <string>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "engine/Resources.h"
#include "game/Brick.h"
#include "game/BrickPart.h"
#include "game/GameManager.h"
#include "kit/Palette.h"
#include "framework/CUtils.h"
#include "player/DataManager.h"
#include "kit/SceneKit.h"
#include "game/CellBurst.h"
#include "kit/DestroyAfterTime.h"
#include "services/data/KestrelAdsManager.h"
#include "sdk/PrimaryAds.h"
#include "game/Rewards.h"

namespace scenes {

namespace {
using engine::Object;
using palette::CARD;
using palette::CONTROL;
using palette::DROP;
using palette::ON_CONTROL;
using palette::ROTATE;
using palette::SHADOW_GUIDE;
using palette::STAT_EDGE;
using palette::STAT_CAPTION;
using palette::TITLE;
using palette::WELL_FLOOR;
using palette::WELL_FRAME;
using palette::WELL_GRID;

constexpr float CELL = Brick::BRICK_SIZE;
// Over the controls, which keep clear of the banner under them.
constexpr Rect WELL{40, 272, 400, 800};

std::vector<engine::SpritePtr> CellSprites() {
    std::vector<engine::SpritePtr> s;
    for (int t = 0; t < Brick::TYPES; ++t) s.push_back(engine::Resources::GetSprite("cell" + std::to_string(t)));
    return s;
}

Object* MakePart(Object* parent) {
    engine::Engine& e = engine::Engine::Get();
    Object* o = e.CreateObject("part", parent);
    o->anchor = {0, 0};
    o->pivot = {0, 0};
    o->size = {CELL, CELL};
    auto* img = o->AddComponent<engine::Image>();
    img->raycastTarget = false;
    auto* part = o->AddComponent<BrickPart>();
    part->image = img;
    return o;
}

// A shadow cell: the brick's own picture, faint, under a bright rim that marks it as a guide.
Object* MakeShadowPart(Object* parent) {
    Object* o = MakePart(parent);
    Object* rim = engine::Engine::Get().CreateObject("guide", o);
    rim->anchor = {0, 0};
    rim->pivot = {0, 0};
    rim->position = {2, 2};
    rim->size = {CELL - 4, CELL - 4};
    auto* img = rim->AddComponent<engine::Image>();
    img->sprite = engine::Resources::GetSprite("cell_guide");
    img->color = SHADOW_GUIDE;
    img->raycastTarget = false;
    return o;
}

// The removed cell's burst: an anchor the size of a cell, with the swelling
// picture centred on it.
Object* MakeDestroyEffect(Object* parent) {
    engine::Engine& e = engine::Engine::Get();
    Object* o = e.CreateObject("destroyEffect", parent);
    o->anchor = {0, 0};
    o->pivot = {0, 0};
    o->size = {CELL, CELL};
    Object* burst = e.CreateObject("burst", o);
    burst->size = {CELL, CELL};
    burst->AddComponent<engine::Image>()->raycastTarget = false;
    burst->AddComponent<CellBurst>();
    o->AddComponent<DestroyAfterTime>()->time = CellBurst::DURATION + 0.05f;
    return o;
}

void SetUpBrick(Brick* b) {
    b->sprites = CellSprites();
    b->partPrefab = MakePart;
    b->destroyPartPrefab = MakeDestroyEffect;
    b->partRegion = b->GetObject();
}

Object* MakeBrick(Object* parent) {
    engine::Engine& e = engine::Engine::Get();
    Object* o = e.CreateObject("brick", parent);
    o->anchor = {0, 0};
    o->pivot = {0, 0};
    o->size = {CELL, CELL};
    SetUpBrick(o->AddComponent<Brick>());
    return o;
}

Object* MakeWell(engine::Engine& e) {
    Object* frame =
        Pin(Place(e, "wellFrame", nullptr, {WELL.x - 6, WELL.y - 6, WELL.w + 12, WELL.h + 12}), Edge::Middle);
    AddImage(frame, "white", WELL_FRAME)->raycastTarget = false;
    Object* inner = Place(e, "wellBackground", frame, {6, 6, WELL.w, WELL.h});
    // Bricks entering above the well stay hidden until they fall into it.
    inner->clipChildren = true;
    AddImage(inner, "white", WELL_FLOOR)->raycastTarget = false;
    for (int c = 1; c < GameManager::NUM_COL; ++c)
        AddImage(Place(e, "gridColumn", inner, {c * CELL - 1, 0, 2, WELL.h}), "white", WELL_GRID)
            ->raycastTarget = false;
    for (int r = 1; r < GameManager::VISIBLE_ROWS; ++r)
        AddImage(Place(e, "gridRow", inner, {0, r * CELL - 1, WELL.w, 2}), "white", WELL_GRID)
            ->raycastTarget = false;
    // The bricks' container: cell (x, y) sits at (40x, 40y) from its lower-left corner.
    Object* region = Place(e, "brickRegion", inner, {0, 0, WELL.w, WELL.h});
    return region;
}

engine::Text* MakeStat(engine::Engine& e, Object* column, float y, const std::string& caption,
                       const std::string& name) {
    Object* box = Place(e, name + "Box", column, {0, y, 230, 112});
    AddImage(box, "card_box", STAT_EDGE)->raycastTarget = false;
    AddImage(Place(e, "face", box, {2, 2, 226, 108}), "card_box", CARD)->raycastTarget = false;
    MakeLabel(e, name + "Caption", box, {0, 66, 230, 36}, caption, 24, STAT_CAPTION);
    Object* value = MakeLabel(e, name, box, {0, 10, 230, 60}, "0", 46, TITLE);
    return value->GetComponent<engine::Text>();
}

// The clear's flashes sit in the bricks' container under the bricks that come later
// (a cleared row is empty, so they show there); the points and the level banner lie
// over everything in the well.
ClearReward* BuildRewards(engine::Engine& e, Object* region) {
    for (int i = 0; i < ClearReward::MAX_FLASHES; ++i) {
        Object* bar = Place(e, "rowFlash", region, {0, 0, WELL.w, CELL});
        AddImage(bar, "white", palette::ROW_FLASH)->raycastTarget = false;
    }
    Object* layer = Place(e, "rewards", region->Parent(), {0, 0, WELL.w, WELL.h});
    auto* reward = layer->AddComponent<ClearReward>();
    reward->pointsColors = palette::POINTS_BY_ROWS;
    int flash = 0;
    for (const auto& child : region->Children())
        if (child->name == "rowFlash") reward->flashes[flash++] = child.get();

    Object* points = Place(e, "points", layer, {0, 0, WELL.w, 120});
    reward->pointsShade = MakeLabel(e, "pointsShade", points, {0, 26, WELL.w, 80}, "", 44, palette::POINTS_SHADE)
                              ->GetComponent<engine::Text>();
    reward->pointsText =
        MakeLabel(e, "pointsText", points, {0, 30, WELL.w, 80}, "", 44, palette::TITLE)->GetComponent<engine::Text>();
    reward->pointsCaption = MakeLabel(e, "pointsCaption", points, {0, 0, WELL.w, 36}, "", 26, palette::TITLE)
                                ->GetComponent<engine::Text>();
    reward->points = points;

    Object* banner = Place(e, "levelBanner", layer, {20, 470, WELL.w - 40, 150});
    AddImage(banner, "card_box", palette::LEVEL_BANNER)->raycastTarget = false;
    MakeLabel(e, "bannerCaption", banner, {0, 92, WELL.w - 40, 40}, "LEVEL UP", 28, palette::LEVEL_CAPTION);
    reward->bannerText =
        MakeLabel(e, "bannerLevel", banner, {0, 18, WELL.w - 40, 76}, "", 64, palette::TITLE)->GetComponent<engine::Text>();
    reward->banner = banner;
    return reward;
}

// Where a part of the game screen is, to put it back when the screen turns upright again.
struct Placed {
    engine::Ref<Object> object;
    engine::Vec2 anchor, pivot, position, scale;

    static Placed Of(Object* o) { return {engine::Ref<Object>(o), o->anchor, o->pivot, o->position, o->scale}; }
    void Restore() const {
        if (Object* o = object.Get()) {
            o->anchor = anchor;
            o->pivot = pivot;
            o->position = position;
            o->scale = scale;
        }
    }
};

// The game screen's layout as the screen's shape asks, every frame (a phone may turn).
// Upright: as built, with the controls raised over the banner along the bottom (50 units high
// on a phone, 90 where the screen is wide enough for a taller one) by a finger's width, 48
// points. On a screen wider than tall the portrait layout would show at the screen's height, a
// third of its size on an upright phone: the well and its column grow as the height allows in
// the middle, the slide controls go to the bottom left corner under the left thumb, turn and
// hard drop to the bottom right under the right one, each CONTROL_POINTS across, the title to
// the top left and the pause button to the top right corner.
class GameLayout final : public engine::Behaviour {
public:
    static constexpr float FINGER_POINTS = 48;
    static constexpr float CONTROL_POINTS = 60;
    static constexpr float MARGIN = 48;

    Placed well, column, title, pause, controls;
    std::vector<Placed> slides, turns;  // left, down, right; rotate, drop

protected:
    void Update() override {
        const engine::Engine& e = engine::Engine::Get();
        const engine::ScreenSize s = e.Screen();
        const float banner = static_cast<float>(KestrelGame::KestrelAdsManager::BannerSize().height);
        const float room = e.PointsToUnits(FINGER_POINTS);
        for (const Placed* p : {&well, &column, &title, &pause, &controls}) p->Restore();
        for (const auto* group : {&slides, &turns})
            for (const Placed& p : *group) p.Restore();
        if (Object* c = controls.object.Get()) c->position.y += banner + room;
        if (s.width > s.height) Wide(e, banner);
    }

private:
    void Wide(const engine::Engine& e, float banner) {
        const engine::Vec2 area = e.SafeBounds().size;
        // The controls: buttons of CONTROL_POINTS, a finger's gap apart, over the banner.
        const float side = std::max(TOUCH_SIDE, e.PointsToUnits(CONTROL_POINTS));
        const float k = side / 112.0f, gap = std::max(TOUCH_GAP, e.PointsToUnits(12));
        auto put = [&](const Placed& p, engine::Vec2 anchor, engine::Vec2 at) {
            if (Object* o = p.object.Get()) {
                o->anchor = anchor;
                o->pivot = {0.5f, 0.5f};
                o->scale = {k, k};
                o->position = at;
            }
        };
        Object* row = controls.object.Get();
        if (!row) return;
        // The row covers the canvas' width; its children are placed from its lower-left corner.
        const float left = (row->size.x - area.x) * 0.5f + MARGIN;
        const float right = (row->size.x + area.x) * 0.5f - MARGIN;
        float x = left;
        for (const Placed& p : slides) {
            const float w = p.object ? p.object.Get()->size.x * k : side;
            put(p, {0, 0}, {x + w * 0.5f, side * 0.5f});
            x += w + gap;
        }
        const float slideRight = x - gap;
        x = right;
        for (auto it = turns.rbegin(); it != turns.rend(); ++it) {
            const float w = it->object ? it->object.Get()->size.x * k : side;
            put(*it, {0, 0}, {x - w * 0.5f, side * 0.5f});
            x -= w + gap;
        }
        const float turnLeft = x + gap;
        // The well and its column between the two hands, as large as the height allows.
        Object* frame = well.object.Get();
        Object* stats = column.object.Get();
        if (!frame || !stats) return;
        constexpr float BETWEEN = 20;
        const float groupW = frame->size.x + BETWEEN + stats->size.x;
        const float roomW = (turnLeft - slideRight) - 2 * MARGIN;
        const float roomH = area.y - banner - 2 * TOUCH_GAP;
        const float g = std::clamp(std::min(roomW / groupW, roomH / frame->size.y), 0.5f, 1.6f);
        const float centre = ((slideRight + turnLeft) * 0.5f) - row->size.x * 0.5f;
        const float low = banner + TOUCH_GAP - area.y * 0.5f;
        frame->anchor = stats->anchor = {0.5f, 0.5f};
        frame->pivot = stats->pivot = {0, 0};
        frame->scale = stats->scale = {g, g};
        frame->position = {centre - groupW * g * 0.5f, low};
        stats->position = {centre - groupW * g * 0.5f + (frame->size.x + BETWEEN) * g, low + 6 * g};
        // The top bar in the corners.
        const float bar = std::max(1.0f, std::min(1.6f, k));
        if (Object* t = title.object.Get()) {
            t->anchor = {0, 1};
            t->pivot = {0, 1};
            t->scale = {bar, bar};
            t->position = {MARGIN, -MARGIN * 0.5f};
        }
        if (Object* p = pause.object.Get()) {
            p->anchor = {1, 1};
            p->pivot = {1, 1};
            p->scale = {k, k};
            p->position = {-MARGIN, -MARGIN * 0.5f};
        }
    }
};

// A held control: `press` as the finger goes down, `release` (if any) as it lifts.
void Hold(engine::Button* b, GameManager* gm, void (GameManager::*press)(), void (GameManager::*release)()) {
    b->onPress.Connect(engine::Bind(gm, press));
    if (release) b->onRelease.Connect(engine::Bind(gm, release));
}
}  // namespace

GameManager* BuildGameScreen(engine::Engine& e) {
    Object* managerObject = e.CreateObject("GameManager");
    auto* gm = managerObject->AddComponent<GameManager>();
    gm->brickPrefab = MakeBrick;

    Object* region = MakeWell(e);
    gm->brickRegion = region;
    // The shadow lives in the well and is drawn under the bricks, which come after it.
    Object* shadow = MakeBrick(region);
    shadow->name = "shadow";
    gm->shadowBrick = shadow->GetComponent<Brick>();
    gm->shadowBrick->isShadow = true;
    gm->shadowBrick->partPrefab = MakeShadowPart;
    ClearReward* reward = BuildRewards(e, region);

    // Right column: the next brick, then the numbers.
    Object* column = Pin(Place(e, "sideColumn", nullptr, {462, WELL.y, 230, 800}), Edge::Middle);
    Object* nextBox = Place(e, "nextBox", column, {0, 560, 230, 240});
    AddImage(nextBox, "card_box", STAT_EDGE)->raycastTarget = false;
    AddImage(Place(e, "face", nextBox, {2, 2, 226, 236}), "card_box", CARD)->raycastTarget = false;
    MakeLabel(e, "nextCaption", nextBox, {0, 196, 230, 36}, "NEXT", 24, STAT_CAPTION);
    // The next brick fills its box: its cells are as big as the well's.
    Object* previewHolder = Place(e, "preview", nextBox, {65, 45, 100, 100});
    previewHolder->scale = {2.0f, 2.0f};
    Object* preview = MakeBrick(previewHolder);
    preview->name = "nextBrick";
    preview->anchor = {0.5f, 0.5f};
    preview->scale = {0.5f, 0.5f};
    auto* next = preview->GetComponent<Brick>();
    next->movable = false;
    gm->nextBrick = next;

    gm->scoreText = MakeStat(e, column, 420, "SCORE", "score");
    gm->speedText = MakeStat(e, column, 290, "LEVEL", "level");
    gm->bestText = MakeStat(e, column, 160, "BEST", "best");
    // As a game starts, from the first frame on.
    gm->speedText->text = std::to_string(rules::FIRST_LEVEL);
    gm->bestText->text = CUtils::FormatN0(KestrelGame::DataManager::GetBest());

    // Top bar.
    Object* titleLabel =
        Pin(MakeLabel(e, "title", nullptr, {40, 1110, 420, 110}, "ORNAMO", 64, TITLE, engine::TextAlign::Left), Edge::Top);
    engine::Button* pause =
        MakeButton(e, "btnPause", nullptr, {582, 1115, 110, 100}, "icon_pause", CONTROL, ON_CONTROL, {}, "card_box");
    Pin(pause->GetObject(), Edge::Top);
    pause->OnClick(gm, &GameManager::OnPauseClick);

    // Controls under the well: slide and fast drop for the left thumb, turn and
    // hard drop for the right.
    // Five buttons across with a finger's gap between them and a wider one between the hands.
    constexpr float H = 112, SLIDE = 126, TURN = 112, LEFT = 24, GAP = TOUCH_GAP, HANDS = 22;
    constexpr float X1 = LEFT, X2 = X1 + SLIDE + GAP, X3 = X2 + SLIDE + GAP, X4 = X3 + SLIDE + HANDS,
                    X5 = X4 + TURN + GAP;
    static_assert(X5 + TURN <= 720 - LEFT, "the row fits the canvas");
    // The row keeps to the bottom of the screen, raised over the banner (GameLayout).
    Object* controls = Pin(Place(e, "controls", nullptr, {0, 0, e.Canvas().x, e.Canvas().y}), Edge::Bottom);
    auto* layout = managerObject->AddComponent<GameLayout>();
    auto hold = [&](const char* name, float x, float w, const char* icon, engine::Color color, void (GameManager::*press)(),
                    void (GameManager::*release)(), std::vector<Placed>& group) {
        engine::Button* b = MakeButton(e, name, controls, {x, 0, w, H}, icon, color, ON_CONTROL, {}, "card_box");
        Hold(b, gm, press, release);
        group.push_back(Placed::Of(b->GetObject()));
    };
    hold("btnLeft", X1, SLIDE, "icon_left", CONTROL, &GameManager::OnLeftPressDown, &GameManager::OnLeftPressUp,
         layout->slides);
    hold("btnDown", X2, SLIDE, "icon_down", CONTROL, &GameManager::OnDownPressDown, &GameManager::OnDownPressUp,
         layout->slides);
    hold("btnRight", X3, SLIDE, "icon_right", CONTROL, &GameManager::OnRightPressDown, &GameManager::OnRightPressUp,
         layout->slides);
    hold("btnRotate", X4, TURN, "icon_rotate", ROTATE, &GameManager::OnRotatePress, nullptr, layout->turns);
    hold("btnDrop", X5, TURN, "icon_drop", DROP, &GameManager::OnMoveFlashPress, nullptr, layout->turns);
    layout->controls = Placed::Of(controls);
    layout->well = Placed::Of(region->Parent()->Parent());
    layout->column = Placed::Of(column);
    layout->title = Placed::Of(titleLabel);
    layout->pause = Placed::Of(pause->GetObject());

    engine::Ref<ClearReward> rewardRef(reward);
    gm->cleared.Connect([rewardRef](const std::vector<int>& rows, int points) {
        if (ClearReward* r = rewardRef.Get()) r->ShowClear(rows, points);
    });
    gm->leveledUp.Connect([rewardRef](int level) {
        if (ClearReward* r = rewardRef.Get()) r->ShowLevel(level);
    });
    return gm;
}

}  // namespace scenes
