/*
 * Trades a social network's access token for a signed ID token and a refresh token, renews ID
 * tokens, verifies them and revokes them. Refresh tokens are looked up by their SHA-256 in maps in
 * memory, and a log beside the data file records the changes; ID tokens are not stored but judged
 * by their signature, times and the user's last revocation. A change takes fileMutex_ first and
 * mutex_ inside it, so the log keeps the order of the maps, while lookups take mutex_ alone. The
 * sign-in limiter stands apart, with a lock of its own.
 */
#include "Identity.h"
#include "IdentityDetail.h"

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

using namespace identity_detail;

// A key file of any other size stops the start.
constexpr size_t KEY_BYTES = 32;
constexpr size_t REFRESH_TOKEN_BYTES = 32;
// Refresh tokens kept per player; a new sign-in drops the oldest beyond this.
constexpr size_t SESSIONS_PER_PLAYER = 8;
constexpr size_t MAX_SOCIAL_ANSWER_BYTES = 64 * 1024;
// The size past which SignInAllowed sweeps its buckets; those still filling up stay, so the map
// can be larger.
constexpr size_t RATE_BUCKETS_KEPT = 4096;


// libcurl calls this for each piece of the answer. Returning less than it was given makes libcurl
// abort the transfer, so an oversized answer ends as a failed request rather than a cut-off body.
size_t CollectAnswer(char* data, size_t size, size_t count, void* user) {
    auto* out = static_cast<std::string*>(user);
    if (out->size() + size * count > MAX_SOCIAL_ANSWER_BYTES) return 0;
    out->append(data, size * count);
    return size * count;
}

// Takes the bytes 0x21 to 0x7e only, which leaves out blanks, line breaks and all that is not
// ASCII.
bool IsPrintableToken(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f;
    });
}

}  // namespace

namespace identity_detail {

// The status goes out twice, as the HTTP status and as "code" in the body.
IdentityAnswer Error(const std::string& message, int status) {
    return {status, Json{{"error", {{"code", status}, {"message", message}}}}};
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
    // Runs on each name and value after the split at "&" and "=", so an encoded separator stays
    // part of its text. A malformed % sequence is copied as it is.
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
    // `start` may equal the size, after a closing "&" or for an empty text; the pair is then empty
    // and the loop ends. "a=1&a=2&b" gives a = "1" and b = "".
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

}  // namespace identity_detail

// The function returned owns a copy of the endpoint and makes a new curl handle per call, so
// several threads may use it at once. It blocks its caller until the network answers or the
// timeouts below run out.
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
        // libcurl does not copy this list, so it must live until the transfer is over and is freed
        // by hand after it.
        curl_slist* headers = curl_slist_append(nullptr, header.c_str());
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect is not followed, so the token goes to the configured endpoint only; a 3xx
        // answer then fails the test for 200 below.
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        // Keeps libcurl from using signals for its timeouts, which does not go well with several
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
        // With exceptions off, a text that is not JSON gives a discarded value, which is no object
        // and is refused by the next line.
        const Json me = Json::parse(body, nullptr, false);
        if (!me.is_object()) return std::nullopt;
        auto id = me.find("id");
        // The id has to be there, since the account's uid is found or derived by it. The name is
        // optional and stays empty when missing.
        if (id == me.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
        SocialUser user{id->get<std::string>(), ""};
        if (auto name = me.find("name"); name != me.end() && name->is_string()) user.name = name->get<std::string>();
        return user;
    };
}


std::string SigningKeyFile(const std::string& dataFile) { return dataFile + ".signing-key"; }
std::string RefreshTokenFile(const std::string& dataFile) { return dataFile + ".refresh-tokens"; }

// Without a stored key a new one is made and written before any token can be signed with it. A key
// of the wrong size throws instead of being replaced, since ID tokens signed under the old key
// would no longer verify under a new one.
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
    // Stays true when there is no session file, so that Rewrite makes one; otherwise LoadSessions
    // decides through the reference.
    bool rewrite = true;
    if (auto text = ReadSecretFile(sessionFile)) LoadSessions(*text, rewrite);
    std::lock_guard files(fileMutex_);
    if (rewrite) {
        Rewrite();
    } else {
        // Each write lands at the file's end, a symbolic link in its place is refused, and
        // programs started with exec do not inherit the descriptor. There is no O_CREAT because
        // the file was read just before.
        logFd_ = ::open(sessionFile.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (logFd_ < 0) throw DbError("cannot open " + sessionFile + ": " + std::strerror(errno));
    }
}

Identity::~Identity() {
    if (logFd_ >= 0) ::close(logFd_);
}


int64_t Identity::Now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// With no key configured, every key passes. The sizes are compared first because CRYPTO_memcmp
// reads the same number of bytes from both sides; its time does not depend on where they differ.
bool Identity::KeyMatches(std::string_view apiKey) const {
    if (options_.apiKey.empty()) return true;
    return apiKey.size() == options_.apiKey.size() &&
           CRYPTO_memcmp(apiKey.data(), options_.apiKey.data(), apiKey.size()) == 0;
}

// Issuer, audience and lifetime must agree with what VerifyToken demands. Issued at 1000 with the
// default lifetime, a token expires at 4600.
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

