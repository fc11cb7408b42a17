/*
 * Runs the leaderboard screen: it signs the player in, settles the player's own record against the
 * local best score and fills the ranked rows. StartLeader picks the way in from what is stored. A
 * login passes from AuthCallback through ProcessFinishLogin to OnLeaderMe, which may go on to
 * SendScore and, once that has saved, to SendGetList and ProcessData. The steps are chained by
 * callbacks and share fbId, which has to be set before the profile is asked for.
 */
#include "screens/LeaderManager.h"

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "player/PlatformDialog.h"
#include "player/DataManager.h"
#include "screens/ScrollList.h"
#include "player/SoundManager.h"
#include "sdk/TextSafety.h"
#include "online/KestrelAdsManager.h"
#include "online/KestrelExecute.h"

namespace {

using KestrelGame::DataManager;

// An empty reference is skipped, so callers need not check which parts of the screen exist.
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
    // Exists is asked first so that Get is not called without an engine. Callers must expect null.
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
    // A name that is not a string is kept as its JSON text, so the number 42 becomes "42". The
    // replace handler matters because dump throws on invalid UTF-8 by default.
    const std::string raw =
        it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return sdk::CutText(raw, LeaderManager::MAX_RECORD_NAME_CHARS);
}

}  // namespace

void LeaderManager::OnEnable() { AdsScreenShown(); }

void LeaderManager::OnDisable() { AdsScreenHidden(); }

// Three cases: no stored id shows the login button and the list; an id without a stored record
// asks for the profile again, as after a login; an id with a record shows the player's row at once
// and fetches the list.
void LeaderManager::StartLeader() {
    const std::string stored = DataManager::GetFbId();
    if (stored.empty()) {
        SetShown(buttonLogin, true);
        if (LeaderItem* me = leaderMe.Get()) me->GetObject()->SetActive(false);
        SendGetList();
        return;
    }
    SetShown(buttonLogin, false);
    std::optional<LeaderConfig> me = DataManager::GetMeLeader();
    if (!me) {
        // ProcessFinishLogin reads fbId to look up the record, so it is set before the request.
        fbId = stored;
        SetShown(panelLoading, true);
        sdk::CurrentSocial().API("/me?fields=name", engine::Bind(this, &LeaderManager::ProcessFinishLogin));
        return;
    }
    if (LeaderItem* row = leaderMe.Get()) {
        row->GetObject()->SetActive(true);
        // The stored record may lag behind the local best. Only this copy is raised for display;
        // nothing is saved here.
        me->Score = DataManager::GetBest();
        row->SetLeader(1, *me);
    }
    SendGetList();
}

void LeaderManager::SendGetList() {
    SetShown(panelLoading, true);
    SetShown(emptyNote, false);
    GameFirebaseConfig::Instance()->GetRankByScore(engine::Bind(this, &LeaderManager::ProcessData));
}

std::vector<LeaderItem*> LeaderManager::Rows() const {
    std::vector<LeaderItem*> rows;
    const engine::Object* parent = parentLeader.Get();
    if (!parent) return rows;
    // Rows replaced by ProcessData can still be among the children once destroyed, so they are
    // passed over.
    for (const auto& child : parent->Children())
        if (!child->IsDestroyed())
            if (auto* item = child->GetComponent<LeaderItem>()) rows.push_back(item);
    return rows;
}

void LeaderManager::ProcessData(int error, const std::optional<std::vector<LeaderConfig>>& obj) {
    SetShown(panelLoading, false);
    engine::Object* parent = parentLeader.Get();
    if (parent) {
        engine::Engine& e = engine::Engine::Get();
        for (const auto& child : parent->Children())
            if (!child->IsDestroyed()) e.Destroy(child.get());
    }
    ScrollList* scroll = nullptr;
    if (parent && parent->Parent()) scroll = parent->Parent()->GetComponent<ScrollList>();
    // A positive code means success, despite the parameter's name. A failure, a missing list or a
    // missing row builder gives 0, which leaves the list cleared and the empty note shown.
    const int count = error > 0 && obj && parent && leaderPrefabs ? static_cast<int>(obj->size()) : 0;
    for (int i = 0; i < count; ++i) {
        engine::Object* row = leaderPrefabs(parent);
        if (!row) continue;
        if (scroll) scroll->PlaceRow(row, i);
        // The index starts at 0 and the rank at 1: three records take places 0 to 2 and show ranks
        // 1 to 3.
        if (auto* item = row->GetComponent<LeaderItem>()) item->SetLeader(i + 1, (*obj)[i]);
    }
    if (scroll) {
        scroll->SetRowCount(count);
        scroll->ScrollTo(0.0f);
    }
    SetShown(emptyNote, count == 0);
}

