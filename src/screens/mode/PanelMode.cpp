/*
 * Runs the mode panel: asks for the top ranked player, fills the player and country cards, shows
 * the promotion tiles and opens the leaderboard over them. LoadData starts a round; the ranking
 * answer comes to ProcessPlayerTop, which lifts the loading look and then either fills the cards
 * and looks for a replay to watch, or leaves a note on the card. topAnswered_, topShown_ and
 * topState_ keep the outcome between answers, and Shown reports it with what the widgets hold.
 */
#include "screens/mode/PanelMode.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Image.h"
#include "game/Watch.h"
#include "player/DataManager.h"
#include "leaderboard/data/CountryItem.h"
#include "leaderboard/data/FirebaseManager.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "leaderboard/ui/LeaderManager.h"
#include "kit/PanelScale.h"
#include "leaderboard/ui/PlayerItem.h"
#include "player/SoundManager.h"
#include "services/ui/AdsOther.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"

namespace {

void SetShown(const engine::Ref<engine::Object>& ref, bool shown) {
    if (engine::Object* o = ref.Get()) o->SetActive(shown);
}

// An unset or vanished text reads as an empty string, so Shown needs no check of its own.
std::string TextOf(const engine::Ref<engine::Text>& ref) {
    const engine::Text* t = ref.Get();
    return t ? t->text : std::string();
}

// What the card's flag image shows: "flag", "mark" (no flag for the code) or null.
nlohmann::json FlagLook(const engine::Image* flag) {
    // A null look is turned into JSON null by hand, because a json string can't be built from a
    // null char pointer.
    const char* look = CountryItem::LookOf(flag);
    return look ? nlohmann::json(look) : nlohmann::json(nullptr);
}

}  // namespace

void PanelMode::Awake() {
    SetShown(leaderPanel, false);
    // The handler captures nothing of the panel: the record and the own flag come with the signal.
    if (engine::Object* o = playerTop.Get())
        if (PlayerItem* item = o->GetComponent<PlayerItem>())
            item->watchAsked.Connect([](const LeaderConfig& record, bool own) {
                KestrelGame::SoundManager::Instance()->PlaySound("click");
                watch::Session::Get().Open({record.FbId, record.UserName, own, watch::Opener::ModePanel, 0.0f});
            });
}

// Until the first answer the card says that it is looking, rather than that there is nobody.
void PanelMode::OnEnable() { ShowTopLoading(!topAnswered_); }

// Swaps the card between its loading mark and its content: true shows the mark and hides its
// siblings, false does the reverse. Without a card only the mark is switched.
void PanelMode::ShowTopLoading(bool loading) {
    if (engine::Object* o = topLoading.Get()) o->SetActive(loading);
    const engine::Object* card = playerTop.Get();
    if (!card) return;
    // The mark was set above and is left out here. The watch button comes after this loop, which
    // could otherwise leave it switched on along with its siblings.
    for (const auto& child : card->Children())
        if (child.get() != topLoading.Get()) child->SetActive(!loading);
    // The watch button shows only for a player with a game to watch.
    if (const PlayerItem* item = card->GetComponent<PlayerItem>())
        if (engine::Button* b = item->watchButton.Get()) b->GetObject()->SetActive(!loading && item->WatchShown());
}

void PanelMode::LookForTopReplay(const LeaderConfig& top) {
    const engine::Object* o = playerTop.Get();
    PlayerItem* item = o ? o->GetComponent<PlayerItem>() : nullptr;
    if (!item) return;
    const std::string ownId = KestrelGame::DataManager::GetFbId();
    // The own best needs no request, as its replay is in the player's data. The check for an empty
    // id keeps a player without one from matching a record that has none either.
    if (!ownId.empty() && top.FbId == ownId && !KestrelGame::DataManager::GetBestReplay().empty()) {
        item->ShowWatch(true, true);
        return;
    }
    if (!FirebaseManager::IsValidKey(top.FbId)) return;
    FirebaseManager* db = FirebaseManager::Instance();
    // A shallow read returns the keys of the entry without their contents, enough to learn that a
    // replay exists without loading it.
    db->GetDataById(GameFirebaseConfig::REPLAYS_TABLE, top.FbId).Shallow();
    // The answer comes later, so the card is held by a Ref and the id by value: the card may be
    // gone by then, or show someone else.
    StartRoutine(db->Build([ref = engine::Ref<PlayerItem>(item), id = top.FbId](int flag, std::string text) {
        PlayerItem* card = ref.Get();
        // Another player on the card meanwhile: not this answer's.
        if (!card || flag <= 0 || card->Record().FbId != id) return;
        // With exceptions off, malformed text gives a discarded value. That is not an object, so
        // the watch button stays hidden.
        const nlohmann::json keys = nlohmann::json::parse(text, nullptr, false);
        card->ShowWatch(keys.is_object() && keys.contains("Replay"), false);
    }));
}

