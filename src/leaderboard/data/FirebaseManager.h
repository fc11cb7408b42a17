#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Routine.h"
#include "leaderboard/data/DatabaseIdentity.h"
#include "framework/KestrelSingleton.h"

// The game's only door to the realtime database, over its REST interface. A
// caller names a node with a starting call, narrows it with filter calls, then
// starts the GET routine of Build on this singleton; records go out with PUT.
//
//   auto* db = FirebaseManager::Instance();
//   db->GetAllData("Leaderboard").OrderBy("Score").LimitToLast(5);
//   db->StartRoutine(db->Build([](int flag, std::string text) { ... }));
//
// Every text value in an address is outside text: it is written as a JSON
// string and percent-encoded, so no value can add or change a parameter. An id
// that the database could not hold as a key is refused before anything is sent.
class FirebaseManager final : public KestrelGame::KestrelSingleton<FirebaseManager> {
public:
    // (result flag: 1 success, 0 failure; the answer body, or the error text)
    using GetCallback = std::function<void(int, std::string)>;
    // (result flag: 1 written, 0 not written this time, REFUSED_FOR_GOOD refused for good)
    using SaveCallback = std::function<void(int)>;
    // A write the database refuses whatever token it carries (its rules, a record it
    // cannot take: 400, 403, or 401 after a renewed token): sending it again as it is
    // changes nothing. Below 1 like every failure.
    static constexpr int REFUSED_FOR_GOOD = -1;

    // Answers beyond this are refused unread: no leaderboard page comes near it.
    static constexpr size_t MAX_ANSWER_BYTES = 4u * 1024u * 1024u;
    // The database refuses longer keys.
    static constexpr size_t MAX_KEY_BYTES = 768;

    // Root address of the database, without a trailing slash; empty plays
    // offline. Starts as the `databaseUrl` setting.
    std::string FirebaseUrl;

    FirebaseManager();

    // --- starting calls: replace the address being built ----------------------
    FirebaseManager& GetAllData(std::string_view table);
    FirebaseManager& GetDataById(std::string_view table, std::string_view id);

    // --- filter calls: append one parameter -----------------------------------
    FirebaseManager& OrderBy(std::string_view element);
    FirebaseManager& OrderByKey(std::string_view element);
    FirebaseManager& OrderByChild(std::string_view element);
    FirebaseManager& EqualTo(std::string_view element);
    FirebaseManager& LimitToFirst(int32_t value);
    FirebaseManager& LimitToLast(int32_t value);
    FirebaseManager& EndAt(int32_t value);
    // shallow=true: the node's keys, each with true, instead of what lies under them.
    FirebaseManager& Shallow();

    // The address as built so far.
    [[nodiscard]] const std::string& Url() const { return _url; }

    // --- send calls ------------------------------------------------------------
    // The GET of the address built so far. The address is taken when the routine
    // starts, so the next chain may begin at once. The callback may be empty.
    // The routine touches the manager only before its first wait, so any
    // behaviour may own it; it ends, unanswered, with its owner.
    engine::Routine Build(GetCallback callback);

    // Starts Save<T> on this manager.
    template <class T>
    void SaveData(const T& data, std::string table, std::string id, SaveCallback callback = {}) {
        StartRoutine(Save<T>(data, std::move(table), std::move(id), std::move(callback)));
    }

    // PUTs one record under table/id and reports the outcome.
    template <class T>
    engine::Routine Save(T data, std::string table, std::string id, SaveCallback callback) {
        return Put(Serialize(data), std::move(table), std::move(id), std::move(callback));
    }

    // PUTs one record under table/id without waiting for the outcome.
    template <class T>
    void SendData(const T& data, std::string table, std::string id) {
        try {
            StartRoutine(Put(Serialize(data), std::move(table), std::move(id), {}));
        } catch (const std::exception&) {
            // Fire and forget: nothing to report to.
        }
    }

    // Every write: signed with the database's ID token when writes are signed (waiting for
    // the sign-in or its renewal first), renewed and sent once more after a 401; a refusal
    // that the renewal does not mend reports REFUSED_FOR_GOOD. Like the
    // GET routine it touches the manager only before its first wait, so any behaviour may own it.
    engine::Routine Put(std::string body, std::string table, std::string id, SaveCallback callback);

    // --- address pieces, public for tests and the fuzz targets ----------------
    // True when the database can hold `id` as one key.
    [[nodiscard]] static bool IsValidKey(std::string_view id);
    // Percent-encodes every byte outside the unreserved set of RFC 3986.
    [[nodiscard]] static std::string PercentEncode(std::string_view text);
    // The root without white space around it.
    [[nodiscard]] static std::string TrimmedRoot(std::string_view root);

private:
    template <class T>
    static std::string Serialize(const T& data) {
        nlohmann::ordered_json json = data;
        // Names from the social network are not always valid UTF-8; a replacement beats a lost upload.
        return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }

    FirebaseManager& AppendText(std::string_view name, std::string_view value);
    FirebaseManager& AppendInt(std::string_view name, int32_t value);
    // The started PUT under `root`, or nothing (and a log line) when it may not go out.
    // `auth`: the ID token it carries; empty for none. Touches no manager: a write may
    // outlive the manager that started it.
    static std::shared_ptr<engine::HttpRequest> StartPut(std::string_view root, std::string body,
                                                         std::string_view table, std::string_view id,
                                                         std::string_view auth);
    // 1, 0, or REFUSED_FOR_GOOD.
    static int FinishPut(const engine::HttpRequest& request);

    std::string _url;
};
