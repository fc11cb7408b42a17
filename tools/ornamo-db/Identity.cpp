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
constexpr size_t REFRESH_TOKEN_BYTES = 32;
// Refresh tokens kept per player; a new sign-in drops the oldest beyond this.
constexpr size_t SESSIONS_PER_PLAYER = 8;
constexpr size_t MAX_SOCIAL_ANSWER_BYTES = 64 * 1024;
constexpr int64_t CLOCK_SKEW_SECONDS = 300;
// The first line of the sessions log; a file without it is of the first form (one object).
constexpr const char* SESSION_LOG_HEAD = "#ornamo-db sessions 1\n";
constexpr size_t RATE_BUCKETS_KEPT = 4096;

IdentityAnswer Error(const std::string& message, int status = 400) {
    return {status, Json{{"error", {{"code", status}, {"message", message}}}}};
}

std::string Hmac(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string RandomBytes(size_t n) {
    std::string bytes(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        throw DbError("no random bytes could be had", 500);
    return bytes;
}

bool FsyncFd(int fd) { return ::fsync(fd) == 0; }

// Replaces `path` in one step with a file that only its owner can read or write.
void WriteSecretFile(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw DbError("cannot write " + temp + ": " + std::strerror(errno), 500);
    size_t done = 0;
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && FsyncFd(fd);
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw DbError("cannot write " + path, 500);
    }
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
        if (errno == ENOENT) return std::nullopt;
        throw DbError("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DbError(path + " is not a plain file");
    }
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
    while (start <= text.size()) {
        const size_t amp = text.find('&', start);
        const std::string_view pair = text.substr(start, amp == std::string_view::npos ? amp : amp - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            const std::string name = decode(pair.substr(0, eq));
            // A member given twice is ambiguous: the first one counts, as in the hosted service.
            if (!form.count(name)) form[name] = eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return form;
}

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
        curl_slist* headers = curl_slist_append(nullptr, header.c_str());
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectAnswer);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        long status = 0;
        const bool sent = curl_easy_perform(curl) == CURLE_OK;
        if (sent) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        if (!sent || status != 200) return std::nullopt;
        const Json me = Json::parse(body, nullptr, false);
        if (!me.is_object()) return std::nullopt;
        auto id = me.find("id");
        if (id == me.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
        SocialUser user{id->get<std::string>(), ""};
        if (auto name = me.find("name"); name != me.end() && name->is_string()) user.name = name->get<std::string>();
        return user;
    };
}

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

std::optional<std::string> FromBase64Url(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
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
    const std::string signedPart = HEADER + "." + Base64Url(claims.dump());
    return signedPart + "." + Base64Url(Hmac(key, signedPart));
}

std::optional<Json> VerifyToken(std::string_view key, std::string_view token, int64_t now, int64_t lifetime) {
    const size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    const auto signature = FromBase64Url(token.substr(second + 1));
    const std::string expected = Hmac(key, token.substr(0, second));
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
    if (!exp.is_number_integer() || exp.get<int64_t>() <= now) return std::nullopt;
    if (!iat.is_number_integer() || iat.get<int64_t>() > now + CLOCK_SKEW_SECONDS) return std::nullopt;
    // No token holds longer than this server makes them: not one signed for longer (under a
    // longer --token-lifetime, or with a key that got out), nor one dated ahead.
    const int64_t issued = iat.get<int64_t>(), expires = exp.get<int64_t>();
    if (expires - issued > lifetime || expires > now + lifetime + CLOCK_SKEW_SECONDS) return std::nullopt;
    if (claims.value("iss", Json()) != TOKEN_ISSUER) return std::nullopt;
    if (claims.value("aud", Json()) != TOKEN_AUDIENCE) return std::nullopt;
    if (!sub.is_string() || sub.get_ref<const std::string&>().empty()) return std::nullopt;
    return claims;
}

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
        if (key->size() != KEY_BYTES) throw DbError(keyFile + " is not a signing key of this server");
        key_ = std::move(*key);
    } else {
        key_ = RandomBytes(KEY_BYTES);
        WriteSecretFile(keyFile, key_);
    }
    const std::string sessionFile = RefreshTokenFile(options_.dataFile);
    bool rewrite = true;
    if (auto text = ReadSecretFile(sessionFile)) LoadSessions(*text, rewrite);
    std::lock_guard files(fileMutex_);
    if (rewrite) {
        Rewrite();
    } else {
        logFd_ = ::open(sessionFile.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (logFd_ < 0) throw DbError("cannot open " + sessionFile + ": " + std::strerror(errno));
    }
}

Identity::~Identity() {
    if (logFd_ >= 0) ::close(logFd_);
}

