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

// The controls sit clear of the banner that the advertising shows along the bottom: over its
// height (50 units on a phone, 90 where the screen is wide enough for a taller one) by a
// finger's width, 48 points, and never less than AD_CLEARANCE would be on the narrowest phone.
class ClearOfBanner final : public engine::Behaviour {
public:
    static constexpr float FINGER_POINTS = 48;
    float restY = 0;

protected:
    void Update() override {
        const engine::Engine& e = engine::Engine::Get();
        const float banner = static_cast<float>(KestrelGame::KestrelAdsManager::BannerSize().height);
        const float room = std::min(AD_CLEARANCE, e.PointsToUnits(FINGER_POINTS));
        GetObject()->position.y = restY + banner + room;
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
    // The row keeps to the bottom of the screen, raised over the banner (ClearOfBanner).
    Object* controls = Pin(Place(e, "controls", nullptr, {0, 0, e.Canvas().x, e.Canvas().y}), Edge::Bottom);
    controls->AddComponent<ClearOfBanner>()->restY = controls->position.y;
    Hold(MakeButton(e, "btnLeft", controls, {X1, 0, SLIDE, H}, "icon_left", CONTROL, ON_CONTROL, {}, "card_box"),
         gm, &GameManager::OnLeftPressDown, &GameManager::OnLeftPressUp);
    Hold(MakeButton(e, "btnDown", controls, {X2, 0, SLIDE, H}, "icon_down", CONTROL, ON_CONTROL, {}, "card_box"),
         gm, &GameManager::OnDownPressDown, &GameManager::OnDownPressUp);
    Hold(MakeButton(e, "btnRight", controls, {X3, 0, SLIDE, H}, "icon_right", CONTROL, ON_CONTROL, {}, "card_box"),
         gm, &GameManager::OnRightPressDown, &GameManager::OnRightPressUp);
    Hold(MakeButton(e, "btnRotate", controls, {X4, 0, TURN, H}, "icon_rotate", ROTATE, ON_CONTROL, {}, "card_box"),
         gm, &GameManager::OnRotatePress, nullptr);
    Hold(MakeButton(e, "btnDrop", controls, {X5, 0, TURN, H}, "icon_drop", DROP, ON_CONTROL, {}, "card_box"),
         gm, &GameManager::OnMoveFlashPress, nullptr);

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
