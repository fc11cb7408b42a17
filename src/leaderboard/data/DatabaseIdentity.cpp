#include "leaderboard/data/DatabaseIdentity.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "leaderboard/data/FirebaseManager.h"
#include "platform/secrets/SecretStore.h"
#include "framework/AppSettings.h"

namespace {

const std::string* TextOf(const nlohmann::json& j, const char* a, const char* b) {
    for (const char* name : {a, b}) {
        auto it = j.find(name);
        if (it != j.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return &it->get_ref<const std::string&>();
    }
    return nullptr;
}

// The reason an endpoint gives ({"error": {"message": ...}}), short and on one line; tokens
// are never part of it.
std::string ReasonOf(const engine::HttpRequest& request) {
    if (!request.error.empty()) return "no answer";
    std::string reason = "HTTP " + std::to_string(request.status);
    const auto body = nlohmann::json::parse(request.response, nullptr, false);
    if (body.is_object())
        if (auto e = body.find("error"); e != body.end() && e->is_object())
            if (auto m = e->find("message"); m != e->end() && m->is_string()) {
                std::string text = m->get<std::string>().substr(0, 80);
                bool plain = true;
                for (char c : text) plain = plain && ((c >= 'A' && c <= 'Z') || c == '_' || (c >= '0' && c <= '9'));
                if (plain) reason += " " + text;
            }
    return reason;
}

// Whether the service turned the refresh token down, as opposed to not being reached.
bool Refusal(const engine::HttpRequest& request) {
    return request.error.empty() && request.status >= 400 && request.status < 500 && request.status != 408 &&
           request.status != 429;
}

}  // namespace

DatabaseIdentity& DatabaseIdentity::Get() {
    static DatabaseIdentity identity;
    return identity;
}

bool DatabaseIdentity::Enabled() const { return KestrelGame::AppSettings::Current().SignsWrites(); }

std::string DatabaseIdentity::Account() const { return KestrelGame::AppSettings::Current().tokenEndpoint; }

bool DatabaseIdentity::HasSession() {
    if (!Enabled()) return false;
    Settle();
    if (inFlight_ || !idToken_.empty()) return true;
    return platform::CurrentSecrets().Load(Account()).has_value();
}

std::optional<DatabaseIdentity::Tokens> DatabaseIdentity::ReadAnswer(std::string_view body) {
    if (body.size() > MAX_ANSWER_BYTES) return std::nullopt;
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const std::string* id = TextOf(j, "idToken", "id_token");
    const std::string* refresh = TextOf(j, "refreshToken", "refresh_token");
    if (!id || !refresh) return std::nullopt;
    Tokens tokens{*id, *refresh, 0};
    for (const char* name : {"expiresIn", "expires_in"}) {
        auto it = j.find(name);
        if (it == j.end()) continue;
        if (it->is_number_integer()) {
            tokens.expiresIn = it->get<long long>();
        } else if (it->is_string()) {
            const std::string& text = it->get_ref<const std::string&>();
            if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            tokens.expiresIn = std::stoll(text);
        }
    }
    if (tokens.expiresIn <= 0 || tokens.expiresIn > 366LL * 86400) return std::nullopt;
    return tokens;
}

std::shared_ptr<engine::HttpRequest> DatabaseIdentity::Post(const std::string& url, std::string body, const char* type) {
    auto request = std::make_shared<engine::HttpRequest>();
    request->method = engine::HttpRequest::Method::POST;
    request->url = url;
    request->body = std::move(body);
    request->headers.emplace_back(std::string("Content-Type: ") + type);
    engine::Engine::Get().Send(request);
    return request;
}

void DatabaseIdentity::SignIn(std::string_view socialAccessToken) {
    if (!Enabled() || socialAccessToken.empty()) return;
    const auto& s = KestrelGame::AppSettings::Current();
    // A new login replaces whatever session was kept, whoever's it was.
    idToken_.clear();
    platform::CurrentSecrets().Erase();
    // The social token goes in the body only, as the service's form wants it.
    const nlohmann::json body = {
        {"postBody", "access_token=" + FirebaseManager::PercentEncode(socialAccessToken) + "&providerId=facebook.com"},
        {"requestUri", "http://localhost"},
        {"returnSecureToken", true}};
    inFlight_ = Post(FirebaseManager::TrimmedRoot(s.identityEndpoint) +
                         "/v1/accounts:signInWithIdp?key=" + FirebaseManager::PercentEncode(s.identityApiKey),
                     body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
    kind_ = Kind::SignIn;
}

void DatabaseIdentity::StartRefresh(const std::string& refreshToken) {
    const auto& s = KestrelGame::AppSettings::Current();
    inFlight_ = Post(FirebaseManager::TrimmedRoot(s.tokenEndpoint) + "/v1/token?key=" +
                         FirebaseManager::PercentEncode(s.identityApiKey),
                     "grant_type=refresh_token&refresh_token=" + FirebaseManager::PercentEncode(refreshToken),
                     "application/x-www-form-urlencoded");
    kind_ = Kind::Refresh;
}

void DatabaseIdentity::Settle() {
    if (!inFlight_ || !inFlight_->done) return;
    const std::shared_ptr<engine::HttpRequest> request = std::move(inFlight_);
    const Kind kind = kind_;
    kind_ = Kind::None;
    const char* what = kind == Kind::SignIn ? "signing in to the database" : "renewing the database sign-in";
    std::optional<Tokens> tokens;
    if (request->Succeeded()) tokens = ReadAnswer(request->response);
    if (!tokens) {
        engine::Log::Warning(std::string(what) + " failed: " + (request->Succeeded() ? "an unusable answer" : ReasonOf(*request)));
        // A refused refresh token is spent: the player logs in again. One that was not
        // answered is kept for the next try.
        if (kind == Kind::Refresh && (request->Succeeded() || Refusal(*request))) platform::CurrentSecrets().Erase();
        return;
    }
    idToken_ = std::move(tokens->idToken);
    lifetime_ = std::chrono::seconds(tokens->expiresIn);
    expires_ = Now() + lifetime_;
    renewAfterRefusal_ = false;
    platform::SecretStore& secrets = platform::CurrentSecrets();
    if (!secrets.Save(Account(), tokens->refreshToken))
        engine::Log::Warning("the database sign-in cannot be kept in " + secrets.Describe() + ": the next run logs in again");
    engine::Log::Info(kind == Kind::SignIn ? "signed in to the database" : "database sign-in renewed");
}

std::shared_ptr<engine::HttpRequest> DatabaseIdentity::Prepare() {
    if (!Enabled()) return nullptr;
    Settle();
    if (inFlight_) return inFlight_;
    if (Fresh() && !renewAfterRefusal_) return nullptr;
    renewAfterRefusal_ = false;
    const std::optional<std::string> refresh = platform::CurrentSecrets().Load(Account());
    if (!refresh) return nullptr;
    StartRefresh(*refresh);
    return inFlight_;
}

bool DatabaseIdentity::Fresh() const {
    if (idToken_.empty()) return false;
    return Now() + std::min<Clock::duration>(RENEW_BEFORE, lifetime_ / 2) < expires_;
}

std::string DatabaseIdentity::IdToken() {
    Settle();
    if (idToken_.empty() || Now() >= expires_) return {};
    return idToken_;
}

void DatabaseIdentity::Refused(const std::string& token) {
    if (token != idToken_) return;  // already renewed
    idToken_.clear();
    renewAfterRefusal_ = true;
}

void DatabaseIdentity::ForgetMemory() {
    idToken_.clear();
    inFlight_.reset();
    kind_ = Kind::None;
    renewAfterRefusal_ = false;
}

void DatabaseIdentity::Reset() {
    ForgetMemory();
    platform::CurrentSecrets().Erase();
}
