/*
 * Runs one game: spawns bricks, tests cells, clears full rows, keeps score and level, and records
 * the game for replay. A landed brick calls OnBrickStopped, and CheckAndClear then clears rows,
 * schedules the next brick or ends the game. Player input and ApplyReplay share the same press
 * handlers, which note a control in the record and pass it to the current brick. A replay repeats
 * the game from its seed and its controls, so the order of random draws and the frame numbering
 * must stay as they are.
 */
#include "game/GameManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "framework/CUtils.h"
#include "framework/Timer.h"
#include "sdk/Analytics.h"
#include "player/DataManager.h"
#include "player/SoundManager.h"

using engine::Vec2;

namespace {
// Rounds rather than truncates, so a float a hair below a whole number still names the right cell.
int Whole(float v) { return static_cast<int>(std::lround(v)); }
bool SameCell(Vec2 a, Vec2 b) { return Whole(a.x) == Whole(b.x) && Whole(a.y) == Whole(b.y); }

KestrelGame::SoundManager* Sound() { return KestrelGame::SoundManager::Instance(); }

void SetActive(const engine::Ref<engine::Object>& o, bool active) {
    // Panels and texts are optional: an empty reference is passed over, so a scene may leave them
    // out.
    if (engine::Object* p = o.Get()) p->SetActive(active);
}

void SetText(const engine::Ref<engine::Text>& t, std::string s) {
    if (engine::Text* p = t.Get()) p->text = std::move(s);
}

// The prompt comes at the 3rd, 6th and 9th start, then at every tenth from the 20th.
bool IsRateStart(int n) { return (n >= 1 && n <= 9 && n % 3 == 0) || (n >= 11 && n % 10 == 0); }
}  // namespace

const char* GameStateName(GameManager::GAMESTATE state) {
    switch (state) {
        case GameManager::GAMESTATE::PLAYING:
            return "PLAYING";
        case GameManager::GAMESTATE::PAUSED:
            return "PAUSED";
        case GameManager::GAMESTATE::ENDGAME:
            return "ENDGAME";
    }
    return "?";
}

// ------------------------------------------------------------------ start

void GameManager::Start() {
    currDiff = rules::FIRST_LEVEL;
    levelGoal = rules::LevelGoal(rules::FIRST_LEVEL);
    SetText(speedText, std::to_string(rules::FIRST_LEVEL));
    // A game played back is its player's best: it shows the score it claims, not the watcher's.
    SetText(bestText, CUtils::FormatN0(playback_ ? playback_->claim.score
                                                 : KestrelGame::DataManager::GetBest()));
    totalScore = 0;
    goal = 0;
    rowsCleared = 0;
    SetText(scoreText, "0");
    engine::Engine& e = engine::Engine::Get();
    // The game draws from a generator of its own, seeded once: its replay holds the seed.
    const uint32_t seed = playback_ ? playback_->seed : static_cast<uint32_t>(e.RandomRange(INT_MIN, INT_MAX));
    // Has to come before the first Draw. The first draw picks the current brick and the second the
    // preview, in play and playback alike.
    draws_ = rules::Draws(seed);
    // Replay frames count from here, so the frame that runs Start is frame 0.
    startFrame_ = e.FrameCount();
    nextEvent_ = 0;
    over_ = ending_ = false;
    recorder_.Start(rules::VERSION, seed, e.GameClockTicks());
    SpawnABrick(Draw(0, Brick::TYPES));
    RandomNextBrick();
    state_ = GAMESTATE::PLAYING;
    SetActive(panelPause, false);
    SetActive(panelOver, false);
    SetActive(panelRate, false);
    if (Sound()->IsMusicOn()) {
        Sound()->StopAllMusic();
        Sound()->PlayMusic("m_game_bg", true);
    }
    started.Emit();
    // A replay holds the prompt's pause among its controls.
    if (playback_) return;
    if (IsRateStart(KestrelGame::DataManager::GetNumberRate()))
        ShowRate();
    else
        SetActive(panelRate, false);
}

