/*
 * Loads accounts that sign in with a secret from a key file, and exchanges a name and secret for a
 * signed ID token. Loading keeps just the name and the secret's SHA-256, so a sign-in hashes the
 * secret it is sent and compares hashes. IsServiceGrant reads the grant type of a request body;
 * ServiceSignIn does not look at it again, so a caller has to ask first. A match leads to
 * Identity::ServiceToken, which checks the API key and builds the claims.
 */
#include "ServiceAccount.h"

#include "IdentityDetail.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace ornamodb {
namespace {

constexpr size_t MAX_KEY_FILE_BYTES = 4096;

using identity_detail::Error;


// The request's members, from a form or a JSON object (text members only).
std::map<std::string, std::string> Members(std::string_view body, std::string_view contentType) {
    // Whatever does not name JSON is taken as a form, an empty content type included;
    // "application/json; charset=utf-8" still counts as JSON.
    if (contentType.find("application/json") == std::string_view::npos) return identity_detail::ParseForm(body);
    std::map<std::string, std::string> members;
    // Parsing without exceptions turns malformed JSON into a discarded value, which is no object,
    // so the caller gets an empty map and reports missing members.
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return members;
    for (auto it = request.begin(); it != request.end(); ++it)
        if (it.value().is_string()) members.emplace(it.key(), it.value().get<std::string>());
    return members;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

}  // namespace

ServiceAccount LoadServiceAccount(std::string_view given) {
    // Split at the first colon, so the path may hold more: "verifier:/keys/a:b" gives the name
    // "verifier" and the file "/keys/a:b".
    const size_t colon = given.find(':');
    if (colon == std::string_view::npos) throw DbError("--service-account needs NAME:KEYFILE");
    ServiceAccount account;
    account.name = std::string(given.substr(0, colon));
    const std::string file(given.substr(colon + 1));
    if (!ValidName(account.name))
        throw DbError("a service account's name is 1 to 64 letters, digits, '-' or '_'");
    if (file.empty()) throw DbError("--service-account needs NAME:KEYFILE");
    // O_NOFOLLOW refuses a link as the path's last part. The checks below use the open descriptor,
    // so they judge the very file that is read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw DbError("cannot read the key file " + file + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DbError("the key file " + file + " is not a plain file");
    }
    // Any group or other bit refuses the file: 0640 & 077 is 040, while 0600 and 0400 give 0.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw DbError("the key file " + file + " can be read by others; it must be readable by its owner only (chmod 600)");
    }
    std::string secret;
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        secret.append(buffer, static_cast<size_t>(n));
        // Tested again once line ends are stripped: 4096 bytes and a newline stop the loop at 4097
        // but pass as 4096.
        if (secret.size() > MAX_KEY_FILE_BYTES) break;
    }
    ::close(fd);
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    if (secret.size() > MAX_KEY_FILE_BYTES || secret.find_first_of("\r\n") != std::string::npos)
        throw DbError("the key file " + file + " must hold one line, its secret");
    if (secret.size() < MIN_SECRET_BYTES)
        throw DbError("the secret in " + file + " is shorter than " + std::to_string(MIN_SECRET_BYTES) + " bytes");
    account.secretHash = Sha256Hex(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    return account;
}

bool IsServiceGrant(std::string_view body, std::string_view contentType) {
    const auto members = Members(body, contentType);
    const auto g = members.find("grant_type");
    return g != members.end() && g->second == SERVICE_GRANT;
}

IdentityAnswer ServiceSignIn(const Identity& identity, const std::vector<ServiceAccount>& accounts,
                             std::string_view apiKey, std::string_view body, std::string_view contentType) {
    auto members = Members(body, contentType);
    // operator[] adds an empty string for an absent member, so absent and empty get the same
    // error; map references stay valid through the second insertion.
    const std::string& name = members["account"];
    std::string& secret = members["secret"];
    if (name.empty()) return Error("MISSING_ACCOUNT");
    if (secret.empty()) return Error("MISSING_SECRET");
    const std::string hash = Sha256Hex(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    // Every account is compared, so the answer's time tells nothing of which names exist.
    const ServiceAccount* found = nullptr;
    for (const ServiceAccount& a : accounts) {
        // Both hashes are SHA-256 in hex, thus equally long, as the comparison by hash.size()
        // needs.
        const bool same = a.name == name && CRYPTO_memcmp(a.secretHash.data(), hash.data(), hash.size()) == 0;
        if (same) found = &a;
    }
    // An unknown name and a wrong secret get the same answer.
    if (!found) return Error("INVALID_SERVICE_ACCOUNT");
    return identity.ServiceToken(apiKey, found->name);
}

// No secret is checked here, so the caller must have proved the account first. With a lifetime of
// 3600, a token issued at 1000 expires at 4600.
IdentityAnswer Identity::ServiceToken(std::string_view apiKey, const std::string& name) const {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    const int64_t now = Now();
    const Json claims = {
        {"iss", TOKEN_ISSUER},
        {"aud", TOKEN_ISSUER},
        {"sub", name},
        {"user_id", name},
        {"iat", now},
        {"exp", now + options_.tokenLifetime},
        {"verifier", true},
        {"firebase", {{"identities", Json::object()}, {"sign_in_provider", "custom"}}},
    };
    const std::string idToken = SignToken(key_, claims);
    return {200, Json{{"access_token", idToken},
                      {"expires_in", std::to_string(options_.tokenLifetime)},
                      {"token_type", "Bearer"},
                      {"id_token", idToken},
                      {"user_id", name},
                      {"project_id", TOKEN_ISSUER}}};
}

}  // namespace ornamodb
