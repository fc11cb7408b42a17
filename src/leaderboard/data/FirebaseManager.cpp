#include "leaderboard/data/FirebaseManager.h"

#include <algorithm>
#include <utility>

#include "engine/HttpRules.h"
#include "engine/Log.h"
#include "framework/AppSettings.h"

namespace {

constexpr const char* READ_DONE = "GetCompleat complete!";
constexpr const char* WRITE_DONE = "Upload complete!";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string Trim(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// An error body is outside text too: what reaches the log is cleaned, short and on one line.
std::string OneLine(std::string_view text) { return engine::Log::Outside(text); }

// What went wrong with a finished request, for the log and the read callback.
std::string ErrorText(const engine::HttpRequest& request) {
    if (!request.error.empty()) return "database request failed: " + OneLine(request.error);
    std::string text = "database answered HTTP " + std::to_string(request.status);
    // The database explains refusals as {"error": "..."}.
    const auto body = nlohmann::json::parse(request.response, nullptr, false);
    if (body.is_object()) {
        if (auto it = body.find("error"); it != body.end() && it->is_string())
            return text + ": " + OneLine(it->get_ref<const std::string&>());
    }
    if (!request.response.empty()) text += ": " + OneLine(request.response);
    return text;
}

}  // namespace

FirebaseManager::FirebaseManager() : FirebaseUrl(KestrelGame::AppSettings::Current().databaseUrl) {}

std::string FirebaseManager::TrimmedRoot(std::string_view root) { return Trim(root); }

std::string FirebaseManager::PercentEncode(std::string_view text) { return engine::http::PercentEncode(text); }

bool FirebaseManager::IsValidKey(std::string_view id) {
    if (id.empty() || id.size() > MAX_KEY_BYTES) return false;
    return std::none_of(id.begin(), id.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f || ch == '.' || ch == '$' || ch == '#' || ch == '[' || ch == ']' || ch == '/';
    });
}

FirebaseManager& FirebaseManager::GetAllData(std::string_view table) {
    _url = TrimmedRoot(FirebaseUrl) + "/" + std::string(table) + ".json";
    return *this;
}

FirebaseManager& FirebaseManager::GetDataById(std::string_view table, std::string_view id) {
    _url = TrimmedRoot(FirebaseUrl) + "/" + std::string(table) + "/" + PercentEncode(id) + ".json";
    return *this;
}

