/*
 * Builds the views of the desktop test ads from placed objects, images, captions and buttons.
 * AdLayer calls the interstitial or video builder when it shows a FullScreen, and the builder
 * stores references to the view, the countdown, the close button and, for a video, the progress
 * bar in that struct. Nothing here runs over time: AdLayer's Update uses those references to write
 * the countdown, stretch the bar and reveal the close button. A banner has no such struct, so its
 * view is returned to the caller.
 */
#include "sdk/AdLook.h"

#include <algorithm>
#include <string>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Placing.h"
#include "engine/Text.h"
#include "sdk/DesktopAds.h"

namespace sdk::DesktopAds {

namespace {

using engine::AddImage;
using engine::AddText;
using engine::Anchored;
using engine::Color;
using engine::Object;
using engine::Place;
using engine::Vec2;

constexpr Color AD_PAPER = Color::Rgb(0xf6f3e8);
constexpr Color AD_INK = Color::Rgb(0x1b1f2e);
constexpr Color AD_BADGE = Color::Rgb(0xffc400);
constexpr Color AD_MUTED = Color::Rgb(0x5b6078);
constexpr Color SCREEN_DIM = Color::Rgb(0x05060c, 0.97f);
constexpr Color VIDEO_BAR = Color::Rgb(0x3ddc84);

// A caption centred on its parent, moved by `offset`.
engine::Text* Label(Object* parent, std::string name, Vec2 offset, Vec2 size, std::string text, float fontSize,
                    Color color, bool bold = true) {
    engine::Engine& e = engine::Engine::Get();
    Object* o = Place(e, std::move(name), parent, Anchored{{0.5f, 0.5f}, {0.5f, 0.5f}, offset, size});
    return AddText(o, {.text = std::move(text), .size = fontSize, .color = color, .bold = bold});
}

// The small yellow "Ad" badge every test ad carries in its corner.
void Badge(Object* parent, float side, Vec2 inset = {6, -6}) {
    engine::Engine& e = engine::Engine::Get();
    // Width and lettering follow from the one height given: a side of 44 makes a badge 70.4 wide
    // with text of about 27.3.
    Object* b = Place(e, "badge", parent, {{0, 1}, {0, 1}, inset, {side * 1.6f, side}});
    AddImage(b, {.sprite = "white", .color = AD_BADGE, .raycast = false});
    Label(b, "text", {0, 0}, b->size, "Ad", side * 0.62f, AD_INK);
}

engine::Button* MakeClickable(Object* o, std::function<void()> onClick) {
    auto* button = o->AddComponent<engine::Button>();
    button->onClick.Connect(std::move(onClick));
    return button;
}

// The close button in the top right corner, shown once the screen may be closed.
void AddCloseButton(Object* view, FullScreen& s, std::function<void()> close) {
    engine::Engine& e = engine::Engine::Get();
    Object* button = Place(e, CLOSE, view, {{1, 1}, {1, 1}, {-24, -24}, {84, 84}});
    // The view covers its whole parent, which AdLayer stretches over the full screen, so the
    // button is tied to the safe area separately and sits 24 in from that corner.
    button->area = engine::Area::SafeArea;
    AddImage(button, {.sprite = "card_box", .color = Color::Rgb(0xffffff, 0.95f), .raycast = true});
    Label(button, "x", {0, 0}, {84, 84}, "X", 44, AD_INK);
    MakeClickable(button, std::move(close));
    // With no delay the button shows at once. Otherwise it starts hidden, and AdLayer's Update
    // activates it when the ad's age reaches closeAfter.
    button->SetActive(s.closeAfter <= 0);
    s.close = button;
}

}  // namespace

void BuildInterstitialView(Object* parent, FullScreen& s, std::function<void()> close) {
    engine::Engine& e = engine::Engine::Get();
    const Vec2 canvas = e.Canvas();
    Object* view = engine::Cover(Place(e, INTERSTITIAL, parent, {{0, 0}, {0, 0}, {0, 0}, canvas}), engine::Area::Parent);
    AddImage(view, {.sprite = "white", .color = SCREEN_DIM, .raycast = true});
    // The layer treats this reference as the sign that the ad is still up: if the view goes away
    // by itself, Update drops the ad and gives the game its buttons back.
    s.view = view;
    Object* card = Place(e, "card", view, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, -10}, {600, 860}});
    AddImage(card, {.sprite = "card_panel", .color = AD_PAPER, .raycast = true});
    // The whole screen is the ad; only its close button is not.
    auto click = s.onClick;
    // The button keeps its own copy of the handler, so it does not depend on the FullScreen
    // staying in place. The check is needed because calling an empty std::function throws.
    MakeClickable(view, [click] {
        if (click) click();
    });
    Badge(card, 44, {36, -28});
    Label(card, "title", {0, 250}, {560, 110}, "TEST AD", 96, AD_INK);
    Label(card, "kind", {0, 160}, {560, 50}, "Interstitial", 40, AD_INK, false);
    Label(card, "network", {0, 110}, {560, 40}, "primary network", 30, AD_MUTED, false);
    Object* art = Place(e, "art", card, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, -90}, {300, 300}});
    AddImage(art, {.sprite = "card_box", .color = AD_BADGE.WithAlpha(0.9f), .raycast = false});
    Label(art, "mark", {0, 0}, {300, 300}, "AD", 120, AD_INK);
    Label(card, "hint", {0, -320}, {560, 40}, "Tap the ad to visit the advertiser", 28, AD_MUTED, false);

    // Beside the close button, in the safe area's top right corner.
    engine::Text* count = Label(view, "count", {-130, -50}, {220, 50}, "", 28, Color::Rgb(0xffffff), false);
    // Label anchors to the parent's centre, so the anchor is moved to the corner afterwards. The
    // pivot stays central, which puts the middle of the caption 130 left of the corner and 50
    // below it.
    count->GetObject()->anchor = {1, 1};
    count->GetObject()->area = engine::Area::SafeArea;
    s.count = count;
    AddCloseButton(view, s, std::move(close));
}

