/*
 * Exercises the SQLite preference store against real files, with a temporary folder for each test.
 * A test builds a file through the store, with raw SQL or from raw bytes, opens it with
 * MakeSqlitePrefs, then checks values, log lines and what is left in the folder. Getters also see
 * changes that are not yet saved, so what reached the disk is checked by opening the file again or
 * by direct SQL. Tests that go through DataManager install a store with SetActivePrefs and set it
 * back to null before that store is destroyed. Where the file is out of reach, FileLock holds it
 * while a fake clock or a zero retry interval decides when Poll tries again.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "player/DataManager.h"
#include "tests/support/FullDiskVfs.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "platform/store/SqlitePrefs.h"

namespace fs = std::filesystem;

namespace {

using support::LogCapture;
using support::LogLine;
using support::ReadBytes;
using support::TempDir;
using support::WriteBytes;

// Runs `body` in a forked child and returns the wait status. The child leaves
// through _exit so that nothing of the parent's test state runs twice.
int RunInChild(const std::function<int()>& body) {
    // fork copies unwritten stdio buffers into the child, so they are emptied first; otherwise
    // text still pending in the parent could come out a second time from the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    // The return value of the body becomes the exit code, so the bodies give each failing check
    // its own small number and 0 when all of them held.
    if (pid == 0) _exit(body());
    int status = 0;
    // A signal can interrupt the wait before the child has ended. Without another try the status
    // would stay 0, which reads as a clean exit with code 0.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs SQL on a database file outside of the store, to build files the store did not write.
void RunSql(const std::string& path, const char* sql) {
    sqlite3* raw = nullptr;
    // A failing ASSERT returns from this function alone; the calling test or file builder carries
    // on with its next statement.
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    ASSERT_EQ(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db.get());
}

// Writes a store at `path` holding these whole numbers, saves it and closes it.
bool SaveStore(const std::string& path, std::initializer_list<std::pair<const char*, int>> ints) {
    auto prefs = platform::MakeSqlitePrefs(path);
    for (const auto& [key, value] : ints) prefs->SetInt(key, value);
    // The result is taken before prefs is destroyed, so the store is already closed when the
    // caller gets it. With an empty list nothing was set, and the tests still expect true.
    return prefs->Save();
}

// Lists the names in the folder that look like a sidelined copy of storeName: the name,
// ".unreadable-", eight digits, a dash, six digits and perhaps a counter.
// "prefs.db.unreadable-20240103-000000-2" counts. The order is that of the directory iterator,
// which is unspecified, so a caller that compares positions sorts first.
std::vector<std::string> AsideNames(const TempDir& dir, const std::string& storeName) {
    // Dots in the store name are escaped so that they match a dot and not just any character:
    // "prefs.db" becomes "prefs\.db" in the pattern.
    const std::regex pattern(std::regex_replace(storeName, std::regex(R"(\.)"), R"(\.)") +
                             R"(\.unreadable-\d{8}-\d{6}(-\d+)?)");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        // The whole name has to match, which leaves out companions such as a sidelined "-wal"
        // file; a search would count those as well.
        if (std::regex_match(name, pattern)) names.push_back(name);
    }
    return names;
}

// ---- the SQLite store on disk ----

TEST(SqlitePrefsTest, SavedValuesSurviveReopening) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    // The length is given because construction from a plain C string would stop at the NUL and
    // leave just "a".
    const std::string withNul("a\0b", 3);
    const std::vector<std::pair<std::string, int>> ints = {{"min", INT_MIN}, {"max", INT_MAX}, {"zero", 0}};
    // Values that a detour through decimal text or a careless comparison could lose: a fraction
    // with no exact binary form, the smallest denormal, infinity and negative zero.
    const std::vector<std::pair<std::string, float>> floats = {{"tenth", 0.1f},
                                                               {"tiny", std::numeric_limits<float>::denorm_min()},
                                                               {"inf", std::numeric_limits<float>::infinity()},
                                                               {"negzero", -0.0f}};
    // Text has to come back as the same text. "007" would turn into 7 if it were stored as a
    // number, and the quotes would break a statement pasted together from strings.
    const std::vector<std::pair<std::string, std::string>> strings = {{"empty", ""},
                                                                      {"digits", "007"},
                                                                      {"unicode", "Zoë ✓ 漢字"},
                                                                      {"nul", withNul},
                                                                      {"sql", "'); DROP TABLE prefs; --"},
                                                                      {"key with 'quotes' and spaces", "v"}};
    {
        auto prefs = platform::MakeSqlitePrefs(path);
        for (const auto& [key, value] : ints) prefs->SetInt(key, value);
        for (const auto& [key, value] : floats) prefs->SetFloat(key, value);
        for (const auto& [key, value] : strings) prefs->SetString(key, value);
        // NaN stands apart from the list because it is unequal to itself, so the EXPECT_EQ loop
        // below could not check it.
        prefs->SetFloat("nan", std::nanf(""));
        prefs->SetInt("deleted", 1);
        prefs->SetInt("retyped", 1);
        ASSERT_TRUE(prefs->Save());
        // Both keys reached the file in the first save, so the second save has to remove one
        // existing row and change the type of another, not merely leave out something pending.
        prefs->DeleteKey("deleted");
        prefs->SetString("retyped", "now text");
        ASSERT_TRUE(prefs->Save());
    }
    // Capturing starts after the writing store is gone, so the count at the end covers the
    // reopening and the reads.
    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    // The fallback 12345 differs from each expected value, so a missing key cannot pass as a
    // match.
    for (const auto& [key, value] : ints) EXPECT_EQ(prefs->GetInt(key, 12345), value) << key;
    for (const auto& [key, value] : floats) {
        EXPECT_EQ(prefs->GetFloat(key, 12345.0f), value) << key;
        // Negative zero compares equal to zero, so the sign bit needs a check of its own.
        EXPECT_EQ(std::signbit(prefs->GetFloat(key)), std::signbit(value)) << key;
    }
    for (const auto& [key, value] : strings) EXPECT_EQ(prefs->GetString(key, "absent"), value) << key;
    EXPECT_TRUE(std::isnan(prefs->GetFloat("nan")));
    EXPECT_FALSE(prefs->HasKey("deleted"));
    EXPECT_EQ(prefs->GetString("retyped"), "now text");
    // The key now holds text, so the int getter has to give its fallback; an answer of 1 would
    // mean that the old row had survived.
    EXPECT_EQ(prefs->GetInt("retyped", -1), -1);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning) + log.Count(engine::LogLevel::Error), 0);
}

// Leaves one new key, one changed key and one deletion pending after a save. The file has to show
// the state of that save both while the writer lives and after it has been destroyed.
TEST(SqlitePrefsTest, UnsavedChangesAreNotOnDisk) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    auto writer = platform::MakeSqlitePrefs(path);
    writer->SetInt("saved", 1);
    writer->SetInt("changed", 1);
    ASSERT_TRUE(writer->Save());
    writer->SetInt("unsaved", 2);
    writer->SetInt("changed", 2);
    writer->DeleteKey("saved");

    // A second reader sees the file as it is while the writer still holds its changes.
    auto reader = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(reader->GetInt("saved"), 1);
    EXPECT_EQ(reader->GetInt("changed"), 1);
    EXPECT_FALSE(reader->HasKey("unsaved"));
    reader.reset();

    writer.reset();  // the store does not save by itself on the way out
    auto reopened = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(reopened->GetInt("saved"), 1);
    EXPECT_EQ(reopened->GetInt("changed"), 1);
    EXPECT_FALSE(reopened->HasKey("unsaved"));
}

// SIGKILL cannot be caught, so no destructor and no closing step of SQLite runs in the child. What
// the parent reads afterwards is what Save itself had put on disk.
TEST(SqlitePrefsTest, ASaveThatReturnedSurvivesSigkillRightAfter) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    constexpr int SAVES = 25;
    const int status = RunInChild([&] {
        auto prefs = platform::MakeSqlitePrefs(path);
        for (int i = 1; i <= SAVES; ++i) {
            prefs->SetInt("count", i);
            prefs->SetString("note", "save " + std::to_string(i));
            if (!prefs->Save()) return 2;
        }
        // Set after the last save, so it has to be missing later. This shows that the store did
        // not write the change on its own before the kill.
        prefs->SetInt("unsaved", 1);
        kill(getpid(), SIGKILL);
        // Reached when the signal could not be sent; together with the 2 above it tells a failed
        // save from a failed kill in the message below.
        return 3;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exit code " << WEXITSTATUS(status);
    ASSERT_EQ(WTERMSIG(status), SIGKILL);

    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    // Both keys have to come from save 25. An older count, or a note from another save than the
    // count, would mean a lost or a half-applied save.
    EXPECT_EQ(prefs->GetInt("count"), SAVES);
    EXPECT_EQ(prefs->GetString("note"), "save " + std::to_string(SAVES));
    EXPECT_FALSE(prefs->HasKey("unsaved"));
    EXPECT_EQ(log.Count(engine::LogLevel::Warning) + log.Count(engine::LogLevel::Error), 0);
}

// ---- files the store cannot read ----

struct BadFile {
    // Also becomes the last part of the test name, so it may hold nothing but letters, digits and
    // underscores.
    const char* name;
    // Has to leave a file that is not empty at path. The folder is passed along for builders that
    // first need a real store to damage.
    std::function<void(const TempDir&, const std::string& path)> write;
};

// The seed is fixed, so the same count gives the same bytes on each call and a failure can be
// repeated.
std::string RandomBytes(std::size_t count) {
    std::mt19937 random(7);
    // The distribution runs over int because the standard does not allow it for char types; each
    // result is narrowed to a byte afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
}

// A real store large enough to span many pages, closed cleanly.
std::string RealStoreBytes(const TempDir& dir) {
    const std::string path = dir.File("source.db");
    {
        // The inner scope closes the store before its bytes are read. While it is open, saved rows
        // may still sit in the -wal file and be missing from the main one. The 200 values of 300
        // characters make 60,000 bytes of text.
        auto prefs = platform::MakeSqlitePrefs(path);
        for (int i = 0; i < 200; ++i) prefs->SetString("key" + std::to_string(i), std::string(300, 'x'));
        // Failure is reported as an empty string. Cutting that down gives an empty file, which the
        // test's check for a non-empty original then catches.
        if (!prefs->Save()) return {};
    }
    std::string bytes = ReadBytes(path);
    // The source is removed so that the folder holds just the file under test when the store
    // opens.
    fs::remove(path);
    return bytes;
}

// Gives the first column of the first row as text. A failed open, bad SQL, no row and NULL all
// give an empty string. The file is opened read-only, so looking at it cannot change it.
std::string QueryText(const std::string& path, const char* sql) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {};
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) return {};
    // Declared after the connection and so destroyed before it: sqlite3_close refuses to close a
    // connection that still has unfinalized statements.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    if (sqlite3_step(stmt) != SQLITE_ROW) return {};
    // The text belongs to the statement and dies with it, so the return below copies it into a
    // string before the statement is finalized.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    return text ? text : "";
}

// Gives the first column of the first row as an int, or -1 when the file cannot be opened, the SQL
// is bad or no row comes back. The callers therefore ask for values that are not negative. NULL
// comes back as 0.
int QueryInt(const std::string& path, const char* sql) {
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and that handle has to be
        // closed too; closing null does nothing.
        sqlite3_close(raw);
        return -1;
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) return -1;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    return sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
}

// A store whose rows read fine but whose key index is garbage: only a check of
// the whole file finds it, a scan of the rows does not.
std::string StoreWithDamagedKeyIndex(const TempDir& dir) {
    const std::string path = dir.File("source.db");
    {
        auto prefs = platform::MakeSqlitePrefs(path);
        // The long keys hold about 36,800 bytes of text, so with pages of 4096 bytes the index
        // cannot fit into its root page alone.
        for (int i = 0; i < 300; ++i) prefs->SetInt(std::string(120, 'k') + std::to_string(i), i);
        if (!prefs->Save()) return {};
    }
    // The text primary key has an index of its own, listed in the schema table with the number of
    // its root page. Both queries have to run before the file is removed below.
    const int root = QueryInt(path, "SELECT rootpage FROM sqlite_master WHERE type = 'index'");
    const int pageSize = QueryInt(path, "PRAGMA page_size");
    std::string bytes = ReadBytes(path);
    fs::remove(path);
    // Page 1 holds the schema, so an index root is at least 2. The same test catches the -1 of a
    // failed query.
    if (root < 2 || pageSize <= 0) return {};
    // Pages are numbered from 1. With root 3 and a page size of 4096 the page starts at byte 8192
    // and ends before byte 12288.
    const auto offset = static_cast<std::size_t>(root - 1) * static_cast<std::size_t>(pageSize);
    // The whole page has to lie within the bytes read, so that the replacement keeps the file at
    // its length.
    if (offset + static_cast<std::size_t>(pageSize) > bytes.size()) return {};
    // Exactly one page changes. The file header, the schema and the table rows stay as they were,
    // so a scan of the rows still finds all of them.
    bytes.replace(offset, static_cast<std::size_t>(pageSize), RandomBytes(static_cast<std::size_t>(pageSize)));
    return bytes;
}

// A store whose key index is sound as a tree but disagrees with its rows: one key in it
// is another text than the row's.
std::string StoreWithMismatchedKeyIndex(const TempDir& dir) {
    const std::string path = dir.File("source.db");
    {
        auto prefs = platform::MakeSqlitePrefs(path);
        for (int i = 0; i < 300; ++i) prefs->SetInt(std::string(120, 'k') + std::to_string(i), i);
        if (!prefs->Save()) return {};
    }
    const int root = QueryInt(path, "SELECT rootpage FROM sqlite_master WHERE type = 'index'");
    const int pageSize = QueryInt(path, "PRAGMA page_size");
    std::string bytes = ReadBytes(path);
    fs::remove(path);
    if (root < 2 || pageSize <= 0) return {};
    const auto offset = static_cast<std::size_t>(root - 1) * static_cast<std::size_t>(pageSize);
    // The search starts at the index root page because the same keys also stand in the table
    // pages, where a change would alter the rows themselves.
    const std::size_t at = bytes.find(std::string(120, 'k'), offset);
    // A hit beyond the root page could lie in a page of any kind, so it counts as a failure to
    // build the file.
    if (at == std::string::npos || at >= offset + static_cast<std::size_t>(pageSize)) return {};
    // Changes the last k before the number and keeps the length, so the layout of the record stays
    // intact. An entry ending in "kk37" would then end in "kj37", a key that no row has.
    bytes[at + 119] = 'j';
    return bytes;
}

// GoogleTest finds this through the namespace of the type and prints the case name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const BadFile& file, std::ostream* out) { *out << file.name; }

class UnreadableFileTest : public ::testing::TestWithParam<BadFile> {};

// Follows one bad file through its whole path: the old bytes are kept under a new name, the log
// warns once with both paths, the player's notice names the kept file, and a new store at the old
// path saves and reopens without another warning.
TEST_P(UnreadableFileTest, IsMovedAsideAndAFreshStoreStarts) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    GetParam().write(dir, path);
    // Read before the store opens, because opening is what moves the file away.
    const std::string original = ReadBytes(path);
    // An empty file counts as an empty store, so a builder that failed and wrote nothing would
    // test another case than its name says.
    ASSERT_FALSE(original.empty());

    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_FALSE(prefs->HasKey("k"));
    EXPECT_EQ(prefs->GetInt("k", 4), 4);

    const std::vector<std::string> aside = AsideNames(dir, "prefs.db");
    // Stops here on failure, since the lines below use the first name.
    ASSERT_EQ(aside.size(), 1u);
    const std::string asidePath = dir.File(aside[0]);
    EXPECT_EQ(ReadBytes(asidePath), original);

    ASSERT_EQ(log.Count(engine::LogLevel::Warning), 1);
    std::string warning;
    for (const LogLine& line : log.Lines())
        if (line.level == engine::LogLevel::Warning) warning = line.text;
    EXPECT_NE(warning.find("'" + path + "'"), std::string::npos) << warning;
    EXPECT_NE(warning.find("'" + asidePath + "'"), std::string::npos) << warning;
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);
    // The player hears of it in words of their own, with the name the old file is kept under.
    const std::string notice = prefs->StartNotice();
    EXPECT_NE(notice.find("could not be read"), std::string::npos) << notice;
    EXPECT_NE(notice.find(aside[0]), std::string::npos) << notice;

    // The fresh store at the original path works like any other.
    prefs->SetInt("k", 5);
    ASSERT_TRUE(prefs->Save());
    prefs.reset();
    auto reopened = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(reopened->GetInt("k"), 5);
    // The same capture is still running, so a count of 1 means that reopening the fresh store
    // added no warning.
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
    EXPECT_EQ(AsideNames(dir, "prefs.db").size(), 1u);
    EXPECT_EQ(reopened->StartNotice(), "");
}

// The cases go from bytes that are no database at all, through real stores cut short, to sound
// databases whose tables do not fit. A cut at 60 bytes falls inside the 100-byte header of the
// SQLite format.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableFileTest,
    ::testing::Values(
        BadFile{"RandomBytes", [](const TempDir&, const std::string& path) { WriteBytes(path, RandomBytes(4096)); }},
        BadFile{"TextFile",
                [](const TempDir&, const std::string& path) { WriteBytes(path, "bestscore=120\ncoin=100\n"); }},
        BadFile{"TruncatedStore",
                [](const TempDir& dir, const std::string& path) {
                    // The first half keeps the file header, so the start still looks like a real
                    // database while the later pages are gone.
                    const std::string bytes = RealStoreBytes(dir);
                    WriteBytes(path, bytes.substr(0, bytes.size() / 2));
                }},
        BadFile{
            "StoreCutInsideItsHeader",
            [](const TempDir& dir, const std::string& path) { WriteBytes(path, RealStoreBytes(dir).substr(0, 60)); }},
        BadFile{"DatabaseOfAnotherProgram",
                [](const TempDir&, const std::string& path) {
                    // A sound database in itself; what makes it unreadable as a store is that it
                    // has no prefs table.
                    RunSql(path,
                           "CREATE TABLE scores (name TEXT, points INTEGER); INSERT INTO scores VALUES ('a', 1);");
                }},
        BadFile{"PrefsTableWithOtherColumns",
                [](const TempDir&, const std::string& path) {
                    // The table has the right name but no type column, so a matching table name
                    // alone must not be enough.
                    RunSql(path, "CREATE TABLE prefs (key TEXT PRIMARY KEY, value TEXT);");
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// Files that are not quite as this version writes them but whose values read: every value
// is read and nothing is set aside.
struct ReadableFile {
    const char* name;
    std::function<void(const TempDir&, const std::string&)> write;
    std::vector<std::pair<std::string, int>> values;  // that must read back
    // A case with false here has to hold coin = 777, because the test expects that value back
    // after the refused save.
    bool saves;                                        // whether a change can be saved to it
    // Where the file stays: true in its place; false, its rows carried into a fresh store
    // and the damaged file kept aside.
    bool inPlace = true;
};

void PrintTo(const ReadableFile& file, std::ostream* out) { *out << file.name; }

// Samples the 300 keys that the two builders of damaged indexes write: 0, 37, 74 and so on up to
// 296, nine in all. The key format has to stay the same as theirs, or the lookups would miss.
std::vector<std::pair<std::string, int>> ManyKeys() {
    std::vector<std::pair<std::string, int>> keys;
    for (int i = 0; i < 300; i += 37) keys.emplace_back(std::string(120, 'k') + std::to_string(i), i);
    return keys;
}

class ReadableFileTest : public ::testing::TestWithParam<ReadableFile> {};

// Reads each expected value, tries to save one change, then reopens the file and reads again, so a
// repair or a save that loses rows shows up in the second round.
TEST_P(ReadableFileTest, IsReadAndKept) {
    const ReadableFile& file = GetParam();
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    file.write(dir, path);
    // A failed ASSERT inside a builder returns from the builder alone, so this stops the test when
    // no file was written.
    ASSERT_TRUE(fs::exists(path));

    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    for (const auto& [key, value] : file.values) EXPECT_EQ(prefs->GetInt(key, -1), value) << key;
    EXPECT_EQ(prefs->StartNotice(), "") << "nothing to tell the player";
    // Some of these files may cause one warning and others none, so the limit is an upper bound.
    EXPECT_LE(log.Count(engine::LogLevel::Warning), 1);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 0);

    // For some cases coin is already a row and for others it is new, so this covers both an update
    // and an insert.
    prefs->SetInt("coin", 555);
    EXPECT_EQ(prefs->Save(), file.saves);
    prefs.reset();
    auto reopened = platform::MakeSqlitePrefs(path);
    for (const auto& [key, value] : file.values) {
        // Left out because the save may have changed it; the line after the loop checks it against
        // the outcome expected for this file.
        if (key != "coin") {
            EXPECT_EQ(reopened->GetInt(key, -1), value) << key;
        }
    }
    EXPECT_EQ(reopened->GetInt("coin", -1), file.saves ? 555 : 777);
    // Counted after the reopening, so a second copy set aside at that point would fail as well.
    EXPECT_EQ(AsideNames(dir, "prefs.db").size(), file.inPlace ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadableFileTest,
    ::testing::Values(
        ReadableFile{"NewerVersionWithOneMoreColumn",
                     [](const TempDir&, const std::string& path) {
                         // The extra column has a default, so an insert that names just key, type
                         // and value still works and a save can succeed.
                         RunSql(path,
                                "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value,"
                                " changed INTEGER NOT NULL DEFAULT 0);"
                                "INSERT INTO prefs VALUES ('bestscore', 'int', 50, 7), ('coin', 'int', 777, 8);");
                     },
                     {{"bestscore", 50}, {"coin", 777}},
                     true},
        ReadableFile{"NewerVersionWithAColumnEveryRowMustFill",
                     [](const TempDir&, const std::string& path) {
                         // Here the extra column is NOT NULL and has no default, so an insert that
                         // does not name it violates the constraint. The values can be read, but
                         // the save is expected to fail.
                         RunSql(path,
                                "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value,"
                                " origin TEXT NOT NULL);"
                                "INSERT INTO prefs VALUES ('bestscore', 'int', 50, 'x'), ('coin', 'int', 777, 'y');");
                     },
                     {{"bestscore", 50}, {"coin", 777}},
                     false},
        ReadableFile{"DamagedKeyIndex",
                     [](const TempDir& dir, const std::string& path) {
                         std::string bytes = StoreWithDamagedKeyIndex(dir);
                         ASSERT_FALSE(bytes.empty());
                         WriteBytes(path, bytes);
                     },
                     ManyKeys(),
                     true,
                     false},
        ReadableFile{"KeyIndexThatDisagreesWithItsRows",
                     [](const TempDir& dir, const std::string& path) {
                         std::string bytes = StoreWithMismatchedKeyIndex(dir);
                         ASSERT_FALSE(bytes.empty());
                         WriteBytes(path, bytes);
                         // SQLite's own check compares the index with the rows. An "ok" would mean
                         // that the changed byte had missed its target and the case tested a sound
                         // file.
                         ASSERT_NE(QueryText(path, "PRAGMA integrity_check"), "ok") << "the fixture is damaged";
                     },
                     ManyKeys(),
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

// A newer version's column keeps what it holds when this version writes the row.
TEST(SqlitePrefsTest, AWriteKeepsTheColumnsOfANewerVersion) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    RunSql(path,
           "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value, changed INTEGER);"
           "INSERT INTO prefs VALUES ('coin', 'int', 777, 8);");
    auto prefs = platform::MakeSqlitePrefs(path);
    prefs->SetInt("coin", 778);
    ASSERT_TRUE(prefs->Save());
    EXPECT_EQ(QueryInt(path, "SELECT value FROM prefs WHERE key = 'coin'"), 778);
    // A write that replaced the whole row would leave this column NULL, and QueryInt would give 0
    // where 8 is expected.
    EXPECT_EQ(QueryInt(path, "SELECT changed FROM prefs WHERE key = 'coin'"), 8);
}

// SQLite treats a file of zero bytes as an empty database, so nothing is lost by using it in
// place: no copy set aside, no warning, and the save works.
TEST(SqlitePrefsTest, AnEmptyFileIsAnEmptyStoreNotADamagedOne) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    WriteBytes(path, "");
    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    prefs->SetInt("k", 1);
    EXPECT_TRUE(prefs->Save());
    EXPECT_TRUE(AsideNames(dir, "prefs.db").empty());
    EXPECT_EQ(log.Count(engine::LogLevel::Warning) + log.Count(engine::LogLevel::Error), 0);
}

// Formats local time, shifted by some seconds, the way sidelined names carry it. The shift is
// applied before the split into fields, so one second after 23:59:59 correctly gives the next day
// and 000000.
std::string StampIn(int secondsFromNow) {
    const std::time_t when = std::time(nullptr) + secondsFromNow;
    std::tm local{};
    localtime_r(&when, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

TEST(SqlitePrefsTest, ANameAlreadyTakenGetsACounter) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    // Both this second and the next are taken, so the clock ticking over in
    // between cannot dodge the counter.
    const std::vector<std::string> taken = {path + ".unreadable-" + StampIn(0), path + ".unreadable-" + StampIn(1)};
    for (const std::string& name : taken) WriteBytes(name, "earlier");
    WriteBytes(path, "not a store");

    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    // The earlier files have to keep their contents; a rename onto a taken name would replace one
    // of them silently.
    for (const std::string& name : taken) EXPECT_EQ(ReadBytes(name), "earlier");
    const std::vector<std::string> aside = AsideNames(dir, "prefs.db");
    // The two files planted above plus the one set aside now.
    ASSERT_EQ(aside.size(), 3u);
    int withCounter = 0;
    for (const std::string& name : aside) {
        // A plain stamp ends in six digits, so a dash just before the last digit can only come
        // from a counter. The first counter tried is therefore expected to be 2.
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "-2") == 0) {
            ++withCounter;
            EXPECT_EQ(ReadBytes(dir.File(name)), "not a store");
        }
    }
    EXPECT_EQ(withCounter, 1);
}

TEST(SqlitePrefsTest, JournalsOfAnUnreadableFileGoWithItAndNeverReachTheFreshStore) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    // A killed process leaves its last save in the -wal beside the file.
    const int status = RunInChild([&] {
        auto prefs = platform::MakeSqlitePrefs(path);
        prefs->SetString("k", "old");
        if (!prefs->Save()) return 2;
        kill(getpid(), SIGKILL);
        return 3;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    // These two files show that the child died without a clean close. Without them the rest of the
    // test would prove nothing about journals.
    ASSERT_TRUE(fs::exists(path + "-wal"));
    ASSERT_TRUE(fs::exists(path + "-shm"));
    // Kept for the comparison below, and read before the store has a chance to touch the file.
    const std::string wal = ReadBytes(path + "-wal");
    const std::string damaged = RandomBytes(8192);
    // Only the main file is replaced. The -wal beside it still holds the saved "old", which would
    // come back if it were applied to the fresh store.
    WriteBytes(path, damaged);

    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_FALSE(prefs->HasKey("k"));
    EXPECT_EQ(log.Count(engine::LogLevel::Warning), 1);
    const std::vector<std::string> aside = AsideNames(dir, "prefs.db");
    ASSERT_EQ(aside.size(), 1u);
    // Set aside exactly as found: the log was not folded into the damaged file.
    const std::string asidePath = dir.File(aside[0]);
    EXPECT_EQ(ReadBytes(asidePath), damaged);
    EXPECT_EQ(ReadBytes(asidePath + "-wal"), wal);
    // The -shm file is just an index into the -wal that SQLite can rebuild, so it is not kept with
    // the copy.
    EXPECT_FALSE(fs::exists(asidePath + "-shm"));

    prefs->SetString("fresh", "yes");
    ASSERT_TRUE(prefs->Save());
    prefs.reset();
    auto reopened = platform::MakeSqlitePrefs(path);
    // Asked again after reopening, because a stale -wal left beside the path would take effect
    // when the file is next opened.
    EXPECT_FALSE(reopened->HasKey("k"));
    EXPECT_EQ(reopened->GetString("fresh"), "yes");
}

// ---- saves the disk refuses ----

constexpr uid_t NOBODY = 65534;

// Makes the store at `path` and its folder read-only, then opens the store in a child
// process run as an ordinary user (mode bits do not bind root, so as root the child
// becomes one; exit code 10 when it cannot). `body` gets the store and the child's log
// and gives the child's exit code; the wait status comes back.
int OpenReadOnlyAsOrdinaryUser(const TempDir& dir, const std::string& path,
                               const std::function<int(engine::Prefs&, const LogCapture&)>& body) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The folder loses its write bits too, since SQLite creates its journal files there. The
    // execute bits stay, because without them the file could not be reached at all.
    fs::permissions(dir.Path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    return RunInChild([&] {
        // The group has to change first: once the process has given up root it may no longer
        // change its group.
        if (geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) return 10;
        // Declared before the store, so messages from the opening are in the log that the body
        // gets.
        LogCapture log;
        auto prefs = platform::MakeSqlitePrefs(path);
        return body(*prefs, log);
    });
}

TEST(SqlitePrefsTest, SaveInAReadOnlyFolderReturnsFalseLogsAndKeepsTheChange) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {{"k", 1}}));
    // The codes 11 to 15 name the check that failed. The change has to stay readable in memory, a
    // refused save must not count in SaveCount, and a second try must not pass as having nothing
    // to do.
    const int status = OpenReadOnlyAsOrdinaryUser(dir, path, [](engine::Prefs& prefs, const LogCapture& log) {
        prefs.SetInt("k", 2);
        if (prefs.Save()) return 11;
        if (log.Count(engine::LogLevel::Error) == 0) return 12;
        if (prefs.GetInt("k") != 2) return 13;
        if (prefs.SaveCount() != 0) return 14;
        if (prefs.Save()) return 15;  // still pending, still refused
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The write bits come back before the parent opens the store, which also lets the temporary
    // folder be cleared afterwards.
    fs::permissions(dir.Path(), fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(prefs->GetInt("k"), 1);
}

TEST(SqlitePrefsTest, AFolderThatCannotExistKeepsValuesInMemoryAndSavesFail) {
    TempDir dir;
    WriteBytes(dir.File("file"), "a plain file");
    // A plain file stands where the folder would have to be, so the path cannot be created by any
    // user, root included.
    const std::string path = dir.File("file") + "/prefs.db";
    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(log.Count(engine::LogLevel::Error), 1);
    prefs->SetInt("k", 3);
    EXPECT_EQ(prefs->GetInt("k"), 3);
    EXPECT_FALSE(prefs->Save());
    // One error came from the opening, and the refused save has to add at least one more.
    EXPECT_GE(log.Count(engine::LogLevel::Error), 2);
    EXPECT_EQ(prefs->SaveCount(), 0);
    EXPECT_TRUE(AsideNames(dir, "file").empty());
}

TEST(SqlitePrefsTest, AFullDiskFailsTheWholeSaveAndTheNextSaveWritesIt) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {{"a-small", 1}}));
    // One MiB, sixteen times the 64 KiB limit set below, so this value cannot fit while the limit
    // holds.
    const std::string big(1 << 20, 'b');
    // The file size limit stands in for a full disk; it is set in a child so
    // that nothing else of the test run is limited.
    const int status = RunInChild([&] {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored, the write fails with an error that the store can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
        // Only the soft limit is lowered later, so even an ordinary user can put this value back.
        const rlimit original = limit;
        LogCapture log;
        auto prefs = platform::MakeSqlitePrefs(path);
        prefs->SetInt("a-small", 2);
        prefs->SetString("z-big", big);
        limit.rlim_cur = 64 * 1024;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
        if (prefs->Save()) return 12;
        if (log.Count(engine::LogLevel::Error) != 1) return 13;
        if (setrlimit(RLIMIT_FSIZE, &original) != 0) return 14;

        // Nothing of the refused save reached the file, not even the small change
        // written before the big one.
        auto other = platform::MakeSqlitePrefs(path);
        if (other->GetInt("a-small") != 1 || other->HasKey("z-big")) return 15;
        other.reset();

        if (!prefs->Save()) return 16;
        // Two saves were tried and one worked, so the count has to be 1.
        return prefs->SaveCount() == 1 ? 0 : 17;
    });
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(prefs->GetInt("a-small"), 2);
    EXPECT_EQ(prefs->GetString("z-big"), big);
}

// A disk that is full when the game starts: the values read, and the player and the log are
// told that the disk is full, not that the store is read-only.
TEST(SqlitePrefsTest, AFullDiskAtStartIsSaidToBeFull) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {{"bestscore", 50}, {"coin", 777}}));
    support::FullDiskVfs vfs;
    // Set before the store opens, so the store meets the full disk during its start and not at the
    // first save.
    vfs.full = true;
    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(prefs->GetInt("bestscore"), 50);
    EXPECT_EQ(prefs->GetInt("coin"), 777);
    EXPECT_NE(prefs->StartNotice().find("disk is full"), std::string::npos) << prefs->StartNotice();
    bool fullSaid = false;
    for (const LogLine& line : log.Lines()) {
        // No line may blame a read-only store, whatever its level, while one line at least has to
        // mention that the disk is full.
        EXPECT_EQ(line.text.find("read-only"), std::string::npos) << line.text;
        fullSaid = fullSaid || line.text.find("full") != std::string::npos;
    }
    EXPECT_TRUE(fullSaid);
    prefs->SetInt("coin", 778);
    // The refused change stays pending, and the save further down writes it without a second
    // SetInt.
    EXPECT_FALSE(prefs->Save());

    // Room again: the change waiting in memory goes in.
    vfs.full = false;
    EXPECT_TRUE(prefs->SaveBeforeExit());
    prefs.reset();
    EXPECT_EQ(platform::MakeSqlitePrefs(path)->GetInt("coin"), 778);
}

// ---- saves that keep their rule against the file ----

TEST(SqlitePrefsTest, AnOwedUploadIsNeverLoweredOrDroppedByAnotherCopy) {
    using KestrelGame::DataManager;
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    auto first = platform::MakeSqlitePrefs(path);
    auto second = platform::MakeSqlitePrefs(path);  // both read the file while it was empty

    engine::SetActivePrefs(first.get());
    DataManager::OweUpload(500);
    engine::SetActivePrefs(second.get());
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt) << "not seen before its next save";
    // A settlement covers debts up to its amount. The file holds 500, more than 400, so the debt
    // stays, and the second copy learns of it through this write.
    DataManager::SettleUpload(400);  // the other copy's write of 400 was acknowledged
    EXPECT_EQ(DataManager::GetOwedUpload(), 500);
    // Owing can raise the amount but not lower it: 300 against 500 leaves 500.
    DataManager::OweUpload(300);
    EXPECT_EQ(DataManager::GetOwedUpload(), 500);
    engine::SetActivePrefs(first.get());
    // This time the payment reaches the whole debt, so it is cleared, and the last check expects
    // the key to be gone from the file.
    DataManager::SettleUpload(500);
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt);
    engine::SetActivePrefs(nullptr);
    EXPECT_FALSE(platform::MakeSqlitePrefs(path)->HasKey("upload_owed"));
}

// The second store still has its empty view from the opening, so writing back what it remembers
// would give a count of 1 and a best of 40. Adding to the file's count gives 2, and keeping the
// higher score gives 50.
TEST(SqlitePrefsTest, TwoStoresOnOneFileNeverLowerTheBestAndCountEveryStart) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    auto first = platform::MakeSqlitePrefs(path);
    auto second = platform::MakeSqlitePrefs(path);  // both read the file while it was empty

    engine::SetActivePrefs(first.get());
    EXPECT_EQ(KestrelGame::DataManager::GetNumberRate(), 1);
    KestrelGame::DataManager::SetBest(50);
    engine::SetActivePrefs(second.get());
    EXPECT_EQ(KestrelGame::DataManager::GetNumberRate(), 2);
    KestrelGame::DataManager::SetBest(40);
    EXPECT_EQ(KestrelGame::DataManager::GetBest(), 50);
    engine::SetActivePrefs(nullptr);

    auto reopened = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(reopened->GetInt("bestscore"), 50);
    EXPECT_EQ(reopened->GetInt("rate_review"), 2);
}

// Holds the file so that no other connection can read it, as another program
// in the middle of a long write would.
class FileLock {
public:
    // In exclusive locking mode a connection keeps its lock after the transaction ends, so COMMIT
    // does not let go of the file. Closing the connection does.
    explicit FileLock(const std::string& path) {
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        // Ownership is taken before the statements run, so the connection is closed even when they
        // fail.
        db.reset(raw);
        held = sqlite3_exec(raw, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;", nullptr, nullptr,
                            nullptr) == SQLITE_OK;
    }
    void Release() { db.reset(); }
    // Tells whether the lock was obtained at construction. Release leaves it as it is, so it does
    // not say whether the file is still held.
    bool held = false;

private:
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db{nullptr, sqlite3_close};
};

// The time shared by all stores on the fake clock. Tests move it by hand, so waiting for a retry
// takes no real time.
double g_fakeNow = 0.0;
double FakeClock() { return g_fakeNow; }

// Store options that read the time from g_fakeNow, set back to 0.
platform::SqlitePrefsOptions OnFakeClock() {
    // Reset here so that no test starts at the time an earlier one left behind. A test therefore
    // calls this before it sets a time of its own.
    g_fakeNow = 0.0;
    platform::SqlitePrefsOptions options;
    options.clock = FakeClock;
    return options;
}

// Counts lines of any level, not occurrences: a line that holds the text twice adds one.
int CountContaining(const LogCapture& log, const std::string& text) {
    int count = 0;
    for (const LogLine& line : log.Lines()) count += line.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

TEST(SqlitePrefsTest, DebtsPaidWhileTheFileWasOutOfReachSettleOnlyWhatTheyPaid) {
    using KestrelGame::DataManager;
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    {
        auto other = platform::MakeSqlitePrefs(path);
        other->RaiseInt("upload_owed", 600);  // another copy owes more
        ASSERT_TRUE(other->Save());
    }
    LogCapture log;
    // Taken before the store opens, so the store starts without having read the 600 and works from
    // memory alone.
    FileLock lock(path);
    ASSERT_TRUE(lock.held);
    platform::SqlitePrefsOptions options = OnFakeClock();
    auto prefs = platform::MakeSqlitePrefs(path, options);
    engine::SetActivePrefs(prefs.get());
    DataManager::OweUpload(300);
    // Clears the 300 this copy knows of. Applied later to the 600 in the file, the same payment is
    // too small and has to leave the debt alone.
    DataManager::SettleUpload(300);
    EXPECT_EQ(DataManager::GetOwedUpload(), std::nullopt) << "as far as this copy knows";
    engine::SetActivePrefs(nullptr);
    lock.Release();
    // Far enough past the failed opening for Poll to try the file again; at time 0 it would still
    // be waiting.
    g_fakeNow = 10.0;
    prefs->Poll();
    EXPECT_EQ(prefs->GetInt("upload_owed", -1), 600);

    // The store has to let go of the file first, or the second exclusive lock could not be taken.
    prefs.reset();
    FileLock again(path);
    ASSERT_TRUE(again.held);
    prefs = platform::MakeSqlitePrefs(path, options);
    engine::SetActivePrefs(prefs.get());
    // The file holds 600. Paying 600 clears it, owing 700 starts a new debt, and 650 is too little
    // to settle that one. Taken over in this order, the calls leave 700.
    DataManager::SettleUpload(600);
    DataManager::OweUpload(700);
    DataManager::SettleUpload(650);
    engine::SetActivePrefs(nullptr);
    again.Release();
    g_fakeNow = 20.0;
    prefs->Poll();
    EXPECT_EQ(prefs->GetInt("upload_owed", -1), 700);
    prefs.reset();
    EXPECT_EQ(platform::MakeSqlitePrefs(path)->GetInt("upload_owed", -1), 700);
}

// Each key merges by its own rule: the best score keeps the higher of 100 and 40, the start
// counter adds its 1 to the stored 4 and gives 5, and the coin written while out of reach replaces
// 100 with 90.
TEST(SqlitePrefsTest, AStoreOutOfReachAtStartMergesByRuleWhenTheFileComesBack) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {{"bestscore", 100}, {"rate_review", 4}, {"coin", 100}}));
    LogCapture log;
    FileLock lock(path);
    ASSERT_TRUE(lock.held);
    platform::SqlitePrefsOptions options = OnFakeClock();
    auto prefs = platform::MakeSqlitePrefs(path, options);
    EXPECT_EQ(prefs->GetInt("bestscore"), 0);  // nothing could be read yet

    engine::SetActivePrefs(prefs.get());
    // The stored 4 could not be read, so the count starts from nothing; the Poll below brings the
    // two together.
    EXPECT_EQ(KestrelGame::DataManager::GetNumberRate(), 1);
    KestrelGame::DataManager::SetBest(40);
    KestrelGame::DataManager::SetCoin(90);
    engine::SetActivePrefs(nullptr);

    lock.Release();
    g_fakeNow = 10.0;
    prefs->Poll();
    EXPECT_EQ(prefs->GetInt("bestscore"), 100);
    EXPECT_EQ(prefs->GetInt("rate_review"), 5);
    EXPECT_EQ(prefs->GetInt("coin"), 90);  // a plain write: the latest value holds
    prefs.reset();
    auto reopened = platform::MakeSqlitePrefs(path);
    EXPECT_EQ(reopened->GetInt("bestscore"), 100);
    EXPECT_EQ(reopened->GetInt("rate_review"), 5);
    EXPECT_EQ(reopened->GetInt("coin"), 90);
}

TEST(SqlitePrefsTest, AStoreOutOfReachIsTriedAgainOnlyNowAndThen) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {}));
    LogCapture log;
    FileLock lock(path);
    ASSERT_TRUE(lock.held);
    platform::SqlitePrefsOptions options = OnFakeClock();
    options.retrySeconds = 3.0;
    auto prefs = platform::MakeSqlitePrefs(path, options);
    const std::string attempt = "could not open the store";
    // The opening itself is the first attempt, made at fake time 0.
    EXPECT_EQ(CountContaining(log, attempt), 1);
    // The clock stands still during these rounds, so each save fails at once and neither Save nor
    // Poll may touch the file.
    for (int i = 0; i < 5; ++i) {
        prefs->SetInt("k", i);
        EXPECT_FALSE(prefs->Save());
        prefs->Poll();
    }
    EXPECT_EQ(CountContaining(log, attempt), 1);  // no save waited for the file again
    // 3.5 seconds after the first attempt is past the limit of 3.0, so Poll tries once more and
    // fails, since the lock is still held.
    g_fakeNow = 3.5;
    prefs->Poll();
    EXPECT_EQ(CountContaining(log, attempt), 2);
    lock.Release();
    // Another 3.5 seconds after the second attempt. The file is free now, so the try succeeds and
    // adds no message.
    g_fakeNow = 7.0;
    prefs->Poll();
    EXPECT_EQ(CountContaining(log, attempt), 2);
    prefs.reset();
    // The last round set 4, and no Save followed the release, so it was Poll that wrote the value.
    EXPECT_EQ(platform::MakeSqlitePrefs(path)->GetInt("k"), 4);
}

// The clock stays at 0 throughout, so the wait between attempts has not passed when the lock goes.
// SaveBeforeExit has to try regardless, because after it there is no later chance.
TEST(SqlitePrefsTest, TheLastSaveOfARunTriesTheFileEvenRightAfterAFailure) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {}));
    LogCapture log;
    auto lock = std::make_unique<FileLock>(path);
    platform::SqlitePrefsOptions options = OnFakeClock();
    auto prefs = platform::MakeSqlitePrefs(path, options);
    prefs->SetInt("k", 7);
    EXPECT_FALSE(prefs->Save());
    lock.reset();
    EXPECT_TRUE(prefs->SaveBeforeExit());
    prefs.reset();
    EXPECT_EQ(platform::MakeSqlitePrefs(path)->GetInt("k"), 7);
}

TEST(SqlitePrefsTest, RowsThisVersionCannotReadStayAndEveryOtherKeyIsUsed) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    // The rows fail in different ways: text under the type int, an unknown type, and numbers
    // beyond the range of int and of float. The bestscore row is sound but holds a string, and
    // music is an ordinary row for comparison.
    RunSql(path,
           "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value);"
           "INSERT INTO prefs VALUES ('coin', 'int', 'lots');"
           "INSERT INTO prefs VALUES ('bestscore', 'string', '999');"
           "INSERT INTO prefs VALUES ('has_ads', 'int64', 1);"
           "INSERT INTO prefs VALUES ('rate_review', 'int', 1099511627776);"
           "INSERT INTO prefs VALUES ('volume', 'float', 1e300);"
           "INSERT INTO prefs VALUES ('music', 'int', 0);");
    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    EXPECT_TRUE(AsideNames(dir, "prefs.db").empty());
    EXPECT_EQ(prefs->GetInt("music", 1), 0);
    EXPECT_EQ(prefs->GetInt("coin", 100), 100);
    EXPECT_EQ(prefs->GetInt("has_ads", 1), 1);
    EXPECT_EQ(prefs->GetInt("bestscore"), 0);
    EXPECT_EQ(prefs->GetString("bestscore"), "999");
    // 1099511627776 is 2 to the power of 40 and does not fit an int, so it is cut to the nearest
    // limit; the float below is treated likewise.
    EXPECT_EQ(prefs->GetInt("rate_review"), INT_MAX);
    EXPECT_EQ(prefs->GetFloat("volume"), std::numeric_limits<float>::max());
    // The bestscore key is missing from this list because its row reads well as a string.
    for (const char* key : {"'coin'", "'has_ads'", "'rate_review'", "'volume'"})
        EXPECT_EQ(CountContaining(log, key), 1) << key;

    // These calls write to keys whose rows must not be replaced, while music below has to be saved
    // as usual. The save as a whole must still succeed.
    engine::SetActivePrefs(prefs.get());
    KestrelGame::DataManager::SetCoin(5);
    KestrelGame::DataManager::SetBest(40);
    KestrelGame::DataManager::GetNumberRate();
    engine::SetActivePrefs(nullptr);
    prefs->SetInt("music", 1);
    ASSERT_TRUE(prefs->Save());
    prefs.reset();

    // Direct SQL is needed here, since the store's getters do not show the raw type and value of a
    // row it could not take over.
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM prefs WHERE key = 'coin' AND value = 'lots'"), 1);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM prefs WHERE key = 'bestscore' AND value = '999'"), 1);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM prefs WHERE key = 'has_ads' AND type = 'int64'"), 1);
    EXPECT_EQ(QueryInt(path, "SELECT count(*) FROM prefs WHERE key = 'rate_review' AND value = 1099511627776"), 1);
    EXPECT_EQ(QueryInt(path, "SELECT value FROM prefs WHERE key = 'music'"), 1);
    // Warned once per key, not at every save.
    EXPECT_EQ(CountContaining(log, "'coin'"), 1);
}

// Four old copies and the new one make five, so the two oldest, of the 1st and the 2nd of January,
// have to go.
TEST(SqlitePrefsTest, OnlyTheThreeNewestSidelinedFilesAreKept) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    const std::vector<std::string> older = {"20240101-000000", "20240102-000000", "20240103-000000-2",
                                            "20240103-000000-10"};
    for (const std::string& stamp : older) WriteBytes(path + ".unreadable-" + stamp, "old");
    // A companion of the oldest copy, which has to be removed along with it and not be left behind
    // alone.
    WriteBytes(path + ".unreadable-20240101-000000-wal", "old journal");
    WriteBytes(path, "not a store");
    LogCapture log;
    auto prefs = platform::MakeSqlitePrefs(path);
    std::vector<std::string> kept = AsideNames(dir, "prefs.db");
    // The sort is by text, which puts "-10" before "-2"; the checks below follow that order and
    // not the age.
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], "prefs.db.unreadable-20240103-000000-10");
    EXPECT_EQ(kept[1], "prefs.db.unreadable-20240103-000000-2");
    // The fixed part of the name is 20 characters long, so the year of the stamp starts at
    // position 20. It tells the new copy from those planted with 2024.
    EXPECT_EQ(kept[2].substr(0, 20), "prefs.db.unreadable-");
    EXPECT_NE(kept[2].substr(20, 4), "2024");
    EXPECT_FALSE(fs::exists(path + ".unreadable-20240101-000000-wal"));
}

TEST(SqlitePrefsTest, AReadableStoreInAReadOnlyFolderShowsItsValues) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {{"bestscore", 321}}));
    // Reading has to work although no journal file can be created in the folder; the save
    // afterwards has to be refused, not reported as done.
    const int status = OpenReadOnlyAsOrdinaryUser(dir, path, [](engine::Prefs& prefs, const LogCapture&) {
        if (prefs.GetInt("bestscore") != 321) return 11;
        prefs.SetInt("bestscore", 400);
        if (prefs.Save()) return 12;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SqlitePrefsTest, AStoreOutOfReachAtStartShowsItsValuesOnceTheFileIsBack) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {{"bestscore", 70}}));
    LogCapture log;
    auto lock = std::make_unique<FileLock>(path);
    platform::SqlitePrefsOptions options;
    // With no wait between attempts, the first Poll after the lock is gone may try at once, so the
    // real clock will do.
    options.retrySeconds = 0.0;
    auto prefs = platform::MakeSqlitePrefs(path, options);
    EXPECT_TRUE(prefs->Save());  // nothing to save holds
    EXPECT_EQ(prefs->GetInt("bestscore"), 0);
    lock.reset();
    // Nothing is pending here, so this shows that Poll also loads the stored values and does not
    // act just when there is something to write.
    prefs->Poll();
    EXPECT_EQ(prefs->GetInt("bestscore"), 70);
}

// The counterpart to the test above, with a change waiting: one Poll has to reach the file and
// write it without another call to Save.
TEST(SqlitePrefsTest, TheFrameLoopWritesWhatIsPendingOnceTheFileIsBack) {
    TempDir dir;
    const std::string path = dir.File("prefs.db");
    ASSERT_TRUE(SaveStore(path, {}));
    LogCapture log;
    auto lock = std::make_unique<FileLock>(path);
    platform::SqlitePrefsOptions options;
    options.retrySeconds = 0.0;
    auto prefs = platform::MakeSqlitePrefs(path, options);
    prefs->SetInt("k", 3);
    EXPECT_FALSE(prefs->Save());
    lock.reset();
    prefs->Poll();
    // Destroying a store does not save it, so the value found afterwards must have been written by
    // Poll.
    prefs.reset();
    EXPECT_EQ(platform::MakeSqlitePrefs(path)->GetInt("k"), 3);
}

}  // namespace
