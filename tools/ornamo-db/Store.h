#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "DbQuery.h"
#include "Journal.h"
#include "Tree.h"

// The database behind the server: the tree in memory, its data on disk as a snapshot
// (FILE) and a journal of the writes since (FILE.journal), one server per data (FILE.lock,
// FILE being the data's real name, links resolved). A write is in the tree and seen by
// reads before it is on disk, but nobody is answered from it until it is; a write that
// cannot be stored is taken out of the tree again (which is read back from the disk).
namespace ornamodb {

// A readers-writer lock that lets no new reader in while a writer waits, so that a stream
// of reads never holds a write back for longer than the reads already running take.
// (std::shared_mutex on glibc prefers readers: overlapping reads can hold a writer for ever.)
class WriterFirstMutex {
public:
    WriterFirstMutex();
    ~WriterFirstMutex();
    WriterFirstMutex(const WriterFirstMutex&) = delete;
    WriterFirstMutex& operator=(const WriterFirstMutex&) = delete;
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    pthread_rwlock_t lock_;
};

class Store {
public:
    // What a write or read check sees of the data as it stands; read-only.
    class View {
    public:
        explicit View(const Tree& tree) : tree_(tree) {}
        [[nodiscard]] Json Read(const Path& path) const { return tree_.ReadJson(path); }
        // The tree itself, for looking at it in place.
        [[nodiscard]] const Tree& Data() const { return tree_; }

    private:
        const Tree& tree_;
    };
    // Called before a write is journaled or applied, with the normalized new value at
    // `path` (null for a delete) and the request's signed-in user (nullptr: none);
    // throws DbError to refuse it.
    using WriteCheck =
        std::function<void(const Path& path, const Json& value, const Json* auth, const View& current)>;
    // Called before a read; throws DbError to refuse it.
    using ReadCheck = std::function<void(const Path& path, const Query& query, const Json* auth, const View& current)>;

    explicit Store(Rules rules) : rules_(std::move(rules)), tree_(rules_) {}
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Takes the data's lock, reads the snapshot (or a data file of the old single-JSON
    // form, converting it) and replays the journal. False with a message on failure.
    bool Open(const std::string& file, std::string& error);
    // Whether Open keeps the good part of a damaged journal (and sets the rest, or a
    // journal of a form it does not know, aside in a file of its own) instead of refusing.
    void SetRecover(bool recover) { recover_ = recover; }
    // The data file's real name (after Open).
    [[nodiscard]] const std::string& File() const { return file_; }
    void SetWriteCheck(WriteCheck check) { writeCheck_ = std::move(check); }
    void SetReadCheck(ReadCheck check) { readCheck_ = std::move(check); }
    // A snapshot is written once the journal holds more than this and than the last snapshot.
    void SetCompactBytes(size_t bytes) { compactBytes_ = bytes; }
    // The stored values (leaves, such as leaderboard records) one read's answer may hold;
    // a read that would hold more is refused with DbError (TOO_LARGE) at that cost only.
    void SetMaxAnswerRecords(size_t records) { maxAnswerRecords_ = records; }

    // The JSON text of a read; throws DbError. `unsynced` (when given) gets the write that
    // must be on disk (Sync) before the answer may be given, or 0.
    [[nodiscard]] std::string Get(const Path& path, const Query& query, const Json* auth = nullptr,
                                  uint64_t* unsynced = nullptr);
    // Checks and journals a write from its request body and returns the journal sequence
    // number that must be durable (Sync) before it is acknowledged; `answer` gets the
    // stored value's text. Throws DbError. The tree takes the write later (ApplyPending),
    // but before any later write is checked and any later read is made: both see it.
    uint64_t Put(const Path& path, std::string_view body, std::string& answer, const Json* auth = nullptr);
    // Waits until the write `seq` is on disk; false when it cannot be kept (it is then
    // gone from the tree, with every write not yet on disk).
    bool Sync(uint64_t seq);
    // Brings every journaled write into the tree. The server calls it once a batch of
    // answers is out, so that the tree work is not between a write's sync and its answer.
    void ApplyPending();
    // Syncs every write and stops the background snapshot.
    void Close();

    // Writes a snapshot now and empties the journal (also done in the background once
    // the journal outgrows the last snapshot).
    bool Compact();

private:
    // A write journaled but not yet in the tree.
    struct Pending {
        Path path;
        Json value;
    };

    bool Load(std::string& error);
    // Reads the snapshot and the journals into `tree`; at start (`starting`) also converts
    // an old-form data file, reports a torn end and recovers a damaged journal.
    struct Files {
        uint64_t last = 0;         // the last write read
        size_t validBytes = 0;     // where the journal's whole records end (0: a new journal is made)
        bool replayedAside = false;
        bool converted = false;
        uint64_t upTo = UINT64_MAX;  // in: no write after this one is read
    };
    bool ReadFiles(Tree& tree, Files& files, std::string& error, bool starting);
    // After a write could not be stored: drops every write not on disk, from the journal
    // and (reading the files back) from the tree.
    void RollBack();
    void Compactor();
    // With the lock held alone: every pending write into the tree, in journal order.
    void ApplyPendingLocked();

    Rules rules_;
    Tree tree_;
    mutable WriterFirstMutex mutex_;
    Journal journal_;
    std::string file_;
    int lockFd_ = -1;
    bool recover_ = false;
    // While writes fail: said once, and tried again no sooner than `retryAt_` (steady ns).
    std::atomic<bool> refusing_{false};
    std::atomic<int64_t> retryAt_{0};
    std::atomic<uint64_t> refusedAfter_{0};  // the last ticket given when they began
    std::mutex snapshotMutex_;  // one snapshot or read-back of the files at a time
    WriteCheck writeCheck_;
    ReadCheck readCheck_;

    // Guarded by mutex_ (written with it held alone); `applied_` and `journaled_` are the
    // sequence numbers of the last write in the tree and in the journal's buffer.
    std::vector<Pending> pending_, applying_;
    std::atomic<uint64_t> applied_{0}, journaled_{0};

    std::mutex compactMutex_;
    std::condition_variable compactWake_;
    bool compactWanted_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> snapshotBytes_{0};
    size_t compactBytes_ = 16u * 1024u * 1024u;
    size_t maxAnswerRecords_ = SIZE_MAX;
    std::thread compactor_;
};

}  // namespace ornamodb