void BuildVideoView(Object* parent, FullScreen& s, std::function<void()> close) {
    engine::Engine& e = engine::Engine::Get();
    const Vec2 canvas = e.Canvas();
    Object* view = engine::Cover(Place(e, VIDEO, parent, {{0, 0}, {0, 0}, {0, 0}, canvas}), engine::Area::Parent);
    AddImage(view, {.sprite = "white", .color = Color::Rgb(0x000000), .raycast = true});
    s.view = view;
    Object* screen = Place(e, "screen", view, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 40}, {720, 405}});
    AddImage(screen, {.sprite = "white", .color = Color::Rgb(0x14213d), .raycast = true});
    auto click = s.onClick;
    MakeClickable(view, [click] {
        if (click) click();
    });
    Badge(screen, 44);
    Label(screen, "title", {0, 60}, {680, 110}, "TEST VIDEO", 88, Color::Rgb(0xffffff));
    Label(screen, "network", {0, -30}, {680, 44}, "secondary network", 32, Color::Rgb(0xb8c4e8), false);
    Object* track = Place(e, "track", screen, {{0, 0}, {0, 0}, {0, 0}, {720, 12}});
    AddImage(track, {.sprite = "white", .color = Color::Rgb(0xffffff, 0.2f), .raycast = false});
    Object* bar = Place(e, "progress", track, {{0, 0}, {0, 0}, {0, 0}, {720, 12}});
    AddImage(bar, {.sprite = "white", .color = VIDEO_BAR, .raycast = false});
    // The bar starts empty, and its pivot on the left edge makes it grow to the right. Update sets
    // the horizontal scale to age / length: 5 seconds into a 20 second video gives 0.25, or 180 of
    // the 720 units. With a length of 0 it is left empty.
    bar->scale = {0, 1};
    s.progress = bar;
    // Sits below the picture: the screen's lower edge is at 40 - 202.5 = -162.5 from the centre,
    // and the caption's top is at -240 + 25 = -215. Update fills in the text.
    s.count = Label(view, "count", {0, -240}, {680, 50}, "", 34, Color::Rgb(0xffffff), false);
    AddCloseButton(view, s, std::move(close));
}

Object* BuildBannerView(Object* parent, AdSize size, AdPosition position, std::function<void()> onClick) {
    engine::Engine& e = engine::Engine::Get();
    const bool rectangle = size == AdSize::MediumRectangle();
    // Any position other than Bottom puts the banner in the middle of the parent.
    const Vec2 anchor = position == AdPosition::Bottom ? Vec2{0.5f, 0} : Vec2{0.5f, 0.5f};
    // Using the anchor as the pivot too rests a bottom banner's lower edge on the parent's lower
    // edge; a central pivot would leave half of it below.
    const Vec2 pivot = anchor;
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    Object* v = Place(e, rectangle ? RECT : BANNER, parent, {anchor, pivot, {}, {w, h}});
    AddImage(v, {.sprite = rectangle ? "card_box" : "white", .color = AD_PAPER, .raycast = true});
    MakeClickable(v, std::move(onClick));
    if (rectangle) {
        Badge(v, 30, {18, -14});
        Label(v, "title", {0, 50}, {w - 20, 60}, "TEST AD", 48, AD_INK);
        Label(v, "kind", {0, -10}, {w - 20, 36}, "medium rectangle", 26, AD_INK, false);
        Label(v, "size", {0, -50}, {w - 20, 30}, "300 x 250", 22, AD_MUTED, false);
    } else {
        // The badge is capped at 28 and shrinks on strips lower than 50: a height of 40 gives
        // 22.4. At the cap it is 44.8 wide and starts 6 in, so it ends at 50.8, inside the 60 that
        // the title's width of w - 120 leaves free on each side.
        Badge(v, std::min(28.0f, h * 0.56f));
        Label(v, "title", {0, 0}, {w - 120, h}, "TEST AD  \xc2\xb7  banner  \xc2\xb7  primary network",
              std::min(24.0f, h * 0.46f), AD_INK, false);
    }
    return v;
}

}  // namespace sdk::DesktopAds
