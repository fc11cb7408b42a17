#include "ServiceAccount.h"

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

IdentityAnswer Error(const std::string& message, int status = 400) {
    return {status, Json{{"error", {{"code", status}, {"message", message}}}}};
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::map<std::string, std::string> Form(std::string_view text) {
    std::map<std::string, std::string> form;
    auto decode = [](std::string_view part) {
        std::string out;
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '+') {
                out += ' ';
            } else if (part[i] == '%' && i + 2 < part.size() && Hex(part[i + 1]) >= 0 && Hex(part[i + 2]) >= 0) {
                out += static_cast<char>(Hex(part[i + 1]) * 16 + Hex(part[i + 2]));
                i += 2;
            } else {
                out += part[i];
            }
        }
        return out;
    };
    while (!text.empty()) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos) form.emplace(decode(pair.substr(0, eq)), decode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return form;
}

// The request's members, from a form or a JSON object (text members only).
std::map<std::string, std::string> Members(std::string_view body, std::string_view contentType) {
    if (contentType.find("application/json") == std::string_view::npos) return Form(body);
    std::map<std::string, std::string> members;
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

ServiceAccount LoadServiceAccount(std::string_view spec) {
    const size_t colon = spec.find(':');
    if (colon == std::string_view::npos) throw DbError("--service-account needs NAME:KEYFILE");
    ServiceAccount account;
    account.name = std::string(spec.substr(0, colon));
    const std::string file(spec.substr(colon + 1));
    if (!ValidName(account.name))
        throw DbError("a service account's name is 1 to 64 letters, digits, '-' or '_'");
    if (file.empty()) throw DbError("--service-account needs NAME:KEYFILE");
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw DbError("cannot read the key file " + file + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DbError("the key file " + file + " is not a plain file");
    }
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
    const std::string& name = members["account"];
    std::string& secret = members["secret"];
    if (name.empty()) return Error("MISSING_ACCOUNT");
    if (secret.empty()) return Error("MISSING_SECRET");
    const std::string hash = Sha256Hex(secret);
    OPENSSL_cleanse(secret.data(), secret.size());
    // Every account is compared, so the answer's time tells nothing of which names exist.
    const ServiceAccount* found = nullptr;
    for (const ServiceAccount& a : accounts) {
        const bool same = a.name == name && CRYPTO_memcmp(a.secretHash.data(), hash.data(), hash.size()) == 0;
        if (same) found = &a;
    }
    if (!found) return Error("INVALID_SERVICE_ACCOUNT");
    return identity.ServiceToken(apiKey, found->name);
}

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
