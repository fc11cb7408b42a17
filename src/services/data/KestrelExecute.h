#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Routine.h"
#include "framework/KestrelSingleton.h"
#include "services/data/KestrelApp.h"

namespace KestrelGame {

struct ConfigGame;

// The app's long-lived service object: made once per run, it survives scene
// loads. It reads the remote configuration once, looks up the player's
// country, counts the seconds that pace interstitials and carries the
// advertising manager on its own object.
class KestrelExecute final : public KestrelSingleton<KestrelExecute> {
public:
    // Values at creation; the configuration or the fallback replaces them.
    float TimeAds = 0.0f;
    int Time_Ads = 30;
    int Mode_Ads = 1;
    int Admob_Ads = 2;
    int Secondary_Ads = 0;
    int adsPause = 0;
    int adsOver = 0;
    int adsReplay = 1;
    int Banner_Ads = 0;
    int Display_Ads = 0;
    std::vector<KestrelApp> listApp;
    std::optional<std::string> CountyCode;

    // Shows or hides the loading overlay.
    void ShowCanvas(bool isShown);
    // The promoted games reshuffled, without the app itself (one entry of it per call).
    std::vector<KestrelApp>& ShuffleAds();

    // A new list with the elements of `inputList` in random order; `inputList` is left empty.
    template <class E>
    static std::vector<E> ShuffleList(std::vector<E>& inputList);

    // The configuration answer (flag 1 and the body, or 0 and an error text).
    void ProcessData(int errorData, const std::string& data);
    void processDefault();
    // Reads a country lookup answer into CountyCode.
    void ProcessCountry(const std::string& body);
    // The country code of a lookup answer: two capital letters A-Z, "US" for an empty
    // code; nothing when the answer leaves it unchanged (no such key, anything else).
    [[nodiscard]] static std::optional<std::string> ReadCountryCode(std::string_view body);
    // The engine's default text of a float ("12.5").
    [[nodiscard]] static std::string FloatText(float value);

    // The social network's answers.
    void InitCallback(bool initialized);
    void OnHideUnity(bool isGameShown);

    [[nodiscard]] bool ConfigurationDone() const { return configDone_; }
    // Done with a record from the database, not with the built-in values.
    [[nodiscard]] bool ConfigurationRead() const { return configRead_; }
    // Done with an answer of the database, whether or not it held a readable record.
    [[nodiscard]] bool ConfigurationAnswered() const { return configAnswered_; }
    void Dump(nlohmann::json& out) const override;

protected:
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    engine::Routine GetData();
    engine::Routine GetCountryCode();
    void InitSocial();
    void RequestConfig();
    void Apply(const ConfigGame& config);

    engine::Ref<engine::Object> loading;
    bool configDone_ = false;
    bool configRead_ = false;
    bool configAnswered_ = false;
};

int RandomIndex(int count);

template <class E>
std::vector<E> KestrelExecute::ShuffleList(std::vector<E>& inputList) {
    std::vector<E> out;
    out.reserve(inputList.size());
    while (!inputList.empty()) {
        const int i = RandomIndex(static_cast<int>(inputList.size()));
        out.push_back(std::move(inputList[static_cast<size_t>(i)]));
        inputList.erase(inputList.begin() + i);
    }
    return out;
}

}  // namespace KestrelGame
