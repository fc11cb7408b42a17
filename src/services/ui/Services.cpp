/*
 * Builds the service object, the shop panel, the button that opens it and the promotion tiles, and
 * wires their clicks to the classes that act on them. AddServices may be called repeatedly and
 * makes its object once. The shop panel and the tiles are built hidden: ShopManager shows the
 * panel later, and AdsOther shows the tiles and fills their icons. The references stored on those
 * components are how they reach the objects made here, so a new part must be assigned as well as
 * placed.
 */
#include "services/ui/Services.h"

#include <string>

#include "art/ServiceArt.h"
#include "engine/Engine.h"
#include "kit/WideZoom.h"
#include "kit/Palette.h"
#include "sdk/DesktopAds.h"
#include "services/ui/AdsOther.h"
#include "services/ui/ItemsManager.h"
#include "services/data/KestrelConstant.h"
#include "services/data/KestrelExecute.h"
#include "services/ui/ShopManager.h"

namespace scenes {

namespace {

using engine::Color;
using palette::CARD;
using palette::CONTROL;
using palette::DIAMOND;
using palette::INSET;
using palette::MUTED;
using palette::ON_CONTROL;
using palette::ON_PRIMARY;
using palette::ON_SECONDARY;
using palette::PRIMARY;
using palette::ROUND;
using palette::SECONDARY;
using palette::TITLE;

// The card's size is also the base for positions inside it, so changing it shifts or resizes what
// is derived from it, while the fixed offsets stay put.
constexpr float CARD_W = 600;
constexpr float CARD_H = 640;

}  // namespace

void AddServices(engine::Engine& e) {
    art::LoadServiceArt();
    sdk::DesktopAds::EnsureLayer();
    // The two calls above run each time; only the service object is guarded, so a second scene
    // does not create another.
    if (e.FindObjectOfType<KestrelGame::KestrelExecute>()) return;
    engine::Object* o = e.CreateObject("KestrelExecute");
    // The loading overlay: a dimmed screen with a word, hidden at start.
    engine::Object* loading =
        Cover(Place(e, "Loading", o, {0, 0, e.Canvas().x, e.Canvas().y}), engine::Area::SafeArea);
    AddBackdrop(e, loading);
    Pin(MakeLabel(e, "text", loading, {0, 600, e.Canvas().x, 80}, "Loading...", 44, TITLE), Edge::Middle);
    // The component is attached last, when its Loading child is already in place.
    o->AddComponent<KestrelGame::KestrelExecute>();
}

void BuildShop(engine::Engine& e) {
    const engine::Vec2 canvas = e.Canvas();
    engine::Object* holder = Cover(Place(e, "Shop", nullptr, {0, 0, canvas.x, canvas.y}), engine::Area::SafeArea);
    // The manager sits on the holder and not on the panel, so hiding the panel does not deactivate
    // the manager itself.
    auto* shop = holder->AddComponent<KestrelGame::ShopManager>();

    engine::Object* panel = Cover(Place(e, "PanelShop", holder, {0, 0, canvas.x, canvas.y}), engine::Area::Parent);
    AddBackdrop(e, panel);
    // Half the leftover canvas on each side centres the card: on a canvas 1000 wide it starts at x
    // = 200.
    engine::Object* bg =
        Pin(Place(e, "bg", panel, {(canvas.x - CARD_W) * 0.5f, (canvas.y - CARD_H) * 0.5f, CARD_W, CARD_H}), Edge::Middle);
    AddImage(bg, "card_panel", CARD);
    panel->AddComponent<WideZoom>()->card = bg;
    shop->panel = panel;
    shop->bg = bg;

    MakeLabel(e, "title", bg, {0, 530, CARD_W, 86}, "SHOP", 62, TITLE);
    MakeLabel(e, "lblCoin", bg, {0, 474, CARD_W, 40}, "YOUR DIAMONDS", 26, MUTED);
    // The icon and the number share a centre line: 390 + 32 and 380 + 42 are both 422.
    AddImage(Place(e, "iconCoin", bg, {178, 390, 64, 64}), "icon_diamond", DIAMOND)->raycastTarget = false;
    engine::Object* coin = MakeLabel(e, "txtCoin", bg, {254, 380, 200, 84}, "0", 68, TITLE, engine::TextAlign::Left);
    shop->txtCoin = coin->GetComponent<engine::Text>();

    // The video offer.
    engine::Object* item = Place(e, "itemVideo", bg, {50, 50, CARD_W - 100, 300});
    AddImage(item, "card_box", SECONDARY)->raycastTarget = false;
    AddImage(Place(e, "iconVideo", item, {36, 170, 96, 96}), "icon_video", ON_SECONDARY)->raycastTarget = false;
    MakeLabel(e, "lblVideo", item, {150, 216, 320, 50}, "Watch a video", 36, TITLE, engine::TextAlign::Left);
    std::string reward = std::to_string(KestrelGame::KestrelConstant::COIN_REWARD);
    reward.insert(reward.begin(), '+');
    MakeLabel(e, "lblReward", item, {150, 168, 100, 48}, std::move(reward), 40, DIAMOND, engine::TextAlign::Left);
    AddImage(Place(e, "iconReward", item, {238, 172, 40, 40}), "icon_diamond", DIAMOND)->raycastTarget = false;
    engine::Button* watch =
        MakeButton(e, "btnVideoOffer", item, {40, 34, CARD_W - 180, 104}, "icon_play", PRIMARY, ON_PRIMARY, "WATCH");
    auto* offer = watch->GetObject()->AddComponent<KestrelGame::ItemsManager>();
    // The default index of 0 would make BuyClick stop after its click sound; a negative one
    // selects the video.
    offer->index = -1;
    watch->OnClick(offer, &KestrelGame::ItemsManager::BuyClick);
    shop->listItems.push_back(offer);

    engine::Object* loadingText = MakeLabel(e, "imgLoading", bg, {0, 8, CARD_W, 40}, "Loading...", 28, MUTED);
    // OpenShop hides this text through the reference, so without it "Loading..." would stay on the
    // card.
    shop->imgLoading = loadingText;

    engine::Button* close =
        MakeCloseButton(e, "btnCloseShop", bg, {CARD_W - 4, CARD_H - 4}, 72, SECONDARY, ON_SECONDARY);
    close->OnClick(shop, &KestrelGame::ShopManager::CloseShop);
    // Only the panel is switched off, once all its parts are built and wired; OpenShop switches it
    // on.
    panel->SetActive(false);
}

engine::Button* AddShopButton(engine::Engine& e, engine::Object* parent, Rect at) {
    engine::Button* b =
        MakeButton(e, "btnShop", parent, at, "icon_shop", ROUND, ON_CONTROL, {}, "card_box");
    // The shop is looked up at each click and not captured, so the button can be built before the
    // shop and does nothing when there is none.
    b->onClick.Connect([] {
        if (auto* shop = KestrelGame::ShopManager::Instance()) shop->OpenShop();
    });
    return b;
}

std::vector<engine::Ref<KestrelGame::AdsOther>> BuildPromotionTiles(engine::Engine& e, engine::Object* parent, Rect row,
                                                                    int count) {
    std::vector<engine::Ref<KestrelGame::AdsOther>> tiles;
    // Also keeps a zero or negative count out of the divisions below.
    if (count <= 0) return tiles;
    // Tiles stand apart by at least this share of their side.
    constexpr float MIN_GAP = 0.15f;
    // The side is limited by the row's height or by its width with the smallest gaps. For three
    // tiles in a row of 600 by 120, the width allows 600 / 3.3, about 182, so the height wins with
    // 120.
    const float side = std::min(row.h, row.w / (static_cast<float>(count) + static_cast<float>(count - 1) * MIN_GAP));
    // The leftover width is shared between the tiles: (600 - 360) / 2 = 120 in that example, so
    // they start at 0, 240 and 480 and end flush with the row. A single tile has no gap and is
    // centred instead.
    const float gap = count > 1 ? (row.w - side * count) / static_cast<float>(count - 1) : 0.0f;
    for (int i = 0; i < count; ++i) {
        const float x = count > 1 ? row.x + i * (side + gap) : row.x + (row.w - side) * 0.5f;
        engine::Object* o = Place(e, "tile" + std::to_string(i + 1), parent, {x, row.y, side, side});
        engine::Image* bg = AddImage(o, "card_box", CONTROL);
        auto* button = o->AddComponent<engine::Button>();
        button->targetGraphic = bg;
        // A margin of 8% on each side leaves 84% for the icon.
        const Rect inner{side * 0.08f, side * 0.08f, side * 0.84f, side * 0.84f};
        // Where the icon comes: a quiet frame until it is there.
        AddImage(Place(e, "waiting", o, inner), "card_box", INSET)->raycastTarget = false;
        engine::Object* icon = Place(e, "icon", o, inner);
        engine::Image* image = AddImage(icon, "white");
        image->raycastTarget = false;
        // Stays disabled until AdsOther sets a sprite; TilesRow reads this state to decide whether
        // the waiting frame shows.
        image->SetEnabled(false);
        auto* tile = o->AddComponent<KestrelGame::AdsOther>();
        tile->image = image;
        button->OnClick(tile, &KestrelGame::AdsOther::OnClickAds);
        // DisplayOtherAds activates the tile when it has a game for it.
        o->SetActive(false);
        tiles.emplace_back(tile);
    }
    return tiles;
}

}  // namespace scenes
