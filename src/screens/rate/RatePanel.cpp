/*
 * Builds the rate prompt and wires its parts to one RateManager on the panel's root object. A
 * pressed star looks for that manager by walking up its parents, while the manager reaches the
 * stars and the send button through the references stored here. Send and close both end in the
 * manager, which hides the panel.
 */
#include "screens/rate/RatePanel.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Resources.h"
#include "kit/PanelCard.h"
#include "screens/rate/ButtonRate.h"
#include "screens/rate/RateManager.h"

namespace scenes {

namespace {
using palette::GOLD;
using palette::MUTED;
using palette::ON_PRIMARY;
using palette::ON_SECONDARY;
using palette::PRIMARY;
using palette::SECONDARY;
using palette::TITLE;
}  // namespace

engine::Object* BuildRate(engine::Engine& e) {
    constexpr int STAR_COUNT = 5;
    // Each star a finger's size, with room between: 5 x 100 + 4 x 20 fits the card's 600.
    constexpr float STAR = 100;
    constexpr float STAR_GAP = 20;
    constexpr float CLOSE = 72;
    constexpr float CLOSE_MARGIN = 4;

    engine::Object* bg = nullptr;
    engine::Object* root = MakePanel(e, "PanelRate", "card_wide", WIDE_H, &bg);
    auto* rate = root->AddComponent<RateManager>();

    MakeLabel(e, "title", bg, {0, 348, CARD_W, 70}, "ENJOYING ORNAMO?", 42, TITLE);
    MakeLabel(e, "subtitle", bg, {0, 302, CARD_W, 44}, "Tap a star to rate the game", 28, MUTED);

    const engine::SpritePtr lit = engine::Resources::GetSprite("icon_star");
    const engine::SpritePtr unlit = engine::Resources::GetSprite("icon_star_outline");
    const Layout stars = Layout::CentredRow({0, 192, CARD_W, STAR}, STAR_COUNT, STAR, STAR_GAP);
    for (int i = 0; i < STAR_COUNT; ++i) {
        engine::Object* o = Place(e, "star" + std::to_string(i + 1), bg, stars[i]);
        engine::Image* image = AddImage(o, "icon_star_outline", GOLD);
        auto* button = o->AddComponent<engine::Button>();
        button->targetGraphic = image;
        auto* star = o->AddComponent<ButtonRate>();
        star->starActive = lit;
        star->starDeactive = unlit;
        // Counts from 0 although the object names count from 1: "star5" has index 4, which is
        // RateManager::STORE_STARS. The index must also match the star's place in listButtonRate,
        // because setStars lights the list positions up to the index it is given.
        star->StarIndex = i;
        rate->listButtonRate.push_back(star);
    }

    engine::Button* send = MakeButton(e, "btnSend", bg, {WIDE_BUTTON_X + 40, 52, WIDE_BUTTON_W - 80, 112}, "icon_send",
                                      PRIMARY, ON_PRIMARY, "SEND");
    send->OnClick(rate, &RateManager::SendRate);
    // RateManager's Awake disables the button through this reference and setStars enables it
    // again, so it has to be set before the panel is first shown.
    rate->btnSend = send;

    engine::Button* close =
        MakeCloseButton(e, "btnClose", bg, {CARD_W - CLOSE_MARGIN, WIDE_H - CLOSE_MARGIN}, CLOSE, SECONDARY, ON_SECONDARY);
    close->OnClick(rate, &RateManager::ClosePanel);
    return root;
}

}  // namespace scenes
