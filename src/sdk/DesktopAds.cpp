/*
 * Plays the part of two ad networks with test ads drawn inside the game. Asking for an ad stamps a
 * due time on a shared clock; the layer's frame update moves that clock on and ticks the
 * registered ads, which then count as loaded. Banners build their own picture under the layer,
 * while interstitials and videos hand it a record of timings and callbacks, which it draws, counts
 * down and closes. Loads finish only while a layer is running, so the loading methods make sure of
 * one first. The back ends in use sit in two replaceable slots at the end.
 */
#include "sdk/DesktopAds.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/Text.h"

namespace sdk {

namespace {

using engine::Color;
using engine::Object;
using engine::Vec2;

constexpr Color AD_PAPER = Color::Rgb(0xf6f3e8);
constexpr Color AD_INK = Color::Rgb(0x1b1f2e);
constexpr Color AD_BADGE = Color::Rgb(0xffc400);
constexpr Color AD_MUTED = Color::Rgb(0x5b6078);
constexpr Color SCREEN_DIM = Color::Rgb(0x05060c, 0.97f);
constexpr Color VIDEO_BAR = Color::Rgb(0x3ddc84);

// Seconds of game clock (unscaled) that the layer has run; loads are timed by it.
double g_clock = 0.0;

// An ad that waits for its load to finish.
class TimedAd {
public:
    TimedAd();
    virtual ~TimedAd();
    // The pending list holds this object's address, and a copied ad would not be in it.
    TimedAd(const TimedAd&) = delete;
    TimedAd& operator=(const TimedAd&) = delete;
    // Runs once a frame from the layer's Update with the current g_clock, whether or not a load is
    // due, so each implementation tests its own due time first.
    virtual void Tick(double now) = 0;
};

// Plain pointers, not owned: an ad adds itself when built and takes itself out when destroyed. The
// list is made by the first ad's constructor, so at exit it outlives a back end kept in a
// function-local static, whose destructor still needs it.
std::vector<TimedAd*>& Pending() {
    static std::vector<TimedAd*> all;
    return all;
}
TimedAd::TimedAd() { Pending().push_back(this); }
TimedAd::~TimedAd() { std::erase(Pending(), this); }

// --------------------------------------------------------------- drawing helpers

Object* Box(Object* parent, std::string name, Vec2 anchor, Vec2 pivot, Vec2 position, Vec2 size) {
    Object* o = engine::Engine::Get().CreateObject(std::move(name), parent);
    o->anchor = anchor;
    o->pivot = pivot;
    o->position = position;
    o->size = size;
    return o;
}

engine::Image* Fill(Object* o, std::string_view sprite, Color color, bool blocksPointer = false) {
    auto* img = o->AddComponent<engine::Image>();
    img->sprite = engine::Resources::GetSprite(sprite);
    img->color = color;
    img->raycastTarget = blocksPointer;
    return img;
}

engine::Text* Label(Object* parent, std::string name, Vec2 position, Vec2 size, std::string text, float fontSize,
                    Color color, bool bold = true) {
    // Anchor and pivot are both the middle, so a label's position is an offset from its parent's
    // centre.
    Object* o = Box(parent, std::move(name), {0.5f, 0.5f}, {0.5f, 0.5f}, position, size);
    auto* t = o->AddComponent<engine::Text>();
    t->text = std::move(text);
    t->fontSize = fontSize;
    t->color = color;
    t->bold = bold;
    return t;
}

// The small yellow "Ad" badge every test ad carries in its corner.
void Badge(Object* parent, float side, Vec2 inset = {6, -6}) {
    // The badge's proportions follow its height: a side of 44 gives a box 70.4 wide and 44 high,
    // with text of size 27.28.
    Object* b = Box(parent, "badge", {0, 1}, {0, 1}, inset, {side * 1.6f, side});
    Fill(b, "white", AD_BADGE);
    Label(b, "text", {0, 0}, b->size, "Ad", side * 0.62f, AD_INK);
}

engine::Button* MakeClickable(Object* o, std::function<void()> onClick) {
    auto* button = o->AddComponent<engine::Button>();
    button->onClick.push_back(std::move(onClick));
    return button;
}

// --------------------------------------------------------------- the layer

// One full-screen ad on the layer.
struct FullScreen {
    enum class Kind { Interstitial, Video };
    Kind kind = Kind::Interstitial;
    // Set by ShowFullScreen from g_clock; whatever the caller puts here is overwritten.
    double shownAt = 0.0;
    // Seconds after shownAt until the close button appears; at zero or less it is there from the
    // start.
    double closeAfter = 0.0;
    // Zero for interstitials, which CloseFullScreen then reports as watched.
    double length = 0.0;  // videos: when they are watched to the end
    std::function<void(bool watched)> onClosed;
    std::function<void()> onClick;
    // The engine may drop these objects before the record goes, so every use fetches the pointer
    // anew and tests it.
    engine::Ref<Object> view;
    engine::Ref<engine::Text> count;
    engine::Ref<Object> close;
    engine::Ref<Object> progress;
};

class AdLayer final : public engine::Behaviour {
public:
    engine::Ref<Object> banners;  // drawn first
    engine::Ref<Object> screens;  // drawn over the banners

