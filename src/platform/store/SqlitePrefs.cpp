#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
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
#include <vector>

#include "engine/Log.h"
#include "engine/MemoryPrefs.h"
#include "engine/Prefs.h"
#include "engine/PrefsRow.h"
#include "platform/store/SqlitePrefs.h"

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

namespace platform {
namespace {

struct DbCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

using ValueMap = std::map<std::string, engine::PrefsValue, std::less<>>;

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

// Salvaged: the file is damaged but its rows read; they are carried into a fresh store.
enum class OpenStatus { Ready, Unreadable, Unavailable, Salvaged };

struct OpenResult {
    OpenStatus status = OpenStatus::Unavailable;
    DbHandle db;
    bool readOnly = false;
    ValueMap values;
    std::map<std::string, std::string> unreadableRows;
    std::set<std::string> clampedRows;
    std::string problem;
    int code = SQLITE_OK;
    int systemErrno = 0;
    // What was wrong with a file that still read whole: a damaged index rebuilt, or a file
    // whose rows were read past its damage (status Salvaged: they go to a fresh store).
    std::string mended;
    bool diskFull = false;  // the file opened, but the disk had no room for what opening writes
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
    OpenResult result = Failure(MeansUnreadable(rc) ? OpenStatus::Unreadable : OpenStatus::Unavailable,
                                std::string(during) + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    result.code = rc;
    result.systemErrno = db != nullptr ? sqlite3_system_errno(db) : 0;
    return result;
}

// Another copy of the game holding the file is a reason to wait, never to
// read it some other way.
bool MeansBusy(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

// Returns an empty text when the prefs table can be read as ours, else what is wrong
// with it. A table of a newer version may have more columns: they are left alone, and
// `writable` turns false when a row written without them would be refused (a column
// that must hold a value and has no default) or the key is not the table's one key.
std::string CheckColumns(sqlite3* db, int& rc, bool& writable) {
    StmtHandle info = Prepare(db, "PRAGMA table_info(prefs)", rc);
    if (rc != SQLITE_OK) return "reading the columns";
    writable = true;
    bool key = false, type = false, value = false, keyIsPrimary = false;
    while ((rc = sqlite3_step(info.get())) == SQLITE_ROW) {
        // table_info rows: cid, name, type, notnull, dflt_value, pk
        const std::string name = ColumnText(info.get(), 1);
        const bool notNull = sqlite3_column_int(info.get(), 3) != 0;
        const bool noDefault = sqlite3_column_type(info.get(), 4) == SQLITE_NULL;
        const int pk = sqlite3_column_int(info.get(), 5);
        if (name == "key") {
            key = true;
            keyIsPrimary = pk == 1;
        } else if (name == "type") {
            type = true;
        } else if (name == "value") {
            value = true;
        } else if (pk != 0 || (notNull && noDefault)) {
            writable = false;
        }
        if (name != "key" && pk != 0) writable = false;
    }
    if (rc != SQLITE_DONE) return "reading the columns";
    rc = SQLITE_OK;
    if (!key || !type || !value || !keyIsPrimary) return "the prefs table has other columns";
    return {};
}

engine::StoredValue ReadStored(sqlite3_stmt* rows, int column) {
    switch (sqlite3_column_type(rows, column)) {
        case SQLITE_INTEGER:
            return static_cast<int64_t>(sqlite3_column_int64(rows, column));
        case SQLITE_FLOAT:
            return sqlite3_column_double(rows, column);
        case SQLITE_TEXT:
            return ColumnText(rows, column);
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(rows, column));
            return engine::StoredBlob{
                std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(rows, column)))};
        }
        default:
            return engine::StoredNull{};
    }
}

// A key as a log line shows it: control characters escaped, long keys cut.
std::string ShownKey(std::string_view key) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string shown;
    for (char c : key.substr(0, 80)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 0xf];
        } else {
            shown += c;
        }
    }
    if (key.size() > 80) shown += "...";
    return shown;
}

