#pragma once
// What the store's files share: SQLite handles, the table's value types, opening and
// checking a file, and setting a damaged one aside.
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

namespace platform::sqlite {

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

inline StmtHandle Prepare(sqlite3* db, std::string_view sql, int& rc) {
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    return StmtHandle(raw);
}

// Runs a statement whose rows, if any, are of no interest.
inline int Exec(sqlite3* db, std::string_view sql) {
    int rc = SQLITE_OK;
    StmtHandle stmt = Prepare(db, sql, rc);
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

inline std::string ColumnText(sqlite3_stmt* stmt, int column) {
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

enum class OpenMode { ReadWrite, ReadOnly, Immutable };

// Another copy of the game holding the file is a reason to wait, never to read it some other way.
bool MeansBusy(int rc);
// A key as a log line shows it: control characters escaped, long keys cut.
std::string ShownKey(std::string_view key);
// A failure that comes of a full disk.
bool MeansFull(int rc, int systemErrno);
// A stored value as the table holds it in `column` of the row at hand.
engine::StoredValue ReadStored(sqlite3_stmt* rows, int column);
// Every row of the table. Rows this version cannot read are not in the map; their keys and
// what is wrong go to `unreadable`; values brought into range go to `clamped`.
int ReadRows(sqlite3* db, ValueMap& values, std::map<std::string, std::string>& unreadable,
             std::set<std::string>& clamped);
// Opens the file and reads all of it now: a damaged file has to be found before the game
// reads its first value, not at some later save.
OpenResult OpenStore(const std::string& path, int busyTimeoutMs, OpenMode mode);
// Moves an unreadable store and its journals out of the way; returns the new name of the store file.
std::optional<std::string> MoveAside(const std::string& path);
// Files set aside pile up with every damaged store; the newest few are kept.
void PruneAside(const std::string& path);

}  // namespace platform::sqlite
