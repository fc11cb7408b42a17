/*
 * Exchanges a social network's access token for a signed ID token and a refresh token, and checks
 * ID tokens on later requests. SignInWithIdp asks options_.social who holds the access token,
 * derives the uid from key_ and records a session; Refresh finds that session by the refresh
 * token's hash and signs a new ID token; Verify needs just key_ and the clock. The constructor
 * loads or makes key_ and loads sessions_. After that mutex_ guards sessions_ and lastIssued_, and
 * a sign-in succeeds only once the whole session map is on disk.
 */
#include "Identity.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ornamodb {
namespace {

constexpr size_t KEY_BYTES = 32;
// 32 bytes become 43 characters in Base64Url: ten groups of three give 40, the last two bytes give
// 3.
constexpr size_t REFRESH_TOKEN_BYTES = 32;
// Refresh tokens kept per player; a new sign-in drops the oldest beyond this.
constexpr size_t SESSIONS_PER_PLAYER = 8;
// CollectAnswer breaks off the transfer beyond this, so a huge answer cannot fill the memory.
constexpr size_t MAX_SOCIAL_ANSWER_BYTES = 64 * 1024;
// How far ahead of our clock a token's iat may lie: at now = 1000 an iat of 1300 passes and 1301
// does not.
constexpr int64_t CLOCK_SKEW_SECONDS = 300;

IdentityAnswer Error(const std::string& message, int status = 400) {
    return {status, Json{{"error", {{"code", status}, {"message", message}}}}};
}

// Returns the 32 raw bytes of the HMAC, not text. They may include zero bytes, so the string is
// built with the reported length.
std::string Hmac(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Keys and refresh tokens come from here, so a failing generator throws instead of handing back
// the zero-filled string.
std::string RandomBytes(size_t n) {
    std::string bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        throw DbError("no random bytes could be had", 500);
    return bytes;
}

bool FsyncFd(int fd) { return ::fsync(fd) == 0; }

// Replaces `path` in one step with a file that only its owner can read or write.
void WriteSecretFile(const std::string& path, std::string_view bytes) {
    // The temporary name is fixed, so two writes of the same path must not overlap; for the
    // session file mutex_ sees to that.
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL fails if the name has appeared again since the unlink, so the bytes go into a file
    // created by this call.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw DbError("cannot write " + temp + ": " + std::strerror(errno), 500);
    size_t done = 0;
    // The umask can take bits away from the mode given to open; fchmod sets exactly 0600.
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, or the loop could spin without getting
        // further.
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    ok = ok && FsyncFd(fd);
    // close stands first so that the descriptor is released even when ok is already false.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw DbError("cannot write " + path, 500);
    }
    // Syncing the folder makes the rename itself survive a power cut. A bare file name has an
    // empty parent, which stands for the current folder.
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        FsyncFd(dirFd);
        ::close(dirFd);
    }
}

// Reads a file that must be readable by its owner only; nullopt when there is none.
std::optional<std::string> ReadSecretFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file gives nullopt. The constructor answers that by making a new key,
        // which must not happen when a key exists but cannot be read.
        if (errno == ENOENT) return std::nullopt;
        throw DbError("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DbError(path + " is not a plain file");
    }
    // The mask covers the rights of group and others: 0640 leaves 040 and is refused, 0600 leaves
    // 0 and passes.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw DbError(path + " can be read by others; it must be readable by its owner only (chmod 600)");
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw DbError("cannot read " + path);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The members of an application/x-www-form-urlencoded text.
std::map<std::string, std::string> ParseForm(std::string_view text) {
    std::map<std::string, std::string> form;
    // "a%20b+c" becomes "a b c". An escape that is cut short or not hexadecimal, such as "%4" or
    // "%zz", is copied unchanged.
    auto decode = [](std::string_view part) {
        std::string out;
        for (size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '+') {
                out += ' ';
            } else if (part[i] == '%' && i + 2 < part.size() && HexValue(part[i + 1]) >= 0 && HexValue(part[i + 2]) >= 0) {
                out += static_cast<char>(HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]));
                i += 2;
            } else {
                out += part[i];
            }
        }
        return out;
    };
    size_t start = 0;
    // The bound includes text.size(), so after a final '&' the loop sees one empty pair, skips it
    // and ends.
    while (start <= text.size()) {
        const size_t amp = text.find('&', start);
        const std::string_view pair = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // The pair is split before it is decoded, so "%26" and "%3D" stay inside their name or
            // value. Without '=' the whole pair is the name and the value is empty.
            const std::string name = decode(pair.substr(0, eq));
            // A member given twice is ambiguous: the first one counts, as in the hosted service.
            if (!form.count(name)) form[name] = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return form;
}