FirebaseManager& FirebaseManager::AppendText(std::string_view name, std::string_view value) {
    // A JSON string, as the database reads it, then encoded so that no quote,
    // ampersand, "#" or space in it can end the value or start another parameter.
    const std::string quoted =
        nlohmann::json(std::string(value)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    _url += _url.find('?') == std::string::npos ? '?' : '&';
    _url += name;
    _url += '=';
    _url += PercentEncode(quoted);
    return *this;
}

FirebaseManager& FirebaseManager::AppendInt(std::string_view name, int32_t value) {
    _url += _url.find('?') == std::string::npos ? '?' : '&';
    _url += name;
    _url += '=';
    _url += std::to_string(value);
    return *this;
}

FirebaseManager& FirebaseManager::OrderBy(std::string_view element) { return AppendText("orderBy", element); }
FirebaseManager& FirebaseManager::OrderByKey(std::string_view element) { return AppendText("orderByKey", element); }
FirebaseManager& FirebaseManager::OrderByChild(std::string_view element) { return AppendText("orderByChild", element); }
FirebaseManager& FirebaseManager::EqualTo(std::string_view element) { return AppendText("equalTo", element); }
FirebaseManager& FirebaseManager::LimitToFirst(int32_t value) { return AppendInt("limitToFirst", value); }
FirebaseManager& FirebaseManager::LimitToLast(int32_t value) { return AppendInt("limitToLast", value); }
FirebaseManager& FirebaseManager::EndAt(int32_t value) { return AppendInt("endAt", value); }
FirebaseManager& FirebaseManager::Shallow() {
    _url += _url.find('?') == std::string::npos ? "?shallow=true" : "&shallow=true";
    return *this;
}

engine::Routine FirebaseManager::Build(GetCallback callback) {
    // Taken before the first wait: the caller's next chain may rewrite _url at once.
    const std::string url = Trim(_url);
    const bool offline = TrimmedRoot(FirebaseUrl).empty();
    if (offline) {
        const std::string error = "no database configured: playing offline";
        engine::Log::Info(error);
        if (callback) callback(0, error);
        co_return;
    }
    auto request = std::make_shared<engine::HttpRequest>();
    request->method = engine::HttpRequest::Method::GET;
    request->url = url;
    engine::Engine::Get().Send(request);
    co_await engine::WaitForAnswer(request);

    // From here on nothing of the manager is touched: its owner may be another behaviour.
    if (!request->Succeeded()) {
        const std::string error = ErrorText(*request);
        engine::Log::Warning(error);
        if (callback) callback(0, error);
        co_return;
    }
    if (request->response.size() > MAX_ANSWER_BYTES) {
        const std::string error = "database answer larger than " + std::to_string(MAX_ANSWER_BYTES) + " bytes";
        engine::Log::Warning(error);
        if (callback) callback(0, error);
        co_return;
    }
    engine::Log::Info(READ_DONE);
    if (callback) callback(1, std::move(request->response));
}

engine::Routine FirebaseManager::Put(std::string body, std::string table, std::string id, SaveCallback callback) {
    DatabaseIdentity& identity = DatabaseIdentity::Get();
    // Taken before the first wait: the routine may run on a behaviour that outlives this manager.
    const std::string root = TrimmedRoot(FirebaseUrl);
    int flag = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string auth;
        if (identity.Enabled()) {
            // The exchange after a login, or a renewal: a few rounds at most, each one answer.
            // One that failed is not tried again at once: the write goes with the token
            // still held, if one is, and the next write tries again.
            for (int round = 0; round < 3; ++round) {
                std::shared_ptr<engine::HttpRequest> wait = identity.Prepare();
                if (!wait) break;
                co_await engine::WaitForAnswer(wait);
                if (!wait->Succeeded()) break;
            }
            auth = identity.IdToken();
            if (auth.empty()) {
                // With a refresh token still kept the database was only out of reach: the
                // next write renews; without one the player must log in again.
                engine::Log::Warning(identity.HasSession()
                                         ? "the record is not written: the database's sign-in could not be renewed"
                                         : "the record is not written: not signed in to the database (log in again)");
                break;
            }
        }
        std::shared_ptr<engine::HttpRequest> request = StartPut(root, body, table, id, auth);
        if (!request) break;
        co_await engine::WaitForAnswer(request);
        if (request->status == 401 && !auth.empty() && attempt == 0) {
            identity.Refused(auth);
            continue;
        }
        flag = FinishPut(*request);
        break;
    }
    if (callback) callback(flag);
}

std::shared_ptr<engine::HttpRequest> FirebaseManager::StartPut(std::string_view root, std::string body,
                                                               std::string_view table, std::string_view id,
                                                               std::string_view auth) {
    if (root.empty()) {
        engine::Log::Info("no database configured: the record is not written");
        return nullptr;
    }
    if (!IsValidKey(id)) {
        // An id with "/", "." or the like would land the record on another node.
        engine::Log::Warning("the record is not written: its id cannot be a database key");
        return nullptr;
    }
    auto request = std::make_shared<engine::HttpRequest>();
    request->method = engine::HttpRequest::Method::PUT;
    request->url = std::string(root) + "/" + std::string(table) + "/" + PercentEncode(id) + ".json";
    if (!auth.empty()) request->url += "?auth=" + PercentEncode(auth);
    request->body = std::move(body);
    request->headers.emplace_back("Content-Type: application/json; charset=utf-8");
    engine::Engine::Get().Send(request);
    return request;
}

int FirebaseManager::FinishPut(const engine::HttpRequest& request) {
    if (!request.Succeeded()) {
        // A 401 gets here only when a renewed token did not mend it, or with no token at all.
        const bool refused =
            request.error.empty() && (request.status == 400 || request.status == 401 || request.status == 403);
        engine::Log::Warning((refused ? "the database refuses the record: " : "") + ErrorText(request));
        return refused ? REFUSED_FOR_GOOD : 0;
    }
    engine::Log::Info(WRITE_DONE);
    return 1;
}
