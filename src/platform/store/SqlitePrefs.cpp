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
#include "platform/store/SqliteFile.h"

namespace platform {
namespace {

using namespace sqlite;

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
