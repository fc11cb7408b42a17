#include "screens/splash/SplashManager.h"

#include <string>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "framework/PlatformDialog.h"
#include "sdk/Analytics.h"

void SplashManager::InitializeFirebase() { InitializeFirebase(sdk::CurrentAnalytics()); }

void SplashManager::InitializeFirebase(sdk::Analytics& analytics) {
    engine::Log::Info("Enabling data collection.");
    analytics.SetAnalyticsCollectionEnabled(true);
    analytics.SetUserId(USER_ID);
    analytics.SetMinimumSessionDuration(MINIMUM_VISIT);
    analytics.SetSessionTimeoutDuration(VISIT_TIMEOUT);
}

void SplashManager::Awake() {
    // The answer may come on a worker thread, long after this scene is gone: it
    // holds only the analytics that asked, which outlives its own check.
    sdk::Analytics& analytics = sdk::CurrentAnalytics();
    analytics.CheckAndFixDependenciesAsync([&analytics](sdk::DependencyStatus status) {
        if (status == sdk::DependencyStatus::Available)
            InitializeFirebase(analytics);
        else
            engine::Log::Error(std::string("Could not resolve all Firebase dependencies: ") + sdk::StatusName(status));
    });
}

// Not in Awake: the scene is still being built there, and the switch must wait for the frame.
// A store that could not be read, or a disk too full to save on, is the player's to know
// of, in the window and not only in the log.
void SplashManager::Start() {
    const std::string notice = engine::ActivePrefs().StartNotice();
    if (!notice.empty()) PlatformDialog::Show(STORE_TITLE, notice, PlatformDialog::Type::SubmitOnly, [] {});
    engine::Engine::Get().LoadScene(NEXT_SCENE);
}