    static AdLayer* Find() { return current_.Get(); }
    static AdLayer* Ensure();

    // The view is tested as well as the record, because a view destroyed from elsewhere leaves the
    // record in place until the next Update.
    [[nodiscard]] bool FullScreenUp(FullScreen::Kind kind) const {
        return shown_ && shown_->kind == kind && shown_->view;
    }

    void ShowFullScreen(FullScreen screen);
    void CloseFullScreen();

protected:
    void Update() override;
    // If the layer goes while an ad is up, the game's buttons would otherwise stay inert.
    void OnDestroy() override { RestoreButtons(); }

private:
    void KeepOnTop();
    void HoldTheKeys();
    void SilenceTheGame();
    void RestoreButtons();
    void BuildInterstitial(FullScreen& s);
    void BuildVideo(FullScreen& s);

    // Empties when the layer is destroyed, so the next Ensure builds a new one.
    static inline engine::Ref<AdLayer> current_;
    std::unique_ptr<FullScreen> shown_;
    std::vector<engine::Ref<engine::Button>> silenced_;
};

AdLayer* AdLayer::Ensure() {
    if (AdLayer* l = current_.Get()) return l;
    // Callers that need the layer must test for null. LoadAd does not: its due time simply stands
    // until some layer runs the clock.
    if (!engine::Engine::Exists()) return nullptr;
    engine::Engine& e = engine::Engine::Get();
    Object* root = Box(nullptr, "AdLayer", {0, 0}, {0, 0}, {0, 0}, engine::Engine::CANVAS);
    e.DontDestroyOnLoad(root);
    auto* layer = root->AddComponent<AdLayer>();
    layer->banners = Box(root, "banners", {0, 0}, {0, 0}, {0, 0}, engine::Engine::CANVAS);
    layer->screens = Box(root, "screens", {0, 0}, {0, 0}, {0, 0}, engine::Engine::CANVAS);
    current_ = layer;
    return layer;
}

void AdLayer::Update() {
    engine::Engine& e = engine::Engine::Get();
    // The one place where the clock moves. It is not reset when a layer is replaced, so due times
    // already stamped stay meaningful.
    g_clock += e.UnscaledDeltaTime();
    // A copy: a load's callback may create or destroy ads.
    const std::vector<TimedAd*> pending = Pending();
    // An earlier Tick in this loop may have destroyed a later ad, so each pointer is looked up in
    // the live list before it is used. Ads created during the loop are not in the copy and get
    // their first Tick in the next frame.
    for (TimedAd* ad : pending)
        if (std::find(Pending().begin(), Pending().end(), ad) != Pending().end()) ad->Tick(g_clock);
    // Done before the test for a full-screen ad, so that banners also stay above roots added
    // later.
    KeepOnTop();
    if (!shown_) return;
    FullScreen& s = *shown_;
    // The view was destroyed by something other than CloseFullScreen: the record is dropped
    // without running onClosed, and the game gets its buttons back.
    if (!s.view) {
        shown_.reset();
        RestoreButtons();
        return;
    }
    HoldTheKeys();
    const double age = g_clock - s.shownAt;
    // Rounding up keeps the count from showing 0 while time is left. With a length of 5 and an age
    // of 3.2, 1.8 seconds remain and the text says 2; an interstitial's text goes empty at the age
    // when its close button appears.
    if (engine::Text* t = s.count.Get()) {
        if (s.kind == FullScreen::Kind::Video) {
            const double left = s.length - age;
            t->text = left > 0 ? "Video ends in " + std::to_string(static_cast<int>(std::ceil(left))) : "Reward earned";
        } else {
            const double left = s.closeAfter - age;
            t->text = left > 0 ? "Close in " + std::to_string(static_cast<int>(std::ceil(left))) : "";
        }
    }
    // The length test prevents a division by zero. At an age of 1.25 in a 5 second video the scale
    // is 0.25, so 180 of the bar's 720 units are drawn.
    if (Object* bar = s.progress.Get(); bar && s.length > 0) {
        const float k = static_cast<float>(std::clamp(age / s.length, 0.0, 1.0));
        bar->scale = {k, 1.0f};
    }
    // Testing ActiveSelf means the button is switched on once, not again at every frame.
    if (Object* c = s.close.Get(); c && !c->ActiveSelf() && age >= s.closeAfter) c->SetActive(true);
}

// Later roots are drawn over earlier ones: the layer moves itself to the end.
void AdLayer::KeepOnTop() {
    auto& roots = engine::Engine::Get().MutableRoots();
    auto it = std::find_if(roots.begin(), roots.end(), [this](auto& r) { return r.get() == GetObject(); });
    // Moves the layer behind the last root and keeps the others in order: game, layer, popup
    // becomes game, popup, layer. Nothing happens when it is last already.
    if (it != roots.end() && it + 1 != roots.end()) std::rotate(it, it + 1, roots.end());
}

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
        // Walks up the parents, so anything at any depth under the layer is left alone and the
        // ad's own buttons keep working.
        for (const Object* p = &o; p; p = p->Parent())
            if (p == root) return;
        // Buttons that the game had already disabled are not recorded; otherwise RestoreButtons
        // would enable them when the ad closes.
        if (auto* b = o.GetComponent<engine::Button>(); b && b->Interactable()) {
            b->SetInteractable(false);
            silenced_.emplace_back(b);
        }
    });
}