// libcurl hands over the body piece by piece. Returning less than was given makes the transfer
// fail, so an answer that is too long is refused as a whole, not parsed in part.
size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() + size * count > MAX_SOCIAL_ANSWER_BYTES) return 0;
    out->append(data, size * count);
    return size * count;
}

bool IsPrintableToken(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f;
    });
}

}  // namespace

// The returned function keeps its own copy of the endpoint and makes a new curl handle per call,
// so request threads share none. Trailing slashes are cut because "/me" brings its own.
SocialCheck SocialCheckAt(std::string endpoint) {
    while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
    curl_global_init(CURL_GLOBAL_DEFAULT);  // once, before any request thread asks
    return [endpoint](const std::string& accessToken) -> std::optional<SocialUser> {
        // The token goes into a header: nothing that could end it or start another.
        if (!IsPrintableToken(accessToken)) return std::nullopt;
        CURL* curl = curl_easy_init();
        if (!curl) return std::nullopt;
        const std::string url = endpoint + "/me?fields=id,name";
        const std::string header = "Authorization: Bearer " + accessToken;
        // libcurl keeps a pointer to this list and does not copy it, so it is freed only after the
        // transfer.
        curl_slist* headers = curl_slist_append(nullptr, header.c_str());
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect is not followed; its 3xx status then fails the test for 200.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // The caller waits for the answer, so connecting is limited to 5 seconds and the whole
        // exchange to 10.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        // Keeps libcurl from using signals for its timeouts, which does not go with several
        // threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        long status = 0;
        const bool sent = curl_easy_perform(curl) == CURLE_OK;
        if (sent) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (!sent || status != 200) return std::nullopt;
        // With exceptions off, malformed JSON gives a discarded value, which fails is_object.
        const Json me = Json::parse(body, nullptr, false);
        if (!me.is_object()) return std::nullopt;
        auto id = me.find("id");
        // The uid is derived from the id, so an answer without one is refused; a missing name just
        // stays empty.
        if (id == me.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
        SocialUser user{id->get<std::string>(), ""};
        if (auto name = me.find("name"); name != me.end() && name->is_string()) user.name = name->get<std::string>();
        return user;
    };
}

// Three bytes make four characters of 6 bits each. One byte left over makes two characters and two
// make three: "M" (0x4D) becomes "TQ".
std::string Base64Url(std::string_view bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

// Collects 6 bits per character and emits a byte whenever eight are there. In "TQ", 19 and 16 make
// 1232; shifted right by 4 that is 77, "M", and the four bits left are zero. "TR" leaves a 1 and
// is refused.
std::optional<std::string> FromBase64Url(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A single character beyond full groups of four carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
        // Bits already emitted drift out at the top; at most 12 are still in use after this step.
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // The bits left over must be zero, so that each text has one decoding only.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

// The keys of sessions_ and of its file have this form, so changing it would make stored sessions
// impossible to find.
std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::string SignToken(std::string_view key, const Json& claims) {
    static const std::string HEADER = Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    // The signature covers the encoded text including the dot, so VerifyToken can check it before
    // parsing any JSON.
    const std::string signedPart = HEADER + "." + Base64Url(claims.dump());
    return signedPart + "." + Base64Url(Hmac(key, signedPart));
}

std::optional<Json> VerifyToken(std::string_view key, std::string_view token, int64_t now) {
    const size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = token.find('.', first + 1);
    // A token has exactly two dots; a third one is refused.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    const auto signature = FromBase64Url(token.substr(second + 1));
    const std::string expected = Hmac(key, token.substr(0, second));
    // The sizes must agree first, since the comparison reads expected.size() bytes of both.
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    // Signed by us; still, only the one algorithm we sign with is taken.
    const auto header = FromBase64Url(token.substr(0, first));
    const auto payload = FromBase64Url(token.substr(first + 1, second - first - 1));
    if (!header || !payload) return std::nullopt;
    const Json head = Json::parse(*header, nullptr, false);
    if (!head.is_object() || head.value("alg", Json()) != "HS256") return std::nullopt;
    Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    const Json exp = claims.value("exp", Json()), iat = claims.value("iat", Json()), sub = claims.value("sub", Json());
    // A token ends at exp itself: with exp = 1000 it is taken at 999 and refused at 1000.
    if (!exp.is_number_integer() || exp.get<int64_t>() <= now) return std::nullopt;
    if (!iat.is_number_integer() || iat.get<int64_t>() > now + CLOCK_SKEW_SECONDS) return std::nullopt;
    if (claims.value("iss", Json()) != TOKEN_ISSUER) return std::nullopt;
    if (!sub.is_string() || sub.get_ref<const std::string&>().empty()) return std::nullopt;
    return claims;
}

// Expects claims that VerifyToken has passed, because at("sub") throws when the member is missing.
// Without a textual sign_in_provider the provider stays "custom".
Json AuthOf(const Json& claims) {
    Json provider = "custom";
    if (auto f = claims.find("firebase"); f != claims.end() && f->is_object())
        if (auto p = f->find("sign_in_provider"); p != f->end() && p->is_string()) provider = *p;
    return Json{{"uid", claims.at("sub")}, {"provider", provider}, {"token", claims}};
}

std::string SigningKeyFile(const std::string& dataFile) { return dataFile + ".signing-key"; }
std::string RefreshTokenFile(const std::string& dataFile) { return dataFile + ".refresh-tokens"; }

Identity::Identity(Options options) : options_(std::move(options)) {
    const std::string keyFile = SigningKeyFile(options_.dataFile);
    if (auto key = ReadSecretFile(keyFile)) {
        // A key of the wrong length stops the start and is not replaced: a new key would void the
        // ID tokens already issued and change the players' uids.
        if (key->size() != KEY_BYTES) throw DbError(keyFile + " is not a signing key of this server");
        key_ = std::move(*key);
    } else {
        key_ = RandomBytes(KEY_BYTES);
        WriteSecretFile(keyFile, key_);
    }
    const std::string sessionFile = RefreshTokenFile(options_.dataFile);
    if (auto text = ReadSecretFile(sessionFile)) {
        const Json stored = Json::parse(*text, nullptr, false);
        if (!stored.is_object()) throw DbError(sessionFile + " is not JSON");
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const Json& s = it.value();
            // Types are checked before the conversions below, which would otherwise throw a JSON
            // error instead of DbError. The name may be missing.
            if (!s.is_object() || !s.value("uid", Json()).is_string() || !s.value("socialId", Json()).is_string() ||
                !s.value("issued", Json()).is_number_integer())
                throw DbError(sessionFile + " holds an entry that is not a session");
            Session session{s["uid"], s["socialId"], s.value("name", ""), s["issued"]};
            // issued is a counter, not a time. Going on from the highest stored number ranks new
            // sessions after the loaded ones.
            lastIssued_ = std::max(lastIssued_, session.issued);
            sessions_.emplace(it.key(), std::move(session));
        }
    }
}

int64_t Identity::Now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Identity::KeyMatches(std::string_view apiKey) const {
    if (options_.apiKey.empty()) return true;
    // The length test comes first because the comparison reads apiKey.size() bytes of both keys.
    return apiKey.size() == options_.apiKey.size() &&
           CRYPTO_memcmp(apiKey.data(), options_.apiKey.data(), apiKey.size()) == 0;
}

std::string Identity::IdTokenFor(const Session& session) const {
    // The clock is read once, so exp lies exactly tokenLifetime after iat.
    const int64_t now = Now();
    Json claims = {
        {"iss", TOKEN_ISSUER},
        {"aud", TOKEN_ISSUER},
        {"sub", session.uid},
        {"user_id", session.uid},
        {"iat", now},
        {"exp", now + options_.tokenLifetime},
        {"firebase", {{"identities", {{SOCIAL_PROVIDER, Json::array({session.socialId})}}}, {"sign_in_provider", SOCIAL_PROVIDER}}},
    };
    if (!session.name.empty()) claims["name"] = session.name;
    return SignToken(key_, claims);
}

// Writes the whole map, so erased sessions vanish from the file too. It holds hashes, not the
// refresh tokens themselves.
void Identity::StoreSessions() {
    Json stored = Json::object();
    for (const auto& [hash, s] : sessions_)
        stored[hash] = {{"uid", s.uid}, {"socialId", s.socialId}, {"name", s.name}, {"issued", s.issued}};
    // By default dump throws a JSON error on invalid UTF-8, which SignInWithIdp does not catch;
    // this mode writes a replacement character instead.
    WriteSecretFile(RefreshTokenFile(options_.dataFile), stored.dump(-1, ' ', false, Json::error_handler_t::replace));
}

IdentityAnswer Identity::SignInWithIdp(std::string_view apiKey, std::string_view body) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
    const Json postBody = request.value("postBody", Json());
    if (!postBody.is_string()) return Error("MISSING_OR_INVALID_NONCE : postBody is missing");
    // requestUri must be present as a string, but its value is not used.
    if (!request.value("requestUri", Json()).is_string()) return Error("MISSING_REQUEST_URI");
    const auto form = ParseForm(postBody.get_ref<const std::string&>());
    auto provider = form.find("providerId");
    if (provider == form.end() || provider->second != SOCIAL_PROVIDER) return Error("INVALID_PROVIDER_ID");
    auto token = form.find("access_token");
    if (token == form.end() || token->second.empty()) return Error("INVALID_IDP_RESPONSE : no access_token");
    if (!options_.social) return Error("OPERATION_NOT_ALLOWED : sign-in with " + std::string(SOCIAL_PROVIDER) + " is off");
    // This runs before mutex_ is taken, so a slow social network does not hold up other sign-ins
    // and refreshes.
    const std::optional<SocialUser> user = options_.social(token->second);
    if (!user) return Error("INVALID_IDP_RESPONSE : the access token was refused");

    Session session;
    session.socialId = user->id;
    session.name = user->name;
    // The same social id gives the same uid as long as key_ stays, so no table of players is
    // needed. The 28 characters carry 168 of the HMAC's 256 bits.
    session.uid = Base64Url(Hmac(key_, "uid:" + user->id)).substr(0, 28);
    const std::string refreshToken = Base64Url(RandomBytes(REFRESH_TOKEN_BYTES));
    {
        std::lock_guard lock(mutex_);
        session.issued = ++lastIssued_;
        // Kept so that a failed write can put back the added session and the dropped ones
        // together.
        auto previous = sessions_;
        sessions_.emplace(Sha256Hex(refreshToken), session);
        // The player's oldest sessions beyond the few kept are forgotten.
        std::vector<std::pair<int64_t, std::string>> own;
        for (const auto& [hash, s] : sessions_)
            if (s.socialId == session.socialId) own.emplace_back(s.issued, hash);
        std::sort(own.begin(), own.end());
        // The oldest come first. With nine sessions only i = 0 satisfies i + 8 < 9, so one goes;
        // the new session has the highest number and stays.
        for (size_t i = 0; i + SESSIONS_PER_PLAYER < own.size(); ++i) sessions_.erase(own[i].second);
        try {
            StoreSessions();
        } catch (const DbError&) {
            sessions_ = std::move(previous);
            return Error("the session could not be stored", 500);
        }
    }
    Json answer = {
        {"kind", "identitytoolkit#VerifyAssertionResponse"},
        {"federatedId", "http://" + std::string(SOCIAL_PROVIDER) + "/" + user->id},
        {"providerId", SOCIAL_PROVIDER},
        {"localId", session.uid},
        {"idToken", IdTokenFor(session)},
        {"refreshToken", refreshToken},
        {"expiresIn", std::to_string(options_.tokenLifetime)},
    };
    if (!user->name.empty()) answer["displayName"] = user->name;
    return {200, std::move(answer)};
}

IdentityAnswer Identity::Refresh(std::string_view apiKey, std::string_view body, std::string_view contentType) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    std::string grantType, refreshToken;
    // A substring match, so "application/json; charset=utf-8" counts as well; other types are read
    // as a form.
    if (contentType.find("application/json") != std::string_view::npos) {
        const Json request = Json::parse(body, nullptr, false);
        if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
        // A member that is missing or not a string leaves its variable empty and fails the checks
        // below.
        if (auto g = request.find("grant_type"); g != request.end() && g->is_string()) grantType = *g;
        if (auto r = request.find("refresh_token"); r != request.end() && r->is_string()) refreshToken = *r;
    } else {
        const auto form = ParseForm(body);
        if (auto g = form.find("grant_type"); g != form.end()) grantType = g->second;
        if (auto r = form.find("refresh_token"); r != form.end()) refreshToken = r->second;
    }
    if (grantType != "refresh_token") return Error("INVALID_GRANT_TYPE");
    if (refreshToken.empty()) return Error("MISSING_REFRESH_TOKEN");
    Session session;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(Sha256Hex(refreshToken));
        if (it == sessions_.end()) return Error("INVALID_REFRESH_TOKEN");
        // Copied under the lock, because a sign-in may erase the entry once the lock is released.
        session = it->second;
    }
    const std::string idToken = IdTokenFor(session);
    // The caller gets the same refresh token back and the session is unchanged, so nothing has to
    // be stored.
    return {200,
            Json{{"access_token", idToken},
                 {"expires_in", std::to_string(options_.tokenLifetime)},
                 {"token_type", "Bearer"},
                 {"refresh_token", refreshToken},
                 {"id_token", idToken},
                 {"user_id", session.uid},
                 {"project_id", TOKEN_ISSUER}}};
}

// Takes no lock, since key_ is set in the constructor and only read afterwards. Sessions are not
// consulted: a token holds until its exp.
std::optional<Json> Identity::Verify(std::string_view idToken) const {
    auto claims = VerifyToken(key_, idToken, Now());
    if (!claims) return std::nullopt;
    return AuthOf(*claims);
}

}  // namespace ornamodb
