/*
 * Builds the top-player card once as a tree of objects and hands back the three the panel needs
 * later. The box carries a PlayerItem for picture, name, score and watch button; a country strip
 * inside it carries a CountryItem for flag and name. Nothing is loaded here: the card starts with
 * placeholder texts, and its changing parts start hidden.
 */
#include "leaderboard/ui/TopPlayerCard.h"

#include "engine/Engine.h"
#include "kit/Palette.h"
#include "kit/Rotate.h"
#include "kit/SceneKit.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/ui/PlayerItem.h"

namespace scenes {

using palette::HOME_GOLD;
using palette::INSET;
using palette::MUTED;
using palette::TITLE;

TopPlayerCard BuildTopPlayerCard(engine::Engine& e, engine::Object* card, float y) {
    using engine::Object;
    TopPlayerCard made{};
    constexpr float W = 520, H = 180, PIC = 120;
    // The caption hangs on the outer card, not on the box, so hiding the box leaves it standing;
    // its lower edge is at y + 188.
    MakeLabel(e, "lblTop", card, {40, y + H + 8, W, 40}, "TOP PLAYER", 28, HOME_GOLD, engine::TextAlign::Left);
    Object* box = Place(e, "playerTop", card, {40, y, W, H});
    AddImage(box, "card_box", INSET)->raycastTarget = false;
    Object* picture = Place(e, "imageProfile", box, {24, (H - PIC) * 0.5f, PIC, PIC});
    engine::Image* pic = AddImage(picture, "icon_user", MUTED);
    pic->raycastTarget = false;
    Object* name =
        MakeLabel(e, "textName", box, {170, 108, W - 190, 50}, "No champion yet", 34, TITLE, engine::TextAlign::Left);
    Object* rank =
        MakeLabel(e, "textRank", box, {170, 62, W - 190, 40}, "Be the first!", 28, HOME_GOLD, engine::TextAlign::Left);
    auto* player = box->AddComponent<PlayerItem>();
    player->imageProfile = pic;
    player->textName = name->GetComponent<engine::Text>();
    player->textRank = rank->GetComponent<engine::Text>();

    // Shown only while the player on the card has a game to watch (PlayerItem::ShowWatch).
    engine::Button* watch = MakeButton(e, "btnWatch", box, {W - 120, 56, 96, 96}, "icon_play", palette::SECONDARY,
                                       TITLE, {}, "card_box");
    // The button covers x 400 to 496, while the name and score run from 170 to 500, so they
    // overlap unless the texts are narrowed when it shows.
    player->watchButton = watch;
    watch->GetObject()->SetActive(false);

    Object* country = Place(e, "countryTop", box, {170, 16, W - 190, 40});
    Object* flag = Place(e, "imageCountry", country, {0, 5, 40, 30});
    engine::Image* flagImage = AddImage(flag, "white");
    flagImage->raycastTarget = false;
    // With no sprite and the image switched off, the flag's place stays blank until a country is
    // filled in.
    flagImage->sprite = nullptr;
    flagImage->SetEnabled(false);
    Object* countryName =
        MakeLabel(e, "textCountry", country, {54, 0, W - 250, 40}, "", 26, MUTED, engine::TextAlign::Left);
    auto* item = country->AddComponent<CountryItem>();
    item->imageCountry = flagImage;
    item->textCountry = countryName->GetComponent<engine::Text>();
    made.box = box;
    made.country = country;

    // While the top player is on its way: a turning ring and a word, in the card's middle.
    constexpr float RING = 64;
    Object* loading = Place(e, "topLoading", box, {0, 0, W, H});
    Object* ring = Place(e, "ring", loading, {60, (H - RING) * 0.5f, RING, RING});
    AddImage(ring, "icon_spinner", HOME_GOLD)->raycastTarget = false;
    auto* spin = ring->AddComponent<Rotate>();
    // At 6 degrees a step, a full turn takes 60 steps.
    spin->speed = 6.0f;
    spin->trans = ring;
    MakeLabel(e, "text", loading, {150, 0, W - 170, H}, "Loading the champion", 26, MUTED,
              engine::TextAlign::Left);
    loading->SetActive(false);
    made.loading = loading;
    return made;
}


}  // namespace scenes