void Identity::LoadSessions(const std::string& text, bool& rewrite) {
    const std::string sessionFile = RefreshTokenFile(options_.dataFile);
    const int64_t now = Now();
    std::lock_guard lock(mutex_);
    if (text.rfind(SESSION_LOG_HEAD, 0) != 0) {
        // The first form: one JSON object of every session, rewritten whole at each sign-in.
        // Taken as it is, its sessions counted from now, and written out as a log at once.
        const Json stored = Json::parse(text, nullptr, false);
        if (!stored.is_object()) throw DbError(sessionFile + " is not JSON");
        std::vector<std::pair<int64_t, std::string>> order;
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            const Json& s = it.value();
            if (!s.is_object() || !s.value("uid", Json()).is_string() || !s.value("socialId", Json()).is_string() ||
                !s.value("issued", Json()).is_number_integer())
                throw DbError(sessionFile + " holds an entry that is not a session");
            order.emplace_back(s["issued"].get<int64_t>(), it.key());
        }
        // In the order issued, so that a social account whose sessions carry two uids (made
        // under two signing keys) keeps the latest one for all of them.
        std::sort(order.begin(), order.end());
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            const Json& s = stored[it->second];
            uidOf_.emplace(s["socialId"].get<std::string>(), s["uid"].get<std::string>());
        }
        for (const auto& [issued, hash] : order) {
            const Json& s = stored[hash];
            AddSession(hash, Session{s["uid"], s["socialId"], s.value("name", ""), issued, now});
        }
        rewrite = true;
        return;
    }
    size_t at = std::strlen(SESSION_LOG_HEAD);
    size_t lines = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line cut by a crash: that change never happened
        const Json line = Json::parse(std::string_view(text).substr(at, end - at), nullptr, false);
        if (!line.is_object()) throw DbError(sessionFile + " holds a line that is not JSON");
        Apply(line);
        ++lines;
        at = end + 1;
    }
    logLines_ = lines;
    // Sessions past their lifetime go at once.
    std::vector<std::string> expired;
    for (const auto& [hash, session] : sessions_)
        if (session.created + options_.refreshLifetime <= now) expired.push_back(hash);
    for (const std::string& hash : expired) DropSession(hash);
    rewrite = at < text.size() || !expired.empty() || logLines_ > 2 * (sessions_.size() + uidOf_.size()) + 1024;
}

void Identity::Apply(const Json& line) {
    auto text = [&](const char* name) -> std::string {
        auto it = line.find(name);
        if (it == line.end() || !it->is_string()) throw DbError("a line of the sessions log misses \"" + std::string(name) + "\"");
        return it->get<std::string>();
    };
    auto number = [&](const char* name) -> int64_t {
        auto it = line.find(name);
        if (it == line.end() || !it->is_number_integer()) throw DbError("a line of the sessions log misses \"" + std::string(name) + "\"");
        return it->get<int64_t>();
    };
    if (line.contains("add")) {
        Session session{text("uid"), text("socialId"), line.value("name", ""), number("issued"), number("created")};
        uidOf_.emplace(session.socialId, session.uid);
        AddSession(text("add"), std::move(session));
    } else if (line.contains("drop")) {
        DropSession(text("drop"));
    } else if (line.contains("user")) {
        uidOf_[text("user")] = text("uid");
        socialOf_[text("uid")] = text("user");
    } else if (line.contains("revoke")) {
        const std::string uid = text("revoke");
        revokedAt_[uid] = number("at");
        anyRevoked_ = true;
        auto social = socialOf_.find(uid);
        if (social != socialOf_.end()) {
            auto own = bySocial_.find(social->second);
            if (own != bySocial_.end())
                for (const std::string& hash : std::vector<std::string>(own->second)) DropSession(hash);
        }
    } else {
        throw DbError("a line of the sessions log is of no known kind");
    }
}

void Identity::AddSession(const std::string& hash, Session session) {
    lastIssued_ = std::max(lastIssued_, session.issued);
    // One uid per social account, whichever key signed it in.
    auto known = uidOf_.try_emplace(session.socialId, session.uid).first;
    session.uid = known->second;
    socialOf_[session.uid] = session.socialId;
    std::vector<std::string>& own = bySocial_[session.socialId];
    own.push_back(hash);
    sessions_[hash] = std::move(session);
}

void Identity::DropSession(const std::string& hash) {
    auto it = sessions_.find(hash);
    if (it == sessions_.end()) return;
    auto own = bySocial_.find(it->second.socialId);
    if (own != bySocial_.end()) {
        std::erase(own->second, hash);
        if (own->second.empty()) bySocial_.erase(own);
    }
    sessions_.erase(it);
}

