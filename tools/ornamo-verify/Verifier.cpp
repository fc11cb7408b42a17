/*
 * Turns replay entries read from the database into leaderboard records. Follow drives it, either
 * through Stream, whose events reach ChangeAt, or through PassOverAll at intervals; both hand
 * entries to Take, which skips those already judged and passes the rest to Consider. Consider
 * checks the entry, plays it, claims its seed through ClaimGame and only then writes the record.
 * All requests to the database carry token_, which SignIn sets together with tokenExpires_, so a
 * sign-in must come before any Url is built. LoadSettings runs ahead of all this and fills the
 * Settings that a Verifier is made from.
 */
#include "Verifier.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "EventReader.h"
#include "engine/Log.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"

namespace ornamoverify {
namespace {

constexpr size_t MAX_FILE_BYTES = 64 * 1024;
constexpr int FALLBACK_POLL_SECONDS = 10;
constexpr int64_t RENEW_BEFORE_SECONDS = 300;
// The largest signed 32-bit value, 2^31 - 1. The refusal text in Consider spells the same number
// out, so the two must change together.
constexpr int64_t MAX_SCORE = 2147483647;
// A stream silent this long (the database sends keep-alive every 30 s) is taken as dead.
constexpr long STREAM_SILENCE_SECONDS = 90;
// Base64 of the largest replay a reader takes.
constexpr size_t MAX_REPLAY_TEXT = (replay::MAX_BYTES + 2) / 3 * 4;

// Seconds on a clock that setting the system time does not move, so a token's remaining life stays
// right across clock changes. The value means nothing outside this process; CustomToken needs
// calendar time and gets it from SignIn.
int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads a plain file; with `secret`, only one its owner alone can read.
bool ReadFile(const std::string& path, bool secret, std::string& out, std::string& error) {
    // With a secret, a symbolic link as the last part of the path makes the open fail. The checks
    // below use the open descriptor, not the path, so they judge the very file that is then read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (secret ? O_NOFOLLOW : 0));
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + " is not a plain file";
        return false;
    }
    // Any permission bit for group or others refuses the file: mode 0640 & 077 leaves 040 and
    // fails, while 0600 leaves 0 and passes.
    if (secret && (st.st_mode & 077) != 0) {
        ::close(fd);
        error = path + " holds a secret but can be read by others; it must be readable by its owner only (chmod 600)";
        return false;
    }
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any byte arrives; that is no error, and the read
        // is simply made again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            error = "cannot read " + path;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
        // Checked after each block of up to 4096 bytes, so a file of exactly 65536 bytes passes
        // and memory use stays bounded even if the file grows while it is read.
        if (out.size() > MAX_FILE_BYTES) {
            ::close(fd);
            error = path + " is too large";
            return false;
        }
    }
    ::close(fd);
    return true;
}

// Checks the form only: "GB" passes, "gb" and "GBR" do not, and a pair of capitals that names no
// country passes too.
bool IsCountry(const Json& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    return s.size() == 2 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z';
}

bool IsScore(const Json& v) {
    // An unsigned number above the int64 range turns negative in get<int64_t>() and so fails the
    // first comparison. A number written with a fraction, such as 5.0, is a float in this JSON
    // library and is refused.
    return (v.is_number_integer() || v.is_number_unsigned()) && v.get<int64_t>() >= 0 && v.get<int64_t>() <= MAX_SCORE;
}

// The write callback libcurl calls for each piece of a body; `user` is the std::string given as
// CURLOPT_WRITEDATA. Returning anything but the full byte count would make libcurl abort the
// transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string PercentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Plain char may be signed, and a byte above 0x7f would then give a negative index into
        // `hex`. As unsigned, "é" in UTF-8 (bytes C3 A9) becomes %C3%A9, and a slash becomes %2F
        // and cannot split a path.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

bool ValidKey(std::string_view key) {
    // The limit counts bytes, not characters, so a name in a script of three bytes a letter
    // reaches 768 after 256 letters.
    if (key.empty() || key.size() > 768) return false;
    for (const char ch : key) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f || ch == '.' || ch == '$' || ch == '#' || ch == '[' || ch == ']' || ch == '/')
            return false;
    }
    return true;
}

std::string Clean(std::string_view text) { return engine::Log::Outside(text); }

