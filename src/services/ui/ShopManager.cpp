/*
 * Opens and closes the shop panel and keeps its diamond balance current. Opening stops the ads and
 * shows the panel before the card scales up; closing runs the other way, with the panel hidden and
 * the ads restored only when the animation reports its end.
 */
#include "services/ui/ShopManager.h"

#include <string>

#include "engine/Engine.h"
#include "framework/CUtils.h"
#include "player/DataManager.h"
#include "player/SoundManager.h"
#include "kit/PanelScale.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"

namespace KestrelGame {

namespace {
// A reference that is unset or whose object is gone is ignored.
void SetActive(const engine::Ref<engine::Object>& o, bool active) {
    if (engine::Object* p = o.Get()) p->SetActive(active);
}
}  // namespace

void ShopManager::OpenShop() {
    SoundManager::Instance()->PlaySound("click");
    KestrelAdsManager::Instance()->DisableAds();
    SetActive(panel, true);
    SetActive(imgLoading, false);
    SetActive(bg, true);
    ShowBalance();
    if (engine::Object* card = bg.Get()) PanelScale::Open(card, nullptr, ANIMATION_TIME, engine::Ease::OutQuad);
}

void ShopManager::CloseShop() {
    SoundManager::Instance()->PlaySound("click");
    // The callback runs after this call returns, so it holds a reference it can test: if the scene
    // went away meanwhile, nothing is touched.
    engine::Ref<ShopManager> self(this);
    auto done = [self] {
        ShopManager* s = self.Get();
        if (!s) return;
        SetActive(s->panel, false);
        KestrelAdsManager::Instance()->EnableAds();
        KestrelExecute::Instance()->ShowCanvas(false);
    };
    PanelScale::Close(bg.Get(), std::move(done), ANIMATION_TIME, engine::Ease::InQuad);
}

bool ShopManager::IsOpen() const {
    const engine::Object* p = panel.Get();
    return p && p->ActiveInHierarchy();
}

// The balance can change while the shop is open: a video's reward lands here.
void ShopManager::Update() {
    if (IsOpen()) ShowBalance();
}

void ShopManager::ShowBalance() {
    engine::Text* t = txtCoin.Get();
    if (!t) return;
    std::string text = CUtils::FormatN0(DataManager::GetCoin());
    // Update calls this each frame while the shop is open, so the text is assigned only when it
    // differs.
    if (t->text != text) t->text = std::move(text);
}

}  // namespace KestrelGame