void LeaderManager::SendScore(LeaderConfig leader) {
    // A score under the local best is not sent, only the list is refreshed. With a best of 500,
    // 300 is held back while 500 itself is saved.
    if (leader.Score < DataManager::GetBest()) {
        SendGetList();
        return;
    }
    // The answer may come after the screen is gone, so the callback holds a Ref and tests it
    // instead of capturing this.
    engine::Ref<LeaderManager> ref(this);
    GameFirebaseConfig::Instance()->SaveScore(leader, [ref](int flag) {
        LeaderManager* self = ref.Get();
        if (!self) return;
        SetShown(self->panelLoading, false);
        if (flag > 0) self->SendGetList();
    });
}

void LeaderManager::LoginFacebookClick() {
    KestrelGame::SoundManager::Instance()->PlaySound("click");
    sdk::CurrentSocial().LogInWithReadPermissions({"public_profile"}, engine::Bind(this, &LeaderManager::AuthCallback));
}

// The reason in the error text wins over the cancelled flag. The fixed messages are used only when
// the text is no longer than the lead-in.
std::string LeaderManager::LoginFailureText(const sdk::LoginResult& result) {
    const std::string clean = sdk::SanitizeText(result.error);
    // The SDK's error text opens with a lead-in of its own; what follows it is the reason.
    if (sdk::CountChars(clean) > LOGIN_ERROR_LEAD) return sdk::CutText(sdk::TailFrom(clean, LOGIN_ERROR_LEAD), 200);
    return result.cancelled ? LOGIN_CANCELLED : LOGIN_FAILED;
}

void LeaderManager::AuthCallback(const sdk::LoginResult& result) {
    sdk::Social& social = sdk::CurrentSocial();
    // Without a login the id stays empty, and the token is not asked for one.
    const std::string id = social.IsLoggedIn() ? social.AccessTokenUserId() : std::string();
    // The id becomes the record's key and part of addresses: only a plain id is taken.
    if (!social.IsLoggedIn() || !sdk::IsPlainId(id)) {
        SetShown(panelLoading, false);
        ShowMessage(LoginFailureText(result));
        return;
    }
    fbId = id;
    DataManager::SetFbId(fbId);
    SetShown(panelLoading, true);
    sdk::CurrentSocial().API("/me?fields=name", engine::Bind(this, &LeaderManager::ProcessFinishLogin));
}

void LeaderManager::ProcessFinishLogin(const sdk::GraphResult& result) {
    if (result.error) {
        SetShown(panelLoading, false);
        // StartLeader may have hidden the button on its way here, so it is put back to let the
        // player try again.
        SetShown(buttonLogin, true);
        ShowMessage(PROFILE_FAILED);
        return;
    }
    const int best = DataManager::GetBest();
    const std::string name = NameOf(result.resultDictionary);
    engine::Ref<LeaderManager> ref(this);
    // The name and best score are captured by value because this call's result need not outlive
    // it.
    GameFirebaseConfig::Instance()->GetLeaderMe(fbId, [ref, best, name](int flag, std::optional<LeaderConfig> record) {
        if (LeaderManager* self = ref.Get()) self->OnLeaderMe(flag, std::move(record), best, name);
    });
}

void LeaderManager::OnLeaderMe(int flag, std::optional<LeaderConfig> record, int best, const std::string& name) {
    SetShown(panelLoading, false);
    SetShown(buttonLogin, false);
    LeaderItem* row = leaderMe.Get();
    if (row) row->GetObject()->SetActive(true);
    if (flag > 0 && record) {
        if (record->Score < best) {
            // Raised before sending, or SendScore would turn it away. With a best of 500 and a
            // record of 300, the record becomes 500 and is saved; a record of 700 goes to SetBest
            // instead.
            record->Score = best;
            SendScore(*record);
        } else {
            DataManager::SetBest(record->Score);
        }
        DataManager::SetMeLeader(*record);
        if (row) row->SetLeader(1, *record);
        return;
    }
    // The first record is built from the profile name and the local best, then stored and shown
    // before the save is answered.
    LeaderConfig fresh(fbId, name, PlayerCountryCode());
    fresh.Score = best;
    DataManager::SetMeLeader(fresh);
    if (row) row->SetLeader(1, fresh);
    SendScore(fresh);
}

void LeaderManager::CloseLeaderBoard() {
    KestrelGame::SoundManager::Instance()->PlaySound("click");
    GetObject()->SetActive(false);
}

nlohmann::json LeaderManager::Shown() const {
    nlohmann::json rows = nlohmann::json::array();
    for (const LeaderItem* item : Rows()) rows.push_back(item->Shown());
    const LeaderItem* me = leaderMe.Get();
    // The player's own row is reported only while visible, so "own" is null when StartLeader has
    // hidden it.
    const bool ownShown = me && me->GetObject()->ActiveInHierarchy();
    return {{"loading", IsShown(panelLoading)},
            {"login", IsShown(buttonLogin)},
            {"own", ownShown ? me->Shown() : nlohmann::json(nullptr)},
            {"rows", rows}};
}
