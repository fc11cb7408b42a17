#include "screens/rate/RateManager.h"

#include "engine/Button.h"
#include "engine/Engine.h"
#include "game/GameManager.h"
#include "screens/rate/ButtonRate.h"
#include "services/data/KestrelConfigs.h"

namespace {
// A button that cannot be pressed draws faded (the button's own look), so the player sees why nothing happens.
void SetUsable(engine::Button& button, bool usable) { button.SetInteractable(usable); }
}  // namespace

void RateManager::Awake() {
    // Awake runs the first time the panel is shown: until a star is chosen there is nothing to send.
    if (engine::Button* send = btnSend.Get()) SetUsable(*send, false);
}

void RateManager::OnEnable() { engine::Engine::Get().SetTimeScale(0.0f); }

void RateManager::OnDisable() { engine::Engine::Get().SetTimeScale(1.0f); }

void RateManager::ShowRate() {
    if (GameManager* gm = GameManager::Instance()) gm->FreezeForRate();
}

void RateManager::setStars(int starIndex) {
    stars = starIndex;
    if (engine::Button* send = btnSend.Get()) SetUsable(*send, true);
    for (size_t i = 0; i < listButtonRate.size(); ++i)
        if (ButtonRate* star = listButtonRate[i].Get()) star->SetStars(static_cast<int>(i) <= starIndex);
}

void RateManager::SendRate() {
    ClosePanel();
    if (stars >= STORE_STARS) engine::Engine::Get().OpenAddress(KestrelGame::KestrelConfigs::StoreAddress());
}

void RateManager::ClosePanel() {
    GetObject()->SetActive(false);
    if (GameManager* gm = GameManager::Instance()) gm->ThawAfterRate();
}
