// The identity service's sessions: the refresh tokens it issued, kept in an append-only log.
#include "Identity.h"
#include "IdentityDetail.h"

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

using namespace identity_detail;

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

}  // namespace ornamodb
