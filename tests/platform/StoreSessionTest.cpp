#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>

#include "screens/splash/SplashManager.h"
#include "tests/support/Session.h"
#include "tests/support/TempDir.h"

// What a player sees at start of the saved data the game finds in its folder: a store that
// reads is simply there; one that cannot be read is named in a dialog, not only in the log.
namespace {

namespace fs = std::filesystem;

void RunSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

struct Found {
    const char* name;
    std::function<void(const std::string&)> write;  // the prefs.db the game finds
    int best;                                       // shown
    const char* told;                               // in the dialog at start; nullptr: no dialog
    bool setAside;
};

TEST(StoreSession, ThePlayerSeesTheirDataOrIsToldWhyNot) {
    const Found cases[] = {
        {"a newer version's store with one more column",
         [](const std::string& path) {
             RunSql(path,
                    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value, since INTEGER);"
                    "INSERT INTO prefs VALUES ('bestscore', 'int', 50, 3), ('coin', 'int', 777, 3);");
         },
         50, nullptr, false},
        {"a file that is no store", [](const std::string& path) { support::WriteBytes(path, "bestscore=50\n"); }, 0,
         "could not be read", true},
    };
    for (const Found& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        fs::create_directories(dir.File("data"));
        c.write(dir.File("data/prefs.db"));
        const support::Session s = support::RunSession(dir, "{}", "wait 1\ndump\nclick btnPlay\nframes 5\ndump\n", 1);
        ASSERT_EQ(s.code, 0) << s.err;
        ASSERT_EQ(s.dumps.size(), 2u);
        EXPECT_EQ(s.dumps[1]["best"], c.best);
        const auto& dialog = s.dumps[0]["dialog"];
        if (c.told) {
            ASSERT_FALSE(dialog.is_null());
            EXPECT_EQ(dialog["title"], SplashManager::STORE_TITLE);
            EXPECT_NE(dialog["message"].get<std::string>().find(c.told), std::string::npos) << dialog;
        } else {
            EXPECT_TRUE(dialog.is_null()) << dialog;
        }
        bool aside = false;
        for (const auto& entry : fs::directory_iterator(dir.File("data")))
            aside = aside || entry.path().filename().string().find(".unreadable-") != std::string::npos;
        EXPECT_EQ(aside, c.setAside);
    }
}

}  // namespace
