#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DbQuery.h"

// The identity service beside the database: it exchanges a social network's access
// token for the database's own ID token and a refresh token, renews ID tokens, and
// tells whose ID token a request carries.
namespace ornamodb {

inline constexpr const char* SOCIAL_PROVIDER = "facebook.com";
inline constexpr const char* TOKEN_ISSUER = "ornamo-db";
// The project an ID token is for (its "aud"); this server serves one.
inline constexpr const char* TOKEN_AUDIENCE = "ornamo-db";
inline constexpr int64_t DEFAULT_TOKEN_LIFETIME = 3600;
inline constexpr int64_t DEFAULT_REFRESH_LIFETIME = 30 * 86400;

// Who the social network says holds an access token.
struct SocialUser {
    std::string id;
    std::string name;
};
// Asks the social network; nullopt when it refuses the token or cannot be asked.
using SocialCheck = std::function<std::optional<SocialUser>(const std::string& accessToken)>;
// Asks `GET {endpoint}/me?fields=id,name` with the token as a Bearer credential.
[[nodiscard]] SocialCheck SocialCheckAt(std::string endpoint);

// Base64 without padding in the URL-safe alphabet, as tokens carry it.
[[nodiscard]] std::string Base64Url(std::string_view bytes);
[[nodiscard]] std::optional<std::string> FromBase64Url(std::string_view text);
[[nodiscard]] std::string Sha256Hex(std::string_view bytes);

// A signed token: header.claims.signature, signed with HMAC-SHA256 under `key`.
[[nodiscard]] std::string SignToken(std::string_view key, const Json& claims);
// The claims of a token signed under `key` that has not expired at `now` (seconds
// since 1970), was issued by this server for its project, and holds for `lifetime`
// seconds at most (from its issue, and from `now`); nullopt for anything else.
[[nodiscard]] std::optional<Json> VerifyToken(std::string_view key, std::string_view token, int64_t now,
                                              int64_t lifetime = DEFAULT_TOKEN_LIFETIME);
// What rules see as `auth` for verified claims: {"uid", "provider", "token": claims}.
[[nodiscard]] Json AuthOf(const Json& claims);

// The files kept beside the data file.
[[nodiscard]] std::string SigningKeyFile(const std::string& dataFile);
[[nodiscard]] std::string RefreshTokenFile(const std::string& dataFile);

// An answer of the identity endpoints: its status and JSON body.
struct IdentityAnswer {
    int status = 200;
    Json body;
};

class Identity {
public:
    struct Options {
        std::string dataFile;
        std::string apiKey;          // empty: any key is taken
        int64_t tokenLifetime = DEFAULT_TOKEN_LIFETIME;      // seconds
        int64_t refreshLifetime = DEFAULT_REFRESH_LIFETIME;  // seconds from the sign-in
        int signInsPerMinute = 20;   // per client address; past it TOO_MANY_ATTEMPTS_TRY_LATER
        SocialCheck social;          // empty: sign-in is refused
        std::function<int64_t()> clock;  // seconds since 1970; empty: the system's
    };

    // Loads the signing key kept beside the data file (making it, readable by its owner
    // only, at the first start) and the stored refresh tokens. Throws DbError.
    explicit Identity(Options options);

    // POST /v1/accounts:signInWithIdp?key=...; `body` is the request's JSON.
    [[nodiscard]] IdentityAnswer SignInWithIdp(std::string_view apiKey, std::string_view body);
    // POST /v1/token?key=...; `body` is a form (grant_type=refresh_token&refresh_token=...) or JSON.
    [[nodiscard]] IdentityAnswer Refresh(std::string_view apiKey, std::string_view body, std::string_view contentType);
    // POST /v1/accounts:delete?key=...; `body` is {"idToken": ...}. Revokes every refresh
    // token of the token's user and the ID tokens issued before now (the database's data
    // stays).
    [[nodiscard]] IdentityAnswer Revoke(std::string_view apiKey, std::string_view body);
    // An ID token for the service identity `name`, whose secret the caller has checked,
    // with the claim that marks it the verifier (ServiceAccount.cpp).
    [[nodiscard]] IdentityAnswer ServiceToken(std::string_view apiKey, const std::string& name) const;
    // The `auth` of a request carrying `idToken`; nullopt when it is not a valid one.
    [[nodiscard]] std::optional<Json> Verify(std::string_view idToken) const;
    // Whether a sign-in from `peer` (a client address) may go on now; each call counts one.
    [[nodiscard]] bool SignInAllowed(const std::string& peer);
    // The answer to a sign-in refused by SignInAllowed.
    [[nodiscard]] static IdentityAnswer TooManyAttempts();
    ~Identity();

private:
    struct Session {
        std::string uid, socialId, name;
        int64_t issued = 0;   // the order of sign-ins
        int64_t created = 0;  // seconds since 1970
    };
    struct Bucket {
        double tokens = 0;
        double at = 0;  // seconds of the steady clock
    };
    [[nodiscard]] int64_t Now() const;
    [[nodiscard]] bool KeyMatches(std::string_view apiKey) const;
    [[nodiscard]] std::string IdTokenFor(const Session& session) const;
    // The sessions log: one line per change, appended and synced; rewritten whole (without
    // what is gone) once it holds far more lines than live entries.
    void LoadSessions(const std::string& text, bool& rewrite);
    void Apply(const Json& line);   // under mutex_
    void AddSession(const std::string& hash, Session session);  // under mutex_
    void DropSession(const std::string& hash);                   // under mutex_
    void Append(const std::string& lines);  // under fileMutex_; throws DbError
    void Rewrite();                         // under fileMutex_; throws DbError
    [[nodiscard]] std::string Snapshot() const;  // under mutex_

    Options options_;
    std::string key_;
    mutable std::mutex mutex_;  // the maps; held briefly, never across a file's write
    std::mutex fileMutex_;      // the log, in the order of the maps' changes
    int logFd_ = -1;
    size_t logLines_ = 0;
    std::map<std::string, Session> sessions_;  // by the refresh token's SHA-256
    std::map<std::string, std::vector<std::string>> bySocial_;  // hashes in the order issued
    std::map<std::string, std::string> uidOf_;     // by social id: one uid for ever
    std::map<std::string, std::string> socialOf_;  // by uid
    std::map<std::string, int64_t> revokedAt_;     // by uid: ID tokens issued before are refused
    std::atomic<bool> anyRevoked_{false};
    int64_t lastIssued_ = 0;
    std::mutex rateMutex_;
    std::map<std::string, Bucket> buckets_;  // by client address
};

}  // namespace ornamodb
