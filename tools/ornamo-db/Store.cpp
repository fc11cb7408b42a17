#include "Store.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ornamodb {
namespace {

std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string SystemError() { return std::strerror(errno); }

}  // namespace

WriterFirstMutex::WriterFirstMutex() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    // Readers wait behind a waiting writer; no thread takes the lock for reading twice.
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
}

WriterFirstMutex::~WriterFirstMutex() { pthread_rwlock_destroy(&lock_); }
void WriterFirstMutex::lock() { pthread_rwlock_wrlock(&lock_); }
void WriterFirstMutex::unlock() { pthread_rwlock_unlock(&lock_); }
void WriterFirstMutex::lock_shared() { pthread_rwlock_rdlock(&lock_); }
void WriterFirstMutex::unlock_shared() { pthread_rwlock_unlock(&lock_); }

Store::~Store() {
    Close();
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool Store::Open(const std::string& file, std::string& error) {
    file_ = file;
    const std::string lock = file + ".lock";
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        error = "cannot create the lock " + lock + ": " + SystemError();
        return false;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the data " + file + " is in use by another ornamo-db (it holds " + lock + ")"
                                     : "cannot lock " + lock + ": " + SystemError();
        return false;
    }
    if (!Load(error)) return false;
    applied_ = journaled_ = journal_.LastSeq();
    compactor_ = std::thread([this] { Compactor(); });
    return true;
}

bool Store::Load(std::string& error) {
    const std::string journalFile = file_ + ".journal", asideFile = file_ + ".journal.old";
    uint64_t seq = 0;
    bool converted = false;
    std::string bytes;
    if (ReadFile(file_, bytes)) {
        snapshotBytes_ = bytes.size();
        try {
            if (IsSnapshot(bytes)) {
                ReadSnapshot(bytes, seq, [&](Path&& path, std::string&& text) {
                    if (text == "null" || text == "{}") throw DbError("the snapshot holds an empty value");
                    tree_.LoadLeaf(path, std::move(text));
                });
                // Indexed once the journal's writes are in too (below): each child ranked once.
            } else {
                // A data file of the old form: the whole tree as one JSON file.
                Json data = Json::parse(bytes, nullptr, false);
                if (data.is_discarded()) {
                    error = "the data file is not JSON: " + file_;
                    return false;
                }
                if (std::filesystem::exists(journalFile) && std::filesystem::file_size(journalFile) > 0) {
                    error = "the data file " + file_ + " is whole JSON but a journal " + journalFile +
                            " lies beside it; move one of them away";
                    return false;
                }
                CheckValue(data, 0);
                Normalize(data);
                tree_.Write({}, data);
                converted = true;
            }
        } catch (const DbError& e) {
            error = "the data file " + file_ + " is not usable: " + e.what();
            return false;
        } catch (const Json::exception& e) {
            error = "the data file " + file_ + " is not usable: " + e.what();
            return false;
        }
    } else if (errno != ENOENT) {
        error = "the data file cannot be read: " + file_ + ": " + SystemError();
        return false;
    }
    bytes.clear();
    bytes.shrink_to_fit();

    // Writes after the snapshot: those of a snapshot left unfinished, then the current journal.
    uint64_t last = seq;
    bool replayedAside = false;
    size_t validBytes = 0;
    for (const std::string* name : {&asideFile, &journalFile}) {
        std::string journal;
        if (!ReadFile(*name, journal)) {
            if (errno == ENOENT) continue;
            error = "the journal cannot be read: " + *name + ": " + SystemError();
            return false;
        }
        try {
            const size_t valid = ReadRecords(journal, [&](JournalRecord&& record) {
                if (record.seq <= last) return;
                if (record.seq != last + 1) throw DbError("the journal " + *name + " misses writes");
                Json value = Json::parse(record.value, nullptr, false);
                if (value.is_discarded()) throw DbError("the journal " + *name + " holds a value that is not JSON");
                CheckValue(value, record.path.size());
                Normalize(value);
                tree_.Write(record.path, value);
                last = record.seq;
                if (name == &asideFile) replayedAside = true;
            });
            if (name == &journalFile) validBytes = valid;
        } catch (const DbError& e) {
            error = e.what();
            return false;
        }
    }
    try {
        tree_.IndexAll();
    } catch (const DbError& e) {
        error = "the data file " + file_ + " is not usable: " + e.what();
        return false;
    } catch (const Json::exception& e) {
        error = "the data file " + file_ + " is not usable: " + e.what();
        return false;
    }
    if (!journal_.Open(journalFile, validBytes, last)) {
        error = "cannot open the journal " + journalFile + ": " + SystemError();
        return false;
    }
    // The files' bytes and what parsing them left behind go back to the system.
    ::malloc_trim(0);
    // A converted file, or a snapshot that was not finished, is written out at once.
    if (converted || replayedAside || std::filesystem::exists(asideFile)) {
        // (An old-form file is kept until its snapshot replaces it in one rename.)
        if (!Compact()) {
            error = "cannot write the snapshot " + file_ + ": " + SystemError();
            return false;
        }
    }
    return true;
}