// Members the file leaves out keep the value `settings` came with, which is how the defaults in
// Settings apply. On false, `settings` may already be partly filled and should not be used.
bool LoadSettings(const std::string& file, Settings& settings, std::string& error) {
    std::string text;
    // Read once as a plain file; the secret check follows once it is known to hold one.
    if (!ReadFile(file, false, text, error)) return false;
    // Parsing without exceptions yields a discarded value on bad syntax, which fails the is_object
    // test below. The last argument lets the settings file contain comments; the key file further
    // down is parsed without that.
    const Json j = Json::parse(text, nullptr, false, true);
    if (!j.is_object()) {
        error = file + " is not a JSON object";
        return false;
    }
    // Copies one optional text member. An absent name counts as success and leaves `into` alone;
    // only a member of another type is an error, with `error` already set for the caller.
    auto text_of = [&](const char* name, std::string& into) {
        auto it = j.find(name);
        if (it == j.end()) return true;
        if (!it->is_string()) {
            error = std::string("\"") + name + "\" in " + file + " must be text";
            return false;
        }
        into = it->get<std::string>();
        return true;
    };
    std::string secretFile, keyFile;
    if (!text_of("identityEndpoint", settings.identityEndpoint) || !text_of("serviceAccountKeyFile", keyFile))
        return false;
    if (!keyFile.empty()) {
        std::string keyText;
        // The key file goes through the owner-only check because it holds a private key.
        if (!ReadFile(keyFile, true, keyText, error)) return false;
        const Json key = Json::parse(keyText, nullptr, false);
        if (!key.is_object() || !key.value("client_email", Json()).is_string() ||
            !key.value("private_key", Json()).is_string()) {
            error = keyFile + " is not a service account's key (client_email, private_key)";
            return false;
        }
        settings.serviceAccountEmail = key["client_email"].get<std::string>();
        settings.serviceAccountKey = key["private_key"].get<std::string>();
    }
    if (!text_of("databaseUrl", settings.databaseUrl) || !text_of("tokenEndpoint", settings.tokenEndpoint) ||
        !text_of("apiKey", settings.apiKey) || !text_of("account", settings.account) ||
        !text_of("replaysTable", settings.replaysTable) || !text_of("leaderboardTable", settings.leaderboardTable) ||
        !text_of("gamesTable", settings.gamesTable) ||
        !text_of("secretFile", secretFile) || !text_of("secret", settings.secret))
        return false;
    if (auto it = j.find("pollSeconds"); it != j.end()) {
        if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > 86400) {
            error = "\"pollSeconds\" in " + file + " must be a whole number of seconds from 0 to 86400";
            return false;
        }
        settings.pollSeconds = it->get<int>();
    }
    while (!settings.databaseUrl.empty() && settings.databaseUrl.back() == '/') settings.databaseUrl.pop_back();
    while (!settings.tokenEndpoint.empty() && settings.tokenEndpoint.back() == '/') settings.tokenEndpoint.pop_back();
    if (settings.databaseUrl.rfind("http://", 0) != 0 && settings.databaseUrl.rfind("https://", 0) != 0) {
        error = "\"databaseUrl\" in " + file + " must be an http:// or https:// address";
        return false;
    }
    // Comes after the trailing slashes are stripped and the database address is checked, so the
    // fallback takes over an address already in its final form.
    if (settings.tokenEndpoint.empty()) settings.tokenEndpoint = settings.databaseUrl;
    // These names go into every database address as one path part, so a slash or dot in one is
    // caught at start-up and not at the first request.
    if (!ValidKey(settings.replaysTable) || !ValidKey(settings.leaderboardTable) || !ValidKey(settings.gamesTable)) {
        error = "the tables named in " + file + " are not keys the database can hold";
        return false;
    }
    if (!settings.secret.empty()) {
        // The settings file holds the secret itself: it must be as closed as a key file.
        std::string again;
        if (!ReadFile(file, true, again, error)) return false;
        if (!secretFile.empty()) {
            error = file + " gives both \"secret\" and \"secretFile\"";
            return false;
        }
    } else if (!secretFile.empty()) {
        if (!ReadFile(secretFile, true, settings.secret, error)) return false;
        // Text editors tend to end a file with a line break, which would otherwise be sent as part
        // of the secret. Only line ends are cut; trailing spaces stay.
        while (!settings.secret.empty() && (settings.secret.back() == '\n' || settings.secret.back() == '\r'))
            settings.secret.pop_back();
    }
    while (!settings.identityEndpoint.empty() && settings.identityEndpoint.back() == '/')
        settings.identityEndpoint.pop_back();
    if (!settings.serviceAccountKey.empty()) {
        if (settings.identityEndpoint.empty()) {
            error = file + " gives a service account's key but no \"identityEndpoint\"";
            return false;
        }
        // A trial signature with time 0, whose token is thrown away: a key that cannot be parsed
        // or cannot sign stops the program at start-up, not at the first sign-in.
        if (CustomToken(settings.serviceAccountEmail, settings.serviceAccountKey, settings.account, 0).empty()) {
            error = "the private key of the service account cannot sign";
            return false;
        }
        // With a service account's key no secret is needed, so the check for a missing one below
        // is passed by.
        return true;
    }
    if (settings.secret.empty()) {
        error = file + " names no secret (\"secretFile\", or \"secret\" in a file only its owner reads)";
        return false;
    }
    return true;
}