// Buttons may have been destroyed while the ad was up, hence the test. Clearing the list makes a
// second call do nothing, as when the layer is destroyed after an ad was closed.
void AdLayer::RestoreButtons() {
    for (auto& ref : silenced_)
        if (engine::Button* b = ref.Get()) b->SetInteractable(true);
    silenced_.clear();
}

void AdLayer::ShowFullScreen(FullScreen screen) {
    // One full-screen ad at a time: the one that is up is closed as if by its button, with its
    // onClosed run, before the new record takes its place.
    if (shown_) CloseFullScreen();
    shown_ = std::make_unique<FullScreen>(std::move(screen));
    shown_->shownAt = g_clock;
    if (shown_->kind == FullScreen::Kind::Video)
        BuildVideo(*shown_);
    else
        BuildInterstitial(*shown_);
    // The ad can come up in the middle of a frame, so the keys are let go now and not first at the
    // next Update.
    HoldTheKeys();
    SilenceTheGame();
}

void AdLayer::CloseFullScreen() {
    if (!shown_) return;
    // The record is taken out first, so that while onClosed runs FullScreenUp already answers
    // false and a new ad can take the empty place.
    std::unique_ptr<FullScreen> s = std::move(shown_);
    // A video 5 seconds long that is closed at 2.5 counts as not watched; closed at 5 or later, it
    // counts as watched.
    const bool watched = s->length <= 0 || g_clock - s->shownAt >= s->length;
    if (Object* v = s->view.Get()) engine::Engine::Get().Destroy(v);
    // Must come before onClosed: if the handler shows another ad, SilenceTheGame has to find these
    // buttons enabled to record them, and a later restore would wake them behind that ad.
    RestoreButtons();
    // Last: the handler may ask for the next ad at once.
    if (s->onClosed) s->onClosed(watched);
}