// Every row of the table. Rows this version cannot read are not in the map;
// their keys and what is wrong go to `unreadable`.
int ReadRows(sqlite3* db, ValueMap& values, std::map<std::string, std::string>& unreadable,
             std::set<std::string>& clamped) {
    int rc = SQLITE_OK;
    StmtHandle rows = Prepare(db, "SELECT key, type, value FROM prefs", rc);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const bool textKey = sqlite3_column_type(rows.get(), 0) == SQLITE_TEXT;
        std::string key = ColumnText(rows.get(), 0);
        if (!textKey) {
            unreadable.insert_or_assign(std::move(key), "its key is not text");
            continue;
        }
        engine::PrefsRow row = ReadPrefsRow(ColumnText(rows.get(), 1), ReadStored(rows.get(), 2));
        if (!row.value) {
            unreadable.insert_or_assign(std::move(key), std::move(row.problem));
            continue;
        }
        if (row.clamped) clamped.insert(key);
        values.insert_or_assign(std::move(key), std::move(*row.value));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Opens the file and reads all of it now: a damaged file has to be found before
// the game reads its first value, not at some later save.
// A file name as an SQLite URI, for the opening modes only URIs can ask for.
std::string FileUri(const std::string& path, std::string_view query) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[byte >> 4];
            uri += HEX[byte & 0xf];
        }
    }
    return uri + "?" + std::string(query);
}

enum class OpenMode { ReadWrite, ReadOnly, Immutable };

// The first line of SQLite's integrity check: "ok" for a sound file. The whole check, not
// the quick one: an index that disagrees with its rows would lead a save to the wrong row,
// and a store is small enough for the check to cost nothing.
std::string IntegrityCheck(sqlite3* db, int& rc) {
    StmtHandle check = Prepare(db, "PRAGMA integrity_check", rc);
    if (rc != SQLITE_OK) return {};
    std::string verdict;
    int rows = 0;
    while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
        if (rows++ == 0) verdict = ColumnText(check.get(), 0);
    }
    if (rc != SQLITE_DONE) return {};
    rc = SQLITE_OK;
    return rows == 1 ? verdict : verdict + " (and " + std::to_string(rows - 1) + " more)";
}

// A failure that comes of a full disk.
bool MeansFull(int rc, int systemErrno) { return (rc & 0xff) == SQLITE_FULL || systemErrno == ENOSPC; }

