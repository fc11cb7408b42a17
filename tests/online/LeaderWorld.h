#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Prefs.h"
#include "leaderboard/data/FirebaseManager.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "platform/secrets/SecretStore.h"
#include "framework/AppSettings.h"
#include "tests/support/World.h"
#include "platform/net/CurlTransport.h"

namespace support {

// Points the game's database, its sign-in and its token renewal at the server at `url`
// with `apiKey`, the refresh token kept in `tokenFile`.
inline void UseSignedDatabase(const std::string& url, const std::string& apiKey, const std::string& tokenFile) {
    auto& s = KestrelGame::AppSettings::Current();
    s.databaseUrl = url;
    s.identityEndpoint = url;
    s.tokenEndpoint = url;
    s.identityApiKey = apiKey;
    platform::SetSecrets(platform::MakeFileSecrets(tokenFile));
}

// A headless engine with the leaderboard's data access pointed at `url`, over
// the real HTTP transport. Its time limit is one only a hang reaches: on a loaded
// machine a request to loopback may take seconds (a test of the limit itself gives
// a short one, and a server that holds its answer past it, see AnswerGate).
struct LeaderWorld {
    static constexpr long TIME_LIMIT_SECONDS = 30;

    World world;
    FirebaseManager* db = nullptr;
    GameFirebaseConfig* board = nullptr;

    explicit LeaderWorld(const std::string& url, const std::string& table = "Leaderboard",
                         long timeLimitSeconds = TIME_LIMIT_SECONDS) {
        world->SetTransport(platform::MakeCurlTransport(timeLimitSeconds));
        db = FirebaseManager::Instance();
        db->FirebaseUrl = url;
        board = GameFirebaseConfig::Instance();
        board->Table = table;
    }

    engine::Prefs& Prefs() { return engine::ActivePrefs(); }

    // Runs frames until `done` holds, for at most 90 s of real time (past the time limit of
    // the requests it may wait for); false when it never did.
    template <class Done>
    bool RunUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            world->RunFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return true;
    }

    // Lets the frames of `seconds` of real time pass.
    void RunFor(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        RunUntil([&] { return std::chrono::steady_clock::now() >= end; });
    }
};

}  // namespace support
