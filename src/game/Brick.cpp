/*
 * Builds a brick from cell objects, steers and drops it through the well, and takes it apart as
 * rows clear. The press handlers set flags and speeds; Update acts on them through Steps, which
 * cuts a frame into passes and asks the game manager for free cells before a step. Once the brick
 * has rested long enough, ShowStopHighlight freezes it, lights it up and runs the onStopped
 * callbacks. Cell offsets count from brickPos, and botLeft and topRight box them, so UpdateCorner
 * runs after a spawn or a turn.
 */
#include "game/Brick.h"

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "framework/CUtils.h"
#include "game/GameManager.h"
#include "player/SoundManager.h"

using engine::Vec2;

// Offsets in cells from the brick's anchor, with y upwards. The row index is the brick type, which
// also indexes sprites and the two tables below.
const std::array<std::array<Vec2, 4>, Brick::TYPES> Brick::BRICK_POS = {{
    {{{0, -1}, {0, 0}, {0, 1}, {1, -1}}},
    {{{0, -1}, {0, 0}, {0, 1}, {-1, -1}}},
    {{{-1, 0}, {0, 0}, {0, -1}, {1, -1}}},
    {{{1, 0}, {0, 0}, {0, -1}, {-1, -1}}},
    {{{-1, 0}, {0, 0}, {1, 0}, {0, -1}}},
    {{{0, -1}, {0, 0}, {0, 1}, {0, 2}}},
    {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
}};

// A half-cell pivot lies on a corner between cells and still maps whole cells to whole cells: for
// type 5, {0, 2} about {0.5, 0.5} becomes {2, 1}.
const std::array<Vec2, Brick::TYPES> Brick::ROTATE_POINTS = {{
    {0, 0},
    {0, 0},
    {0, 0},
    {0, 0},
    {0, 0},
    {0.5f, 0.5f},
    {0.5f, 0.5f},
}};

// GameManager::RandomNextBrick halves and negates these to place the preview: type 6 gives {-20,
// -20} at a cell size of 40.
const std::array<Vec2, Brick::TYPES> Brick::CENTER_POINTS = {{
    {1, 0.5f},
    {0, 0.5f},
    {0.5f, 0},
    {0.5f, 0},
    {0.5f, 0},
    {0.5f, 1},
    {1, 1},
}};

namespace {
// Quarter turn clockwise about the pivot p.
Vec2 Turned(Vec2 pos, Vec2 p) {
    const Vec2 d = pos - p;
    // With y upwards, {0, 1} about {0, 0} turns to {1, 0}. GameManager::CanRotate repeats this
    // formula, and the two must agree.
    return Vec2{d.y, -d.x} + p;
}

void PlaySound(const char* name) {
    if (auto* s = KestrelGame::SoundManager::Instance()) s->PlaySound(name);
}
}  // namespace

// ------------------------------------------------------------------ cells

void Brick::SpawnBrick(int type, bool shadow) {
    // The type indexes the tables unchecked, so it must lie in 0 to TYPES - 1. Cells are appended
    // to parts, so a brick used again has to be emptied with DestroyAllPart first.
    brickType = type;
    isShadow = shadow;
    engine::Object* region = partRegion.Get();
    for (const Vec2& p : BRICK_POS[type]) {
        engine::Object* cell = partPrefab(region);
        cell->scale = {1, 1};
        auto* part = cell->GetComponent<BrickPart>();
        if (engine::Image* img = part->image.Get()) {
            img->sprite = sprites[type];
            img->color.a = shadow ? SHADOW_OPACITY : 1.0f;
        }
        cell->position = p * BRICK_SIZE;
        part->pos = p;
        parts.push_back(part);
    }
    UpdateCorner();
}

void Brick::UpdateCorner() {
    // The first live cell starts the box, because starting from zero would wrongly take in the
    // anchor. With no live cell the old corners stay.
    bool first = true;
    for (const auto& ref : parts) {
        const BrickPart* c = ref.Get();
        if (!c) continue;
        if (first) {
            botLeft = topRight = c->pos;
            first = false;
            continue;
        }
        botLeft.x = std::min(botLeft.x, c->pos.x);
        botLeft.y = std::min(botLeft.y, c->pos.y);
        topRight.x = std::max(topRight.x, c->pos.x);
        topRight.y = std::max(topRight.y, c->pos.y);
    }
}

Vec2 Brick::GetCenter() const { return CENTER_POINTS[brickType]; }

void Brick::UpdateAnchoredPos() { GetObject()->position = brickPos * BRICK_SIZE; }

void Brick::DestroyAllPart() {
    engine::Engine& e = engine::Engine::Get();
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if (BrickPart* c = it->Get()) e.Destroy(c->GetObject());
    parts.clear();
}

void Brick::ShowDestroyEffect(Vec2 worldPosition) {
    if (!destroyPartPrefab) return;
    engine::Object* fx = destroyPartPrefab(GetObject()->Parent());
    fx->scale = {1, 1};
    if (auto* img = fx->GetComponentInChildren<engine::Image>()) img->sprite = sprites[brickType];
    fx->SetWorldPosition(worldPosition);
}

void Brick::SetCellLook(float opacity) {
    for (const auto& ref : parts)
        if (BrickPart* c = ref.Get())
            if (engine::Image* img = c->image.Get()) {
                img->sprite = sprites[brickType];
                img->color.a = opacity;
            }
}

// ------------------------------------------------------------------ moves

// Whether the brick moved by `step` lies on free cells of the well; without a
// game manager in the scene there is no well to move in.
bool Brick::Fits(Vec2 step) const {
    const GameManager* gm = GameManager::Instance();
    return gm && gm->CanMove(*this, step);
}

bool Brick::CanStepLeft() const {
    // The wall is tested here because Fits looks at other bricks alone.
    return brickPos.x + botLeft.x > 0 && Fits({-1, 0});
}

bool Brick::CanStepRight() const {
    return brickPos.x + topRight.x < GameManager::NUM_COL - 1 && Fits({1, 0});
}

bool Brick::CanStepDown() const {
    // Row 0 is the lowest: a brick at y = 1 whose lowest offset is -1 already touches the floor,
    // since 1 - 1 is not above 0.
    return brickPos.y + botLeft.y > 0 && Fits({0, -1});
}

void Brick::MoveLeft() {
    PlaySound("s_move");
    // Steps measures the landing delay from this time, so a sideways step on the ground puts off
    // the landing.
    lastMoveTime = Now();
    brickPos.x -= 1;
    UpdateBrickPos();
}

void Brick::MoveRight() {
    PlaySound("s_move");
    lastMoveTime = Now();
    brickPos.x += 1;
    UpdateBrickPos();
}

void Brick::MoveDown() {
    lastMoveTime = Now();
    brickPos.y -= 1;
    UpdateBrickPos();
}

void Brick::UpdateBrickPos() {
    UpdateAnchoredPos();
    if (GameManager* gm = GameManager::Instance()) gm->UpdateShadow();
}

void Brick::Rotate() {
    GameManager* manager = GameManager::Instance();
    // CanRotate leaves the columns unchecked, so a turn it allows may still cross a wall; that is
    // settled further down.
    if (!movable || !manager || !manager->CanRotate(*this)) return;
    PlaySound("s_change");
    const Vec2 oldAnchor = brickPos;
    std::array<Vec2, 4> oldPos{};
    const size_t count = std::min(parts.size(), oldPos.size());
    for (size_t i = 0; i < count; ++i)
        if (const BrickPart* c = parts[i].Get()) oldPos[i] = c->pos;
    lastMoveTime = Now();
    const Vec2 pivot = ROTATE_POINTS[brickType];
    for (const auto& ref : parts)
        if (BrickPart* c = ref.Get()) {
            c->pos = Turned(c->pos, pivot);
            c->GetObject()->position = c->pos * BRICK_SIZE;
        }
    // The wall shift reads the turned corners, so they must be fresh. A type 5 brick standing in
    // column 0 turns to offsets -1 to 2 and is pushed one column right.
    UpdateCorner();
    // Wall shift: back inside the well, sideways only.
    if (brickPos.x + botLeft.x < 0) brickPos.x -= brickPos.x + botLeft.x;
    if (brickPos.x + topRight.x > GameManager::NUM_COL - 1)
        brickPos.x -= brickPos.x + topRight.x - (GameManager::NUM_COL - 1);
    // The shift may have pushed the brick into others that CanRotate did not test. If so, anchor
    // and cells go back to their values from before the turn.
    if (!manager->CanMove(*this, {0, 0})) {
        brickPos = oldAnchor;
        for (size_t i = 0; i < count; ++i)
            if (BrickPart* c = parts[i].Get()) {
                c->pos = oldPos[i];
                c->GetObject()->position = c->pos * BRICK_SIZE;
            }
        UpdateCorner();
    }
    UpdateBrickPos();
}

// ------------------------------------------------------------------ timing

void Brick::StartMoveLeft() {
    leftPress = true;
    // Unlike leftPress, the tap outlives StopMoveLeft, so Steps can still act on it in the next
    // frame.
    leftTap_ = true;
}
void Brick::StopMoveLeft() {
    leftPress = false;
    leftFirst = true;
}
void Brick::StartMoveRight() {
    rightPress = true;
    rightTap_ = true;
}
void Brick::StopMoveRight() {
    rightPress = false;
    rightFirst = true;
}
// Speed is the time per row, so a smaller value falls faster: 0.9 becomes 0.009 seconds.
void Brick::StartMoveFast() { speed = normalSpeed * FAST_FACTOR; }
void Brick::StopMoveFast() { speed = normalSpeed; }

void Brick::MoveFlash() {
    // One drop per brick: nothing here clears the flag, so a repeated press neither replays the
    // sound nor sets the speed again.
    if (flashed) return;
    flashed = true;
    PlaySound("s_fast_down");
    speed = FLASH_SPEED;
}

double Brick::Now() const { return inPass_ ? passNow_ : CUtils::GetCurrentTime(); }

void Brick::Start() {
    // SpawnABrick writes normalSpeed after the brick object is made, so this copy has to be taken
    // after that.
    speed = normalSpeed;
    lastMoveDownTime = 0;
    lastMoveTime = 0;
}

void Brick::Update() {
    // A game held between the frames of its replay does nothing, taps included.
    if (const GameManager* gm = GameManager::Instance(); gm && gm->Held()) return;
    Steps();
    // A tap has its chance in the first frame after it, and no later.
    leftTap_ = rightTap_ = false;
}

void Brick::Steps() {
    GameManager* gm = GameManager::Instance();
    if (!gm || !gm->IsPlaying() || isShadow) return;
    const engine::Engine& e = engine::Engine::Get();
    // Passes per frame follow the frame time, so a fast brick keeps its pace
    // at a low frame rate.
    const int passes = std::max(1, static_cast<int>(e.DeltaTime() / speed));
    // The passes share the frame's step of the game clock evenly: each reads the
    // clock a little later, the last at the frame's own time. So the steps a
    // frame makes follow from its recorded step alone, on any device.
    const double from = e.PreviousGameClock(), to = e.GameClock();
    // Clears the flag on the early return too, so that Now goes back to the engine's clock outside
    // the passes.
    struct Leave {
        bool& in;
        ~Leave() { in = false; }
    } leave{inPass_};
    inPass_ = true;
    for (int i = 0; i < passes; ++i) {
        // The last pass takes the frame's end time itself, free of rounding. At FLASH_SPEED, a
        // frame of 1/60 second has 33 passes about 0.000505 seconds apart, enough for a row in
        // each.
        passNow_ = i + 1 == passes ? to : from + (to - from) * static_cast<double>(i + 1) / static_cast<double>(passes);
        // ShowStopHighlight leaves movable false, so the landed bricks of the stack idle here.
        if (!movable) continue;
        if (CanStepDown()) {
            if (Now() - lastMoveDownTime > speed) {
                MoveDown();
                lastMoveDownTime = Now();
            }
        } else if (Now() - lastMoveTime > LANDING_DELAY) {
            // Returning drops the remaining passes, so one frame cannot start the landing routine
            // twice.
            StartRoutine(ShowStopHighlight());
            return;
        }
        // A held key steps at once, again after 0.2 seconds, then every 0.1. While the way is
        // blocked leftFirst stays set, so the step comes as soon as the cells are free.
        if ((leftPress || leftTap_) && (leftFirst || Now() - lastMoveLeftTime > leftSpeed) &&
            CanStepLeft()) {
            leftSpeed = leftFirst ? FIRST_REPEAT : NEXT_REPEAT;
            leftFirst = !leftPress;  // a tap already let go: the next press steps at once again
            leftTap_ = false;
            MoveLeft();
            lastMoveLeftTime = Now();
        }
        if ((rightPress || rightTap_) && (rightFirst || Now() - lastMoveRightTime > rightSpeed) &&
            CanStepRight()) {
            rightSpeed = rightFirst ? FIRST_REPEAT : NEXT_REPEAT;
            rightFirst = !rightPress;
            rightTap_ = false;
            MoveRight();
            lastMoveRightTime = Now();
        }
    }
}

engine::Routine Brick::ShowStopHighlight() {
    // Set before the highlight so that the resting brick can neither turn nor take another step
    // while it is lit.
    movable = false;
    if (!GetObject()->ActiveInHierarchy()) co_return;
    SetCellLook(HIGHLIGHT_OPACITY);
    co_await engine::WaitForSeconds{HIGHLIGHT_TIME};
    SetCellLook(1.0f);
    // A callback may change the list (a new game, a scene change).
    const auto callbacks = onStopped;
    for (const auto& cb : callbacks)
        if (cb) cb();
}

void Brick::RemovePart(int row) {
    std::vector<size_t> hit;
    // Rows are compared as rounded whole numbers because the positions are floats.
    for (size_t i = 0; i < parts.size(); ++i)
        if (const BrickPart* c = parts[i].Get(); c && std::lround(c->pos.y + brickPos.y) == row) hit.push_back(i);
    engine::Engine& e = engine::Engine::Get();
    // Erasing from the back keeps the lower indices in hit valid.
    for (auto it = hit.rbegin(); it != hit.rend(); ++it) {
        BrickPart* c = parts[*it].Get();
        // The effect needs the cell's world position, so it is made before the cell is destroyed.
        ShowDestroyEffect(c->image ? c->image->GetObject()->WorldPosition() : c->GetObject()->WorldPosition());
        e.Destroy(c->GetObject());
        parts.erase(parts.begin() + static_cast<long>(*it));
    }
    // The check on hit limits this to a brick emptied by this very call. RemoveBrick destroys this
    // brick's object, so nothing may use the brick afterwards.
    if (parts.empty() && !hit.empty())
        if (GameManager* gm = GameManager::Instance()) gm->RemoveBrick(this);
}
