#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "DbQuery.h"

// The identity service beside the database: it exchanges a social network's access
// token for the database's own ID token and a refresh token, renews ID tokens, and
// tells whose ID token a request carries.
namespace ornamodb {

inline constexpr const char* SOCIAL_PROVIDER = "facebook.com";
inline constexpr const char* TOKEN_ISSUER = "ornamo-db";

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
// since 1970) and was issued by this server; nullopt for anything else.
[[nodiscard]] std::optional<Json> VerifyToken(std::string_view key, std::string_view token, int64_t now);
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
        int64_t tokenLifetime = 3600;  // seconds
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
    // An ID token for the service identity `name`, whose secret the caller has checked,
    // with the claim that marks it the verifier (ServiceAccount.cpp).
    [[nodiscard]] IdentityAnswer ServiceToken(std::string_view apiKey, const std::string& name) const;
    // The `auth` of a request carrying `idToken`; nullopt when it is not a valid one.
    [[nodiscard]] std::optional<Json> Verify(std::string_view idToken) const;

private:
    struct Session {
        std::string uid, socialId, name;
        int64_t issued = 0;
    };
    [[nodiscard]] int64_t Now() const;
    [[nodiscard]] bool KeyMatches(std::string_view apiKey) const;
    [[nodiscard]] std::string IdTokenFor(const Session& session) const;
    void StoreSessions();  // under mutex_; throws DbError

    Options options_;
    std::string key_;
    std::mutex mutex_;
    std::map<std::string, Session> sessions_;  // by the refresh token's SHA-256
    int64_t lastIssued_ = 0;
};

}  // namespace ornamodb