// ------------------------------------------------------------------ occupancy

bool GameManager::FindPart(Vec2 position, const Brick* exceptBrick) const {
    // Tells of occupied cells alone; walls and floor are the callers' business. A moving brick
    // passes itself as exceptBrick, or its own cells would block it.
    for (const auto& ref : bricks) {
        const Brick* b = ref.Get();
        if (!b || b == exceptBrick) continue;
        // The box holds every cell (it may be larger after a clear), so a miss skips the brick.
        const Vec2 rel = position - b->brickPos;
        // The half-cell margin matches the rounding in SameCell, so a slightly inexact position is
        // not thrown out before the cells are compared.
        if (rel.x < b->botLeft.x - 0.5f || rel.x > b->topRight.x + 0.5f || rel.y < b->botLeft.y - 0.5f ||
            rel.y > b->topRight.y + 0.5f)
            continue;
        for (const auto& part : b->parts)
            if (const BrickPart* c = part.Get(); c && SameCell(b->brickPos + c->pos, position)) return true;
    }
    return false;
}

bool GameManager::CanMove(const Brick& brick, Vec2 delta) const {
    // Knows nothing of walls or floor: Brick's CanStep methods test those first, and Rotate shifts
    // the brick inside before it asks.
    for (const auto& part : brick.parts)
        if (const BrickPart* c = part.Get(); c && FindPart(brick.brickPos + c->pos + delta, &brick)) return false;
    return true;
}

bool GameManager::CanRotate(const Brick& brick) const {
    const Vec2 p = Brick::ROTATE_POINTS[brick.brickType];
    for (const auto& part : brick.parts) {
        const BrickPart* c = part.Get();
        if (!c) continue;
        const Vec2 d = c->pos - p;
        // The same quarter turn as in Brick::Rotate, worked out without touching the brick.
        const Vec2 turned = brick.brickPos + Vec2{d.y, -d.x} + p;
        // Columns are left to the wall shift; only the floor and other bricks refuse a turn.
        if (Whole(turned.y) < 0 || FindPart(turned, &brick)) return false;
    }
    return true;
}

// ------------------------------------------------------------------ spawning

float GameManager::CalculateSpeed(int level) {
    // Each level cuts the fall time by a little less than the one before, down to MIN_LEVEL_CUT.
    // Level 3 adds the cuts for i = 0, 1 and 2; level 0 has none and gives START_FALL_TIME.
    float sum = 0.0f;
    for (int i = 0; i < level; ++i)
        sum += std::max(rules::MIN_LEVEL_CUT,
                        rules::FIRST_LEVEL_CUT - rules::CUT_SHRINK_PER_LEVEL * static_cast<float>(i));
    return std::max(rules::MIN_FALL_TIME, rules::START_FALL_TIME - sum);
}

void GameManager::SpawnABrick(int type) {
    engine::Object* o = brickPrefab(brickRegion.Get());
    o->scale = {1, 1};
    Brick* b = o->GetComponent<Brick>();
    // Starts two rows above the highest row reached, but not below SPAWN_MIN_ROW.
    const int row = std::max(topRow + 2, SPAWN_MIN_ROW);
    b->brickPos = {static_cast<float>(SPAWN_X), static_cast<float>(row)};
    b->SpawnBrick(type, false);
    o->position = b->brickPos * Brick::BRICK_SIZE;
    // Links the landing back to this class: the brick runs it at the end of its highlight.
    b->onStopped.push_back(engine::Bind(this, &GameManager::OnBrickStopped));
    // A change of level therefore reaches the next brick spawned, not the one already falling.
    b->normalSpeed = CalculateSpeed(currDiff);
    currentBrick = b;
    bricks.push_back(b);
    // The shadow is built with the same type, so its cells pair up by index with the brick's in
    // UpdateShadow. Its old cells were destroyed when the previous brick stopped.
    if (Brick* s = shadowBrick.Get()) s->SpawnBrick(type, true);
    UpdateShadow();
}

