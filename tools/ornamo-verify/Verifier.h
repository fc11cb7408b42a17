#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

// The score verifier: it signs in as the database's service identity, follows the replays
// players send (the REST event stream where the database offers one, else by polling),
// plays each again and writes the player's leaderboard record only when the replay plays
// to the score it claims and that beats the record on the board. A game counts once: the
// seed of its draws is claimed for the first player whose replay of it earned a record,
// and the same game sent by anyone else is refused as a copy.
namespace ornamoverify {

using Json = nlohmann::json;

struct Settings {
    std::string databaseUrl;      // the database root, no trailing slash
    std::string tokenEndpoint;    // POST {tokenEndpoint}/v1/token; empty: the database root
    std::string apiKey;           // the `key` of the token endpoint
    std::string account = "verifier";
    std::string secret;           // from `secretFile`, or the settings file itself
    // The hosted service: its identity service's root (accounts:signInWithCustomToken) and
    // the project's service-account key (JSON with client_email and private_key), from which
    // a custom token with the claim `verifier: true` is signed. Set: used instead of `secret`.
    std::string identityEndpoint;
    std::string serviceAccountEmail;
    std::string serviceAccountKey;  // PEM
    std::string replaysTable = "Replays";
    std::string leaderboardTable = "Leaderboard";
    std::string gamesTable = "VerifiedGames";  // the seed of every game verified -> its player
    int pollSeconds = 0;          // 0: the event stream (polling every 10 s where none is offered)
};

// Reads the settings file (JSON). The secret comes from `secretFile` (a plain file readable
// by its owner only) or from a `secret` member, and then the settings file itself must be
// readable by its owner only. Nothing on the command line. False with `error` set.
bool LoadSettings(const std::string& file, Settings& settings, std::string& error);

// What became of one replay.
struct Judgement {
    enum class Kind { Recorded, Refused, NotBeyond, Failed };
    Kind kind = Kind::Failed;
    std::string message;  // for the log; outside text in it is cleaned
};

class Verifier {
public:
    explicit Verifier(Settings settings);

    // Signs in (again) as the service identity. False with the reason logged.
    bool SignIn();
    // Judges the replay entry `entry` of player `id` (what `Replays/<id>` holds) and writes
    // the record when it earns one.
    Judgement Consider(const std::string& id, const Json& entry);
    // One look at every replay (a GET of the whole node): for --once and for polling.
    bool PassOverAll();
    // Follows the replays until `stop` is set: the stream, or polling.
    void Follow(const std::atomic<bool>& stop);

    // Every line of the log goes here (default: standard error).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    struct Answer {
        long status = 0;
        std::string body;
        std::string error;  // the transport's, when no answer came
    };
    Answer Request(const std::string& method, const std::string& url, const std::string& body = {},
                   const std::string& contentType = {});
    // A request of the database's, sent again after a new sign-in when it answers 401.
    Answer Signed(const std::string& method, const std::string& table, const std::string& id,
                  const std::string& body = {});
    // Who the game of `seed` counts for: claimed for `id` now or before, or for another
    // player (`owner`); claimed for no one (only when not told to `make` the claim); or
    // nothing known (the database could not be read or written).
    struct GameClaim {
        enum class Kind { Ours, Theirs, Unclaimed, Failed };
        Kind kind = Kind::Failed;
        std::string owner;    // Theirs: whose it is
        std::string message;  // Failed: why, for the log
    };
    GameClaim ClaimGame(uint32_t seed, const std::string& id, bool make = true);
    std::string Url(const std::string& table, const std::string& id = {}) const;
    bool TokenFresh() const;
    void Log(const std::string& line) const;
    void Take(const std::string& id, const Json& entry);
    void ChangeAt(const std::string& path, const Json& data, bool patch);
    // False when the database offers no event stream (polling then).
    bool Stream(const std::atomic<bool>& stop);

    Settings settings_;
    std::string token_;
    int64_t tokenExpires_ = 0;  // steady seconds: when the token is renewed, a little before it runs out
    std::map<std::string, size_t> seen_;  // id -> hash of the entry last judged
    std::function<void(const std::string&)> log_;
};

// A custom token of the hosted service (RS256, signed with `pemKey`) for `uid`, whose
// claims mark it the verifier; empty when the key cannot sign.
[[nodiscard]] std::string CustomToken(const std::string& email, const std::string& pemKey, const std::string& uid,
                                      int64_t now);

// Whether `key` can name a node of the database (and so go into an address).
[[nodiscard]] bool ValidKey(std::string_view key);
// A log-safe copy of outside text.
[[nodiscard]] std::string Clean(std::string_view text);

}  // namespace ornamoverify
