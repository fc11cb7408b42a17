#include "leaderboard/ui/LeaderManager.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Prefs.h"
#include "framework/PlatformDialog.h"
#include "leaderboard/data/DatabaseIdentity.h"
#include "leaderboard/data/FirebaseManager.h"
#include "player/DataManager.h"
#include "engine/Button.h"
#include "engine/Text.h"
#include "kit/ScrollList.h"
#include "player/SoundManager.h"
#include "sdk/TextSafety.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelExecute.h"

namespace {

using KestrelGame::DataManager;

void SetShown(const engine::Ref<engine::Object>& object, bool shown) {
    if (engine::Object* o = object.Get()) o->SetActive(shown);
}

bool IsShown(const engine::Ref<engine::Object>& object) {
    const engine::Object* o = object.Get();
    return o && o->ActiveInHierarchy();
}

void ShowMessage(const std::string& text) {
    PlatformDialog::Show(LeaderManager::TITLE, text, PlatformDialog::Type::SubmitOnly, [] {});
}

// The service object and its advertising manager live across scenes; a screen built
// without them (tests, tools) goes on without.
template <class T>
T* Service() {
    return engine::Engine::Exists() ? engine::Engine::Get().FindObjectOfType<T>() : nullptr;
}

// The player's country for a first record: the lookup's result, else empty (the record
// then takes its default).
std::string PlayerCountryCode() {
    const KestrelGame::KestrelExecute* service = Service<KestrelGame::KestrelExecute>();
    return service && service->CountyCode ? *service->CountyCode : std::string();
}

// The banners make way while the screen is up; the rectangle comes back when it goes.
void AdsScreenShown() {
    if (auto* ads = Service<KestrelGame::KestrelAdsManager>()) ads->DisableAds();
}
void AdsScreenHidden() {
    if (auto* ads = Service<KestrelGame::KestrelAdsManager>()) ads->ShowBannerRect();
}

// A display name from the network, as text, made safe and of a bounded length.
std::string NameOf(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return {};
    auto it = dictionary.find("name");
    if (it == dictionary.end() || it->is_null()) return {};
    const std::string raw =
        it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return LeaderConfig::FitName(raw);
}

}  // namespace

// The screen is drawn from its first frame as its stored data says it will stay: the login
// button for a player who never logged in, else the place of the own row, which its fill shows.
void LeaderManager::OnEnable() {
    AdsScreenShown();
    const bool loggedIn = SignedIn();
    OfferLogin(!loggedIn);
    if (LeaderItem* me = leaderMe.Get(); me && !loggedIn) me->GetObject()->SetActive(false);
    ShowLoginRunning(false);
}

void LeaderManager::ShowLoading(bool shown) {
    engine::Object* spinner = panelLoading.Get();
    if (!spinner) return;
    if (!loadingHome_) loadingHome_ = spinner->position;
    const bool rows = shown && !Rows().empty();
    spinner->position = rows ? loadingBesideRows : *loadingHome_;
    const float scale = rows ? loadingBesideRowsScale : 1.0f;
    spinner->scale = {scale, scale};
    spinner->SetActive(shown);
}

void LeaderManager::OfferLogin(bool offered) {
    const bool available = sdk::CurrentSocial().LoginAvailable();
    SetShown(buttonLogin, offered && available);
    SetShown(loginNote, offered && !available);
}

void LeaderManager::ShowLoginRunning(bool running) {
    engine::Object* button = buttonLogin.Get();
    if (!button) return;
    if (auto* b = button->GetComponent<engine::Button>()) b->SetInteractable(!running);
    engine::Object* caption = button->FindChild("caption");
    engine::Text* text = caption ? caption->GetComponent<engine::Text>() : nullptr;
    if (!text) return;
    if (loginCaption_.empty()) loginCaption_ = text->text;
    text->text = running ? LOGGING_IN : loginCaption_;
}

void LeaderManager::OnDisable() {
    AdsScreenHidden();
    scrollAfterLoad_.reset();
}