void PanelMode::LoadData() {
    DisplayOtherAds(true);
    // The configuration may still be on its way; the tiles fill when it lands.
    if (!waitingForConfig_ && !KestrelGame::KestrelExecute::Instance()->ConfigurationDone()) {
        // Keeps a second LoadData from starting a second waiting routine. The routine clears the
        // flag when it finishes, OnDisable when the panel is hidden first.
        waitingForConfig_ = true;
        StartRoutine(FillTilesWhenConfigured());
    }
    SetShown(leaderPanel, false);
    SetShown(modePanel, true);
    GameFirebaseConfig::Instance()->GetTopRanking(engine::Bind(this, &PanelMode::ProcessPlayerTop));
    if (reopenBoardAt) {
        // Taken and cleared before use, so the board reopens for one load and not for those after
        // it.
        const float offset = *reopenBoardAt;
        reopenBoardAt.reset();
        // The offset is handed over before OpenBoard, whose end of growth starts the board's
        // loading.
        if (engine::Object* o = leaderPanel.Get())
            if (LeaderManager* screen = o->GetComponent<LeaderManager>()) screen->ScrollAfterLoad(offset);
        OpenBoard(false);
    }
}

engine::Routine PanelMode::FillTilesWhenConfigured() {
    while (!KestrelGame::KestrelExecute::Instance()->ConfigurationDone()) co_await engine::NextFrame();
    // Cleared before the tiles are filled: from here on LoadData finds the configuration done and
    // starts no routine.
    waitingForConfig_ = false;
    DisplayOtherAds(true);
}

// A positive error with an item fills the cards; a positive one without an item means the board
// was read and is empty; zero or less is a failed read. For example, 1 without an item ends in
// topState_ "empty", while 0 gives "offline" or "failed", unless a player was shown before.
void PanelMode::ProcessPlayerTop(int error, const std::optional<LeaderConfig>& leaderItem) {
    // Done on the first answer only, good or bad, and before any text is set. Later answers leave
    // the visibility of the card's children alone.
    if (!topAnswered_) {
        topAnswered_ = true;
        ShowTopLoading(false);
    }
    if (error <= 0 || !leaderItem) {
        // A player once shown stays; otherwise the card says why there is none.
        if (!topShown_) ShowTopNote(error > 0);
        return;
    }
    if (engine::Object* o = playerTop.Get())
        if (PlayerItem* item = o->GetComponent<PlayerItem>()) item->UpdatePlayer(*leaderItem);
    if (engine::Object* o = countryTop.Get())
        if (CountryItem* item = o->GetComponent<CountryItem>()) {
            item->UpdateCountry(leaderItem->CountryCode);
            // The code is kept beside the card because Shown reports it as well as the country's
            // displayed name.
            countryShown_ = leaderItem->CountryCode;
        }
    topShown_ = true;
    topState_ = "shown";
    // Comes after UpdatePlayer, since the replay answer is matched against the record the card
    // then holds.
    LookForTopReplay(*leaderItem);
}

