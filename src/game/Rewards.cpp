/*
 * Animates the feedback for cleared rows, a new level and a new best score by working out
 * position, scale and alpha from an age in seconds. ShowClear and ShowLevel fill in the scene's
 * objects, switch them on and set their ages to zero; ClearReward::Update then ages what is
 * switched on and switches it off once its time is up. A later call therefore restarts the same
 * object instead of adding a second one. BestBadge has no such end: it waits, pops in and goes on
 * beating, with sparks it makes itself in Start. Both lean on the same two easing curves.
 */
#include "game/Rewards.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "framework/CUtils.h"

namespace {

constexpr float TAU = 6.2831853f;

float OutQuad(float t) { return 1.0f - (1.0f - t) * (1.0f - t); }

// 0 to `peak` over the first part of a pop, settling to 1.
float Pop(float t, float peak) {
    // Both halves meet at `peak` when t is 0.5, so the size never jumps. With a peak of 1.25, t =
    // 0.25 gives 1.25 * 0.75 = 0.94, t = 0.5 gives 1.25 and t = 1 gives 1.
    if (t < 0.5f) return peak * OutQuad(t * 2.0f);
    return peak + (1.0f - peak) * OutQuad((t - 0.5f) * 2.0f);
}

void SetAlpha(engine::Object* o, float alpha) {
    if (auto* img = o->GetComponent<engine::Image>()) img->color.a = alpha;
}

const char* RowsCaption(int rows) {
    switch (rows) {
        case 1:
            return "";
        case 2:
            return "DOUBLE";
        case 3:
            return "TRIPLE";
        default:
            return "FOUR ROWS!";
    }
}

}  // namespace

// Gives 44, 56, 68 and 80 for one to four rows; counts outside that range take the nearest end.
float ClearReward::PointsSize(int rows) { return 44.0f + 12.0f * static_cast<float>(std::clamp(rows, 1, 4) - 1); }

void ClearReward::Start() {
    for (auto& f : flashes)
        if (engine::Object* o = f.Get()) o->SetActive(false);
    if (engine::Object* o = points.Get()) o->SetActive(false);
    if (engine::Object* o = banner.Get()) o->SetActive(false);
}

void ClearReward::ShowClear(const std::vector<int>& rows, int gained) {
    size_t used = 0;
    float sum = 0.0f;
    int visible = 0;
    for (int row : rows) {
        // Rows outside the visible well get no flash and do not pull the middle, but they still
        // count in rows.size(), which picks the size, colour and caption below.
        if (row < 0 || row >= VISIBLE_ROWS) continue;
        sum += static_cast<float>(row);
        ++visible;
        if (used >= flashes.size()) continue;
        if (engine::Object* o = flashes[used].Get()) {
            // The centre of the row: row 0 lies at 20 and row 19 at 780.
            o->position.y = (static_cast<float>(row) + 0.5f) * CELL;
            o->SetActive(true);
            flashAge_[used] = 0.0f;
        }
        // Moves on even when the slot's object is gone, so a flash and its age keep sharing one
        // index.
        ++used;
    }
    engine::Object* p = points.Get();
    // With no visible row there is no middle to divide for, so this return also guards the
    // division below.
    if (!p || visible == 0) return;
    const int count = static_cast<int>(rows.size());
    // Rows 0 and 1 average 0.5, which makes a middle of 40, and the clamp lifts it to 60. The
    // upper bound is 800 - 110 - 50 = 640.
    const float middle = (sum / static_cast<float>(visible) + 0.5f) * CELL;
    // Low enough that the rise stays inside the well.
    pointsBaseY_ = std::clamp(middle, 60.0f, VISIBLE_ROWS * CELL - POINTS_RISE - 50.0f);
    p->position.y = pointsBaseY_;
    const engine::Color color = pointsColors[static_cast<size_t>(std::clamp(count, 1, MAX_FLASHES) - 1)];
    if (engine::Text* t = pointsText.Get()) {
        t->text.assign(1, '+');
        t->text += CUtils::FormatN0(gained);
        t->fontSize = PointsSize(count);
        t->color = color;
        if (engine::Text* shade = pointsShade.Get()) {
            shade->text = t->text;
            shade->fontSize = t->fontSize;
        }
    }
    if (engine::Text* c = pointsCaption.Get()) {
        c->text = RowsCaption(count);
        c->color = color;
    }
    p->SetActive(true);
    pointsAge_ = 0.0f;
}

void ClearReward::ShowLevel(int level) {
    engine::Object* b = banner.Get();
    if (!b) return;
    if (engine::Text* t = bannerText.Get()) t->text = "LEVEL " + std::to_string(level);
    b->SetActive(true);
    bannerAge_ = 0.0f;
}

