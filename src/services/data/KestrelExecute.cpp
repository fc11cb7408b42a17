#include "services/data/KestrelExecute.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "framework/AppSettings.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "player/DataManager.h"
#include "sdk/Social.h"
#include "services/data/ConfigGame.h"
#include "services/data/KestrelAdsManager.h"
#include "services/data/KestrelConfigs.h"

namespace KestrelGame {

namespace {
constexpr int TARGET_FRAME_RATE = 60;
// No country lookup answer comes near this.
constexpr size_t MAX_COUNTRY_ANSWER = 64 * 1024;
}  // namespace

int RandomIndex(int count) { return engine::Engine::Get().RandomRange(0, count); }

void KestrelExecute::Awake() {
    listApp.clear();
    InitSocial();
    TimeAds = 0.0f;
    // The advertising state lives as long as this object: its manager rides along.
    if (!GetObject()->GetComponent<KestrelAdsManager>()) GetObject()->AddComponent<KestrelAdsManager>();
    // The owed uploads ride along too, so that a write goes on across scene changes.
    GameFirebaseConfig::SetUploadOwner(this);
}

void KestrelExecute::Start() {
    engine::Engine& e = engine::Engine::Get();
    e.SetTargetFrameRate(TARGET_FRAME_RATE);
    loading = GetObject()->FindChild("Loading");
    ShowCanvas(false);
    StartRoutine(GetCountryCode());
    StartRoutine(GetData());
    e.DontDestroyOnLoad(GetObject());
    // A best that an earlier run could not deliver goes out now.
    if (DataManager::GetOwedUpload()) GameFirebaseConfig::Instance()->SendPending();
    e.AddQuitHook([] {
        engine::Log::Info("Application ending after " + FloatText(static_cast<float>(engine::Engine::Get().Time())) +
                          " seconds");
    });
}

void KestrelExecute::Update() {
    const engine::Engine& e = engine::Engine::Get();
    // Frames driven by a record (a game watched, or checked before it is) are no time the
    // player spent between advertisements.
    if (e.Driver()) return;
    TimeAds += e.DeltaTime();
}

void KestrelExecute::ShowCanvas(bool isShown) {
    if (engine::Object* o = loading.Get()) o->SetActive(isShown);
}

// ------------------------------------------------------------------ social network

// The one place where the social network's SDK is started. Its answers come in a
// later frame, when this object may be gone.
void KestrelExecute::InitSocial() {
    sdk::Social& social = sdk::CurrentSocial();
    if (social.IsInitialized()) {
        social.ActivateApp();
        return;
    }
    engine::Ref<KestrelExecute> self(this);
    social.Init(
        [self] {
            if (KestrelExecute* k = self.Get()) k->InitCallback(sdk::CurrentSocial().IsInitialized());
        },
        engine::Bind(this, &KestrelExecute::OnHideUnity));
}

void KestrelExecute::InitCallback(bool initialized) {
    if (initialized)
        sdk::CurrentSocial().ActivateApp();
    else
        engine::Log::Info("Failed to Initialize the Facebook SDK");
}

void KestrelExecute::OnHideUnity(bool isGameShown) { engine::Engine::Get().SetTimeScale(isGameShown ? 1.0f : 0.0f); }

// ------------------------------------------------------------------ configuration

engine::Routine KestrelExecute::GetData() {
    co_await engine::NextFrame();
    RequestConfig();
}

void KestrelExecute::RequestConfig() {
    // The request runs on this object: the scene's database manager goes with the
    // start-up scene, long before a slow answer.
    GameFirebaseConfig::Instance()->GetConfigGame(engine::Bind(this, &KestrelExecute::ProcessData), this);
}

void KestrelExecute::ProcessData(int errorData, const std::string& data) {
    configDone_ = true;
    configAnswered_ = errorData >= 1;
    if (errorData < 1 || data.empty()) {
        processDefault();
        return;
    }
    const std::optional<ConfigGame> config = ConfigGame::Parse(data);
    if (!config) {
        processDefault();
        return;
    }
    configRead_ = true;
    Apply(*config);
}

void KestrelExecute::Apply(const ConfigGame& c) {
    if (c.MoreGame && !c.MoreGame->empty()) listApp = *c.MoreGame;
    Mode_Ads = c.Mode_Ads;
    Admob_Ads = c.Admob_Ads;
    Secondary_Ads = c.Unity_Ads;
    adsPause = c.Pause_Ads;
    adsOver = c.Over_Ads;
    adsReplay = c.Replay_Ads;
    Time_Ads = c.Time_Ads;
    Banner_Ads = c.Banner_Ads;
    Display_Ads = c.Display_Ads;
}

void KestrelExecute::processDefault() {
    Mode_Ads = KestrelConfigs::MODE_ADS;
    Admob_Ads = KestrelConfigs::ADMOB_ADS;
    Secondary_Ads = KestrelConfigs::SECONDARY_ADS;
    adsPause = KestrelConfigs::PAUSE_ADS;
    adsOver = KestrelConfigs::OVER_ADS;
    adsReplay = KestrelConfigs::REPLAY_ADS;
    Time_Ads = KestrelConfigs::TIME_ADS;
    Banner_Ads = 1;
}

// ------------------------------------------------------------------ country

engine::Routine KestrelExecute::GetCountryCode() {
    const std::string endpoint = AppSettings::Current().geoEndpoint;
    if (endpoint.empty()) co_return;
    auto request = std::make_shared<engine::HttpRequest>();
    request->url = endpoint;
    engine::Engine::Get().Send(request);
    co_await engine::WaitForAnswer(request);
    if (!request->Succeeded()) {
        engine::Log::Info(request->error.empty() ? "HTTP/1.1 " + std::to_string(request->status)
                                                : engine::Log::Outside(request->error));
        co_return;
    }
    ProcessCountry(request->response);
}

std::optional<std::string> KestrelExecute::ReadCountryCode(std::string_view body) {
    if (body.size() > MAX_COUNTRY_ANSWER) return std::nullopt;
    const nlohmann::json j = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    auto it = j.find("countryCode");
    if (it == j.end() || !it->is_string()) return std::nullopt;
    std::string code = it->get<std::string>();
    if (code.empty()) return std::string("US");
    // The code goes into the record, onto the card and to the server: two capital letters only.
    const bool plain = code.size() == 2 && code[0] >= 'A' && code[0] <= 'Z' && code[1] >= 'A' && code[1] <= 'Z';
    if (!plain) return std::nullopt;
    return code;
}

void KestrelExecute::ProcessCountry(const std::string& body) {
    if (auto code = ReadCountryCode(body)) CountyCode = std::move(*code);
}

// ------------------------------------------------------------------ promotion list

std::vector<KestrelApp>& KestrelExecute::ShuffleAds() {
    listApp = ShuffleList(listApp);
    for (auto it = listApp.begin(); it != listApp.end(); ++it)
        if (it->appId == KestrelConfigs::APP_ID || it->appPackage == KestrelConfigs::APP_ID) {
            listApp.erase(it);
            break;
        }
    return listApp;
}

// ------------------------------------------------------------------ text, dump

std::string KestrelExecute::FloatText(float value) {
    char buffer[32];
#if defined(__cpp_lib_to_chars)
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
#else
    // A standard library without floating-point to_chars: the fewest digits that read back as the same float.
    for (int digits = 1; digits < 9; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value) return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
#endif
}

void KestrelExecute::Dump(nlohmann::json& out) const {
    nlohmann::json apps = nlohmann::json::array();
    for (const KestrelApp& a : listApp) apps.push_back(a.appPackage);
    out["config"] = {{"TimeAds", TimeAds},
                     {"Time_Ads", Time_Ads},
                     {"Mode_Ads", Mode_Ads},
                     {"Admob_Ads", Admob_Ads},
                     {"Secondary_Ads", Secondary_Ads},
                     {"adsPause", adsPause},
                     {"adsOver", adsOver},
                     {"adsReplay", adsReplay},
                     {"Banner_Ads", Banner_Ads},
                     {"Display_Ads", Display_Ads},
                     {"CountyCode", CountyCode ? nlohmann::json(*CountyCode) : nlohmann::json(nullptr)},
                     {"listApp", apps}};
    out["coins"] = DataManager::GetCoin();
}

}  // namespace KestrelGame
