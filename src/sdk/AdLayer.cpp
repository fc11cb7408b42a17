#include "sdk/AdLayer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Engine.h"
#include "engine/Placing.h"
#include "sdk/AdLook.h"
#include "sdk/DesktopAds.h"

namespace sdk::DesktopAds {

namespace {

using engine::Object;

double g_clock = 0.0;

std::vector<TimedAd*>& Pending() {
    static std::vector<TimedAd*> all;
    return all;
}

}  // namespace

double Now() { return g_clock; }

TimedAd::TimedAd() { Pending().push_back(this); }
TimedAd::~TimedAd() { std::erase(Pending(), this); }

AdLayer* AdLayer::Ensure() {
    if (AdLayer* l = current_.Get()) return l;
    if (!engine::Engine::Exists()) return nullptr;
    engine::Engine& e = engine::Engine::Get();
    const engine::Anchored whole{{0, 0}, {0, 0}, {0, 0}, e.Canvas()};
    // Over the whole screen: banners keep to the safe area, full-screen ads do not.
    Object* root = engine::Cover(engine::Place(e, "AdLayer", nullptr, whole), engine::Area::Screen);
    e.DontDestroyOnLoad(root);
    auto* layer = root->AddComponent<AdLayer>();
    layer->banners = engine::Cover(engine::Place(e, "banners", root, whole), engine::Area::SafeArea);
    layer->screens = engine::Cover(engine::Place(e, "screens", root, whole), engine::Area::Screen);
    current_ = layer;
    return layer;
}

void AdLayer::Update() {
    engine::Engine& e = engine::Engine::Get();
    g_clock += e.UnscaledDeltaTime();
    // A copy: a load's callback may create or destroy ads.
    const std::vector<TimedAd*> pending = Pending();
    for (TimedAd* ad : pending)
        if (std::find(Pending().begin(), Pending().end(), ad) != Pending().end()) ad->Tick(g_clock);
    KeepOnTop();
    if (!shown_) return;
    FullScreen& s = *shown_;
    if (!s.view) {
        shown_.reset();
        RestoreButtons();
        return;
    }
    HoldTheKeys();
    const double age = g_clock - s.shownAt;
    if (engine::Text* t = s.count.Get()) {
        if (s.kind == FullScreen::Kind::Video) {
            const double left = s.length - age;
            t->text = left > 0 ? "Video ends in " + std::to_string(static_cast<int>(std::ceil(left))) : "Reward earned";
        } else {
            const double left = s.closeAfter - age;
            t->text = left > 0 ? "Close in " + std::to_string(static_cast<int>(std::ceil(left))) : "";
        }
    }
    if (Object* bar = s.progress.Get(); bar && s.length > 0) {
        const float k = static_cast<float>(std::clamp(age / s.length, 0.0, 1.0));
        bar->scale = {k, 1.0f};
    }
    if (Object* c = s.close.Get(); c && !c->ActiveSelf() && age >= s.closeAfter) c->SetActive(true);
}

// Later roots are drawn over earlier ones: the layer moves itself to the end.
void AdLayer::KeepOnTop() { engine::Engine::Get().BringToFront(*GetObject()); }

// The game behind a full-screen ad takes no input: keys are let go and
// swallowed at every frame, and the pointer reaches only the ad, whose shade
// over the whole canvas is kept drawn over everything (KeepOnTop).
void AdLayer::HoldTheKeys() {
    engine::Input& input = engine::Engine::Get().GetInput();
    input.ReleaseAll();
    input.BeginFrame();
}

// Once, as the ad comes up: every button outside the layer stops answering
// (and looks so), whoever asks for it by name.
void AdLayer::SilenceTheGame() {
    engine::Engine& e = engine::Engine::Get();
    const Object* root = GetObject();
    e.VisitActive([&](Object& o) {
        for (const Object* p = &o; p; p = p->Parent())
            if (p == root) return;
        if (auto* b = o.GetComponent<engine::Button>(); b && b->Interactable()) {
            b->SetInteractable(false);
            silenced_.emplace_back(b);
        }
    });
}

void AdLayer::RestoreButtons() {
    for (auto& ref : silenced_)
        if (engine::Button* b = ref.Get()) b->SetInteractable(true);
    silenced_.clear();
}

void AdLayer::ShowFullScreen(FullScreen screen) {
    if (shown_) CloseFullScreen();
    shown_ = std::make_unique<FullScreen>(std::move(screen));
    shown_->shownAt = g_clock;
    auto close = [] {
        if (AdLayer* l = Find()) l->CloseFullScreen();
    };
    if (shown_->kind == FullScreen::Kind::Video)
        BuildVideoView(screens.Get(), *shown_, close);
    else
        BuildInterstitialView(screens.Get(), *shown_, close);
    HoldTheKeys();
    SilenceTheGame();
}

void AdLayer::CloseFullScreen() {
    if (!shown_) return;
    std::unique_ptr<FullScreen> s = std::move(shown_);
    const bool watched = s->length <= 0 || g_clock - s->shownAt >= s->length;
    if (Object* v = s->view.Get()) engine::Engine::Get().Destroy(v);
    RestoreButtons();
    // Last: the handler may ask for the next ad at once.
    if (s->onClosed) s->onClosed(watched);
}

void EnsureLayer() { AdLayer::Ensure(); }

}  // namespace sdk::DesktopAds
