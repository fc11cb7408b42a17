#include "Store.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
    // The data is known by its real name, so that a second server given a link to it
    // finds the same lock (and a snapshot replaces the file, not the link).
    // A link is followed even where its target does not exist yet.
    std::error_code ec;
    std::filesystem::path named = file;
    for (int i = 0; i < 40 && std::filesystem::is_symlink(named, ec); ++i) {
        const std::filesystem::path target = std::filesystem::read_symlink(named, ec);
        if (ec) break;
        named = target.is_absolute() ? target : named.parent_path() / target;
    }
    const std::filesystem::path real = std::filesystem::weakly_canonical(named, ec);
    file_ = ec || real.empty() ? file : real.string();
    if (file_ != file && std::filesystem::exists(file + ".journal", ec) && !std::filesystem::exists(file_ + ".journal", ec)) {
        error = "the data " + file + " is a link to " + file_ + ", but its journal lies beside the link as " + file +
                ".journal; ornamo-db keeps it beside the real file: move it to " + file_ +
                ".journal (nothing was changed)";
        return false;
    }
    const std::string lock = file_ + ".lock";
    lockFd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        error = "cannot create the lock " + lock + ": " + SystemError();
        return false;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "the data " + file_ + " is in use by another ornamo-db (it holds " + lock + ")"
                                     : "cannot lock " + lock + ": " + SystemError();
        return false;
    }
    if (!Load(error)) return false;
    applied_ = journaled_ = journal_.LastTicket();
    compactor_ = std::thread([this] { Compactor(); });
    return true;
}

namespace {

void Say(const std::string& text) { std::fprintf(stderr, "ornamo-db: %s\n", text.c_str()); }

// A name beside `base` that no file has yet: base, else base.2, base.3, ...
std::string FreeName(const std::string& base) {
    std::error_code ec;
    std::string name = base;
    for (int i = 2; std::filesystem::exists(name, ec); ++i) name = base + "." + std::to_string(i);
    return name;
}

const char* KindText(const JournalHead& head) {
    switch (head.kind) {
        case JournalHead::Kind::Newer: return "of a journal format this ornamo-db does not know";
        case JournalHead::Kind::Unknown: return "not a journal this ornamo-db knows (it does not start like one)";
        default: return "";
    }
}

}  // namespace