OpenResult OpenStore(const std::string& path, int busyTimeoutMs, OpenMode mode) {
    sqlite3* raw = nullptr;
    int rc = SQLITE_OK;
    if (mode == OpenMode::ReadWrite)
        rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    else if (mode == OpenMode::ReadOnly)
        rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    else
        rc = sqlite3_open_v2(FileUri(path, "immutable=1").c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                             nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) return SqliteFailure(nullptr, rc, "opening");
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);
    // Until the file has proved readable, closing must not checkpoint a leftover
    // -wal into it: a file set aside should stay as it was found.
    sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    std::string verdict = IntegrityCheck(db.get(), rc);
    if (rc != SQLITE_OK && !MeansUnreadable(rc)) return SqliteFailure(db.get(), rc, "checking");
    // A check that stops at damage is damage too: what can still be read is read below.
    if (rc != SQLITE_OK) verdict = std::string("the check stopped: ") + sqlite3_errmsg(db.get());
    std::string mended;
    if (verdict != "ok") {
        // A damaged index is rebuilt from its table, which is all there is to a store.
        mended = "integrity check: " + verdict;
        if (mode == OpenMode::ReadWrite && Exec(db.get(), "REINDEX") == SQLITE_OK) {
            const std::string again = IntegrityCheck(db.get(), rc);
            if (rc == SQLITE_OK && again == "ok") {
                mended += "; its index was rebuilt";
                verdict = "ok";
            }
        }
    }
    const bool damaged = verdict != "ok";

    StmtHandle tables = Prepare(db.get(),
                                "SELECT count(*), coalesce(sum(type = 'table' AND name = 'prefs'), 0)"
                                " FROM sqlite_master",
                                rc);
    if (rc != SQLITE_OK) return damaged ? Failure(OpenStatus::Unreadable, mended) : SqliteFailure(db.get(), rc, "reading the schema");
    rc = sqlite3_step(tables.get());
    if (rc != SQLITE_ROW) return damaged ? Failure(OpenStatus::Unreadable, mended) : SqliteFailure(db.get(), rc, "reading the schema");
    const bool empty = sqlite3_column_int(tables.get(), 0) == 0;
    const bool hasPrefs = sqlite3_column_int(tables.get(), 1) != 0;
    tables.reset();

    bool writable = true;
    if (!hasPrefs) {
        // Some other program's database is not ours to add a table to.
        if (damaged || !empty) return Failure(OpenStatus::Unreadable, damaged ? mended : "the database holds no prefs table");
        if (mode != OpenMode::ReadWrite) return Failure(OpenStatus::Unavailable, "the file is empty and read-only");
        rc = Exec(db.get(), "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value)");
        if (rc != SQLITE_OK) return SqliteFailure(db.get(), rc, "creating the table");
    } else {
        std::string columnsProblem = CheckColumns(db.get(), rc, writable);
        if (rc != SQLITE_OK) return damaged ? Failure(OpenStatus::Unreadable, mended) : SqliteFailure(db.get(), rc, columnsProblem);
        if (!columnsProblem.empty()) return Failure(OpenStatus::Unreadable, columnsProblem);
    }

    OpenResult result;
    result.mended = mended;
    rc = ReadRows(db.get(), result.values, result.unreadableRows, result.clampedRows);
    if (rc != SQLITE_OK) return damaged ? Failure(OpenStatus::Unreadable, mended) : SqliteFailure(db.get(), rc, "reading the values");
    if (damaged) {
        // Damage past mending in a file whose rows all read: the rows are what counts.
        if (mode == OpenMode::ReadWrite) {
            result.status = OpenStatus::Salvaged;
            return result;
        }
        writable = false;
    }
    if (!writable) {
        result.status = OpenStatus::Ready;
        result.readOnly = true;
        result.db = std::move(db);
        return result;
    }
    result.readOnly = mode != OpenMode::ReadWrite || sqlite3_db_readonly(db.get(), "main") == 1;
    if (result.readOnly) {
        result.status = OpenStatus::Ready;
        result.db = std::move(db);
        return result;
    }

    // Not being able to switch journals (a read-only file, a file system without
    // shared memory) weakens durability but must not lose the values just read.
    StmtHandle journal = Prepare(db.get(), "PRAGMA journal_mode = WAL", rc);
    std::string modeName;
    if (rc == SQLITE_OK && sqlite3_step(journal.get()) == SQLITE_ROW) modeName = ColumnText(journal.get(), 0);
    journal.reset();
    if (modeName != "wal" && MeansFull(sqlite3_extended_errcode(db.get()), sqlite3_system_errno(db.get())))
        result.diskFull = true;
    if (modeName != "wal")
        engine::Log::Warning("Prefs: the store '" + path + "' could not use the WAL journal (" + sqlite3_errmsg(db.get()) +
                     "); saves are less safe against power loss");
    if (Exec(db.get(), "PRAGMA synchronous = FULL") != SQLITE_OK)
        engine::Log::Warning("Prefs: could not set synchronous=FULL on '" + path + "': " + sqlite3_errmsg(db.get()));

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
        engine::Log::Error("Prefs: could not move the unreadable store '" + path + "' to '" + aside + "': " + ec.message());
        return std::nullopt;
    }
    // A journal left beside the fresh store would be replayed into it, so it goes
    // with the file it belongs to, or at least away.
    for (const char* suffix : {"-wal", "-journal"}) {
        const std::string from = path + suffix;
        if (!NameTaken(from)) continue;
        fs::rename(from, aside + suffix, ec);
        if (ec) fs::remove(from, ec);
        if (ec) engine::Log::Error("Prefs: could not remove '" + from + "': " + ec.message());
    }
    // The -shm file is only an index of the -wal, rebuilt from it on open.
    if (NameTaken(path + "-shm")) {
        fs::remove(path + "-shm", ec);
        if (ec) engine::Log::Error("Prefs: could not remove '" + path + "-shm': " + ec.message());
    }
    return aside;
}

constexpr std::size_t KEEP_ASIDE = 3;