// Draws the ad under the screens object and leaves in the record the references that Update works
// on: the view, the countdown text and the close button.
void AdLayer::BuildInterstitial(FullScreen& s) {
    const Vec2 canvas = engine::Engine::CANVAS;
    Object* view = Box(screens.Get(), DesktopAds::INTERSTITIAL, {0, 0}, {0, 0}, {0, 0}, canvas);
    Fill(view, "white", SCREEN_DIM, true);
    s.view = view;
    Object* card = Box(view, "card", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -10}, {600, 860});
    Fill(card, "card_panel", AD_PAPER, true);
    // The whole screen is the ad; only its close button is not.
    auto click = s.onClick;
    MakeClickable(view, [click] {
        if (click) click();
    });
    Badge(card, 44, {36, -28});
    Label(card, "title", {0, 250}, {560, 110}, "TEST AD", 96, AD_INK);
    Label(card, "kind", {0, 160}, {560, 50}, "Interstitial", 40, AD_INK, false);
    Label(card, "network", {0, 110}, {560, 40}, "primary network", 30, AD_MUTED, false);
    Object* art = Box(card, "art", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, -90}, {300, 300});
    Fill(art, "card_box", AD_BADGE.WithAlpha(0.9f));
    Label(art, "mark", {0, 0}, {300, 300}, "AD", 120, AD_INK);
    Label(card, "hint", {0, -320}, {560, 40}, "Tap the ad to visit the advertiser", 28, AD_MUTED, false);

    // Starts empty; Update writes the countdown.
    s.count = Label(view, "count", {230, 590}, {220, 50}, "", 28, Color::Rgb(0xffffff), false);
    Object* close = Box(view, DesktopAds::CLOSE, {1, 1}, {1, 1}, {-24, -24}, {84, 84});
    Fill(close, "card_box", Color::Rgb(0xffffff, 0.95f), true);
    Label(close, "x", {0, 0}, {84, 84}, "X", 44, AD_INK);
    // Captures nothing and looks the layer up at the click, so the button does not depend on a
    // stored pointer to it.
    MakeClickable(close, [] {
        if (AdLayer* l = Find()) l->CloseFullScreen();
    });
    // Hidden at first when there is a delay; Update shows it once the ad's age reaches closeAfter.
    close->SetActive(s.closeAfter <= 0);
    s.close = close;
}

