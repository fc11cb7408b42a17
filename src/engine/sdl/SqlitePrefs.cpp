#include <sqlite3.h>

#include <climits>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "engine/Log.h"
#include "engine/Prefs.h"

// On-disk layout: one table, prefs(key TEXT PRIMARY KEY, type TEXT, value), where
// type is "int", "float" or "string" and value holds the matching SQLite type.
// The value column has no declared type on purpose: no affinity, so a string
// such as "007" is never turned into a number.
//
// Durability: WAL journal with synchronous=FULL. In WAL mode FULL syncs the log
// at every COMMIT, so a commit that returned is on disk. With the DELETE
// journal the commit point is the unlink of the journal, which FULL does not
// sync (only EXTRA does); a power cut just after could bring the journal back
// and roll the save back. Against a killed process both hold, since written
// pages stay in the kernel; the difference is power loss.

namespace engine {
namespace {

struct DbCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

using Value = std::variant<int, float, std::string>;
using ValueMap = std::map<std::string, Value, std::less<>>;

constexpr int BUSY_TIMEOUT_MS = 2000;
constexpr std::string_view TYPE_INT = "int";
constexpr std::string_view TYPE_FLOAT = "float";
constexpr std::string_view TYPE_STRING = "string";

StmtHandle Prepare(sqlite3* db, std::string_view sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    return StmtHandle(raw);
}

// Runs a statement whose rows, if any, are of no interest.
int Exec(sqlite3* db, std::string_view sql) {
    int rc = SQLITE_OK;
    StmtHandle stmt = Prepare(db, sql, rc);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string ColumnText(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

enum class OpenStatus { Ready, Unreadable, Unavailable };

struct OpenResult {
    OpenStatus status = OpenStatus::Unavailable;
    DbHandle db;
    ValueMap values;
    std::string problem;
};

// Only damage is a reason to move a file aside. Anything else (no permission,
// locked by another process, I/O trouble) may pass, and the file may hold the
// player's progress.
bool MeansUnreadable(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

OpenResult Failure(OpenStatus status, std::string problem) {
    OpenResult result;
    result.status = status;
    result.problem = std::move(problem);
    return result;
}

OpenResult SqliteFailure(sqlite3* db, int rc, std::string_view during) {
    return Failure(MeansUnreadable(rc) ? OpenStatus::Unreadable : OpenStatus::Unavailable,
                   std::string(during) + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// Returns an empty text when the prefs table is ours, else what is wrong with it.
std::string CheckColumns(sqlite3* db, int& rc) {
    StmtHandle info = Prepare(db, "PRAGMA table_info(prefs)", rc);
    if (rc != SQLITE_OK) return "reading the columns";
    constexpr std::string_view EXPECTED[] = {"key", "type", "value"};
    int count = 0;
    bool keyIsPrimary = false;
    bool namesMatch = true;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        // table_info rows: cid, name, type, notnull, dflt_value, pk
        if (count < 3) {
            namesMatch = namesMatch && ColumnText(info.get(), 1) == EXPECTED[count];
            if (count == 0) keyIsPrimary = sqlite3_column_int(info.get(), 5) == 1;
        }
        ++count;
    }
    if (rc != SQLITE_DONE) return "reading the columns";
    rc = SQLITE_OK;
    if (count != 3 || !namesMatch || !keyIsPrimary) return "the prefs table has other columns";
    return {};
}

std::optional<Value> ReadValue(sqlite3_stmt* rows, std::string_view type) {
    const int storage = sqlite3_column_type(rows, 2);
    if (type == TYPE_INT && storage == SQLITE_INTEGER) {
        const sqlite3_int64 number = sqlite3_column_int64(rows, 2);
        if (number < INT_MIN || number > INT_MAX) return std::nullopt;
        return Value(static_cast<int>(number));
    }
    if (type == TYPE_FLOAT && storage == SQLITE_FLOAT) return Value(static_cast<float>(sqlite3_column_double(rows, 2)));
    // SQLite cannot hold a NaN; it is written as NULL.
    if (type == TYPE_FLOAT && storage == SQLITE_NULL) return Value(std::nanf(""));
    if (type == TYPE_STRING && storage == SQLITE_TEXT) return Value(ColumnText(rows, 2));
    return std::nullopt;
}

// Opens the file and reads all of it now: a damaged file has to be found before
// the game reads its first value, not at some later save.
OpenResult OpenStore(const std::string& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) return Failure(OpenStatus::Unavailable, std::string("opening: ") + sqlite3_errstr(rc));
    sqlite3_busy_timeout(db.get(), BUSY_TIMEOUT_MS);
    // Until the file has proved readable, closing must not checkpoint a leftover
    // -wal into it: a file set aside should stay as it was found.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    StmtHandle check = Prepare(db.get(), "PRAGMA quick_check", rc);
    if (rc != SQLITE_OK) return SqliteFailure(db.get(), rc, "checking");
    std::string verdict;
    int verdictRows = 0;
    while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
        if (verdictRows++ == 0) verdict = ColumnText(check.get(), 0);
    }
    if (rc != SQLITE_DONE) return SqliteFailure(db.get(), rc, "checking");
    if (verdictRows != 1 || verdict != "ok") return Failure(OpenStatus::Unreadable, "integrity check: " + verdict);
    check.reset();

    StmtHandle tables = Prepare(db.get(),
                                "SELECT count(*), coalesce(sum(type = 'table' AND name = 'prefs'), 0)"
                                " FROM sqlite_master",
                                rc);
    if (rc != SQLITE_OK) return SqliteFailure(db.get(), rc, "reading the schema");
    rc = sqlite3_step(tables.get());
    if (rc != SQLITE_ROW) return SqliteFailure(db.get(), rc, "reading the schema");
    const bool empty = sqlite3_column_int(tables.get(), 0) == 0;
    const bool hasPrefs = sqlite3_column_int(tables.get(), 1) != 0;
    tables.reset();

    if (!hasPrefs) {
        // Some other program's database is not ours to add a table to.
        if (!empty) return Failure(OpenStatus::Unreadable, "the database holds no prefs table");
        rc = Exec(db.get(), "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)");
        if (rc != SQLITE_OK) return SqliteFailure(db.get(), rc, "creating the table");
    } else {
        std::string columnsProblem = CheckColumns(db.get(), rc);
        if (rc != SQLITE_OK) return SqliteFailure(db.get(), rc, columnsProblem);
        if (!columnsProblem.empty()) return Failure(OpenStatus::Unreadable, columnsProblem);
    }

    OpenResult result;
    StmtHandle rows = Prepare(db.get(), "SELECT key, type, value FROM prefs", rc);
    if (rc != SQLITE_OK) return SqliteFailure(db.get(), rc, "reading the values");
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        if (sqlite3_column_type(rows.get(), 0) != SQLITE_TEXT)
            return Failure(OpenStatus::Unreadable, "a key that is not text");
        std::string key = ColumnText(rows.get(), 0);
        std::optional<Value> value = ReadValue(rows.get(), ColumnText(rows.get(), 1));
        if (!value) return Failure(OpenStatus::Unreadable, "the value of '" + key + "' does not match its type");
        result.values.insert_or_assign(std::move(key), std::move(*value));
    }
    if (rc != SQLITE_DONE) return SqliteFailure(db.get(), rc, "reading the values");
    rows.reset();

    // Not being able to switch journals (a read-only file, a file system without
    // shared memory) weakens durability but must not lose the values just read.
    StmtHandle mode = Prepare(db.get(), "PRAGMA journal_mode = WAL", rc);
    std::string modeName;
    if (rc == SQLITE_OK && sqlite3_step(mode.get()) == SQLITE_ROW) modeName = ColumnText(mode.get(), 0);
    mode.reset();
    if (modeName != "wal")
        Log::Warning("Prefs: the store '" + path + "' could not use the WAL journal (" + sqlite3_errmsg(db.get()) +
                     "); saves are less safe against power loss");
    if (Exec(db.get(), "PRAGMA synchronous = FULL") != SQLITE_OK)
        Log::Warning("Prefs: could not set synchronous=FULL on '" + path + "': " + sqlite3_errmsg(db.get()));

    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    result.status = OpenStatus::Ready;
    result.db = std::move(db);
    return result;
}

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool NameTaken(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

// Moves an unreadable store and its journals out of the way; returns the new
// name of the store file.
std::optional<std::string> MoveAside(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string base = path + ".unreadable-" + Timestamp();
    std::string aside = base;
    for (int counter = 2; NameTaken(aside) || NameTaken(aside + "-wal"); ++counter)
        aside = base + "-" + std::to_string(counter);

    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        Log::Error("Prefs: could not move the unreadable store '" + path + "' to '" + aside + "': " + ec.message());
        return std::nullopt;
    }
    // A journal left beside the fresh store would be replayed into it, so it goes
    // with the file it belongs to, or at least away.
    for (const char* suffix : {"-wal", "-journal"}) {
        const std::string from = path + suffix;
        if (!NameTaken(from)) continue;
        fs::rename(from, aside + suffix, ec);
        if (ec) fs::remove(from, ec);
        if (ec) Log::Error("Prefs: could not remove '" + from + "': " + ec.message());
    }
    // The -shm file is only an index of the -wal, rebuilt from it on open.
    if (NameTaken(path + "-shm")) {
        fs::remove(path + "-shm", ec);
        if (ec) Log::Error("Prefs: could not remove '" + path + "-shm': " + ec.message());
    }
    return aside;
}

class SqlitePrefs final : public Prefs {
public:
    explicit SqlitePrefs(std::string path) : path(std::move(path)) { Connect(); }

    [[nodiscard]] bool HasKey(std::string_view key) const override { return values.find(key) != values.end(); }
    [[nodiscard]] int GetInt(std::string_view key, int defaultValue) const override {
        return Get<int>(key, defaultValue);
    }
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue) const override {
        return Get<float>(key, defaultValue);
    }
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue) const override {
        return Get<std::string>(key, std::string(defaultValue));
    }
    void SetInt(std::string_view key, int value) override { Put(key, value); }
    void SetFloat(std::string_view key, float value) override { Put(key, value); }
    void SetString(std::string_view key, std::string_view value) override { Put(key, std::string(value)); }
    void DeleteKey(std::string_view key) override {
        if (auto it = values.find(key); it != values.end()) values.erase(it);
        dirty.emplace(key);
    }