bool LeaderManager::SignedIn() {
    if (DataManager::GetFbId().empty()) return false;
    // Where writes are signed, a player whose sign-in is gone (no refresh token kept, or
    // one refused) logs in again; the stored record and the local best stay as they are.
    DatabaseIdentity& identity = DatabaseIdentity::Get();
    return !identity.Enabled() || identity.HasSession();
}

void LeaderManager::StartLeader() {
    const std::string stored = DataManager::GetFbId();
    if (!SignedIn()) {
        OfferLogin(true);
        if (LeaderItem* me = leaderMe.Get()) me->GetObject()->SetActive(false);
        SendGetList();
        return;
    }
    OfferLogin(false);
    std::optional<LeaderConfig> me = OwnRecord(stored);
    if (!me) {
        fbId = stored;
        ShowLoading(true);
        sdk::CurrentSocial().API("/me?fields=name", engine::Bind(this, &LeaderManager::ProcessFinishLogin));
        return;
    }
    fbId = stored;
    const std::string name = me->UserName;
    if (LeaderItem* row = leaderMe.Get()) {
        row->GetObject()->SetActive(true);
        me->Score = DataManager::GetBest();
        FillOwnRow(*row, *me);
    }
    SendGetList();
    if (DataManager::GetLookupOwed() == stored) {
        // The last lookup failed: what the server holds is still unknown.
        LookUp(name);
        return;
    }
    GameFirebaseConfig::Instance()->SendPending();
}

std::optional<LeaderConfig> LeaderManager::OwnRecord(const std::string& id) {
    std::optional<LeaderConfig> me = DataManager::GetMeLeader();
    // A record kept from another account is not this player's.
    if (me && me->FbId != id) return std::nullopt;
    return me;
}

void LeaderManager::SendGetList() {
    ShowLoading(true);
    SetShown(emptyNote, false);
    GameFirebaseConfig::Instance()->GetRankByScore(engine::Bind(this, &LeaderManager::ProcessData));
}

std::vector<LeaderItem*> LeaderManager::Rows() const {
    std::vector<LeaderItem*> rows;
    const engine::Object* parent = parentLeader.Get();
    if (!parent) return rows;
    for (const auto& child : parent->Children())
        if (!child->IsDestroyed())
            if (auto* item = child->GetComponent<LeaderItem>()) rows.push_back(item);
    return rows;
}

void LeaderManager::ProcessData(int error, const std::optional<std::vector<LeaderConfig>>& obj) {
    ShowLoading(false);
    engine::Object* parent = parentLeader.Get();
    if (parent) {
        engine::Engine& e = engine::Engine::Get();
        for (const auto& child : parent->Children())
            if (!child->IsDestroyed()) e.Destroy(child.get());
    }
    ScrollList* scroll = nullptr;
    if (parent && parent->Parent()) scroll = parent->Parent()->GetComponent<ScrollList>();
    const int count = error > 0 && obj && parent && leaderPrefabs ? static_cast<int>(obj->size()) : 0;
    for (int i = 0; i < count; ++i) {
        engine::Object* row = leaderPrefabs(parent);
        if (!row) continue;
        if (scroll) scroll->PlaceRow(row, i);
        if (auto* item = row->GetComponent<LeaderItem>()) item->SetLeader(i + 1, (*obj)[i]);
    }
    for (LeaderItem* item : Rows())
        item->watchAsked.Connect([self = engine::Ref<LeaderManager>(this)](const LeaderConfig& record, bool own) {
            if (LeaderManager* m = self.Get()) m->AskWatch(record, own);
        });
    if (scroll) {
        scroll->SetRowCount(count);
        // Back from watching a game: where the list was.
        scroll->ScrollTo(scrollAfterLoad_.value_or(0.0f));
    }
    if (watchable && count > 0) LookForReplays();
    if (engine::Object* note = emptyNote.Get()) {
        if (count == 0) {
            const FirebaseManager* db = FirebaseManager::Instance();
            const bool offline = db->FirebaseUrl.find_first_not_of(" \t\r\n") == std::string::npos;
            const Note& why = error > 0 ? EMPTY_BOARD : offline ? OFFLINE_BOARD : FAILED_BOARD;
            if (engine::Text* text = note->GetComponent<engine::Text>()) text->text = why.line;
            if (engine::Object* d = note->FindChild("detail"))
                if (engine::Text* text = d->GetComponent<engine::Text>()) text->text = why.detail;
        }
        note->SetActive(count == 0);
    }
}