// Built like the interstitial, with a progress bar added. The close button comes before the end of
// the video, so closing early is possible and is told apart in CloseFullScreen.
void AdLayer::BuildVideo(FullScreen& s) {
    const Vec2 canvas = engine::Engine::CANVAS;
    Object* view = Box(screens.Get(), DesktopAds::VIDEO, {0, 0}, {0, 0}, {0, 0}, canvas);
    Fill(view, "white", Color::Rgb(0x000000), true);
    s.view = view;
    Object* screen = Box(view, "screen", {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {720, 405});
    Fill(screen, "white", Color::Rgb(0x14213d), true);
    auto click = s.onClick;
    MakeClickable(view, [click] {
        if (click) click();
    });
    Badge(screen, 44);
    Label(screen, "title", {0, 60}, {680, 110}, "TEST VIDEO", 88, Color::Rgb(0xffffff));
    Label(screen, "network", {0, -30}, {680, 44}, "secondary network", 32, Color::Rgb(0xb8c4e8), false);
    Object* track = Box(screen, "track", {0, 0}, {0, 0}, {0, 0}, {720, 12});
    Fill(track, "white", Color::Rgb(0xffffff, 0.2f));
    // The pivot is at the left edge, so scaling the width makes the bar grow from left to right.
    Object* bar = Box(track, "progress", {0, 0}, {0, 0}, {0, 0}, {720, 12});
    Fill(bar, "white", VIDEO_BAR);
    // Zero width from the start, or the bar would be drawn full until the first Update.
    bar->scale = {0, 1};
    s.progress = bar;
    s.count = Label(view, "count", {0, -240}, {680, 50}, "", 34, Color::Rgb(0xffffff), false);

    Object* close = Box(view, DesktopAds::CLOSE, {1, 1}, {1, 1}, {-24, -24}, {84, 84});
    Fill(close, "card_box", Color::Rgb(0xffffff, 0.95f), true);
    Label(close, "x", {0, 0}, {84, 84}, "X", 44, AD_INK);
    MakeClickable(close, [] {
        if (AdLayer* l = Find()) l->CloseFullScreen();
    });
    close->SetActive(s.closeAfter <= 0);
    s.close = close;
}

// --------------------------------------------------------------- primary network

class DesktopBanner final : public BannerView, public TimedAd {
public:
    DesktopBanner(AdSize size, AdPosition position) : size_(size), position_(position) {}
    // The flag is cleared first, so that a click still to come on the old picture returns without
    // touching this object; then the picture itself is removed.
    ~DesktopBanner() override {
        *alive_ = false;
        Drop();
    }
    DesktopBanner(const DesktopBanner&) = delete;
    DesktopBanner& operator=(const DesktopBanner&) = delete;

    // At a clock of 12.0 the load is due at 13.0. Asking again before that starts the wait afresh,
    // and after Destroy the request has no effect because Tick turns it away.
    void LoadAd(const AdRequest&) override {
        AdLayer::Ensure();
        loadAt_ = g_clock + DesktopAds::LOAD_DELAY;
    }
    // Before the load is done this only clears the flag; the picture comes with the Sync in Tick.
    // A new banner is not hidden, so it appears by itself once loaded.
    void Show() override {
        hidden_ = false;
        Sync();
    }
    void Hide() override {
        hidden_ = true;
        Sync();
    }
    // Final: destroyed_ is not cleared again, so neither a later Show nor a later LoadAd brings
    // the banner back.
    void Destroy() override {
        destroyed_ = true;
        loadAt_ = -1;
        Drop();
    }
    [[nodiscard]] bool IsShownOnScreen() const override {
        const Object* v = view_.Get();
        return v && v->ActiveInHierarchy();
    }

    void Tick(double now) override {
        if (loadAt_ < 0 || now < loadAt_ || destroyed_) return;
        // Cleared before the handler runs, so one load is announced once and a LoadAd made inside
        // the handler keeps its new due time.
        loadAt_ = -1;
        loaded_ = true;
        // The picture is brought up to date first, so the handler sees the banner's true state.
        // The handler is then called through a copy, which stays valid even if the banner is
        // destroyed during the call.
        Sync();
        // The handler may hide or even destroy this banner: nothing after it.
        if (auto loaded = OnAdLoaded) loaded();
    }

private:
    [[nodiscard]] bool IsRectangle() const { return size_ == AdSize::MediumRectangle(); }

    // The single place that decides visibility. The picture is built when it is first needed, only
    // switched off by Hide, and built again if the engine has dropped it in the meantime.
    void Sync() {
        const bool visible = loaded_ && !hidden_ && !destroyed_;
        if (visible && !view_) Build();
        if (Object* v = view_.Get()) v->SetActive(visible);
    }

    void Drop() {
        // A banner may be destroyed after the engine has gone, and then there is nothing left to
        // remove.
        if (Object* v = view_.Get(); v && engine::Engine::Exists()) engine::Engine::Get().Destroy(v);
        view_.Reset();
    }

    void Build() {
        AdLayer* layer = AdLayer::Ensure();
        if (!layer) return;
        // Any position other than Bottom puts the banner in the middle. Using the same point as
        // pivot sets a bottom banner's lower edge on the canvas edge.
        const Vec2 anchor = position_ == AdPosition::Bottom ? Vec2{0.5f, 0} : Vec2{0.5f, 0.5f};
        const Vec2 pivot = anchor;
        const float w = static_cast<float>(size_.width), h = static_cast<float>(size_.height);
        Object* v =
            Box(layer->banners.Get(), IsRectangle() ? DesktopAds::RECT : DesktopAds::BANNER, anchor, pivot, {}, {w, h});
        Fill(v, IsRectangle() ? "card_box" : "white", AD_PAPER, true);
        // The handler is read when the click comes, so a later assignment counts.
        MakeClickable(v, [this, alive = alive_] {
            if (!*alive) return;
            if (auto left = OnAdLeavingApplication) left();
        });
        if (IsRectangle()) {
            Badge(v, 30, {18, -14});
            Label(v, "title", {0, 50}, {w - 20, 60}, "TEST AD", 48, AD_INK);
            Label(v, "kind", {0, -10}, {w - 20, 36}, "medium rectangle", 26, AD_INK, false);
            Label(v, "size", {0, -50}, {w - 20, 30}, "300 x 250", 22, AD_MUTED, false);
        } else {
            // Both sizes shrink with low banners but are capped: a height of 50 gives a badge of
            // 28 and text of 23, a height of 90 gives 28 and 24.
            Badge(v, std::min(28.0f, h * 0.56f));
            Label(v, "title", {0, 0}, {w - 120, h}, "TEST AD  \xc2\xb7  banner  \xc2\xb7  primary network",
                  std::min(24.0f, h * 0.46f), AD_INK, false);
        }
        view_ = v;
    }

    AdSize size_;
    AdPosition position_;
    // Negative means that no load is awaited; a real due time is always above zero, as the clock
    // starts at zero.
    double loadAt_ = -1;
    bool loaded_ = false;
    bool hidden_ = false;
    bool destroyed_ = false;
    engine::Ref<Object> view_;
    // The click handler checks it: the banner may be gone before its picture.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DesktopInterstitial final : public InterstitialAd, public TimedAd {
public:
    void LoadAd(const AdRequest&) override {
        AdLayer::Ensure();
        // With an ad already loaded and not yet shown, the request changes nothing.
        if (!loaded_) loadAt_ = g_clock + DesktopAds::LOAD_DELAY;
    }
    [[nodiscard]] bool IsLoaded() const override { return loaded_; }
    void Show() override {
        AdLayer* layer = AdLayer::Ensure();
        if (!loaded_ || !layer) return;
        // One showing for each load. It is cleared before any handler runs, so a handler may
        // already ask for the next load.
        loaded_ = false;
        FullScreen s;
        s.kind = FullScreen::Kind::Interstitial;
        s.closeAfter = DesktopAds::INTERSTITIAL_CLOSE_AFTER;
        // Copies: the handlers may destroy this interstitial while the ad is still up.
        auto closed = OnAdClosed;
        auto left = OnAdLeavingApplication;
        s.onClosed = [closed](bool) {
            if (closed) closed();
        };
        s.onClick = [left] {
            if (left) left();
        };
        // Runs before the ad is drawn. After it only locals are used, so the handler may destroy
        // this interstitial.
        if (auto opening = OnAdOpening) opening();
        layer->ShowFullScreen(std::move(s));
    }
    // Forgets a loaded or awaited ad, but one already on screen stays up, since the layer holds
    // its record. Unlike a banner, this object can load again afterwards.
    void Destroy() override {
        loaded_ = false;
        loadAt_ = -1;
    }
    // No handler is called here; IsLoaded is how a caller learns that the load is done.
    void Tick(double now) override {
        if (loadAt_ < 0 || now < loadAt_) return;
        loadAt_ = -1;
        loaded_ = true;
    }

private:
    double loadAt_ = -1;
    bool loaded_ = false;
};

class DesktopPrimary final : public PrimaryAds {
public:
    void Initialize(std::function<void()> onComplete) override {
        // The callback runs before Initialize returns, so the caller must be ready for it by then.
        if (onComplete) onComplete();
    }
    std::unique_ptr<BannerView> CreateBannerView(const std::string&, AdSize size, AdPosition position) override {
        return std::make_unique<DesktopBanner>(size, position);
    }
    // A phone-width banner is 50 units high; wider ones, as on tablets, 90.
    [[nodiscard]] AdSize AnchoredAdaptiveBannerSize(int width) const override { return {width, width > 728 ? 90 : 50}; }
    // One density-independent unit is one unit of the game's layout canvas.
    [[nodiscard]] float DensityScale() const override {
        // The result is above zero in every case, with 1 standing in when there is no engine or no
        // usable scale, so a caller can divide by it.
        if (!engine::Engine::Exists()) return 1.0f;
        const float s = engine::Engine::Get().CanvasToScreen().a;
        return s > 0 ? s : 1.0f;
    }
    std::unique_ptr<InterstitialAd> CreateInterstitial(const std::string&) override {
        return std::make_unique<DesktopInterstitial>();
    }
    void SetSecondaryConsent(bool) override {}
    [[nodiscard]] bool IsFullScreenShown() const override {
        // Find and not Ensure: asking the question must not create a layer.
        const AdLayer* l = AdLayer::Find();
        return l && l->FullScreenUp(FullScreen::Kind::Interstitial);
    }
};

// --------------------------------------------------------------- secondary network

class DesktopSecondary final : public SecondaryAds, public TimedAd {
public:
    [[nodiscard]] bool IsSupported() const override { return true; }
    [[nodiscard]] bool IsInitialized() const override { return initialized_; }
    // Starts the first load; calling it again restarts the wait.
    void Initialize(const std::string&, bool) override {
        initialized_ = true;
        AdLayer::Ensure();
        *readyAt_ = g_clock + DesktopAds::LOAD_DELAY;
    }
    [[nodiscard]] bool IsReady(const std::string&) const override {
        // A negative due time alone is not enough: it has that value before Initialize too, and
        // keeps it while the loaded video is on screen.
        return initialized_ && *readyAt_ < 0 && !IsShowing();
    }
    void Show(const std::string& placement, ShowOptions options) override {
        AdLayer* layer = AdLayer::Ensure();
        // A refused request is still answered, with Failed, before Show returns.
        if (!IsReady(placement) || !layer) {
            if (options.resultCallback) options.resultCallback(ShowResult::Failed);
            return;
        }
        FullScreen s;
        s.kind = FullScreen::Kind::Video;
        s.length = DesktopAds::VIDEO_LENGTH;
        s.closeAfter = DesktopAds::VIDEO_CLOSE_AFTER;
        auto result = options.resultCallback;
        // Holds the shared due time and not this object. It is set before the result is reported,
        // so a callback that asks for another video at once is refused: closed at 20.0, the next
        // is ready at 21.0.
        s.onClosed = [readyAt = readyAt_, result](bool watched) {
            // The next video loads while the game goes on.
            *readyAt = g_clock + DesktopAds::LOAD_DELAY;
            if (result) result(watched ? ShowResult::Finished : ShowResult::Skipped);
        };
        s.onClick = options.onClick;
        layer->ShowFullScreen(std::move(s));
    }
    [[nodiscard]] bool IsShowing() const override {
        const AdLayer* l = AdLayer::Find();
        return l && l->FullScreenUp(FullScreen::Kind::Video);
    }
    void Tick(double now) override {
        // Here the negative value marks a finished load, which IsReady looks for.
        if (*readyAt_ >= 0 && now >= *readyAt_) *readyAt_ = -1;
    }

private:
    bool initialized_ = false;
    // Shared with the close handler of a video on screen, which may outlive this back end.
    std::shared_ptr<double> readyAt_ = std::make_shared<double>(-1);
};

}  // namespace

