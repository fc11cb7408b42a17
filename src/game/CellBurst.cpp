/*
 * Animates a removed cell: Start hangs a ring of spark images under the object, and Update drives
 * scale, fade and spark positions from the elapsed share of DURATION.
 */
#include "game/CellBurst.h"

#include <algorithm>
#include <cmath>

#include "art/ArtLibrary.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Resources.h"

void CellBurst::Start() {
    engine::Engine& e = engine::Engine::Get();
    engine::Object* o = GetObject();
    const engine::Image* cellImage = o->GetComponent<engine::Image>();
    const auto spark = engine::Resources::GetSprite("particle");
    for (int i = 0; i < SPARKS; ++i) {
        engine::Object* s = e.CreateObject("spark", o);
        s->size = {18, 18};
        auto* img = s->AddComponent<engine::Image>();
        img->sprite = spark;
        img->raycastTarget = false;
        // The cell's own hue, lightened, so a burst tells which brick it came from.
        if (cellImage && cellImage->sprite && !cellImage->sprite->name.empty()) {
            // The sprite's name must end in the brick type's digit.
            const int type = cellImage->sprite->name.back() - '0';
            const engine::Color hue = engine::Color::Rgb(art::BrickColor(type));
            // Averages the hue with white: a channel of 0.2 becomes 0.6.
            img->color = {0.5f + 0.5f * hue.r, 0.5f + 0.5f * hue.g, 0.5f + 0.5f * hue.b, 1.0f};
        }
    }
}

void CellBurst::Update() {
    elapsed_ += engine::Engine::Get().DeltaTime();
    const float t = std::clamp(elapsed_ / DURATION, 0.0f, 1.0f);
    engine::Object* o = GetObject();
    const float grow = 1.0f + 0.5f * t;
    o->scale = {grow, grow};
    if (auto* img = o->GetComponent<engine::Image>()) img->color.a = 1.0f - t;
    int i = 0;
    for (auto& child : o->Children()) {
        // Six sparks sit 60 degrees apart, starting at 30.
        const float angle = (static_cast<float>(i) + 0.5f) * 6.2831853f / SPARKS;
        // Fast at first, then slowing: halfway through, a spark is already 52.5 of its 70 units
        // out.
        const float reach = 70.0f * (1.0f - (1.0f - t) * (1.0f - t));
        child->position = {std::cos(angle) * reach, std::sin(angle) * reach};
        // Sparks outlast the cell: at half time their alpha is 0.75 against its 0.5.
        if (auto* img = child->GetComponent<engine::Image>()) img->color.a = 1.0f - t * t;
        ++i;
    }
}