void GameManager::RandomNextBrick() {
    Brick* n = nextBrick.Get();
    if (!n) return;
    // SpawnBrick appends cells, so the old preview has to go first.
    n->DestroyAllPart();
    n->SpawnBrick(Draw(0, Brick::TYPES), false);
    const Vec2 c = n->GetCenter();
    n->GetObject()->position = {-0.5f * Brick::BRICK_SIZE * c.x, -0.5f * Brick::BRICK_SIZE * c.y};
}

void GameManager::SpawnNextBrick(float delay) {
    // The task holds a Ref and checks it when it runs, so it does nothing if the manager is gone
    // by then.
    KestrelGame::Timer::Schedule(this, delay, [self = engine::Ref<GameManager>(this)] {
        GameManager* g = self.Get();
        if (!g || !g->nextBrick) return;
        // The previewed type is used before RandomNextBrick replaces it, so the player gets the
        // brick that was shown.
        g->SpawnABrick(g->nextBrick->brickType);
        g->RandomNextBrick();
    });
}

void GameManager::UpdateShadow() {
    Brick* cur = currentBrick.Get();
    Brick* shadow = shadowBrick.Get();
    if (!cur || !shadow) return;
    const size_t count = std::min(cur->parts.size(), shadow->parts.size());
    for (size_t i = 0; i < count; ++i) {
        BrickPart* s = shadow->parts[i].Get();
        const BrickPart* c = cur->parts[i].Get();
        if (!s || !c) continue;
        // Copies the offsets as they are now, so the shadow follows turns without turning itself.
        s->pos = c->pos;
        s->GetObject()->position = s->pos * Brick::BRICK_SIZE;
    }
    shadow->UpdateCorner();
    // Starts with the fall to the floor: an anchor at row 10 with a lowest offset of -1 gives 9
    // rows. The loops below can just shorten it.
    int drop = static_cast<int>(cur->brickPos.y + cur->botLeft.y);
    for (const auto& pref : cur->parts) {
        const BrickPart* p = pref.Get();
        if (!p) continue;
        const int col = static_cast<int>(p->pos.x + cur->brickPos.x);
        const float m = cur->brickPos.y + p->pos.y;
        for (const auto& qref : bricks) {
            const Brick* q = qref.Get();
            if (!q || q == cur) continue;
            // Skips a brick whose box does not span this column, before going through its cells.
            if (q->brickPos.x + q->botLeft.x > col || col > q->brickPos.x + q->topRight.x) continue;
            for (const auto& sref : q->parts) {
                const BrickPart* s = sref.Get();
                if (!s || Whole(q->brickPos.x + s->pos.x) != col) continue;
                // Stack cells level with or above this one are ignored, since they cannot stop a
                // fall. A cell at row 9 over a stack cell at row 3 has 9 - 3 - 1 = 5 free rows.
                if (m > q->brickPos.y + s->pos.y)
                    drop = std::min(drop, static_cast<int>(m - q->brickPos.y - s->pos.y - 1));
            }
        }
    }
    shadow->brickPos = {cur->brickPos.x, cur->brickPos.y - static_cast<float>(drop)};
    shadow->UpdateAnchoredPos();
}

// ------------------------------------------------------------------ clearing

void GameManager::OnBrickStopped() {
    Brick* cur = currentBrick.Get();
    if (!cur) return;
    const float top = cur->brickPos.y + cur->topRight.y;
    // Raised when a brick lands higher than any before it; SpawnABrick takes its starting row from
    // this.
    if (top > static_cast<float>(topRow)) topRow = static_cast<int>(top);
    Sound()->PlaySound("brick_stop");
    // The shadow must be empty before the next SpawnABrick, which appends new cells to it.
    if (Brick* s = shadowBrick.Get()) s->DestroyAllPart();
    CheckAndClear();
}