    bool Save() override {
        if (!dirty.empty()) {
            if (!db && !Connect()) {
                Log::Error("Prefs: could not save to '" + path + "': the store is not open; " + PendingText());
                return false;
            }
            if (!WritePending()) return false;
            dirty.clear();
        }
        ++saveCount;
        return true;
    }
    [[nodiscard]] int SaveCount() const override { return saveCount; }

private:
    template <typename T>
    [[nodiscard]] T Get(std::string_view key, T defaultValue) const {
        auto it = values.find(key);
        if (it == values.end()) return defaultValue;
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        return defaultValue;
    }
    void Put(std::string_view key, Value value) {
        values.insert_or_assign(std::string(key), std::move(value));
        dirty.emplace(key);
    }

    // Also called by Save while the file has been out of reach, so that a store
    // that failed to open at start can still get the player's progress later.
    bool Connect() {
        OpenResult opened = OpenStore(path);
        if (opened.status == OpenStatus::Unreadable) {
            opened.db.reset();  // closed before it moves
            std::optional<std::string> aside = MoveAside(path);
            if (!aside) return false;
            Log::Warning("Prefs: could not read the store '" + path + "' (" + opened.problem + "); moved it to '" +
                         *aside + "' and started a fresh store");
            opened = OpenStore(path);
        }
        if (opened.status != OpenStatus::Ready) {
            Log::Error("Prefs: could not open the store '" + path + "' (" + opened.problem +
                       "); changes are kept in memory until a save reaches it");
            return false;
        }
        db = std::move(opened.db);
        // Keys changed while the file was out of reach win over what it holds.
        for (auto& [key, value] : opened.values)
            if (dirty.find(key) == dirty.end()) values.insert_or_assign(key, std::move(value));
        return true;
    }

