#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "Identity.h"

// Service identities: programs (the score verifier) that sign in with a secret kept in a
// file, not with a social network. Their ID tokens carry the claim `"verifier": true`,
// which the verified leaderboard's rules ask of whoever writes a record.
namespace ornamodb {

inline constexpr const char* SERVICE_GRANT = "service_account";
// The shortest secret taken.
inline constexpr size_t MIN_SECRET_BYTES = 16;

struct ServiceAccount {
    std::string name;    // the token's uid
    std::string secretHash;  // SHA-256 of the secret, hex
};

// Reads `--service-account NAME:KEYFILE`: the key file holds the secret (one line); it
// must be a plain file readable by its owner only. Throws DbError with the reason.
[[nodiscard]] ServiceAccount LoadServiceAccount(std::string_view given);

// Whether a `POST /v1/token` body asks for the service grant (form or JSON).
[[nodiscard]] bool IsServiceGrant(std::string_view body, std::string_view contentType);

// `POST /v1/token` with `grant_type=service_account&account=NAME&secret=SECRET` (a form,
// or the same members in JSON): an ID token for the account, or the error answer.
[[nodiscard]] IdentityAnswer ServiceSignIn(const Identity& identity, const std::vector<ServiceAccount>& accounts,
                                           std::string_view apiKey, std::string_view body,
                                           std::string_view contentType);

}  // namespace ornamodb