void GameManager::CheckAndClear() {
    std::vector<int> rows = GetClearRows();
    // Full rows are looked for before the end of the game, so a brick reaching above the visible
    // rows does not end it if it completes a row.
    if (!rows.empty()) {
        StartRoutine(ClearRows(std::move(rows)));
        return;
    }
    Brick* cur = currentBrick.Get();
    if (cur && cur->brickPos.y + cur->topRight.y >= static_cast<float>(VISIBLE_ROWS))
        ShowEndGame();
    else
        SpawnNextBrick(NEXT_DELAY);
}

std::vector<int> GameManager::GetClearRows() const {
    int counters[COUNTED_ROWS] = {};
    std::vector<int> full;
    for (const auto& ref : bricks) {
        const Brick* b = ref.Get();
        if (!b) continue;
        for (const auto& part : b->parts) {
            const BrickPart* c = part.Get();
            if (!c) continue;
            const int r = static_cast<int>(b->brickPos.y + c->pos.y);
            // Guards the counter array: cells outside the counted rows are passed over.
            if (r < 0 || r >= COUNTED_ROWS) continue;
            // Testing for equality adds a row once, at the moment its count reaches NUM_COL. The
            // rows come out in the order they fill up, not sorted.
            if (++counters[r] == NUM_COL) full.push_back(r);
        }
    }
    return full;
}

engine::Routine GameManager::ClearRows(std::vector<int> rows) {
    // Bricks are walked from the back and the index is checked again because RemovePart can call
    // RemoveBrick, which shrinks the list during the loop.
    for (int row : rows)
        for (size_t i = bricks.size(); i-- > 0;)
            if (i < bricks.size())
                if (Brick* b = bricks[i].Get()) b->RemovePart(row);
    // Listeners hear of the clear before the pause, while totalScore is still the old one; the
    // points are added after it.
    cleared.Emit(rows, rules::SCORE_PER_POINT * rules::PointsForRows(static_cast<int>(rows.size())));
    co_await engine::WaitForSeconds{CLEAR_DELAY};
    // Each cell drops by the number of cleared rows below it; cells never fall into gaps.
    for (const auto& ref : bricks) {
        Brick* b = ref.Get();
        if (!b) continue;
        for (const auto& part : b->parts) {
            BrickPart* c = part.Get();
            if (!c) continue;
            const int r = static_cast<int>(b->brickPos.y + c->pos.y);
            // With rows 2 and 4 cleared, a cell in row 5 drops by two, one in row 3 by one, and
            // one in row 1 stays.
            const auto below = std::count_if(rows.begin(), rows.end(), [r](int row) { return row < r; });
            // The offset changes and not brickPos, because cells of one brick may drop by
            // different amounts.
            c->pos.y -= static_cast<float>(below);
            c->GetObject()->position = c->pos * Brick::BRICK_SIZE;
        }
        // RemovePart leaves the box as it was, so it is fitted here to the cells that remain, for
        // FindPart and UpdateShadow to use.
        b->UpdateCorner();
    }
    const int n = static_cast<int>(rows.size());
    rowsCleared += n;
    PlaySoundWhenClear(n);
    AddScoreClassic(rules::PointsForRows(n));
    SpawnNextBrick(NEXT_DELAY);
}

void GameManager::RemoveBrick(Brick* brick) {
    // Clears out references to bricks that are already gone as well, so the list may lose more
    // than one entry.
    std::erase_if(bricks, [brick](const engine::Ref<Brick>& r) { return r.Get() == brick || !r; });
    engine::Engine::Get().Destroy(brick->GetObject());
}

void GameManager::PlaySoundWhenClear(int count) {
    // Drawn for four rows too, where the name does not depend on it. Drawing in some cases alone
    // would shift the later draws and so change the bricks of recorded games.
    const bool low = Draw(0, rules::PRAISE_DRAWS) < rules::PLAIN_PRAISE_DRAWS;
    const char* name = count == 1   ? (low ? "Nice" : "s_clean")
                       : count == 2 ? (low ? "Good" : "Nice")
                       : count == 3 ? (low ? "Super" : "Great")
                                    : "Fantastic";
    Sound()->PlaySound(name);
}