void LeaderManager::SendScore(LeaderConfig leader) {
    if (leader.Score < DataManager::GetBest()) {
        SendGetList();
        return;
    }
    // Owed until the server acknowledges it; the write carries the stored own record.
    DataManager::OweOwnRecord(leader);
    engine::Ref<LeaderManager> ref(this);
    GameFirebaseConfig::Instance()->SendPending([ref](int flag) {
        LeaderManager* self = ref.Get();
        if (!self) return;
        self->ShowLoading(false);
        if (flag > 0) self->SendGetList();
    });
}

void LeaderManager::LoginFacebookClick() {
    KestrelGame::SoundManager::Instance()->PlaySound("click");
    ShowLoginRunning(true);
    sdk::CurrentSocial().LogInWithReadPermissions({"public_profile"}, engine::Bind(this, &LeaderManager::AuthCallback));
}

std::string LeaderManager::LoginFailureText(const sdk::LoginResult& result) {
    const std::string clean = sdk::SanitizeText(result.error);
    // The SDK's error text opens with a lead-in of its own; what follows it is the reason.
    if (sdk::CountChars(clean) > LOGIN_ERROR_LEAD) return sdk::CutText(sdk::TailFrom(clean, LOGIN_ERROR_LEAD), 200);
    return result.cancelled ? LOGIN_CANCELLED : LOGIN_FAILED;
}

void LeaderManager::AuthCallback(const sdk::LoginResult& result) {
    sdk::Social& social = sdk::CurrentSocial();
    const std::string id = social.IsLoggedIn() ? social.AccessTokenUserId() : std::string();
    // The id becomes the record's key and part of addresses: only a plain id is taken.
    if (!social.IsLoggedIn() || !sdk::IsPlainId(id)) {
        ShowLoading(false);
        ShowLoginRunning(false);
        ShowMessage(LoginFailureText(result));
        return;
    }
    fbId = id;
    DataManager::SetFbId(fbId);
    // The writes that follow wait for the database's own token.
    DatabaseIdentity::Get().SignIn(social.AccessToken());
    ShowLoading(true);
    sdk::CurrentSocial().API("/me?fields=name", engine::Bind(this, &LeaderManager::ProcessFinishLogin));
}

void LeaderManager::ProcessFinishLogin(const sdk::GraphResult& result) {
    if (result.error) {
        ShowLoading(false);
        ShowLoginRunning(false);
        OfferLogin(true);
        ShowMessage(PROFILE_FAILED);
        return;
    }
    LookUp(NameOf(result.resultDictionary));
}

void LeaderManager::LookUp(const std::string& name) {
    const int best = DataManager::GetBest();
    engine::Ref<LeaderManager> ref(this);
    GameFirebaseConfig::Instance()->GetLeaderMe(fbId, [ref, best, name](int flag, std::optional<LeaderConfig> record) {
        if (LeaderManager* self = ref.Get()) self->OnLeaderMe(flag, std::move(record), best, name);
    });
}

// The lookup is done and the record it leads to is owed: one save, so that a process
// killed now never forgets the debt once it knows the lookup.
void LeaderManager::LookedUpAndOwed(const LeaderConfig& record) {
    engine::PrefsBatch batch;
    if (DataManager::GetLookupOwed() == fbId) DataManager::SetLookupOwed("");
    DataManager::OweOwnRecord(record);
}

