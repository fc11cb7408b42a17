#include "leaderboard/ui/LeaderItem.h"

#include <nlohmann/json.hpp>

#include "platform/render/ImageDecode.h"
#include "framework/CUtils.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/ui/LeaderManager.h"
#include "leaderboard/ui/PlayerItem.h"
#include "sdk/TextSafety.h"

namespace {

// Each picture request has a number; only the latest one of a row may show its answer, so
// a slow picture of an earlier fill never covers the record shown now.
uint64_t NextPictureRequest() {
    static uint64_t last = 0;
    return ++last;
}

template <class Item>
void RequestPicture(Item* item, const std::string& fbId, uint64_t& slot) {
    slot = NextPictureRequest();
    const auto path = ProfilePicPath(fbId);
    if (!path) return;
    engine::Ref<Item> ref(item);
    const uint64_t request = slot;
    sdk::CurrentSocial().API(*path, [ref, request, &slot = slot](const sdk::GraphResult& result) {
        Item* target = ref.Get();
        // `slot` lives in the item, which is alive when ref is.
        if (target && slot == request) target->DisplayProfilePic(result);
    });
}

// A name as text (no control characters, valid UTF-8) of at most what a record holds, cut
// to its label's width as drawn, with an ellipsis.
void ShowName(const engine::Ref<engine::Text>& label, const std::string& name) {
    engine::Text* t = label.Get();
    if (!t) return;
    t->text = LeaderConfig::FitName(name);
    t->fit = true;
}

// Narrows a label (keeping its right edge when `keepRight`) to make room for a watch button,
// or gives it back its width; the width it was built with is kept on first use.
void MakeRoom(const engine::Ref<engine::Text>& label, float narrower, bool keepRight, float& built, bool room) {
    engine::Text* t = label.Get();
    if (!t) return;
    engine::Object* o = t->GetObject();
    if (built < 0) built = o->size.x;
    const float want = room ? built - narrower : built;
    const float delta = want - o->size.x;
    if (delta == 0) return;
    // The edge kept stays where it is, whatever the label's pivot.
    o->position.x += delta * (keepRight ? o->pivot.x - 1.0f : o->pivot.x);
    o->size.x = want;
    // A text longer than the room left is drawn smaller rather than under the button.
    t->fit = true;
}

}  // namespace

nlohmann::json FlagLook(const engine::Ref<engine::Image>& image) {
    const char* look = CountryItem::LookOf(image.Get());
    return look ? nlohmann::json(look) : nlohmann::json(nullptr);
}

std::optional<std::string> ProfilePicPath(const std::string& fbId) {
    if (!sdk::IsPlainId(fbId)) return std::nullopt;
    return "/" + sdk::EncodePathSegment(fbId) + "/picture?type=square&height=128&width=128";
}

bool ShowProfilePic(const engine::Ref<engine::Image>& image, const sdk::GraphResult& result) {
    engine::Image* img = image.Get();
    if (!img || !result.texture || result.texture->width <= 0 || result.texture->height <= 0) return false;
    // Rounded like the cards it sits on.
    img->sprite = platform::RoundedSpriteFromPixels("profile_pic", *result.texture, PROFILE_CORNER);
    img->color = engine::Color{};
    return true;
}

void LeaderItem::SetLeader(int position, const LeaderConfig& _item) {
    position_ = position;
    record_ = _item;
    // A player shown anew has no game to watch until that is known.
    ShowWatch(false);
    if (engine::Button* b = watchButton.Get())
        b->GetObject()->name = watchName.empty() ? "btnWatchRow" + std::to_string(position) : watchName;
    if (engine::Text* t = textPosition.Get()) t->text = std::to_string(position);
    ShowName(textName, _item.UserName);
    if (engine::Text* t = textScore.Get()) t->text = CUtils::FormatN0(_item.Score);
    // The flag of this record, or the mark of none; never the flag of a record shown before.
    country_.reset();
    CountryItem::ShowFlag(engine::Ref<engine::Behaviour>(this), imageCountry, _item.CountryCode, flag_,
                          [ref = engine::Ref<LeaderItem>(this)](const std::string& code) {
                              if (LeaderItem* row = ref.Get()) row->country_ = code;
                          });
    RequestPicture(this, _item.FbId, picture_);
}