void GameManager::AddScoreClassic(int points) {
    totalScore += rules::SCORE_PER_POINT * points;
    SetText(scoreText, CUtils::FormatN0(totalScore));
    goal += points;
    // Points beyond the goal carry over: at goal 8 of 10, four more points leave 2 towards the
    // next level. One call raises the level by one at most.
    if (goal >= levelGoal) {
        currDiff += 1;
        SetText(speedText, std::to_string(currDiff));
        // The old levelGoal is taken off before the new one replaces it.
        goal -= levelGoal;
        levelGoal = rules::LevelGoal(currDiff);
        leveledUp.Emit(currDiff);
    }
}

// ------------------------------------------------------------------ controls

void GameManager::OnLeftPressDown() {
    // During playback the player's own presses stop here; applying_ is set while ApplyReplay calls
    // the handler. The other press handlers follow the same rule.
    if (playback_ && !applying_) return;
    // Noted before the brick is looked up, so a press that falls between two bricks is in the
    // record as well.
    Note(replay::Control::LeftDown);
    if (Brick* b = currentBrick.Get()) b->StartMoveLeft();
}
void GameManager::OnLeftPressUp() {
    if (playback_ && !applying_) return;
    Note(replay::Control::LeftUp);
    if (Brick* b = currentBrick.Get()) b->StopMoveLeft();
}
void GameManager::OnRightPressDown() {
    if (playback_ && !applying_) return;
    Note(replay::Control::RightDown);
    if (Brick* b = currentBrick.Get()) b->StartMoveRight();
}
void GameManager::OnRightPressUp() {
    if (playback_ && !applying_) return;
    Note(replay::Control::RightUp);
    if (Brick* b = currentBrick.Get()) b->StopMoveRight();
}
void GameManager::OnDownPressDown() {
    if (playback_ && !applying_) return;
    Note(replay::Control::DownDown);
    if (Brick* b = currentBrick.Get()) b->StartMoveFast();
}
void GameManager::OnDownPressUp() {
    if (playback_ && !applying_) return;
    Note(replay::Control::DownUp);
    if (Brick* b = currentBrick.Get()) b->StopMoveFast();
}
void GameManager::OnRotatePress() {
    if (playback_ && !applying_) return;
    Note(replay::Control::Rotate);
    if (Brick* b = currentBrick.Get()) b->Rotate();
}
void GameManager::OnMoveFlashPress() {
    if (playback_ && !applying_) return;
    Note(replay::Control::Drop);
    if (Brick* b = currentBrick.Get()) b->MoveFlash();
}

void GameManager::OnPauseClick() {
    // Refuses even during ApplyReplay, which sets the paused state itself and opens no panel.
    if (playback_) return;
    Sound()->PlaySound("click");
    // SetState notes the pause with the current source, so a caller sets source_ before calling.
    SetState(GAMESTATE::PAUSED, source_);
    SetActive(panelPause, true);
    if (panelPause) paused.Emit();
}

void GameManager::Update() {
    if (held_) return;
    engine::Engine& e = engine::Engine::Get();
    const uint32_t frame = ReplayFrame();
    // The record takes the step of every frame after the start frame.
    while (recorder_.Started() && recorder_.Frame() < frame && !over_) recorder_.Step(e.StepTicks(), e.StepScale());
    if (playback_) {
        // Neither the focus check nor the keyboard applies to a game played back; its pauses come
        // from the record.
        ApplyReplay(replay::Phase::Update);
        return;
    }
    // While the player is away a game never plays on unseen: this also catches
    // play resumed meanwhile (a continue whose closing animation ends after the
    // window lost focus).
    if (IsPlaying() && !e.HasApplicationFocus()) {
        // Marks the pause as the game's own doing, then returns to Screen, the source that stands
        // whenever no other is set.
        source_ = replay::Source::Game;
        OnPauseClick();
        source_ = replay::Source::Screen;
    }
    if (currentBrick) ReadKeyboard();
}