std::string Identity::Snapshot() const {
    auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; };
    std::string out = SESSION_LOG_HEAD;
    for (const auto& [social, uid] : uidOf_) out += dump(Json{{"user", social}, {"uid", uid}});
    const int64_t now = Now();
    for (const auto& [uid, at] : revokedAt_)
        if (at > now - options_.tokenLifetime - CLOCK_SKEW_SECONDS) out += dump(Json{{"revoke", uid}, {"at", at}});
    // In the order issued, so that the oldest of a player's sessions are the ones dropped.
    std::vector<std::pair<int64_t, const std::string*>> order;
    for (const auto& [hash, s] : sessions_) order.emplace_back(s.issued, &hash);
    std::sort(order.begin(), order.end());
    for (const auto& [issued, hash] : order) {
        const Session& s = sessions_.at(*hash);
        out += dump(Json{{"add", *hash}, {"uid", s.uid}, {"socialId", s.socialId}, {"name", s.name},
                         {"issued", s.issued}, {"created", s.created}});
    }
    return out;
}

void Identity::Rewrite() {
    std::string text;
    size_t lines = 0;
    {
        std::lock_guard lock(mutex_);
        text = Snapshot();
        lines = sessions_.size() + uidOf_.size() + revokedAt_.size();
    }
    const std::string file = RefreshTokenFile(options_.dataFile);
    WriteSecretFile(file, text);
    if (logFd_ >= 0) ::close(logFd_);
    logFd_ = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (logFd_ < 0) throw DbError("cannot open " + file + ": " + std::strerror(errno), 500);
    logLines_ = lines;
}

