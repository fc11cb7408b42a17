#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Http.h"

namespace platform {
class SecretStore;
}

// The player's identity at the database: the social network's access token exchanged for
// the database's ID token (kept in memory only, renewed before it runs out) and its refresh
// token (kept in the platform's secret store, so a returning player's writes are signed
// without a new login). Lives for the run, across scenes; main thread only.
//
//   sign-in:  POST {identityEndpoint}/v1/accounts:signInWithIdp?key=KEY
//   refresh:  POST {tokenEndpoint}/v1/token?key=KEY  (grant_type=refresh_token)
//
// No token ever reaches the log, the dump, the prefs store or an address but the
// database's own (the write's `auth` parameter).
class DatabaseIdentity {
public:
    using Clock = std::chrono::steady_clock;
    // An ID token is renewed once less than this is left of it, or less than half of it
    // for a shorter-lived one: a token just received is never renewed at once.
    static constexpr std::chrono::seconds RENEW_BEFORE{300};
    // Answers beyond this are refused unread.
    static constexpr size_t MAX_ANSWER_BYTES = 64 * 1024;

    [[nodiscard]] static DatabaseIdentity& Get();

    // Whether writes are signed: the identity settings are all given.
    [[nodiscard]] bool Enabled() const;
    // Whether a signed write can be made without a new login: an ID token in memory, a
    // refresh token kept, or an exchange on its way.
    [[nodiscard]] bool HasSession();

    // Exchanges the social network's access token; the writes that follow wait for it.
    void SignIn(std::string_view socialAccessToken);
    // What a write waits for before it asks IdToken: the exchange or refresh in flight,
    // or one started now because the ID token is missing or nearly spent. Nothing when
    // there is nothing to wait for (a usable token, or no way to get one).
    [[nodiscard]] std::shared_ptr<engine::HttpRequest> Prepare();
    // The usable ID token; empty when there is none.
    [[nodiscard]] std::string IdToken();
    // After the database refused `token` (401): it is not used again, and the next Prepare
    // renews it once.
    void Refused(const std::string& token);
    // Forgets everything, the kept refresh token too (tests; a player who logs out).
    void Reset();
    // Forgets what is held in memory only, as a new run of the program starts (tests).
    void ForgetMemory();

    // For tests: the clock the ID token's lifetime is measured on.
    void SetClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    // Reads an answer of either endpoint: the ID token, the refresh token and the lifetime
    // in seconds; nothing when it is not a usable one. Public for the fuzz target.
    struct Tokens {
        std::string idToken;
        std::string refreshToken;
        long long expiresIn = 0;
    };
    [[nodiscard]] static std::optional<Tokens> ReadAnswer(std::string_view body);

private:
    enum class Kind { None, SignIn, Refresh };
    void Settle();
    [[nodiscard]] std::string Account() const;
    [[nodiscard]] Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }
    [[nodiscard]] bool Fresh() const;
    std::shared_ptr<engine::HttpRequest> Post(const std::string& url, std::string body, const char* type);
    void StartRefresh(const std::string& refreshToken);

    std::string idToken_;
    Clock::time_point expires_{};
    std::chrono::seconds lifetime_{0};
    bool renewAfterRefusal_ = false;
    std::shared_ptr<engine::HttpRequest> inFlight_;
    Kind kind_ = Kind::None;
    std::function<Clock::time_point()> clock_;
};