void GameManager::ReadKeyboard() {
    using engine::Key;
    const engine::Input& in = engine::Engine::Get().GetInput();
    // Each control is told whether the keyboard or a gamepad sent it.
    auto from = [this](engine::Input::Source s) {
        // If keyboard and gamepad send the control in the same frame, it counts as the keyboard's.
        source_ = (s & engine::Input::KEYBOARD) ? replay::Source::Keys : replay::Source::Gamepad;
    };
    auto down = [&](Key a, Key b) {
        if (!in.GetKeyDown(a) && !in.GetKeyDown(b)) return false;
        from(in.DownSource(a) | in.DownSource(b));
        return true;
    };
    auto up = [&](Key a, Key b) {
        if (!in.GetKeyUp(a) && !in.GetKeyUp(b)) return false;
        from(in.UpSource(a) | in.UpSource(b));
        return true;
    };
    // Puts the source back to Screen on leaving, so that later on-screen presses are not noted as
    // keys.
    struct Back {
        replay::Source& s;
        ~Back() { s = replay::Source::Screen; }
    } back{source_};
    // Presses, then releases, then the drop, then pause.
    if (down(Key::Left, Key::A)) OnLeftPressDown();
    if (down(Key::Right, Key::D)) OnRightPressDown();
    if (down(Key::Down, Key::S)) OnDownPressDown();
    if (down(Key::Up, Key::W)) OnRotatePress();
    if (up(Key::Left, Key::A)) OnLeftPressUp();
    if (up(Key::Right, Key::D)) OnRightPressUp();
    if (up(Key::Down, Key::S)) OnDownPressUp();
    // The key is given twice because this control has no second one.
    if (down(Key::Space, Key::Space)) OnMoveFlashPress();
    // Escape pauses a running game and does nothing here in a paused or ended one.
    if (down(Key::Escape, Key::Escape) && state_ == GAMESTATE::PLAYING) OnPauseClick();
}

// ------------------------------------------------------------------ rate, end

void GameManager::ShowRate() {
    SetActive(panelRate, true);
    if (panelRate) ratePrompt.Emit();
}

void GameManager::ShowEndGame() {
    // Set directly, because SetState does nothing in playback and a game played back has to end
    // too.
    state_ = GAMESTATE::ENDGAME;
    // The record ends with the game, and so does its outcome.
    ending_ = true;
    // Order matters: ending_ makes Outcome include the well, and once over_ is set Outcome returns
    // final_, so final_ must be filled in between. KeepReplay then stores that same outcome.
    final_ = Outcome();
    over_ = true;
    KeepReplay();
    Sound()->PlaySound("game_over");
    // A game played back is not the player's: no game-over panel (which would store its
    // score as the best), no event, no advertising.
    if (playback_) return;
    SetActive(panelOver, true);
    if (panelOver) overShown.Emit(totalScore);
    sdk::CurrentAnalytics().LogEvent("GAME_OVER");
    ended.Emit();
}

void GameManager::ThawAfterRate() {
    auto shown = [](const engine::Ref<engine::Object>& o) { return o && o->ActiveInHierarchy(); };
    // The game-over panel is asked first, so an ended game stays ended even if the pause panel is
    // showing as well.
    if (shown(panelOver))
        SetState(GAMESTATE::ENDGAME, replay::Source::Game);
    else if (shown(panelPause))
        SetState(GAMESTATE::PAUSED, replay::Source::Game);
    else
        SetState(GAMESTATE::PLAYING, replay::Source::Game);
}

// ------------------------------------------------------------------ replays

namespace {
std::vector<uint8_t>& KeptReplay() {
    // Static, so the bytes outlive the manager and LastReplay can still return them after its
    // scene is gone.
    static std::vector<uint8_t> kept;
    return kept;
}
}  // namespace