void ClearReward::Update() {
    const float dt = engine::Engine::Get().DeltaTime();
    for (size_t i = 0; i < flashes.size(); ++i) {
        engine::Object* o = flashes[i].Get();
        if (!o || !o->ActiveSelf()) continue;
        flashAge_[i] += dt;
        const float t = flashAge_[i] / FLASH_TIME;
        if (t >= 1.0f) {
            o->SetActive(false);
            continue;
        }
        // A bright bar that swells a little and fades.
        SetAlpha(o, 0.9f * (1.0f - t) * (1.0f - t));
        // Only the height grows, from 1 to 1.35 times the row, fast at first and then slower.
        o->scale = {1.0f, 1.0f + 0.35f * OutQuad(t)};
    }
    if (engine::Object* p = points.Get(); p && p->ActiveSelf()) {
        pointsAge_ += dt;
        const float t = pointsAge_ / POINTS_TIME;
        if (t >= 1.0f) {
            p->SetActive(false);
        } else {
            p->position.y = pointsBaseY_ + POINTS_RISE * OutQuad(t);
            // The pop takes the first quarter of the time, about 0.28 seconds, while the rise runs
            // over the whole of it.
            const float s = t < 0.25f ? Pop(t / 0.25f, 1.25f) : 1.0f;
            p->scale = {s, s};
            // Opaque for the first 60 percent, then a straight fade: t = 0.8 gives 0.5.
            const float alpha = t < 0.6f ? 1.0f : 1.0f - (t - 0.6f) / 0.4f;
            if (engine::Text* text = pointsText.Get()) text->color.a = alpha;
            if (engine::Text* c = pointsCaption.Get()) c->color.a = alpha;
            if (engine::Text* shade = pointsShade.Get()) shade->color.a = 0.6f * alpha;
        }
    }
    if (engine::Object* b = banner.Get(); b && b->ActiveSelf()) {
        bannerAge_ += dt;
        const float t = bannerAge_ / BANNER_TIME;
        if (t >= 1.0f) {
            b->SetActive(false);
        } else {
            // Seconds turned into shares of the banner's life, since t runs from 0 to 1: the pop
            // takes 0.125 of it and the fade the last 0.219. They stay 0.2 and 0.35 seconds if
            // BANNER_TIME changes.
            constexpr float POP = 0.2f / BANNER_TIME;
            constexpr float FADE = 0.35f / BANNER_TIME;
            const float s = t < POP ? Pop(t / POP, 1.12f) : 1.0f;
            b->scale = {s, s};
            const float alpha = t < 1.0f - FADE ? 1.0f : (1.0f - t) / FADE;
            SetAlpha(b, 0.95f * alpha);
            // Alpha is set on one object at a time, so the direct children are faded along with
            // the banner; anything nested deeper would keep its own alpha.
            for (auto& child : b->Children()) {
                if (auto* text = child->GetComponent<engine::Text>()) text->color.a = alpha;
                if (auto* img = child->GetComponent<engine::Image>()) img->color.a = alpha;
            }
        }
    }
}

void BestBadge::OnEnable() { age_ = 0.0f; }

void BestBadge::Start() {
    engine::Engine& e = engine::Engine::Get();
    engine::Object* o = GetObject();
    const auto spark = engine::Resources::GetSprite("particle");
    for (int i = 0; i < SPARKS; ++i) {
        engine::Object* s = e.CreateObject("spark", o);
        s->size = {20, 20};
        auto* img = s->AddComponent<engine::Image>();
        img->sprite = spark;
        img->raycastTarget = false;
        // The colours alternate, and as SPARKS is even the last spark also differs from the first,
        // beside it in the ring. The alpha of 0 below hides them until Update gives them a phase.
        img->color = sparkColors[static_cast<size_t>(i % 2)];
        img->color.a = 0.0f;
    }
    o->scale = {0, 0};
}

void BestBadge::Update() {
    age_ += engine::Engine::Get().DeltaTime();
    engine::Object* o = GetObject();
    const float shown = age_ - DELAY;
    if (shown < 0.0f) {
        o->scale = {0, 0};
        return;
    }
    // Swings between 0.95 and 1.05 once in each SPARK_CYCLE; it takes over when the pop's time is
    // up.
    const float beat = 1.0f + 0.05f * std::sin(TAU * shown / SPARK_CYCLE);
    const float s = shown < POP_TIME ? Pop(shown / POP_TIME, 1.3f) : beat;
    o->scale = {s, s};
    // The sparks leave the badge's rim in a ring that widens and fades, each a little
    // behind the last, so that the stream never stops. Children come after the
    // badge's own parts: only those named "spark" move.
    const engine::Vec2 half = o->size * 0.5f;
    int i = 0;
    for (auto& child : o->Children()) {
        if (child->name != "spark") continue;
        // Each spark is a twelfth of a cycle away from the next. At shown = 0.6, spark 0 is at
        // phase 0.5 while spark 6 wraps round to 0 and starts again at the rim.
        const float phase = std::fmod(shown / SPARK_CYCLE + static_cast<float>(i) / SPARKS, 1.0f);
        // Steps of 30 degrees, shifted by 7.5 so that no spark sits exactly on an axis.
        const float angle = TAU * (static_cast<float>(i) + 0.25f) / SPARKS;
        const float reach = 1.0f + 0.9f * OutQuad(phase);
        child->position = {std::cos(angle) * half.x * reach, std::sin(angle) * half.y * reach * 1.6f};
        const float size = 1.0f - 0.6f * phase;
        child->scale = {size, size};
        if (auto* img = child->GetComponent<engine::Image>()) img->color.a = 1.0f - phase;
        ++i;
    }
}