    bool WritePending() {
        sqlite3* handle = db.get();
        int rc = Exec(handle, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return Abort("beginning");
        StmtHandle upsert = Prepare(handle, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)", rc);
        if (rc != SQLITE_OK) return Abort("preparing");
        StmtHandle remove = Prepare(handle, "DELETE FROM prefs WHERE key = ?1", rc);
        if (rc != SQLITE_OK) return Abort("preparing");

        for (const std::string& key : dirty) {
            auto it = values.find(key);
            sqlite3_stmt* stmt = it == values.end() ? remove.get() : upsert.get();
            sqlite3_reset(stmt);
            rc = sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc == SQLITE_OK && it != values.end()) rc = BindValue(stmt, it->second);
            if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE) return Abort("writing '" + key + "'");
        }
        upsert.reset();
        remove.reset();

        if (Exec(handle, "COMMIT") != SQLITE_OK) return Abort("committing");
        return true;
    }

    static int BindValue(sqlite3_stmt* stmt, const Value& value) {
        if (const int* number = std::get_if<int>(&value)) {
            const int rc = sqlite3_bind_text64(stmt, 2, TYPE_INT.data(), TYPE_INT.size(), SQLITE_STATIC, SQLITE_UTF8);
            return rc != SQLITE_OK ? rc : sqlite3_bind_int(stmt, 3, *number);
        }
        if (const float* number = std::get_if<float>(&value)) {
            const int rc =
                sqlite3_bind_text64(stmt, 2, TYPE_FLOAT.data(), TYPE_FLOAT.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc != SQLITE_OK) return rc;
            return std::isnan(*number) ? sqlite3_bind_null(stmt, 3) : sqlite3_bind_double(stmt, 3, *number);
        }
        const std::string& text = std::get<std::string>(value);
        const int rc = sqlite3_bind_text64(stmt, 2, TYPE_STRING.data(), TYPE_STRING.size(), SQLITE_STATIC, SQLITE_UTF8);
        return rc != SQLITE_OK ? rc
                               : sqlite3_bind_text64(stmt, 3, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }

    bool Abort(const std::string& during) {
        sqlite3* handle = db.get();
        const std::string message = sqlite3_errmsg(handle);  // before ROLLBACK replaces it
        if (sqlite3_get_autocommit(handle) == 0) Exec(handle, "ROLLBACK");
        Log::Error("Prefs: could not save to '" + path + "' (" + during + ": " + message + "); " + PendingText());
        return false;
    }

    [[nodiscard]] std::string PendingText() const {
        return std::to_string(dirty.size()) + (dirty.size() == 1 ? " change stays" : " changes stay") + " pending";
    }

    std::string path;
    DbHandle db;
    ValueMap values;
    std::set<std::string, std::less<>> dirty;  // changed or deleted since the last save
    int saveCount = 0;
};

}  // namespace

std::unique_ptr<Prefs> MakeSqlitePrefs(const std::string& path) { return std::make_unique<SqlitePrefs>(path); }

}  // namespace engine