void PanelMode::ShowTopNote(bool readAndEmpty) {
    // Offline is judged by the database address: an empty root means there is none to ask. A
    // request that fails with an address present counts as failed.
    const bool offline = FirebaseManager::TrimmedRoot(FirebaseManager::Instance()->FirebaseUrl).empty();
    const CardNote& note = readAndEmpty ? EMPTY_TOP : offline ? OFFLINE_TOP : FAILED_TOP;
    // Set before the card is looked up, so Shown tells the state even without a card.
    topState_ = readAndEmpty ? "empty" : offline ? "offline" : "failed";
    const engine::Object* o = playerTop.Get();
    const PlayerItem* item = o ? o->GetComponent<PlayerItem>() : nullptr;
    if (!item) return;
    if (engine::Text* t = item->textName.Get()) t->text = note.line;
    if (engine::Text* t = item->textRank.Get()) t->text = note.detail;
}

void PanelMode::DisplayOtherAds(bool isShown) { KestrelGame::AdsOther::DisplayOtherAds(adsOther, isShown); }

void PanelMode::PlayClick() {
    DisplayOtherAds(false);
    GetObject()->SetActive(false);
    engine::Engine::Get().LoadScene("GameScene");
}

void PanelMode::HighScoreClick() { OpenBoard(true); }

void PanelMode::OpenBoard(bool click) {
    if (click) KestrelGame::SoundManager::Instance()->PlaySound("click");
    // Ads are turned off for a press and for a reopening alike, even when there is no board to
    // open.
    KestrelGame::KestrelAdsManager::Instance()->DisableAds();
    engine::Object* leader = leaderPanel.Get();
    if (!leader) return;
    leader->SetActive(true);
    // The board's card grows from where it is; its shade covers the screen at once.
    engine::Object* card = leader->FindChild("bg");
    // Loading starts when the growth ends, not during it. A board closed within those 0.25 seconds
    // is inactive by then, and StartLeader is not called.
    PanelScale::Grow(
        card ? card : leader,
        [ref = leaderPanel] {
            engine::Object* o = ref.Get();
            if (!o || !o->ActiveInHierarchy()) return;
            if (LeaderManager* screen = o->GetComponent<LeaderManager>()) screen->StartLeader();
        },
        LEADER_OPEN_TIME, engine::Ease::OutQuad);
}

void PanelMode::HomeClick() {
    KestrelGame::SoundManager::Instance()->PlaySound("click");
    DisplayOtherAds(false);
    GetObject()->SetActive(false);
}

// Top stays null until a player has been shown; after that its texts are read from the widgets, so
// a later failed read still reports the player on the card.
nlohmann::json PanelMode::Shown() const {
    nlohmann::json top = nullptr;
    if (topShown_) {
        const engine::Object* p = playerTop.Get();
        const PlayerItem* player = p ? p->GetComponent<PlayerItem>() : nullptr;
        const engine::Object* c = countryTop.Get();
        const CountryItem* country = c ? c->GetComponent<CountryItem>() : nullptr;
        const nlohmann::json look = FlagLook(country ? country->imageCountry.Get() : nullptr);
        // "flag" is true for a real flag only: a look of "mark" gives false with flagLook "mark",
        // and no look gives false with null.
        top = {{"name", player ? TextOf(player->textName) : std::string()},
               {"score", player ? TextOf(player->textRank) : std::string()},
               {"country", countryShown_ ? nlohmann::json(*countryShown_) : nlohmann::json(nullptr)},
               {"countryName", country ? TextOf(country->textCountry) : std::string()},
               {"flag", look == "flag"},
               {"flagLook", look}};
        // Only while the card shows its watch button.
        if (player && player->WatchShown()) top["watch"] = true;
    }
    nlohmann::json tiles = nlohmann::json::array();
    for (const auto& ref : adsOther) {
        const KestrelGame::AdsOther* tile = ref.Get();
        // Vanished tiles are skipped, so the list can be shorter than adsOther and its indexes
        // need not match.
        if (!tile) continue;
        const engine::Image* icon = tile->image.Get();
        // A tile reports its own switch, which can be on while the panel is hidden; "mode" below
        // takes the parents into account.
        tiles.push_back({{"shown", tile->GetObject()->ActiveSelf()},
                         {"appPackage", tile->appCap.appPackage},
                         {"icon", icon && icon->Enabled() && icon->sprite != nullptr}});
    }
    return {{"mode", GetObject()->ActiveInHierarchy()},
            {"top", std::move(top)},
            {"topState", topState_},
            {"tiles", std::move(tiles)}};
}