Verifier::Verifier(Settings settings) : settings_(std::move(settings)) {}

void Verifier::Log(const std::string& line) const {
    if (log_)
        log_(line);
    else
        std::cerr << "ornamo-verify: " << line << std::endl;
}

// An empty `id` addresses the whole table, otherwise one node: table "Replays" and id "a b" give
// <databaseUrl>/Replays/a%20b.json?auth=<token>. The token is fixed into the text, so an address
// built before a sign-in must be built again after it.
std::string Verifier::Url(const std::string& table, const std::string& id) const {
    std::string url = settings_.databaseUrl + "/" + PercentEncode(table);
    if (!id.empty()) url += "/" + PercentEncode(id);
    return url + ".json?auth=" + PercentEncode(token_);
}

// Sends one request and waits for the whole answer. When the transport fails, status stays 0 and
// `error` says why, so a caller that compares status with 200 covers both a refusal and a broken
// connection. Each call has its own handle, which lets it run from inside the stream's callback.
Verifier::Answer Verifier::Request(const std::string& method, const std::string& url, const std::string& body,
                                   const std::string& contentType) {
    Answer answer;
    CURL* curl = curl_easy_init();
    if (!curl) {
        answer.error = "no HTTP client";
        return answer;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_slist* headers = nullptr;
    if (!contentType.empty()) headers = curl_slist_append(headers, ("Content-Type: " + contentType).c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (method != "GET") {
        // libcurl keeps only the pointer to the body, so `body` must live until the transfer is
        // done. The explicit size lets it hold null bytes, and a POST without a body still sends
        // length 0.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    else
        answer.error = curl_easy_strerror(rc);
    curl_easy_cleanup(curl);
    // Freed only after the transfer, because the handle refers to the list and does not copy it. A
    // null list is allowed here.
    curl_slist_free_all(headers);
    return answer;
}

Verifier::Answer Verifier::Signed(const std::string& method, const std::string& table, const std::string& id,
                                  const std::string& body) {
    const std::string type = method == "GET" ? "" : "application/json";
    Answer a = Request(method, Url(table, id), body, type);
    // Url is called a second time on purpose, since SignIn has replaced token_ and the first
    // address still carries the rejected one. There is one repeat only: a second 401 goes back to
    // the caller.
    if (a.status == 401 && SignIn()) a = Request(method, Url(table, id), body, type);
    return a;
}

// The node's key is the seed in decimal and its value the player's id. The first round reads and,
// if told to, writes; after a failed write the second round only reads. If that read still finds
// no owner, the result is Failed, which lets the caller try the entry again later.
Verifier::GameClaim Verifier::ClaimGame(uint32_t seed, const std::string& id, bool make) {
    GameClaim claim;
    const std::string key = std::to_string(seed);
    // Read first: a claim is made once and never changed, so one already there is the answer.
    // A write that is refused (another verifier claimed the game meanwhile) is read again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Answer got = Signed("GET", settings_.gamesTable, key);
        if (got.status != 200) {
            claim.message = "could not read who game " + key + " counts for (" + std::to_string(got.status) + "): " +
                            Clean(got.error.empty() ? got.body : got.error);
            return claim;
        }
        // The database answers a missing node with the JSON text null, which means unclaimed.
        // Unparsable text is neither a string nor null and ends as Failed, so it is never mistaken
        // for a free game.
        const Json owner = Json::parse(got.body, nullptr, false);
        if (owner.is_string()) {
            claim.kind = owner.get_ref<const std::string&>() == id ? GameClaim::Kind::Ours : GameClaim::Kind::Theirs;
            claim.owner = owner.get<std::string>();
            return claim;
        }
        if (!owner.is_null()) {
            claim.message = "the claim of game " + key + " names no player";
            return claim;
        }
        // Looking without claiming lets Consider decide whether a replay is worth playing before
        // it binds the seed to anyone.
        if (!make) {
            claim.kind = GameClaim::Kind::Unclaimed;
            return claim;
        }
        if (attempt > 0) break;
        if (Signed("PUT", settings_.gamesTable, key, Json(id).dump()).status == 200) {
            claim.kind = GameClaim::Kind::Ours;
            claim.owner = id;
            return claim;
        }
    }
    claim.message = "could not claim game " + key + " for " + Clean(id);
    return claim;
}

// tokenExpires_ already lies ahead of the real end of the token, so a fresh token still has some
// life left for the requests that follow.
bool Verifier::TokenFresh() const { return !token_.empty() && SteadySeconds() < tokenExpires_; }

namespace {

// Tokens of this kind use the URL alphabet without padding: "+" becomes "-", "/" becomes "_", and
// the "=" signs at the end are dropped.
std::string Base64UrlOf(std::string_view bytes) {
    std::string text = replay::ToBase64(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

}  // namespace

// Builds header.claims.signature, where the signature covers the first two parts exactly as
// encoded, dot included; encoding them again after signing could break it. `now` is calendar time
// in seconds since 1970, and the token is valid for 3600 seconds from it.
std::string CustomToken(const std::string& email, const std::string& pemKey, const std::string& uid, int64_t now) {
    const Json header = {{"alg", "RS256"}, {"typ", "JWT"}};
    const Json claims = {
        {"iss", email},
        {"sub", email},
        {"aud", "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit"},
        {"iat", now},
        {"exp", now + 3600},
        {"uid", uid},
        {"claims", {{"verifier", true}}},
    };
    const std::string signedPart = Base64UrlOf(header.dump()) + "." + Base64UrlOf(claims.dump());
    // The BIO reads pemKey's own memory without copying it, and is no longer needed once the key
    // has been parsed.
    BIO* bio = BIO_new_mem_buf(pemKey.data(), static_cast<int>(pemKey.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    if (bio) BIO_free(bio);
    if (!key) return {};
    std::string signature;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    size_t length = 0;
    // The first EVP_DigestSignFinal, given no buffer, only reports the largest size the signature
    // can have. The second writes it and sets the true length, hence the second resize. Any
    // failure leaves `signature` empty, which becomes the empty result.
    if (ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSignUpdate(ctx, signedPart.data(), signedPart.size()) == 1 &&
        EVP_DigestSignFinal(ctx, nullptr, &length) == 1) {
        signature.resize(length);
        if (EVP_DigestSignFinal(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length) == 1)
            signature.resize(length);
        else
            signature.clear();
    }
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    if (signature.empty()) return {};
    return signedPart + "." + Base64UrlOf(signature);
}

// Chooses the way by whether a service account's key is set. On success both ways set token_ and
// tokenExpires_ together; on failure both leave the old values as they were and log the reason.
bool Verifier::SignIn() {
    if (!settings_.serviceAccountKey.empty()) {
        // The hosted service: a custom token of our own signing, exchanged for an ID token.
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
        const std::string token =
            CustomToken(settings_.serviceAccountEmail, settings_.serviceAccountKey, settings_.account, now);
        const std::string url = settings_.identityEndpoint + "/v1/accounts:signInWithCustomToken" +
                                (settings_.apiKey.empty() ? "" : "?key=" + PercentEncode(settings_.apiKey));
        const Answer a = Request("POST", url, Json{{"token", token}, {"returnSecureToken", true}}.dump(), "application/json");
        const Json j = Json::parse(a.body, nullptr, false);
        if (a.status != 200 || !j.is_object() || !j.value("idToken", Json()).is_string()) {
            // Starts with the transport's error and prefers the server's own message when the
            // answer holds one, so the log line has a reason for either kind of failure.
            std::string why = a.error;
            if (j.is_object() && j.contains("error") && j["error"].is_object() &&
                j["error"].value("message", Json()).is_string())
                why = j["error"]["message"].get<std::string>();
            Log("the sign-in with the service account's custom token was refused (" + std::to_string(a.status) +
                "): " + Clean(why));
            return false;
        }
        token_ = j["idToken"].get<std::string>();
        int64_t lifetime = 3600;
        // The lifetime arrives as text. If it is missing, is not wholly a number or is not above
        // zero, 3600 seconds is assumed.
        if (auto e = j.find("expiresIn"); e != j.end() && e->is_string()) {
            char* end = nullptr;
            const long long n = std::strtoll(e->get_ref<const std::string&>().c_str(), &end, 10);
            if (end && *end == '\0' && n > 0) lifetime = n;
        }
        // Renews 300 seconds early, but never by more than a fifth of the lifetime, so that short
        // tokens are still of use. For 3600 s the margin is min(300, 720) = 300, renewing after
        // 3300 s; for 600 s it is min(300, 120) = 120, renewing after 480 s.
        tokenExpires_ = SteadySeconds() + lifetime - std::min<int64_t>(RENEW_BEFORE_SECONDS, lifetime / 5);
        return true;
    }
    // The other way in: the account and its secret go as a form to the token endpoint. The
    // answer's names differ from those above, id_token and expires_in, but the lifetime is handled
    // alike.
    const std::string url =
        settings_.tokenEndpoint + "/v1/token" + (settings_.apiKey.empty() ? "" : "?key=" + PercentEncode(settings_.apiKey));
    const std::string body = "grant_type=service_account&account=" + PercentEncode(settings_.account) +
                             "&secret=" + PercentEncode(settings_.secret);
    const Answer a = Request("POST", url, body, "application/x-www-form-urlencoded");
    const Json j = Json::parse(a.body, nullptr, false);
    if (a.status != 200 || !j.is_object() || !j.value("id_token", Json()).is_string()) {
        std::string why = a.error;
        if (j.is_object() && j.contains("error") && j["error"].is_object() && j["error"].value("message", Json()).is_string())
            why = j["error"]["message"].get<std::string>();
        Log("the sign-in as " + Clean(settings_.account) + " was refused (" + std::to_string(a.status) + "): " + Clean(why));
        return false;
    }
    token_ = j["id_token"].get<std::string>();
    int64_t lifetime = 3600;
    if (auto e = j.find("expires_in"); e != j.end() && e->is_string()) {
        char* end = nullptr;
        const long long n = std::strtoll(e->get_ref<const std::string&>().c_str(), &end, 10);
        if (end && *end == '\0' && n > 0) lifetime = n;
    }
    tokenExpires_ = SteadySeconds() + lifetime - std::min<int64_t>(RENEW_BEFORE_SECONDS, lifetime / 5);
    return true;
}

// Judges in order of cost: the entry's form, the board's record, the claim, and last the play
// itself. The result starts as Failed, so every early return that sets no kind means "try again",
// while Refused, NotBeyond and Recorded are final for this entry.
Judgement Verifier::Consider(const std::string& id, const Json& entry) {
    Judgement j;
    const std::string who = Clean(id);
    auto refuse = [&](const std::string& why) {
        j.kind = Judgement::Kind::Refused;
        j.message = "refused the replay of " + who + ": " + why;
        Log(j.message);
        return j;
    };
    if (!ValidKey(id)) return refuse("its key cannot name a record");
    if (!entry.is_object()) return refuse("it is not a replay entry");
    // A missing member comes back as null and fails its type check below, so absent and wrongly
    // typed fields are refused alike.
    const Json replayText = entry.value("Replay", Json()), claim = entry.value("Score", Json()),
               name = entry.value("UserName", Json()), country = entry.value("CountryCode", Json());
    // The length is tested before decoding, so an oversized text costs no decoding or playing.
    if (!replayText.is_string() || replayText.get_ref<const std::string&>().size() > MAX_REPLAY_TEXT)
        return refuse("its replay is not text of a replay's size");
    if (!IsScore(claim)) return refuse("its claimed score is not a whole number from 0 to 2147483647");
    // The limit is 256 bytes, as size() counts bytes and one UTF-8 character takes up to four.
    if (!name.is_string() || name.get_ref<const std::string&>().size() > 64 * 4) return refuse("its name is not text");
    if (!IsCountry(country)) return refuse("its country is not two capital letters");
    const int64_t claimed = claim.get<int64_t>();

    // Reached only by well-formed entries, so malformed ones are refused without any request.
    // Nothing is logged here because SignIn has already logged its reason.
    if (!TokenFresh() && !SignIn()) {
        j.message = "could not sign in to judge the replay of " + who;
        return j;
    }
    // The board's record first: a replay that cannot beat it is not played at all.
    const Answer stored = Request("GET", Url(settings_.leaderboardTable, id));
    if (stored.status != 200) {
        j.message = "could not read the record of " + who + " (" + std::to_string(stored.status) + "): " +
                    Clean(stored.error.empty() ? stored.body : stored.error);
        Log(j.message);
        return j;
    }
    const Json record = Json::parse(stored.body, nullptr, false);
    // An equal score is not beyond the record: with 500 on the board, a claim of 500 changes
    // nothing and 501 goes on. A player with no record yet reads as null, which leaves this false.
    const bool notBeyond =
        record.is_object() && IsScore(record.value("Score", Json())) && record["Score"].get<int64_t>() >= claimed;
    const std::string notBeyondLine = notBeyond ? "the replay of " + who + " claims " + std::to_string(claimed) +
                                                      ", not beyond the board's " +
                                                      std::to_string(record["Score"].get<int64_t>())
                                                : std::string();
    auto leftUnplayed = [&] {
        j.kind = Judgement::Kind::NotBeyond;
        j.message = notBeyondLine;
        Log(j.message);
        return j;
    };
    const auto bytes = replay::FromBase64(replayText.get_ref<const std::string&>());
    if (notBeyond) {
        // It earns no record, but its game is still the player's: one nobody has claimed yet is
        // played and claimed, so that a copy of it cannot be recorded for another player.
        // Anything else is left unplayed.
        if (!bytes) return leftUnplayed();
        // Decodes the replay only to learn its seed; nothing is played yet.
        const replay::ReadResult peek = replay::Read(*bytes);
        if (!peek.replay) return leftUnplayed();
        const GameClaim known = ClaimGame(peek.replay->seed, id, false);
        if (known.kind == GameClaim::Kind::Failed) {
            j.message = known.message;
            Log(j.message);
            return j;
        }
        // A game that already has an owner, this player or another, has nothing left to settle.
        // Only an unclaimed one goes on to be played, since a claim must rest on a replay that
        // proved true.
        if (known.kind != GameClaim::Kind::Unclaimed) return leftUnplayed();
    }
    if (!bytes) return refuse("its replay is not base64");
    // The game's own log lines while it plays (its art is not loaded here) are not the verifier's.
    engine::Log::Sink previous = engine::Log::SetSink([](engine::LogLevel, std::string_view) {});
    const replay::Verdict verdict = replay::Verify(*bytes);
    // Put back before any refusal below is logged. The sink belongs to the engine's log as a
    // whole, so leaving the empty one in place would silence later lines as well.
    engine::Log::SetSink(std::move(previous));
    if (!verdict.whole)
        return refuse(std::string("(") + replay::RefusalName(verdict.refusal) + "): " + Clean(verdict.message));
    // The score must match exactly; a replay that plays to more than it claims is refused too.
    if (verdict.outcome.score != claimed)
        return refuse("it claims " + std::to_string(claimed) + " but plays to " + std::to_string(verdict.outcome.score));

    // The game counts for one player only. Its claim is written before the record: a stop
    // between the two leaves a claim whose record the next look writes (the same player's
    // replay is still there), never a record whose game another could claim again.
    const replay::ReadResult read = replay::Read(*bytes);
    if (!read.replay) return refuse("(" + std::string(replay::RefusalName(read.refusal)) + "): " + Clean(read.message));
    const uint32_t seed = read.replay->seed;
    // Claims the seed if it is still free. A repeat by the same player returns Ours, so judging an
    // entry again after a failed record write passes this point without trouble.
    const GameClaim game = ClaimGame(seed, id);
    if (game.kind == GameClaim::Kind::Failed) {
        j.message = game.message;
        Log(j.message);
        return j;
    }
    if (game.kind == GameClaim::Kind::Theirs)
        return refuse("it is a copy of a game verified for " + Clean(game.owner) + " (seed " + std::to_string(seed) + ")");
    // The claim was the only purpose of playing this one. Returning here keeps a lower score from
    // overwriting the better record on the board.
    if (notBeyond) {
        j.kind = Judgement::Kind::NotBeyond;
        j.message = notBeyondLine + "; its game (seed " + std::to_string(seed) + ") is claimed for " + who;
        Log(j.message);
        return j;
    }

    // The score is the one the play confirmed, and FbId is the key the entry was stored under, not
    // anything the entry says of itself.
    const Json write = {{"CountryCode", country}, {"FbId", id}, {"Score", claimed}, {"UserName", name}};
    const Answer put = Signed("PUT", settings_.leaderboardTable, id, write.dump());
    if (put.status != 200) {
        j.message = "could not write the record of " + who + " (" + std::to_string(put.status) + "): " +
                    Clean(put.error.empty() ? put.body : put.error);
        Log(j.message);
        return j;
    }
    j.kind = Judgement::Kind::Recorded;
    j.message = "recorded " + std::to_string(claimed) + " for " + who + " (" + std::to_string(verdict.frames) +
                " frames played again)";
    Log(j.message);
    return j;
}

// Remembers a hash of each entry judged, so a poll or a reconnected stream that delivers
// everything again does not play it all again. A changed entry hashes differently and is judged
// anew; a deleted one is forgotten, so the same replay sent later is judged again.
void Verifier::Take(const std::string& id, const Json& entry) {
    if (entry.is_null()) {
        seen_.erase(id);
        return;
    }
    // The JSON object keeps its members sorted, so the same entry with its members in another
    // order gives the same hash. The replace handler keeps dump from throwing on text that is not
    // valid UTF-8.
    const size_t hash = std::hash<std::string>()(entry.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (auto it = seen_.find(id); it != seen_.end() && it->second == hash) return;  // judged already
    const Judgement j = Consider(id, entry);
    // A failure (the network, a sign-in) is tried again at the next look; a verdict is kept.
    if (j.kind == Judgement::Kind::Failed)
        seen_.erase(id);
    else
        seen_[id] = hash;
}

// True means the table was read, not that every replay was judged well: single failures are logged
// by Consider and come up again at the next pass, as Take does not remember them.
bool Verifier::PassOverAll() {
    if (!TokenFresh() && !SignIn()) return false;
    const Answer a = Request("GET", Url(settings_.replaysTable));
    if (a.status != 200) {
        Log("could not read the replays (" + std::to_string(a.status) + "): " + Clean(a.error.empty() ? a.body : a.error));
        return false;
    }
    const Json all = Json::parse(a.body, nullptr, false);
    // An empty table is answered with null, which is a normal state and not an error.
    if (all.is_null()) return true;
    if (!all.is_object()) {
        Log("the replays' node is not an object");
        return false;
    }
    for (auto it = all.begin(); it != all.end(); ++it) Take(it.key(), it.value());
    return true;
}

void Verifier::ChangeAt(const std::string& path, const Json& data, bool patch) {
    // "/" the whole node (or, for a patch, some of its children); "/<id>" one entry (or
    // some of its members); deeper, a member of an entry, which is read again whole.
    std::vector<std::string> parts;
    // Starts at 1 to skip the leading slash and drops empty parts. "/" gives no parts, "/abc"
    // gives {abc}, and "/abc/Score" gives {abc, Score}.
    for (size_t at = 1; at <= path.size();) {
        const size_t slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    if (parts.empty()) {
        // A put of null at the root means the whole table is gone, so every remembered hash goes
        // with it.
        if (data.is_null() && !patch) {
            seen_.clear();
            return;
        }
        if (!data.is_object()) return;
        for (auto it = data.begin(); it != data.end(); ++it) Take(it.key(), it.value());
        return;
    }
    const std::string& id = parts[0];
    // A put on one entry carries it whole and needs no further request. A patch, or a change
    // deeper down, carries only a part, and judging or hashing that part would be wrong, so the
    // entry is fetched below.
    if (parts.size() == 1 && !patch) return Take(id, data);
    // The id is about to go into an address. Where no address is built, as in the line above,
    // Consider makes this check itself.
    if (!ValidKey(id)) return;
    const Answer a = Request("GET", Url(settings_.replaysTable, id));
    if (a.status != 200) {
        Log("could not read the replay of " + Clean(id) + " (" + std::to_string(a.status) + ")");
        return;
    }
    Take(id, Json::parse(a.body, nullptr, false));
}

namespace {

// What the two libcurl callbacks share for one connection. It points at locals of Stream and at
// the caller's stop flag, so it must not outlive that call.
struct StreamState {
    EventReader* reader = nullptr;
    CURL* curl = nullptr;
    bool checked = false;
    bool isStream = false;
    const std::atomic<bool>* stop = nullptr;
    const bool* endNow = nullptr;  // set by an event that ends the stream
    int64_t renewAt = 0;
};

size_t StreamBytes(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<StreamState*>(user);
    // Status and content type are known once the first body bytes arrive, so the test is made
    // once, here. An answer without a body never sets `checked`, and Stream then treats it as a
    // connection to try again.
    if (!s.checked) {
        s.checked = true;
        long status = 0;
        const char* type = nullptr;
        curl_easy_getinfo(s.curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(s.curl, CURLINFO_CONTENT_TYPE, &type);
        s.isStream = status == 200 && type && std::string_view(type).find("text/event-stream") != std::string_view::npos;
    }
    if (!s.isStream) return 0;  // not a stream: given up, and polled instead
    // Feed runs the event handler before it returns, so endNow may have been set by these very
    // bytes. Returning 0 for a non-empty piece makes libcurl stop with CURLE_WRITE_ERROR.
    if (!s.reader->Feed(std::string_view(data, size * count)) || *s.endNow) return 0;
    return size * count;
}

// libcurl calls this regularly even when no data flows, so a stop or a due renewal is noticed on a
// silent stream. A non-zero result ends the transfer with CURLE_ABORTED_BY_CALLBACK.
int StreamProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& s = *static_cast<StreamState*>(user);
    // Ends the stream to stop, or to sign in again before the token runs out.
    return (s.stop->load() || *s.endNow || SteadySeconds() >= s.renewAt) ? 1 : 0;
}

}  // namespace

// Holds one connection until it ends. True means connect again, and that includes a failed
// sign-in, which is no sign that streams are lacking; false makes Follow change to polling.
// Replays are judged inside the read callback, so no further events are read while one plays.
bool Verifier::Stream(const std::atomic<bool>& stop) {
    if (!TokenFresh() && !SignIn()) return true;
    bool endNow = false;
    EventReader reader([&](StreamEvent&& e) {
        // One piece of data may hold several events; those after the one that ended the stream are
        // dropped.
        if (endNow) return;
        if (e.type == "put" || e.type == "patch") {
            if (auto change = ReadChange(e.data)) ChangeAt(change->path, change->data, e.type == "patch");
        } else if (e.type == "cancel") {
            Log("the database ended the stream: the rules no longer allow reading the replays");
            endNow = true;
        } else if (e.type == "auth_revoked") {
            // With the token cleared, TokenFresh is false and the next call signs in before it
            // connects.
            token_.clear();
            endNow = true;
        }
    });
    StreamState state;
    state.reader = &reader;
    state.stop = &stop;
    state.endNow = &endNow;
    // Taken once for this connection, whose address holds the current token. A sign-in made
    // meanwhile by Signed does not extend it.
    state.renewAt = tokenExpires_;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    state.curl = curl;
    const std::string url = Url(settings_.replaysTable);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);  // the hosted service may send a stream elsewhere
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 3L);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Under 1 byte a second for 90 seconds ends the transfer. This stands in for the overall
    // timeout that Request sets, which would cut a healthy long stream.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, STREAM_SILENCE_SECONDS);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &StreamBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StreamProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/event-stream");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (state.checked && !state.isStream) return false;
    if (reader.Broken()) Log("the stream sent an event beyond the limit; reading it again");
    // The two codes left out are the ones our own callbacks cause, for a stop, a renewal, an ended
    // stream or a broken event, so they are not reported as faults of the connection.
    if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR && rc != CURLE_ABORTED_BY_CALLBACK && !stop.load())
        Log(std::string("the stream broke off: ") + curl_easy_strerror(rc));
    return true;
}

void Verifier::Follow(const std::atomic<bool>& stop) {
    // A pollSeconds above zero chooses polling from the start. Otherwise streaming is tried, and
    // once it is given up this call polls to its end.
    bool streaming = settings_.pollSeconds == 0;
    // Sleeps in steps of 100 ms, so a stop is noticed within about a tenth of a second: 10 seconds
    // are 100 steps with a check before each.
    auto pause = [&](int seconds) {
        for (int i = 0; i < seconds * 10 && !stop.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    if (streaming) Log("following " + Clean(settings_.replaysTable) + " by the event stream");
    while (!stop.load()) {
        if (streaming) {
            if (!Stream(stop)) {
                streaming = false;
                Log("the database offers no event stream; polling every " + std::to_string(FALLBACK_POLL_SECONDS) + " s");
                continue;
            }
            if (!stop.load()) pause(1);  // before reconnecting
            continue;
        }
        PassOverAll();
        // pollSeconds is 0 here only after the fall back from streaming, and the fixed interval
        // then takes its place so that the loop does not spin.
        pause(settings_.pollSeconds > 0 ? settings_.pollSeconds : FALLBACK_POLL_SECONDS);
    }
}

}  // namespace ornamoverify