void LeaderManager::OnLeaderMe(int flag, std::optional<LeaderConfig> record, int best, const std::string& name) {
    ShowLoading(false);
    ShowLoginRunning(false);
    OfferLogin(false);
    LeaderItem* row = leaderMe.Get();
    if (row) row->GetObject()->SetActive(true);
    if (flag <= 0) {
        // Nothing is known of the record online, so nothing is written: a record made
        // now from this device's best could replace a higher one. The next opening asks again.
        DataManager::SetLookupOwed(fbId);
        std::optional<LeaderConfig> shown = OwnRecord(fbId);
        if (!shown) shown = LeaderConfig(fbId, name, PlayerCountryCode());
        shown->Score = best;
        if (row) FillOwnRow(*row, *shown);
        SendGetList();
        return;
    }
    if (record) {
        if (record->Score < best) {
            record->Score = best;
            LookedUpAndOwed(*record);
            SendScore(*record);
        } else {
            DataManager::TakeOnlineRecord(*record);
        }
        if (row) FillOwnRow(*row, *record);
        return;
    }
    LeaderConfig fresh(fbId, name, PlayerCountryCode());
    fresh.Score = best;
    if (row) FillOwnRow(*row, fresh);
    LookedUpAndOwed(fresh);
    SendScore(fresh);
}

void LeaderManager::FillOwnRow(LeaderItem& row, const LeaderConfig& record) {
    row.SetLeader(1, record);
    if (!ownWired_) {
        ownWired_ = true;
        row.watchAsked.Connect([self = engine::Ref<LeaderManager>(this)](const LeaderConfig& r, bool own) {
            if (LeaderManager* m = self.Get()) m->AskWatch(r, own);
        });
    }
    // The player's own best is watched from the player's data, also offline.
    if (watchable) row.ShowWatch(!DataManager::GetBestReplay().empty(), true);
}

void LeaderManager::ScrollAfterLoad(float offset) { scrollAfterLoad_ = offset; }

void LeaderManager::AskWatch(const LeaderConfig& record, bool own) {
    float offset = 0.0f;
    if (const engine::Object* parent = parentLeader.Get(); parent && parent->Parent())
        if (const ScrollList* scroll = parent->Parent()->GetComponent<ScrollList>()) offset = scroll->Offset();
    KestrelGame::SoundManager::Instance()->PlaySound("click");
    watchAsked.Emit(record, own, offset);
}

void LeaderManager::LookForReplays() {
    // One shallow read names every player with a game under Replays: their keys alone.
    const std::string ownId = DataManager::GetFbId();
    const bool ownKept = !ownId.empty() && !DataManager::GetBestReplay().empty();
    for (LeaderItem* item : Rows())
        if (ownKept && item->Record().FbId == ownId) item->ShowWatch(true, true);
    FirebaseManager* db = FirebaseManager::Instance();
    db->GetAllData(GameFirebaseConfig::REPLAYS_TABLE).Shallow();
    StartRoutine(db->Build([self = engine::Ref<LeaderManager>(this), ownId, ownKept](int flag, std::string text) {
        LeaderManager* m = self.Get();
        if (!m || flag <= 0) return;
        const nlohmann::json keys = nlohmann::json::parse(text, nullptr, false);
        if (!keys.is_object()) return;
        for (LeaderItem* item : m->Rows()) {
            const std::string& id = item->Record().FbId;
            if (ownKept && id == ownId) continue;
            const auto it = keys.find(id);
            item->ShowWatch(it != keys.end() && it->is_boolean() && it->get<bool>(), false);
        }
    }));
}

void LeaderManager::CloseLeaderBoard() {
    KestrelGame::SoundManager::Instance()->PlaySound("click");
    GetObject()->SetActive(false);
}

nlohmann::json LeaderManager::Shown() const {
    nlohmann::json rows = nlohmann::json::array();
    for (const LeaderItem* item : Rows()) rows.push_back(item->Shown());
    const LeaderItem* me = leaderMe.Get();
    const bool ownShown = me && me->GetObject()->ActiveInHierarchy();
    return {{"loading", IsShown(panelLoading)},
            {"login", IsShown(buttonLogin)},
            {"own", ownShown ? me->Shown() : nlohmann::json(nullptr)},
            {"rows", rows}};
}