bool Store::ReadFiles(Tree& tree, Files& files, std::string& error, bool starting) {
    const std::string journalFile = file_ + ".journal", asideFile = file_ + ".journal.old";
    uint64_t seq = 0;
    std::string bytes;
    Json converted;
    if (ReadFile(file_, bytes)) {
        snapshotBytes_ = bytes.size();
        try {
            if (IsSnapshot(bytes)) {
                ReadSnapshot(bytes, seq, [&](Path&& path, std::string&& text) {
                    if (text == "null" || text == "{}") throw DbError("the snapshot holds an empty value");
                    tree.LoadLeaf(path, std::move(text));
                });
                // Indexed once the journal's writes are in too (below): each child ranked once.
            } else {
                // A data file of the old form: the whole tree as one JSON file.
                converted = Json::parse(bytes, nullptr, false);
                if (converted.is_discarded()) {
                    error = "the data file " + file_ + " is neither a snapshot nor JSON; it was left as it is";
                    return false;
                }
                // A journal beside it is left from a conversion a stop cut short, holding
                // nothing; one with writes is not ours to judge.
                for (const std::string* name : {&journalFile, &asideFile}) {
                    std::string journal;
                    if (!ReadFile(*name, journal)) continue;
                    const JournalHead head = ReadJournalHead(journal);
                    size_t records = 0;
                    if (head.kind == JournalHead::Kind::Plain || head.kind == JournalHead::Kind::Marked)
                        ReadRecords(journal, [&](JournalRecord&&) { ++records; });
                    if (head.kind == JournalHead::Kind::Empty || (head.kind == JournalHead::Kind::Marked && records == 0))
                        continue;
                    error = "the data file " + file_ + " is of the old single-JSON form, but the journal " + *name +
                            " beside it holds writes (or is not one ornamo-db knows); which of them is newer cannot "
                            "be told, so both were left as they are: look at both before changing either";
                    return false;
                }
                CheckValue(converted, 0);
                Normalize(converted);
                tree.Write({}, converted);
                files.converted = true;
            }
        } catch (const DbError& e) {
            error = "the data file " + file_ + " is not usable (it was left as it is): " + e.what();
            return false;
        } catch (const Json::exception& e) {
            error = "the data file " + file_ + " is not usable (it was left as it is): " + e.what();
            return false;
        }
    } else if (errno != ENOENT) {
        error = "the data file cannot be read: " + file_ + ": " + SystemError();
        return false;
    }
    bytes.clear();
    bytes.shrink_to_fit();
    const uint64_t snapshotSeq = seq;

    // Writes after the snapshot: those of a snapshot left unfinished, then the current journal.
    uint64_t last = seq;
    for (const std::string* name : {&asideFile, &journalFile}) {
        if (files.converted) break;  // what lies beside an old-form file was looked at above
        std::string journal;
        if (!ReadFile(*name, journal)) {
            if (errno == ENOENT) continue;
            error = "the journal cannot be read: " + *name + ": " + SystemError();
            return false;
        }
        const JournalHead head = ReadJournalHead(journal);
        if (head.kind == JournalHead::Kind::Newer || head.kind == JournalHead::Kind::Unknown) {
            if (!starting || !recover_) {
                error = "the journal " + *name + " is " + KindText(head) + "; it was left as it is" +
                        (starting ? " (--recover moves it aside, to be looked at, and starts without its writes)" : "");
                return false;
            }
            const std::string aside = FreeName(*name + ".unknown");
            if (::rename(name->c_str(), aside.c_str()) != 0 || !SyncFolderOf(aside)) {
                error = "cannot move the journal " + *name + " aside: " + SystemError();
                return false;
            }
            Say("recovering: the journal " + *name + " is " + KindText(head) + "; it was moved to " + aside +
                " and the data starts without it");
            continue;
        }
        if (head.kind == JournalHead::Kind::Empty) continue;
        if (head.kind == JournalHead::Kind::Marked && head.after > last) {
            error = "the journal " + *name + " follows write " + std::to_string(head.after) + ", but the snapshot " +
                    file_ + " holds only the writes up to " + std::to_string(last) +
                    " (an older snapshot?); the writes between are missing, so both were left as they are";
            return false;
        }
        uint64_t lastRecord = head.kind == JournalHead::Kind::Marked ? head.after : 0;
        size_t records = 0;
        size_t valid = 0;
        try {
            valid = ReadRecords(journal, [&](JournalRecord&& record) {
                lastRecord = record.seq;
                ++records;
                if (record.seq <= last || record.seq > files.upTo) return;
                if (record.seq != last + 1)
                    throw DbError("the journal " + *name + " misses writes (it goes from " + std::to_string(last) +
                                  " to " + std::to_string(record.seq) + "); it was left as it is");
                Json value = Json::parse(record.value, nullptr, false);
                if (value.is_discarded()) throw DbError("the journal " + *name + " holds a value that is not JSON");
                CheckValue(value, record.path.size());
                Normalize(value);
                tree.Write(record.path, value);
                last = record.seq;
                if (name == &asideFile) files.replayedAside = true;
            });
        } catch (const DbError& e) {
            error = e.what();
            return false;
        }
        // Only the last record can be torn by a stop: whole records after a bad one mean
        // the file was damaged, and everything after it is kept for a person to look at.
        const size_t end = EndOfData(journal);
        if (valid < end) {
            const uint64_t bound = std::max(lastRecord, snapshotSeq) + (end - valid) / 17 + 1;
            const size_t next = FindRecordAfter(journal, valid + 1, lastRecord, bound);
            if (next != std::string::npos) {
                const std::string offset = std::to_string(valid);
                if (!starting || !recover_) {
                    error = "the journal " + *name + " is damaged at offset " + offset + ": whole records follow at offset " +
                            std::to_string(next) + ", so it is no torn end; nothing was changed" +
                            (starting ? ". --recover keeps the " + std::to_string(records) +
                                            " records before it and moves the rest to " + *name + ".damaged-" + offset
                                      : std::string());
                    return false;
                }
                const std::string damaged = FreeName(*name + ".damaged-" + offset);
                if (!ReplaceFile(damaged, std::string_view(journal).substr(valid, end - valid)) ||
                    ::truncate(name->c_str(), static_cast<off_t>(valid)) != 0 || !SyncFolderOf(*name)) {
                    error = "cannot set the damaged end of " + *name + " aside: " + SystemError();
                    return false;
                }
                Say("recovering: the journal " + *name + " was damaged at offset " + offset + "; its " +
                    std::to_string(records) + " records before it are kept, and the " + std::to_string(end - valid) +
                    " bytes from there on were moved to " + damaged);
            } else if (starting && name == &journalFile) {
                Say("the journal " + journalFile + " ends in a write cut short by a stop (never acknowledged): " +
                    std::to_string(end - valid) + " bytes from offset " + std::to_string(valid) + " are dropped");
            }
        }
        if (name == &journalFile)
            files.validBytes = head.kind == JournalHead::Kind::Marked || records > 0 ? valid : 0;
    }
    files.last = last;
    try {
        tree.IndexAll();
    } catch (const DbError& e) {
        error = "the data file " + file_ + " is not usable: " + e.what();
        return false;
    } catch (const Json::exception& e) {
        error = "the data file " + file_ + " is not usable: " + e.what();
        return false;
    }
    return true;
}

