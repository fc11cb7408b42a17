#pragma once
// A player for long scripted games: for each new brick it picks a turn and a column by a
// simple look at the well (low, few holes, even, rows completed), then turns, slides one
// column a frame and drops. It acts between frames through the controls a player has.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/Engine.h"
#include "engine/Ref.h"
#include "game/Brick.h"
#include "game/GameManager.h"

namespace support {

class ReplayBot {
public:
    // How a control reaches the game; the bot says which and when.
    enum class Act { Left, Right, Rotate, Drop };
    using Actor = std::function<void(Act)>;

    // The controls go through `act`; by default straight to the game's handlers.
    explicit ReplayBot(Actor act = {}) : act_(std::move(act)) {}

    // One frame's decision; call it between frames.
    void Step(GameManager& gm) {
        Brick* cur = gm.currentBrick.Get();
        if (!cur || !cur->movable || gm.gameState() != GameManager::GAMESTATE::PLAYING) return;
        if (cur != planned_.Get()) Plan(gm, *cur);
        if (turns_ > 0) {
            --turns_;
            Do(gm, Act::Rotate);
            return;
        }
        const int left = LeftColumn(*cur);
        if (left != targetLeft_ && tries_-- > 0) {
            Do(gm, left > targetLeft_ ? Act::Left : Act::Right);
            return;
        }
        if (!dropped_) {
            dropped_ = true;
            Do(gm, Act::Drop);
        }
    }

private:
    using Cells = std::array<std::array<int, 2>, 4>;

    void Do(GameManager& gm, Act a) {
        if (act_) return act_(a);
        switch (a) {
            case Act::Left:
                gm.OnLeftPressDown();
                gm.OnLeftPressUp();
                break;
            case Act::Right:
                gm.OnRightPressDown();
                gm.OnRightPressUp();
                break;
            case Act::Rotate:
                gm.OnRotatePress();
                break;
            case Act::Drop:
                gm.OnMoveFlashPress();
                break;
        }
    }

    static int LeftColumn(const Brick& b) { return static_cast<int>(std::lround(b.brickPos.x + b.botLeft.x)); }

    // The well as rows of columns, without the steered brick.
    static std::vector<std::array<bool, GameManager::NUM_COL>> Well(const GameManager& gm, const Brick& cur) {
        std::vector<std::array<bool, GameManager::NUM_COL>> rows(40);
        for (const auto& ref : gm.bricks) {
            const Brick* b = ref.Get();
            if (!b || b == &cur) continue;
            for (const auto& p : b->parts)
                if (const BrickPart* c = p.Get()) {
                    const int x = static_cast<int>(std::lround(b->brickPos.x + c->pos.x));
                    const int y = static_cast<int>(std::lround(b->brickPos.y + c->pos.y));
                    if (x >= 0 && x < GameManager::NUM_COL && y >= 0 && y < 40) rows[y][x] = true;
                }
        }
        return rows;
    }

    void Plan(const GameManager& gm, const Brick& cur) {
        planned_ = engine::Ref<Brick>(const_cast<Brick*>(&cur));
        dropped_ = false;
        tries_ = 12;
        const auto well = Well(gm, cur);
        // The shape's offsets after each number of turns, as the brick turns them.
        std::array<engine::Vec2, 4> offs{};
        for (size_t i = 0; i < 4 && i < cur.parts.size(); ++i)
            if (const BrickPart* c = cur.parts[i].Get()) offs[i] = c->pos;
        const engine::Vec2 pivot = Brick::ROTATE_POINTS[cur.brickType];
        double best = -1e18;
        for (int turns = 0; turns < 4; ++turns) {
            int minX = 99, maxX = -99, minY = 99;
            for (const auto& o : offs) {
                minX = std::min(minX, static_cast<int>(std::lround(o.x)));
                maxX = std::max(maxX, static_cast<int>(std::lround(o.x)));
                minY = std::min(minY, static_cast<int>(std::lround(o.y)));
            }
            for (int left = 0; left + (maxX - minX) < GameManager::NUM_COL; ++left) {
                Cells cells{};
                for (size_t i = 0; i < 4; ++i)
                    cells[i] = {static_cast<int>(std::lround(offs[i].x)) - minX + left,
                                static_cast<int>(std::lround(offs[i].y)) - minY};
                const double score = Score(well, cells);
                if (score > best) {
                    best = score;
                    turns_ = turns;
                    targetLeft_ = left;
                }
            }
            for (auto& o : offs) {
                const engine::Vec2 d = o - pivot;
                o = engine::Vec2{d.y, -d.x} + pivot;
            }
        }
    }

    // Drops the cells (their lowest at row 0 to begin with) from above and rates the well after.
    static double Score(std::vector<std::array<bool, GameManager::NUM_COL>> well, Cells cells) {
        int lift = 30;
        auto fits = [&](int dy) {
            for (const auto& c : cells) {
                const int y = c[1] + dy;
                if (y < 0 || (y < 40 && well[y][c[0]])) return false;
            }
            return true;
        };
        while (lift > 0 && fits(lift - 1)) --lift;
        int landing = 0;
        for (const auto& c : cells) {
            const int y = c[1] + lift;
            landing = std::max(landing, y);
            if (y < 40) well[y][c[0]] = true;
        }
        int cleared = 0;
        for (int y = 39; y >= 0; --y)
            if (std::all_of(well[y].begin(), well[y].end(), [](bool b) { return b; })) {
                ++cleared;
                well.erase(well.begin() + y);
                well.push_back({});
            }
        std::array<int, GameManager::NUM_COL> height{};
        int holes = 0;
        for (int x = 0; x < GameManager::NUM_COL; ++x) {
            for (int y = 39; y >= 0; --y)
                if (well[y][x]) {
                    height[x] = y + 1;
                    break;
                }
            for (int y = 0; y < height[x]; ++y)
                if (!well[y][x]) ++holes;
        }
        int total = 0, bump = 0;
        for (int x = 0; x < GameManager::NUM_COL; ++x) {
            total += height[x];
            if (x > 0) bump += std::abs(height[x] - height[x - 1]);
        }
        return 0.76 * cleared - 0.51 * total - 0.36 * holes - 0.18 * bump - 0.3 * landing;
    }

    Actor act_;
    engine::Ref<Brick> planned_;
    int turns_ = 0;
    int targetLeft_ = 0;
    int tries_ = 0;
    bool dropped_ = false;
};

}  // namespace support