namespace DesktopAds {
std::unique_ptr<PrimaryAds> MakePrimary() { return std::make_unique<DesktopPrimary>(); }
std::unique_ptr<SecondaryAds> MakeSecondary() { return std::make_unique<DesktopSecondary>(); }
void EnsureLayer() { AdLayer::Ensure(); }
}  // namespace DesktopAds

// --------------------------------------------------------------- installed back ends

namespace {
// The desktop back end is made at the first call. A reference to the slot is returned, so that the
// setter below can replace what it holds.
std::unique_ptr<PrimaryAds>& InstalledPrimary() {
    static std::unique_ptr<PrimaryAds> p = DesktopAds::MakePrimary();
    return p;
}
std::unique_ptr<SecondaryAds>& InstalledSecondary() {
    static std::unique_ptr<SecondaryAds> s = DesktopAds::MakeSecondary();
    return s;
}
}  // namespace

// The reference is good until the next SetPrimaryAds, which destroys the back end it refers to.
PrimaryAds& CurrentPrimaryAds() { return *InstalledPrimary(); }
void SetPrimaryAds(std::unique_ptr<PrimaryAds> ads) {
    // Null is turned into a new desktop back end, so the slot is not left empty and
    // CurrentPrimaryAds can dereference it.
    InstalledPrimary() = ads ? std::move(ads) : DesktopAds::MakePrimary();
}
SecondaryAds& CurrentSecondaryAds() { return *InstalledSecondary(); }
void SetSecondaryAds(std::unique_ptr<SecondaryAds> ads) {
    // The old back end is destroyed here even if its video is still up; the video's close handler
    // works on the shared due time and needs nothing else from it.
    InstalledSecondary() = ads ? std::move(ads) : DesktopAds::MakeSecondary();
}

}  // namespace sdk