// The form and provider checks come first and the social network is asked last, before any lock is
// taken, so a slow answer holds up this request alone. Only then is the session made, logged and
// answered.
IdentityAnswer Identity::SignInWithIdp(std::string_view apiKey, std::string_view body) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
    // A missing member comes back as null, so the one test for a string covers both a missing and
    // a mistyped one.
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
    // 32 random bytes make 43 characters of unpadded Base64. The token itself goes into the answer
    // only; the maps and the log get its hash.
    const std::string refreshToken = Base64Url(RandomBytes(REFRESH_TOKEN_BYTES));
    const std::string hash = Sha256Hex(refreshToken);
    {
        // The log takes the changes in the order the maps take them; refreshes, which need
        // only the maps, never wait for the log's sync.
        std::lock_guard files(fileMutex_);
        std::string lines;
        // Without an indent and with line breaks escaped, each change is one line of the log. By
        // default dump throws on text that is not UTF-8; `replace` puts a substitute character
        // there, so a strange name cannot break off the change halfway.
        auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n"; };
        {
            // This lock ends with the inner block, before the log is written, so refreshes and
            // checks go on during the disk's sync.
            std::lock_guard lock(mutex_);
            // The account keeps the uid it first had, whatever key signs now.
            auto known = uidOf_.find(session.socialId);
            const bool fresh = known == uidOf_.end();
            // The uid of a new account follows from the key and the social id alone, cut to 28
            // characters.
            session.uid = fresh ? Base64Url(Hmac(key_, "uid:" + user->id)).substr(0, 28) : known->second;
            if (fresh) lines += dump(Json{{"user", session.socialId}, {"uid", session.uid}});
            // A counter orders the sign-ins even when two fall in the same second or the clock is
            // set back.
            session.issued = ++lastIssued_;
            lines += dump(Json{{"add", hash}, {"uid", session.uid}, {"socialId", session.socialId}, {"name", session.name},
                               {"issued", session.issued}, {"created", session.created}});
            AddSession(hash, session);
            // The player's oldest sessions beyond the few kept are forgotten.
            const std::vector<std::string> own = bySocial_[session.socialId];
            // `own` is a copy, so dropping sessions does not disturb the walk. With 9 hashes 0 + 8
            // < 9 drops the oldest and 1 + 8 < 9 ends the loop. Adding on the left avoids a
            // subtraction that would wrap around for fewer than 8.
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

// Neither the session nor the log changes: the client gets back the refresh token it sent. As
// `created` stays that of the sign-in, refreshing does not extend it; with the default of 2592000
// seconds a sign-in at 1000 is refused from 2593000 on.
IdentityAnswer Identity::Refresh(std::string_view apiKey, std::string_view body, std::string_view contentType) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    std::string grantType, refreshToken;
    // A search rather than a comparison, so that "application/json; charset=utf-8" counts as well.
    // Any other type is read as a form.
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
        // Copied under the lock, since another thread may drop the session as soon as it is
        // released.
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

// Signature and times are checked without a lock. Only once something has been revoked is the map
// asked, so until then requests do not compete for mutex_.
std::optional<Json> Identity::Verify(std::string_view idToken) const {
    auto claims = VerifyToken(key_, idToken, Now(), options_.tokenLifetime);
    if (!claims) return std::nullopt;
    if (anyRevoked_) {
        std::lock_guard lock(mutex_);
        auto it = revokedAt_.find(claims->at("sub").get<std::string>());
        // Strictly earlier: after a revocation at 1000 a token issued at 999 is refused and one
        // issued at 1000 is taken, so a new sign-in within that second works.
        if (it != revokedAt_.end() && claims->at("iat").get<int64_t>() < it->second) return std::nullopt;
    }
    return AuthOf(*claims);
}

// The user is taken from the verified token, never from a uid in the body, so a caller can revoke
// only the account whose token it holds.
IdentityAnswer Identity::Revoke(std::string_view apiKey, std::string_view body) {
    if (!KeyMatches(apiKey)) return Error("API key not valid. Please pass a valid API key.");
    const Json request = Json::parse(body, nullptr, false);
    if (!request.is_object()) return Error("INVALID_JSON_PAYLOAD");
    const Json idToken = request.value("idToken", Json());
    if (!idToken.is_string()) return Error("MISSING_ID_TOKEN");
    // Verify may lock mutex_ itself, and a std::mutex cannot be locked twice by one thread, so
    // this comes before the locks below.
    const std::optional<Json> auth = Verify(idToken.get_ref<const std::string&>());
    if (!auth) return Error("INVALID_ID_TOKEN");
    const std::string uid = (*auth)["uid"];
    {
        std::lock_guard files(fileMutex_);
        const int64_t now = Now();
        const Json line = {{"revoke", uid}, {"at", now}};
        try {
            // Here the log comes before the maps, the other way round than in a sign-in: when the
            // write fails nothing has changed in memory and there is nothing to undo.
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

// One bucket per address, holding a minute's worth of sign-ins and refilled evenly. At 20 a minute
// a new address may make 20 at once, then one every 3 seconds. The steady clock keeps changes of
// the system time out of it, and a limit of zero or less turns the check off.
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
    // An address already known keeps its bucket; a new one starts full.
    auto [it, added] = buckets_.try_emplace(peer, Bucket{capacity, now});
    Bucket& bucket = it->second;
    // The refill is worked out from the time passed since the last call, with no timer, and capped
    // so that a long pause saves up no more than one full bucket.
    bucket.tokens = std::min(capacity, bucket.tokens + (now - bucket.at) * perSecond);
    bucket.at = now;
    // A refused call takes nothing, and the fraction gained so far stays in the bucket: at 20 a
    // minute 0.5 becomes 0.83 after one second, still refused, and 1.17 after two, which is
    // enough.
    if (bucket.tokens < 1.0) return false;
    bucket.tokens -= 1.0;
    return true;
}

}  // namespace ornamodb