// Files set aside pile up with every damaged store; the newest few are kept
// for whoever wants to look into them, with their journals.
void PruneAside(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path store(path);
    const std::string prefix = store.filename().string() + ".unreadable-";
    struct Aside {
        std::string stamp;
        unsigned long counter = 1;
        fs::path file;
    };
    std::vector<Aside> found;
    std::error_code ec;
    for (fs::directory_iterator it(store.parent_path().empty() ? "." : store.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        // YYYYMMDD-HHMMSS, then perhaps -N
        if (rest.size() < 15 || rest[8] != '-') continue;
        bool digits = true;
        for (std::size_t k = 0; k < 15; ++k)
            digits = digits && (k == 8 || std::isdigit(static_cast<unsigned char>(rest[k])));
        if (!digits) continue;
        Aside aside{rest.substr(0, 15), 1, it->path()};
        if (rest.size() > 15) {
            const std::string counter = rest.substr(16);
            if (rest[15] != '-' || counter.empty() || counter.size() > 9 ||
                counter.find_first_not_of("0123456789") != std::string::npos)
                continue;
            aside.counter = std::stoul(counter);
        }
        found.push_back(std::move(aside));
    }
    if (found.size() <= KEEP_ASIDE) return;
    std::sort(found.begin(), found.end(), [](const Aside& a, const Aside& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.counter > b.counter;
    });
    for (std::size_t k = KEEP_ASIDE; k < found.size(); ++k) {
        for (const char* suffix : {"", "-wal", "-journal"}) {
            fs::remove(found[k].file.string() + suffix, ec);
            if (ec)
                engine::Log::Error("Prefs: could not remove the old store '" + found[k].file.string() + suffix +
                           "': " + ec.message());
        }
    }
}

// What the player is told at start, in the window.
constexpr const char* NOTICE_UNREADABLE =
    "Your saved progress could not be read, so the game has started afresh (best score, coins and settings).";
constexpr const char* NOTICE_UNREADABLE_NOT_KEPT =
    "Your saved progress could not be read. You can play, but nothing of this game is kept.";
constexpr const char* NOTICE_FULL =
    "The disk is full, so your progress cannot be saved. Free some space and it is saved again.";

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class SqlitePrefs final : public engine::MemoryPrefs {
public:
    SqlitePrefs(std::string path, const SqlitePrefsOptions& options)
        : path_(std::move(path)), options_(options), clock_(options.clock ? options.clock : SteadySeconds) {
        Connect();
    }

    bool SaveNow() override { return SaveWhenDue(false); }
    bool SaveNowBeforeExit() override { return SaveWhenDue(true); }
    void Poll() override {
        // A read-only store is tried again only when there is something to save.
        if ((!pending_.empty() || !db_) && Due()) SaveWhenDue(true, false);
    }

private:
    [[nodiscard]] bool Due() const { return clock_() - lastAttempt_ >= options_.retrySeconds; }

    // `counted`: a call of Save, which counts when it holds; Poll's own tries do not.
    bool SaveWhenDue(bool force, bool counted = true) {
        // Nothing to save holds; only Poll goes on to reach a store not open yet.
        if (pending_.empty() && (db_ || counted)) {
            if (counted) CountSave();
            return true;
        }
        // A store out of reach is tried again only now and then, so that no
        // frame waits for it; until then the changes stay pending.
        if ((!db_ || readOnly_) && (force || Due())) Connect();
        if (!db_ || readOnly_) {
            if (counted)
                engine::Log::Error("Prefs: could not save to '" + path_ + "': the store is " +
                           (db_ ? "read-only" : "out of reach") + "; " + PendingText());
            return false;
        }
        if (pending_.empty()) {
            if (counted) CountSave();
            return true;
        }
        if (!WritePending()) {
            lastAttempt_ = clock_();
            return false;
        }
        if (counted) CountSave();
        return true;
    }

    bool Connect() {
        lastAttempt_ = clock_();
        OpenResult opened = OpenStore(path_, options_.busyTimeoutMs, OpenMode::ReadWrite);
        std::optional<ValueMap> carried;
        if (opened.status == OpenStatus::Unreadable || opened.status == OpenStatus::Salvaged) {
            const bool salvaged = opened.status == OpenStatus::Salvaged;
            if (salvaged) carried = std::move(opened.values);
            opened.db.reset();  // closed before it moves
            std::optional<std::string> aside = MoveAside(path_);
            if (!aside) {
                if (carried) {
                    // The rows read are shown all the same; nothing is saved over the damage.
                    TakeFileValues(std::move(*carried), {}, {});
                } else {
                    notice_ = NOTICE_UNREADABLE_NOT_KEPT;
                }
                return false;
            }
            if (salvaged)
                engine::Log::Warning("Prefs: the store '" + path_ + "' is damaged (" + opened.mended + "); its " +
                                     std::to_string(carried->size()) +
                                     " values were read and carried into a fresh store, and the damaged file was moved to '" +
                                     *aside + "'");
            else {
                engine::Log::Warning("Prefs: could not read the store '" + path_ + "' (" + opened.problem +
                                     "); moved it to '" + *aside + "' and started a fresh store");
                notice_ = std::string(NOTICE_UNREADABLE) + " The old file is kept as \"" +
                          std::filesystem::path(*aside).filename().string() + "\".";
            }
            PruneAside(path_);
            opened = OpenStore(path_, options_.busyTimeoutMs, OpenMode::ReadWrite);
        } else if (!opened.mended.empty()) {
            engine::Log::Warning("Prefs: the store '" + path_ + "' was damaged (" + opened.mended +
                                 "); every value was kept");
        }
        // What kept the file from opening for writing, before the read-only tries replace it.
        const bool full = (opened.status == OpenStatus::Unavailable && MeansFull(opened.code, opened.systemErrno)) ||
                          opened.diskFull;
        // A folder the game may not write to still shows what the player has.
        for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::Immutable}) {
            if (opened.status != OpenStatus::Unavailable || MeansBusy(opened.code)) break;
            OpenResult readOnly = OpenStore(path_, options_.busyTimeoutMs, mode);
            if (readOnly.status == OpenStatus::Ready) opened = std::move(readOnly);
        }
        if (full) notice_ = NOTICE_FULL;
        if (opened.status != OpenStatus::Ready) {
            engine::Log::Error("Prefs: could not open the store '" + path_ + "' (" +
                               (full ? std::string("the disk is full: ") : std::string()) + opened.problem +
                               "); changes are kept in memory until a save reaches it");
            if (carried) TakeFileValues(std::move(*carried), {}, {});
            return false;
        }
        if (opened.readOnly && !readOnly_)
            engine::Log::Warning(full ? "Prefs: the disk holding the store '" + path_ +
                                            "' is full; this run's changes are not kept until there is room"
                                      : "Prefs: the store '" + path_ + "' is read-only; this run's changes are not kept");
        readOnly_ = opened.readOnly;
        db_ = std::move(opened.db);
        ValueMap fileValues = std::move(opened.values);
        // What the damaged file held becomes the fresh store's.
        if (carried)
            for (auto& [key, value] : *carried) fileValues.emplace(key, std::move(value));
        TakeFileValues(std::move(fileValues), opened.unreadableRows, opened.clampedRows);
        if (carried) {
            // Each carried key is written as memory now holds it, whatever was pending on it.
            for (const auto& [key, unused] : *carried) {
                const std::optional<engine::PrefsValue> now = Find(key);
                pending_.insert_or_assign(key, now ? engine::PrefsChange{engine::PrefsChange::Rule::Set, *now}
                                                   : engine::PrefsChange{engine::PrefsChange::Rule::Delete, 0});
            }
            if (!readOnly_) WritePending();
        }
        return true;
    }

    [[nodiscard]] std::string StartNotice() const override { return notice_; }

    // The file's values become the copy in memory, with every pending change
    // applied on top by its rule: a raise made while the file was out of reach
    // never lowers what another run saved meanwhile.
    void TakeFileValues(ValueMap fileValues, const std::map<std::string, std::string>& unreadable,
                        const std::set<std::string>& clamped) {
        for (const auto& [key, problem] : unreadable) {
            if (warned_.insert(key).second)
                engine::Log::Warning("Prefs: the value of '" + ShownKey(key) + "' in '" + path_ + "' cannot be read (" +
                             problem + "); it reads as the default and stays in the file as it is");
        }
        for (const std::string& key : clamped)
            if (warned_.insert(key).second)
                engine::Log::Warning("Prefs: the value of '" + ShownKey(key) + "' in '" + path_ +
                             "' is out of range; it reads as the nearest value in range");
        Rebase(std::move(fileValues));
    }

    // One transaction: every pending change meets the row on disk and keeps
    // its rule against it, then the whole table is read back.
    bool WritePending() {
        sqlite3* handle = db_.get();
        int rc = Exec(handle, "BEGIN IMMEDIATE");
        if (rc != SQLITE_OK) return Abort("beginning");
        StmtHandle select = Prepare(handle, "SELECT type, value FROM prefs WHERE key = ?1", rc);
        if (rc != SQLITE_OK) return Abort("preparing");
        StmtHandle upsert = Prepare(handle, "INSERT INTO prefs (key, type, value) VALUES (?1, ?2, ?3)"
                                                 " ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value", rc);
        if (rc != SQLITE_OK) return Abort("preparing");
        StmtHandle remove = Prepare(handle, "DELETE FROM prefs WHERE key = ?1", rc);
        if (rc != SQLITE_OK) return Abort("preparing");

        for (const auto& [key, change] : pending_) {
            sqlite3_reset(select.get());
            rc = sqlite3_bind_text64(select.get(), 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc != SQLITE_OK) return Abort("reading '" + ShownKey(key) + "'");
            rc = sqlite3_step(select.get());
            std::optional<engine::PrefsValue> onDisk;
            if (rc == SQLITE_ROW) {
                engine::PrefsRow row = ReadPrefsRow(ColumnText(select.get(), 0), ReadStored(select.get(), 1));
                // A row this version cannot read is another version's; it stays.
                if (!row.value) continue;
                onDisk = std::move(row.value);
            } else if (rc != SQLITE_DONE) {
                return Abort("reading '" + ShownKey(key) + "'");
            }
            const std::optional<engine::PrefsValue> merged = engine::ApplyChange(change, onDisk);
            if (merged == onDisk) continue;  // also keeps a clamped value exactly as it was

            sqlite3_stmt* stmt = merged ? upsert.get() : remove.get();
            sqlite3_reset(stmt);
            rc = sqlite3_bind_text64(stmt, 1, key.data(), key.size(), SQLITE_STATIC, SQLITE_UTF8);
            if (rc == SQLITE_OK && merged) rc = BindValue(stmt, *merged);
            if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
            if (rc != SQLITE_DONE) return Abort("writing '" + ShownKey(key) + "'");
        }
        select.reset();
        upsert.reset();
        remove.reset();

        ValueMap fileValues;
        std::map<std::string, std::string> unreadable;
        std::set<std::string> clamped;
        rc = ReadRows(handle, fileValues, unreadable, clamped);
        if (rc != SQLITE_OK) return Abort("reading back");
        if (Exec(handle, "COMMIT") != SQLITE_OK) return Abort("committing");
        pending_.clear();
        TakeFileValues(std::move(fileValues), unreadable, clamped);
        return true;
    }

    static int BindValue(sqlite3_stmt* stmt, const engine::PrefsValue& value) {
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
        sqlite3* handle = db_.get();
        const std::string message = sqlite3_errmsg(handle);  // before ROLLBACK replaces it
        if (MeansFull(sqlite3_extended_errcode(handle), sqlite3_system_errno(handle))) notice_ = NOTICE_FULL;
        if (sqlite3_get_autocommit(handle) == 0) Exec(handle, "ROLLBACK");
        engine::Log::Error("Prefs: could not save to '" + path_ + "' (" + during + ": " + message + "); " + PendingText());
        return false;
    }

    [[nodiscard]] std::string PendingText() const {
        return std::to_string(pending_.size()) + (pending_.size() == 1 ? " change stays" : " changes stay") +
               " pending";
    }

    std::string path_;
    SqlitePrefsOptions options_;
    double (*clock_)();
    DbHandle db_;
    bool readOnly_ = false;
    double lastAttempt_ = 0.0;
    std::set<std::string> warned_;  // keys already named in a warning
    std::string notice_;            // what the player is told at start
};

}  // namespace

std::unique_ptr<engine::MemoryPrefs> MakeSqlitePrefs(const std::string& path, const SqlitePrefsOptions& options) {
    return std::make_unique<SqlitePrefs>(path, options);
}

}  // namespace platform
