#pragma once
#include <array>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Object.h"
#include "engine/Ref.h"
#include "engine/Text.h"

// What a clear and a new level look like over the well: the cleared rows flash,
// the points rise from them (bigger for more rows) and a new level shows a short
// banner. Every object is built with the scene and only switched on and off, so
// a clear makes nothing new. Times are game time.
class ClearReward final : public engine::Behaviour {
public:
    static constexpr int MAX_FLASHES = 4;
    static constexpr float FLASH_TIME = 0.4f;
    static constexpr float POINTS_TIME = 1.1f;
    static constexpr float POINTS_RISE = 110.0f;
    static constexpr float BANNER_TIME = 1.6f;
    static constexpr float CELL = 40.0f;
    static constexpr int VISIBLE_ROWS = 20;

    // Bars one row high across the well, laid out by the scene.
    std::array<engine::Ref<engine::Object>, MAX_FLASHES> flashes;
    // The rising points: the object, its number, and a caption that counts the rows.
    engine::Ref<engine::Object> points;
    engine::Ref<engine::Text> pointsText;
    engine::Ref<engine::Text> pointsShade;  // a dark copy under the number
    engine::Ref<engine::Text> pointsCaption;
    // The level banner and its number.
    engine::Ref<engine::Object> banner;
    engine::Ref<engine::Text> bannerText;
    // The points' colour for a clear of one, two, three and four rows, given by the scene.
    std::array<engine::Color, MAX_FLASHES> pointsColors{};

    // The rows just taken out (row 0 the floor) and the points they bring.
    void ShowClear(const std::vector<int>& rows, int gained);
    void ShowLevel(int level);

    // The font size of the points of a clear of `rows` rows: more rows, bigger.
    [[nodiscard]] static float PointsSize(int rows);

protected:
    void Start() override;
    void Update() override;

private:
    std::array<float, MAX_FLASHES> flashAge_{};
    float pointsAge_ = POINTS_TIME;
    float pointsBaseY_ = 0.0f;
    float bannerAge_ = BANNER_TIME;
};

// The badge of a new best score on the game-over panel: it pops in once the
// panel has opened, then beats gently while sparks stream out of it. Switched
// on only for a new best; each switching on plays it from the start.
class BestBadge final : public engine::Behaviour {
public:
    static constexpr float DELAY = 0.25f;  // the panel's opening
    static constexpr float POP_TIME = 0.3f;
    static constexpr float SPARK_CYCLE = 1.2f;
    static constexpr int SPARKS = 12;

    // The sparks' two colours, in turn; given by the scene before the badge first shows.
    std::array<engine::Color, 2> sparkColors{};

protected:
    void OnEnable() override;
    void Start() override;
    void Update() override;

private:
    float age_ = 0.0f;
};