const std::vector<uint8_t>& GameManager::LastReplay() { return KeptReplay(); }

uint32_t GameManager::ReplayFrame() const {
    return static_cast<uint32_t>(engine::Engine::Get().FrameCount() - startFrame_);
}

replay::Outcome GameManager::Outcome() const {
    // A game that ended stands as it ended.
    if (over_) return final_;
    std::vector<uint8_t> state;
    state.reserve(256);
    auto put = [&state](int v) {
        // Lowest byte first, whatever the device's own order: 258 becomes 2, 1, 0, 0. The checksum
        // depends on it.
        for (int i = 0; i < 4; ++i) state.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    // The well only of a game that ended: a game left is told once its screen is going.
    if (ending_)
        for (const auto& ref : bricks)
            if (const Brick* b = ref.Get())
                for (const auto& p : b->parts)
                    if (const BrickPart* c = p.Get()) {
                        put(Whole(b->brickPos.x + c->pos.x));
                        put(Whole(b->brickPos.y + c->pos.y));
                        put(b->brickType);
                    }
    // The order and number of these values decide the checksum, so a change here makes the
    // outcomes of earlier recordings differ.
    put(topRow);
    put(goal);
    put(static_cast<int>(recorder_.Frame()));
    // The game clock's run since the start: the sum of the steps the record holds.
    const int64_t ran = engine::Engine::Get().GameClockTicks() - recorder_.Current().startTicks;
    put(static_cast<int>(ran));
    // The 64-bit count goes in as two halves, the low one first.
    put(static_cast<int>(ran >> 32));
    return {totalScore, currDiff, rowsCleared, ending_, replay::Crc32(state)};
}

std::vector<uint8_t> GameManager::ReplayBytes() const {
    // Works on a copy, so the recorder can go on while the claim is added.
    replay::Replay r = recorder_.Current();
    r.claim = Outcome();
    return replay::Write(r);
}

void GameManager::KeepReplay() {
    // A game played back leaves the kept replay alone, so watching one does not replace the
    // player's last game.
    if (recorder_.Started() && !playback_) KeptReplay() = ReplayBytes();
}

void GameManager::OnDestroy() {
    // A game left before its end is kept as far as it went.
    if (!over_) KeepReplay();
}

void GameManager::Note(replay::Control control) {
    // Nothing is added after the end, so the record stays in step with final_.
    if (!recorder_.Started() || over_ || playback_) return;
    const engine::Engine& e = engine::Engine::Get();
    replay::Event ev;
    ev.control = control;
    ev.source = source_;
    const uint32_t k = ReplayFrame();
    // Between frames is before the next frame's time, as its events are.
    if (!e.InFrame()) {
        // A press arriving between frames 7 and 8 is stored under frame 8 in the Events phase,
        // where ApplyReplay will find it.
        ev.frame = k + 1;
        ev.phase = replay::Phase::Events;
    } else {
        ev.frame = k;
        // The phase is kept because a control applied before or after the bricks' update of the
        // same frame can give a different game.
        ev.phase = e.Phase() == engine::FramePhase::Events       ? replay::Phase::Events
                   : e.Phase() == engine::FramePhase::Behaviours ? replay::Phase::Update
                                                                 : replay::Phase::Late;
    }
    recorder_.Add(ev);
}

void GameManager::SetState(GAMESTATE s, replay::Source source) {
    // A game played back is held and let go on by its replay alone.
    if (playback_ || s == state_) return;
    state_ = s;
    // The end of a game is the rules' own; a replay holds only pauses and their ends.
    if (s == GAMESTATE::ENDGAME) return;
    // Note reads the source from the member, so it is lent for this call and then put back.
    const replay::Source was = source_;
    source_ = source;
    Note(s == GAMESTATE::PAUSED ? replay::Control::Pause : replay::Control::Resume);
    source_ = was;
}

void GameManager::ApplyReplay(replay::Phase phase) {
    if (!playback_ || held_) return;
    const uint32_t frame = ReplayFrame();
    const auto& events = playback_->events;
    auto before = [&](const replay::Event& ev) {
        // Earlier means a lower frame, or the same frame with a lower phase, so the phase
        // enumerators must be numbered in the order they run.
        return ev.frame < frame || (ev.frame == frame && static_cast<int>(ev.phase) < static_cast<int>(phase));
    };
    // Controls whose moment has passed (out of order in an altered replay) are dropped.
    while (nextEvent_ < events.size() && before(events[nextEvent_])) ++nextEvent_;
    struct Applying {
        bool& on;
        ~Applying() { on = false; }
    } applying{applying_};
    // Opens the guard in the press handlers; the struct above closes it on leaving.
    applying_ = true;
    // Events of a later frame or phase stay in the list for a later call.
    while (nextEvent_ < events.size() && events[nextEvent_].frame == frame && events[nextEvent_].phase == phase) {
        const replay::Event& ev = events[nextEvent_++];
        switch (ev.control) {
            case replay::Control::LeftDown:
                OnLeftPressDown();
                break;
            case replay::Control::LeftUp:
                OnLeftPressUp();
                break;
            case replay::Control::RightDown:
                OnRightPressDown();
                break;
            case replay::Control::RightUp:
                OnRightPressUp();
                break;
            case replay::Control::DownDown:
                OnDownPressDown();
                break;
            case replay::Control::DownUp:
                OnDownPressUp();
                break;
            case replay::Control::Rotate:
                OnRotatePress();
                break;
            case replay::Control::Drop:
                OnMoveFlashPress();
                break;
            case replay::Control::Pause:
                // Written straight to state_, since SetState refuses during playback. A game that
                // has ended stays ended.
                if (state_ != GAMESTATE::ENDGAME) state_ = GAMESTATE::PAUSED;
                break;
            case replay::Control::Resume:
                if (state_ != GAMESTATE::ENDGAME) state_ = GAMESTATE::PLAYING;
                break;
        }
    }
}

// ------------------------------------------------------------------ dump

void GameManager::Dump(nlohmann::json& out) const {
    using nlohmann::json;
    auto cell = [](const Brick& b, const BrickPart& c) {
        // Absolute column and row, not offsets from the anchor.
        return json::array({Whole(b.brickPos.x + c.pos.x), Whole(b.brickPos.y + c.pos.y)});
    };
    out["state"] = GameStateName(state_);
    out["score"] = totalScore;
    out["level"] = currDiff;
    out["goal"] = goal;
    out["levelGoal"] = levelGoal;
    out["topRow"] = topRow;
    if (const Brick* cur = currentBrick.Get()) {
        json cells = json::array();
        for (const auto& p : cur->parts)
            if (const BrickPart* c = p.Get()) cells.push_back(cell(*cur, *c));
        out["current"] = {{"type", cur->brickType},
                          {"pos", json::array({Whole(cur->brickPos.x), Whole(cur->brickPos.y)})},
                          {"cells", cells},
                          {"movable", cur->movable}};
    } else {
        // The key is written as null rather than left out, so a reader can count on finding it.
        out["current"] = nullptr;
    }
    out["next"] = nextBrick ? json(nextBrick->brickType) : json(nullptr);
    json shadow = json::array();
    if (const Brick* s = shadowBrick.Get())
        for (const auto& p : s->parts)
            if (const BrickPart* c = p.Get()) shadow.push_back(cell(*s, *c));
    out["shadow"] = shadow;
    json well = json::array();
    // The falling brick is in the list from its spawn, so its cells appear here as well as under
    // "current".
    for (const auto& ref : bricks)
        if (const Brick* b = ref.Get())
            for (const auto& p : b->parts)
                if (const BrickPart* c = p.Get()) {
                    json v = cell(*b, *c);
                    // Makes the entry column, row, type.
                    v.push_back(b->brickType);
                    well.push_back(v);
                }
    out["well"] = well;
}