bool Store::Load(std::string& error) {
    const std::string journalFile = file_ + ".journal", asideFile = file_ + ".journal.old";
    Files files;
    if (!ReadFiles(tree_, files, error, true)) return false;
    if (files.converted) {
        // The old file is replaced by its snapshot in one rename (a stop before it leaves
        // it in force); the journal is made after, whole, and a leftover one goes.
        std::string text = SnapshotHeader(0);
        const size_t head = text.size();
        tree_.WriteLeaves(text);
        EndSnapshot(text, static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(head), text.end(), '\n')));
        if (!ReplaceFile(file_, text)) {
            error = "cannot convert the data file " + file_ + " to a snapshot (it was left as it is): " + SystemError();
            return false;
        }
        snapshotBytes_ = text.size();
        ::unlink(asideFile.c_str());
        files.validBytes = 0;
    }
    if (!journal_.Open(journalFile, files.validBytes, files.last)) {
        error = "cannot open the journal " + journalFile + ": " + SystemError();
        return false;
    }
    // The files' bytes and what parsing them left behind go back to the system.
    ::malloc_trim(0);
    // A snapshot that was not finished is written out at once; where the disk has no room
    // the journals keep the data meanwhile.
    std::error_code ec;
    if (files.replayedAside || std::filesystem::exists(asideFile, ec)) {
        if (!Compact())
            Say("cannot write the snapshot " + file_ + " (" + SystemError() +
                "); the journals beside it keep the data until it can be written");
    }
    return true;
}

bool Store::Sync(uint64_t seq) {
    if (journal_.Sync(seq)) {
        // A write given after the refusals began is on disk: the disk takes writes again.
        if (refusing_.load() && seq > refusedAfter_.load() && refusing_.exchange(false))
            Say("the journal " + file_ + ".journal is written again: writes are taken");
        return true;
    }
    if (journal_.Failed()) RollBack();
    return journal_.Kept(seq);
}

void Store::RollBack() {
    std::lock_guard snapshot(snapshotMutex_);
    std::unique_lock lock(mutex_);
    if (!journal_.Failed()) return;  // another thread did it
    const int error = journal_.Error();
    journal_.Discard();
    pending_.clear();
    refusedAfter_ = journal_.LastTicket();
    retryAt_ = (std::chrono::steady_clock::now() + std::chrono::milliseconds(200)).time_since_epoch().count();
    if (!refusing_.exchange(true))
        Say("writes are refused: the journal " + file_ + ".journal cannot be written (" + std::strerror(error) +
            "); a refused write is not kept, and writing is tried again as writes come");
    // The tree holds the writes that were dropped: it is read back from the files, which end
    // after the last write on disk.
    tree_.Clear();
    Files files;
    files.upTo = journal_.DurableSeq();  // should the file's cut have failed, not a byte more
    std::string why;
    if (!ReadFiles(tree_, files, why, false)) {
        Say("cannot read the data back after a failed write, so the server stops (the files are as they were): " + why);
        std::_Exit(1);
    }
    ::malloc_trim(0);
    applied_ = journaled_ = journal_.Durable();
}

