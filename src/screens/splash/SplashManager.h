#pragma once
#include <chrono>

#include "engine/Behaviour.h"

namespace sdk {
class Analytics;
}

// The start-up scene's behaviour: starts analytics and moves on to the home screen at once.
class SplashManager final : public engine::Behaviour {
public:
    static constexpr const char* USER_ID = "tallow_ios";
    static constexpr std::chrono::seconds MINIMUM_VISIT{10};
    static constexpr std::chrono::minutes VISIT_TIMEOUT{30};
    static constexpr const char* NEXT_SCENE = "HomeScene";
    // The title of the dialog that tells the player what became of the saved data.
    static constexpr const char* STORE_TITLE = "Saved progress";

    // Configures the analytics in use.
    static void InitializeFirebase();
    static void InitializeFirebase(sdk::Analytics& analytics);

protected:
    void Awake() override;
    void Start() override;
};