void Identity::Append(const std::string& lines) {
    if (logFd_ < 0) throw DbError("the sessions log is not open", 500);
    const off_t before = ::lseek(logFd_, 0, SEEK_END);
    size_t done = 0;
    bool ok = before >= 0;
    while (ok && done < lines.size()) {
        const ssize_t n = ::write(logFd_, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && ::fdatasync(logFd_) == 0;
    if (!ok) {
        // What part of the lines got in goes again, so that the next lines start a line.
        if (before >= 0 && ::ftruncate(logFd_, before) == 0) ::fdatasync(logFd_);
        throw DbError("cannot write the sessions log", 500);
    }
    logLines_ += static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n'));
    size_t live = 0;
    {
        std::lock_guard lock(mutex_);
        live = sessions_.size() + uidOf_.size() + revokedAt_.size();
    }
    // Rewritten once most of it is gone: each sign-in pays a constant share of it. The lines
    // are kept already; a rewrite that fails leaves the log as it is, to be tried again.
    if (logLines_ > 2 * live + 1024) {
        try {
            Rewrite();
        } catch (const DbError&) {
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
    return apiKey.size() == options_.apiKey.size() &&
           CRYPTO_memcmp(apiKey.data(), options_.apiKey.data(), apiKey.size()) == 0;
}

std::string Identity::IdTokenFor(const Session& session) const {
    const int64_t now = Now();
    Json claims = {
        {"iss", TOKEN_ISSUER},
        {"aud", TOKEN_AUDIENCE},
        {"sub", session.uid},
        {"user_id", session.uid},
        {"iat", now},
        {"exp", now + options_.tokenLifetime},
        {"firebase", {{"identities", {{SOCIAL_PROVIDER, Json::array({session.socialId})}}}, {"sign_in_provider", SOCIAL_PROVIDER}}},
    };
    if (!session.name.empty()) claims["name"] = session.name;
    return SignToken(key_, claims);
}

IdentityAnswer Identity::SignInWithIdp(std::string_view apiKey, std::string_view body) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
    const Json postBody = request.value("postBody", Json());
    if (!postBody.is_string()) return Error("MISSING_OR_INVALID_NONCE : postBody is missing");
    if (!request.value("requestUri", Json()).is_string()) return Error("MISSING_REQUEST_URI");
    const auto form = ParseForm(postBody.get_ref<const std::string&>());
    auto provider = form.find("providerId");
    if (provider == form.end() || provider->second != SOCIAL_PROVIDER) return Error("INVALID_PROVIDER_ID");
    auto token = form.find("access_token");
    if (token == form.end() || token->second.empty()) return Error("INVALID_IDP_RESPONSE : no access_token");
    if (!options_.social) return Error("OPERATION_NOT_ALLOWED : sign-in with " + std::string(SOCIAL_PROVIDER) + " is off");
    const std::optional<SocialUser> user = options_.social(token->second);
    if (!user) return Error("INVALID_IDP_RESPONSE : the access token was refused");

    Session session;
    session.socialId = user->id;
    session.name = user->name;
    session.created = Now();
    const std::string refreshToken = Base64Url(RandomBytes(REFRESH_TOKEN_BYTES));
    const std::string hash = Sha256Hex(refreshToken);
    {
        // The log takes the changes in the order the maps take them; refreshes, which need
        // only the maps, never wait for the log's sync.
        std::lock_guard files(fileMutex_);
        std::string lines;
        auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; };
        {
            std::lock_guard lock(mutex_);
            // The account keeps the uid it first had, whatever key signs now.
            auto known = uidOf_.find(session.socialId);
            const bool fresh = known == uidOf_.end();
            session.uid = fresh ? Base64Url(Hmac(key_, "uid:" + user->id)).substr(0, 28) : known->second;
            if (fresh) lines += dump(Json{{"user", session.socialId}, {"uid", session.uid}});
            session.issued = ++lastIssued_;
            lines += dump(Json{{"add", hash}, {"uid", session.uid}, {"socialId", session.socialId}, {"name", session.name},
                               {"issued", session.issued}, {"created", session.created}});
            AddSession(hash, session);
            // The player's oldest sessions beyond the few kept are forgotten.
            const std::vector<std::string> own = bySocial_[session.socialId];
            for (size_t i = 0; i + SESSIONS_PER_PLAYER < own.size(); ++i) {
                lines += dump(Json{{"drop", own[i]}});
                DropSession(own[i]);
            }
        }
        try {
            Append(lines);
        } catch (const DbError&) {
            // Not kept: the token is not handed out (the map's change is undone, the few
            // older sessions it dropped stay dropped).
            std::lock_guard lock(mutex_);
            DropSession(hash);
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
    if (contentType.find("application/json") != std::string_view::npos) {
        const Json request = Json::parse(body, nullptr, false);
        if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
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
        session = it->second;
    }
    // A sign-in holds for a while, not for ever; then the player signs in again.
    if (session.created + options_.refreshLifetime <= Now()) return Error("TOKEN_EXPIRED");
    const std::string idToken = IdTokenFor(session);
    return {200,
            Json{{"access_token", idToken},
                 {"expires_in", std::to_string(options_.tokenLifetime)},
                 {"token_type", "Bearer"},
                 {"refresh_token", refreshToken},
                 {"id_token", idToken},
                 {"user_id", session.uid},
                 {"project_id", TOKEN_ISSUER}}};
}

std::optional<Json> Identity::Verify(std::string_view idToken) const {
    auto claims = VerifyToken(key_, idToken, Now(), options_.tokenLifetime);
    if (!claims) return std::nullopt;
    if (anyRevoked_) {
        std::lock_guard lock(mutex_);
        auto it = revokedAt_.find(claims->at("sub").get<std::string>());
        if (it != revokedAt_.end() && claims->at("iat").get<int64_t>() < it->second) return std::nullopt;
    }
    return AuthOf(*claims);
}

IdentityAnswer Identity::Revoke(std::string_view apiKey, std::string_view body) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
    const Json idToken = request.value("idToken", Json());
    if (!idToken.is_string()) return Error("MISSING_ID_TOKEN");
    const std::optional<Json> auth = Verify(idToken.get_ref<const std::string&>());
    if (!auth) return Error("INVALID_ID_TOKEN");
    const std::string uid = (*auth)["uid"];
    {
        std::lock_guard files(fileMutex_);
        const int64_t now = Now();
        const Json line = {{"revoke", uid}, {"at", now}};
        try {
            Append(line.dump() + "\n");
        } catch (const DbError&) {
            return Error("the revocation could not be stored", 500);
        }
        std::lock_guard lock(mutex_);
        Apply(line);
    }
    return {200, Json{{"kind", "identitytoolkit#DeleteAccountResponse"}}};
}

IdentityAnswer Identity::TooManyAttempts() {
    return Error("TOO_MANY_ATTEMPTS_TRY_LATER : Too many attempts from this address. Please try again later.");
}

bool Identity::SignInAllowed(const std::string& peer) {
    if (options_.signInsPerMinute <= 0) return true;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    const double capacity = options_.signInsPerMinute, perSecond = capacity / 60.0;
    std::lock_guard lock(rateMutex_);
    if (buckets_.size() > RATE_BUCKETS_KEPT) {
        // Addresses whose bucket filled up again are as good as new: forgotten.
        for (auto it = buckets_.begin(); it != buckets_.end();)
            it = it->second.tokens + (now - it->second.at) * perSecond >= capacity ? buckets_.erase(it) : std::next(it);
    }
    auto [it, added] = buckets_.try_emplace(peer, Bucket{capacity, now});
    Bucket& bucket = it->second;
    bucket.tokens = std::min(capacity, bucket.tokens + (now - bucket.at) * perSecond);
    bucket.at = now;
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
}

}  // namespace ornamodb