void LeaderItem::DisplayProfilePic(const sdk::GraphResult& result) {
    if (ShowProfilePic(profile_pic, result)) pictureShown_ = true;
}

nlohmann::json LeaderItem::Shown() const {
    auto text = [](const engine::Ref<engine::Text>& t) { return t.Get() ? t.Get()->text : std::string(); };
    nlohmann::json shown = {{"pos", position_},
                            {"name", text(textName)},
                            {"score", text(textScore)},
                            {"country", country_ ? nlohmann::json(*country_) : nlohmann::json(nullptr)},
                            {"flagLook", FlagLook(imageCountry)},
                            {"picture", pictureShown_}};
    // Only on a row that shows its watch button: a row without one reads as ever.
    if (watchShown_) shown["watch"] = true;
    return shown;
}

namespace {
// Room the watch button takes from the texts beside it, in layout units.
constexpr float ROW_WATCH_ROOM = 96;
constexpr float CARD_WATCH_ROOM = 110;

// Shows or hides a row's or the card's watch button (wired to `click` when first shown); false
// when it already was as asked. Without a button nothing shows.
template <class Item>
bool ShowWatchButton(Item* item, engine::Button* b, bool shown, bool own, bool& watchShown, bool& watchOwn,
                     bool& wired, void (Item::*click)()) {
    if (!b) shown = false;
    watchOwn = shown && own;
    if (shown == watchShown) return false;
    watchShown = shown;
    if (b) {
        if (!wired) {
            wired = true;
            b->OnClick(item, click);
        }
        b->GetObject()->SetActive(shown);
    }
    return true;
}
}  // namespace

void LeaderItem::ShowWatch(bool shown, bool own) {
    if (!ShowWatchButton(this, watchButton.Get(), shown, own, watchShown_, watchOwn_, wired_, &LeaderItem::WatchClick))
        return;
    shown = watchShown_;
    // The name gives room to the score, the score to the button.
    if (engine::Text* t = textScore.Get()) {
        engine::Object* o = t->GetObject();
        if (scoreX_ < 0) scoreX_ = o->position.x;
        o->position.x = shown ? scoreX_ - ROW_WATCH_ROOM : scoreX_;
    }
    MakeRoom(textName, ROW_WATCH_ROOM, false, nameWidth_, shown);
}

void LeaderItem::WatchClick() {
    if (watchShown_) watchAsked.Emit(record_, watchOwn_);
}

void PlayerItem::ShowWatch(bool shown, bool own) {
    if (!ShowWatchButton(this, watchButton.Get(), shown, own, watchShown_, watchOwn_, wired_, &PlayerItem::WatchClick))
        return;
    shown = watchShown_;
    MakeRoom(textName, CARD_WATCH_ROOM, false, nameWidth_, shown);
    MakeRoom(textRank, CARD_WATCH_ROOM, false, rankWidth_, shown);
}

void PlayerItem::WatchClick() {
    if (watchShown_) watchAsked.Emit(record_, watchOwn_);
}

void PlayerItem::UpdatePlayer(const LeaderConfig& leaderItem) {
    // Another player shown: no game to watch until that is known.
    if (leaderItem.FbId != record_.FbId) ShowWatch(false);
    record_ = leaderItem;
    ShowName(textName, leaderItem.UserName);
    if (engine::Text* t = textRank.Get()) t->text = "Score: " + CUtils::FormatN0(leaderItem.Score);
    CountryItem::ShowFlag(engine::Ref<engine::Behaviour>(this), imageCountry, leaderItem.CountryCode, flag_);
    RequestPicture(this, leaderItem.FbId, picture_);
}

void PlayerItem::DisplayProfilePic(const sdk::GraphResult& result) { ShowProfilePic(imageProfile, result); }