std::string Store::Get(const Path& path, const Query& query, const Json* auth, uint64_t* unsynced) {
    // A read sees every write checked before it, acknowledged or not yet.
    ApplyPending();
    std::shared_lock lock(mutex_);
    if (readCheck_) readCheck_(path, query, auth, View(tree_));
    std::string out;
    if (query.shallow) {
        tree_.ReadShallow(path, out);
    } else if (!query.Filters()) {
        tree_.Read(path, out, maxAnswerRecords_);
    } else {
        rules_.CheckIndex(path, query);
        tree_.Query(path, query, out, maxAnswerRecords_);
    }
    // What it saw may hold writes not yet on disk: its answer waits for the last of them.
    if (unsynced) {
        const uint64_t seen = applied_.load();
        *unsynced = journal_.Durable() >= seen ? 0 : seen;
    }
    return out;
}

uint64_t Store::Put(const Path& path, std::string_view body, std::string& answer, const Json* auth) {
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded()) throw DbError("Invalid data; couldn't parse JSON object, array, or value.");
    CheckValue(value, path.size());
    Normalize(value);
    answer = Dump(value);
    uint64_t seq = 0;
    {
        std::unique_lock lock(mutex_);
        // While the disk refuses, a write is tried again only now and then.
        if (journal_.Failed() ||
            (refusing_.load() && std::chrono::steady_clock::now().time_since_epoch().count() < retryAt_.load()))
            throw DbError(std::string("the data could not be stored: ") + std::strerror(journal_.Error()), 500);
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
    std::lock_guard snapshot(snapshotMutex_);
    const std::string aside = file_ + ".journal.old";
    // A journal set aside by a snapshot that failed holds writes only the tree has now:
    // it stays until a snapshot covers it, and the current journal is not set aside on it.
    std::error_code ec;
    const bool asideTaken = std::filesystem::exists(aside, ec);
    std::string text;
    {
        // Writers wait while the tree is copied out and the journal is set aside; readers go on.
        // The tree holds every journaled write first (none can be journaled meanwhile), and
        // they are on disk: a snapshot holds no write that might yet be refused.
        std::shared_lock lock(mutex_);
        while (applied_.load() != journaled_.load()) {
            lock.unlock();
            ApplyPending();
            lock.lock();
        }
        if (journal_.Failed() || !journal_.Sync(journal_.LastTicket())) {
            errno = journal_.Error();
            return false;
        }
        text = SnapshotHeader(journal_.LastSeq());
        const size_t head = text.size();
        tree_.WriteLeaves(text);
        const auto leaves = std::count(text.begin() + static_cast<std::ptrdiff_t>(head), text.end(), '\n');
        EndSnapshot(text, static_cast<size_t>(leaves));
        if (!asideTaken && !journal_.Rotate(aside)) {
            errno = journal_.Error();
            return false;
        }
    }
    const bool replaced = ReplaceFile(file_, text, &stopping_);
    const int error = errno;
    const size_t size = text.size();
    std::string().swap(text);
    ::malloc_trim(0);
    if (!replaced) {
        errno = error;
        return false;
    }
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
        const bool written = Compact();  // a failure leaves the journal in place; the next attempt retries
        lock.lock();
        // Not at once, though: a full disk would be filled and emptied by every write.
        if (!written) compactWake_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_.load(); });
    }
}

void Store::Close() {
    {
        std::lock_guard lock(compactMutex_);
        stopping_ = true;
        compactWake_.notify_one();
    }
    if (compactor_.joinable()) compactor_.join();
    journal_.Sync(journal_.LastTicket());
}

}  // namespace ornamodb
