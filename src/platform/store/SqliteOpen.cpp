// Opening a store's file: its checks, its rows, and what to make of a damaged one.
#include "platform/store/SqliteFile.h"

namespace platform::sqlite {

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

}  // namespace platform::sqlite
