/*
 * Kills a child process after a chosen save and inspects the SQLite file it leaves behind. Each
 * entry of CASES gives a starting state, the writes, and two predicates for the state before and
 * after them. The test moves the kill one save later each round until the child ends by itself, so
 * the gaps between saves are tried in turn. DataManager works on the active store, so each phase
 * sets that pointer and clears it before the store is destroyed. The last test checks batches on
 * their own, without a kill.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Prefs.h"
#include "leaderboard/data/LeaderConfig.h"
#include "platform/store/SqlitePrefs.h"
#include "player/DataManager.h"
#include "screens/over/OverManager.h"
#include "tests/support/TempDir.h"
#include "tests/support/World.h"

// Writes that belong together reach the file together: a process killed by SIGKILL after
// any save of such a pair, reopened, finds either all of it or none.
namespace {

using KestrelGame::DataManager;

// The other two fields are fixed, so two records made here with the same id and score compare
// equal.
LeaderConfig Record(const std::string& id, int score) {
    LeaderConfig record(id, "Ada", "SE");
    record.Score = score;
    return record;
}

// The SQLite store, killed with SIGKILL right after its `killAfter`-th save reached the file.
class KilledAfterSaves final : public engine::Prefs {
public:
    KilledAfterSaves(std::unique_ptr<engine::MemoryPrefs> file, int killAfter)
        : file_(std::move(file)), killAfter_(killAfter) {}

    [[nodiscard]] bool HasKey(std::string_view key) const override { return file_->HasKey(key); }
    [[nodiscard]] int GetInt(std::string_view key, int d) const override { return file_->GetInt(key, d); }
    [[nodiscard]] float GetFloat(std::string_view key, float d) const override { return file_->GetFloat(key, d); }
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view d) const override {
        return file_->GetString(key, d);
    }
    void SetInt(std::string_view key, int value) override { file_->SetInt(key, value); }
    void SetFloat(std::string_view key, float value) override { file_->SetFloat(key, value); }
    void SetString(std::string_view key, std::string_view value) override { file_->SetString(key, value); }
    void DeleteKey(std::string_view key) override { file_->DeleteKey(key); }
    // These three are forwarded as they are, not rebuilt from GetInt and SetInt, so the inner
    // store sees the same operations it would see without the wrapper.
    void RaiseInt(std::string_view key, int value) override { file_->RaiseInt(key, value); }
    void AddInt(std::string_view key, int delta) override { file_->AddInt(key, delta); }
    void SettleInt(std::string_view key, int value) override { file_->SettleInt(key, value); }
    [[nodiscard]] int SaveCount() const override { return file_->SaveCount(); }

protected:
    // The inner save finishes before the signal is raised, so the kill falls after that save and
    // before whatever follows it. SIGKILL cannot be caught: no destructor runs and nothing more is
    // flushed. If `killAfter_` is larger than the number of saves, the signal is never raised and
    // the child ends normally.
    bool SaveNow() override {
        const bool saved = file_->Save();
        if (++saves_ == killAfter_) ::raise(SIGKILL);
        return saved;
    }

private:
    std::unique_ptr<engine::MemoryPrefs> file_;
    int killAfter_;
    int saves_ = 0;
};

// `before` runs in the parent, `run` in the child, and the two predicates again in the parent on
// the reopened file.
struct Together {
    const char* name;
    std::function<void()> before;  // the store as the run finds it
    // The writes that belong together, on this store (made the active one, or an engine's).
    std::function<void(std::unique_ptr<engine::Prefs>)> run;
    // Whether what the reopened store holds is the state before or after the writes.
    std::function<bool()> isBefore;
    std::function<bool()> isAfter;
};

// An empty optional means that no upload is owed, which is not the same as owing a score of 0.
bool Owes(std::optional<int> score) { return DataManager::GetOwedUpload() == score; }

// Runs `writes` with the store as the active one.
std::function<void(std::unique_ptr<engine::Prefs>)> Active(std::function<void()> writes) {
    // `prefs` lives until this call returns, so the active pointer is cleared while the store
    // still exists.
    return [writes = std::move(writes)](std::unique_ptr<engine::Prefs> prefs) {
        engine::SetActivePrefs(prefs.get());
        writes();
        engine::SetActivePrefs(nullptr);
    };
}

// The own record and the best agree on 60, so a score of 100 is a new best.
void NewBestBefore() {
    DataManager::SetFbId("me");
    DataManager::SetMeLeader(Record("me", 60));
    DataManager::SetBest(60);
}

// The predicates of a case look at all the values it changes, so a mixture satisfies neither. In
// the first case, a best of 100 with no upload owed is neither the state before (60, none) nor the
// state after (100, 100).
const Together CASES[] = {
    {"a new best and the upload it owes",
     [] {
         DataManager::SetFbId("me");
         DataManager::SetMeLeader(Record("me", 60));
         DataManager::SetBest(60);
     },
     Active([] { DataManager::RecordScore(100); }),
     [] { return DataManager::GetBest() == 60 && Owes(std::nullopt); },
     [] { return DataManager::GetBest() == 100 && Owes(100); }},
    {"the game-over panel with a new best", NewBestBefore,
     [](std::unique_ptr<engine::Prefs> prefs) {
         // The engine gets the store through its options, so this case does not go through Active.
         support::WorldOptions options;
         options.prefs = std::move(prefs);
         support::World world(std::move(options));
         // The panel as a scene would hold it, bare: only its store's writes are watched.
         world->CreateObject("PanelOver")->AddComponent<OverManager>()->ShowOver(100);
     },
     [] { return DataManager::GetBest() == 60 && Owes(std::nullopt); },
     [] { return DataManager::GetBest() == 100 && Owes(100); }},
    {"an own record to write and its debt",
     [] {
         DataManager::SetFbId("me");
         DataManager::SetBest(100);
     },
     Active([] { DataManager::OweOwnRecord(Record("me", 100)); }),
     [] { return !DataManager::GetMeLeader() && Owes(std::nullopt); },
     [] { return DataManager::GetMeLeader() == Record("me", 100) && Owes(100); }},
    {"the online record taken after an owed lookup",
     [] {
         // The online score of 90 beats both the best of 50 and the owed 80. The best therefore
         // becomes 90, the debt and the owed lookup are cleared, and the record is stored, all as
         // one change.
         DataManager::SetFbId("me");
         DataManager::SetBest(50);
         DataManager::OweUpload(80);
         DataManager::SetLookupOwed("me");
     },
     Active([] { DataManager::TakeOnlineRecord(Record("me", 90)); }),
     [] {
         return DataManager::GetBest() == 50 && Owes(80) && DataManager::GetLookupOwed() == "me" &&
                !DataManager::GetMeLeader();
     },
     [] {
         return DataManager::GetBest() == 90 && Owes(std::nullopt) && DataManager::GetLookupOwed().empty() &&
                DataManager::GetMeLeader() == Record("me", 90);
     }},
};

// Runs `body` in a forked child; its wait status.
int InChild(const std::function<void()>& body) {
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // `body` destroys its own locals before it returns. The _exit after it then skips the exit
        // handlers and static destructors copied from the parent, and keeps the child from running
        // the remaining tests.
        body();
        ::_exit(0);
    }
    int status = 0;
    // A wait interrupted by a signal is repeated; otherwise `status` would stay 0, which reads as
    // a normal exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(SavedTogether, AKillAfterAnySaveLeavesAllOrNoneOfTheWrites) {
    for (const Together& c : CASES) {
        SCOPED_TRACE(c.name);
        bool finished = false;
        // If the writes save once, round 1 is killed and round 2 finishes, which ends the loop.
        // The limit of 10 stops a run that keeps being killed, and the check of `finished` after
        // the loop then fails.
        for (int killAfter = 1; !finished && killAfter <= 10; ++killAfter) {
            SCOPED_TRACE("killed after save " + std::to_string(killAfter));
            // A new directory for each round keeps the leftovers of one kill out of the next.
            support::TempDir dir;
            const std::string path = dir.File("prefs.db");
            {
                // The parent closes its store before the fork, because an SQLite connection must
                // not be carried into a child process. The child opens its own.
                auto prefs = platform::MakeSqlitePrefs(path);
                engine::SetActivePrefs(prefs.get());
                c.before();
                engine::SetActivePrefs(nullptr);
            }
            const int status =
                InChild([&] { c.run(std::make_unique<KilledAfterSaves>(platform::MakeSqlitePrefs(path), killAfter)); });
            // Death by another signal is a crash in the writes and must not pass for the intended
            // kill.
            ASSERT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
            finished = WIFEXITED(status);
            if (finished) {
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }

            auto reopened = platform::MakeSqlitePrefs(path);
            engine::SetActivePrefs(reopened.get());
            const bool before = c.isBefore(), after = c.isAfter();
            engine::SetActivePrefs(nullptr);
            EXPECT_TRUE(before || after) << "half of the writes reached the file";
            if (finished) {
                EXPECT_TRUE(after) << "a run that ended has all of them";
            }
        }
        EXPECT_TRUE(finished);
    }
}

// A batch saves once at its end; batches nest, and a save inside one only asks for it.
TEST(SavedTogether, ABatchIsOneSaveAtTheEndOfTheOutermost) {
    support::TempDir dir;
    auto prefs = platform::MakeSqlitePrefs(dir.File("prefs.db"));
    {
        // `outer` is never committed by hand; leaving its scope makes the save.
        engine::PrefsBatch outer(*prefs);
        prefs->SetInt("a", 1);
        // Inside a batch, true means that the request was accepted, not that anything is on disk.
        EXPECT_TRUE(prefs->Save());
        {
            engine::PrefsBatch inner(*prefs);
            prefs->SetInt("b", 2);
            EXPECT_TRUE(prefs->Save());
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_EQ(prefs->SaveCount(), 0);
        // A second store on the same file sees only what was really written, not what `prefs`
        // still holds.
        auto other = platform::MakeSqlitePrefs(dir.File("prefs.db"));
        EXPECT_FALSE(other->HasKey("a")) << "nothing on disk before the batch ends";
    }
    // Two Save calls and the inner Commit add up to one save.
    EXPECT_EQ(prefs->SaveCount(), 1);
    auto other = platform::MakeSqlitePrefs(dir.File("prefs.db"));
    EXPECT_EQ(other->GetInt("a"), 1);
    EXPECT_EQ(other->GetInt("b"), 2);

    // A batch nobody saved in writes nothing.
    { engine::PrefsBatch idle(*prefs); }
    EXPECT_EQ(prefs->SaveCount(), 1);
}

}  // namespace