std::string Store::Get(const Path& path, const Query& query, const Json* auth) {
    // A read sees every write checked before it, acknowledged or not yet.
    ApplyPending();
    std::shared_lock lock(mutex_);
    if (readCheck_) readCheck_(path, query, auth, View(tree_));
    std::string out;
    if (!query.Filters()) {
        tree_.Read(path, out, maxAnswerRecords_);
    } else {
        rules_.CheckIndex(path, query);
        tree_.Query(path, query, out, maxAnswerRecords_);
    }
    return out;
}

uint64_t Store::Put(const Path& path, std::string_view body, std::string& answer, const Json* auth) {
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded()) throw DbError("Invalid data; couldn't parse JSON object, array, or value.");
    CheckValue(value, path.size());
    Normalize(value);
    answer = Dump(value);
    if (journal_.Failed()) throw DbError("the data could not be stored", 500);
    uint64_t seq = 0;
    {
        std::unique_lock lock(mutex_);
        // The check sees every earlier write; once it passes nothing may refuse this one.
        ApplyPendingLocked();
        if (writeCheck_) writeCheck_(path, value, auth, View(tree_));
        seq = journal_.Append(path, answer);
        pending_.push_back(Pending{path, std::move(value)});
        journaled_ = seq;
    }
    if (journal_.Bytes() > std::max(compactBytes_, snapshotBytes_.load())) {
        std::lock_guard lock(compactMutex_);
        compactWanted_ = true;
        compactWake_.notify_one();
    }
    return seq;
}

void Store::ApplyPendingLocked() {
    if (pending_.empty()) return;
    // Applied from a second list, so that the pending one keeps its capacity.
    applying_.swap(pending_);
    for (Pending& write : applying_) tree_.Write(write.path, write.value);
    applying_.clear();
    applied_ = journaled_.load();
}

void Store::ApplyPending() {
    if (applied_.load() == journaled_.load()) return;
    std::unique_lock lock(mutex_);
    ApplyPendingLocked();
}

bool Store::Compact() {
    const std::string aside = file_ + ".journal.old";
    // A journal set aside by a snapshot that failed holds writes only the tree has now:
    // it stays until a snapshot covers it, and the current journal is not set aside on it.
    const bool asideTaken = std::filesystem::exists(aside);
    std::string text;
    {
        // Writers wait while the tree is copied out and the journal is set aside; readers go on.
        // The tree holds every journaled write first (none can be journaled meanwhile).
        std::shared_lock lock(mutex_);
        while (applied_.load() != journaled_.load()) {
            lock.unlock();
            ApplyPending();
            lock.lock();
        }
        text = std::string(SNAPSHOT_MAGIC) + std::to_string(journal_.LastSeq()) + "\n";
        const size_t head = text.size();
        tree_.WriteLeaves(text);
        const auto leaves = std::count(text.begin() + static_cast<std::ptrdiff_t>(head), text.end(), '\n');
        text += "#end " + std::to_string(leaves) + "\n";
        if (!asideTaken && !journal_.Rotate(aside)) return false;
    }
    const bool replaced = ReplaceFile(file_, text, &stopping_);
    const size_t size = text.size();
    std::string().swap(text);
    ::malloc_trim(0);
    if (!replaced) return false;
    snapshotBytes_ = size;
    ::unlink(aside.c_str());
    return SyncFolderOf(file_);
}

void Store::Compactor() {
    std::unique_lock lock(compactMutex_);
    while (true) {
        compactWake_.wait(lock, [&] { return compactWanted_ || stopping_; });
        if (stopping_) return;
        compactWanted_ = false;
        lock.unlock();
        Compact();  // a failure leaves the journal in place; the next attempt retries
        lock.lock();
    }
}

void Store::Close() {
    {
        std::lock_guard lock(compactMutex_);
        stopping_ = true;
        compactWake_.notify_one();
    }
    if (compactor_.joinable()) compactor_.join();
    journal_.Sync(journal_.LastSeq());
}

}  // namespace ornamodb
