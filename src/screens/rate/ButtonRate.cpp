/*
 * Turns a press on a star into a rating and swaps the star's picture between lit and unlit. The
 * press is handed to a RateManager, whose setStars calls SetStars back on the stars in its list,
 * so one press repaints the whole row.
 */
#include "screens/rate/ButtonRate.h"

#include "engine/Button.h"
#include "screens/rate/RateManager.h"

void ButtonRate::Awake() {
    stars = GetObject()->GetComponent<engine::Image>();
    if (auto* button = GetObject()->GetComponent<engine::Button>()) button->OnClick(this, &ButtonRate::StarsClick);
}

void ButtonRate::StarsClick() {
    // The prompt that holds this star; the scene's singleton only when the star sits elsewhere.
    RateManager* rate = nullptr;
    for (engine::Object* o = GetObject(); o && !rate; o = o->Parent()) rate = o->GetComponent<RateManager>();
    if (!rate) rate = RateManager::Instance();
    if (rate) rate->setStars(StarIndex);
}

void ButtonRate::SetStars(bool isActive) {
    // Looked up here as well, so a star can be repainted even if its Awake has not run.
    if (!stars) stars = GetObject()->GetComponent<engine::Image>();
    if (engine::Image* image = stars.Get()) image->sprite = isActive ? starActive : starDeactive;
}
