#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DbQuery.h"

// The files of the local database server. A snapshot holds the whole tree as of one
// write (one line per kept value); the journal holds, one checksummed record each,
// every write after it. Both readers take their input as bytes and never trust it.
namespace ornamodb {

[[nodiscard]] uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// One write: its sequence number, the path and the value as compact JSON.
struct JournalRecord {
    uint64_t seq = 0;
    Path path;
    std::string value;
};

// Appends one framed record: length, checksum, sequence number, "PATH\nJSON".
void AppendRecord(std::string& out, uint64_t seq, const Path& path, std::string_view value);

// A journal starts with "#ornamo-db journal 2 after=N\n": its format, and the last write
// before its first record (that of the snapshot it follows). Journals of format 1 have no
// such line and start with their first record.
inline constexpr std::string_view JOURNAL_MAGIC = "#ornamo-db journal ";
inline constexpr int JOURNAL_VERSION = 2;
[[nodiscard]] std::string JournalHeader(uint64_t after);

struct JournalHead {
    enum class Kind {
        Empty,    // nothing but zeros (or nothing at all)
        Plain,    // format 1: records from the first byte
        Marked,   // the current format's line
        Newer,    // our mark with a format this reader does not know
        Unknown,  // not a journal of ours
    };
    Kind kind = Kind::Empty;
    size_t bytes = 0;    // the line's length (Marked)
    uint64_t after = 0;  // Marked
    std::string version;  // Newer: the format it names
};
[[nodiscard]] JournalHead ReadJournalHead(std::string_view bytes);

// Reads records from the start of `bytes` (after its header line, if any) until the end or
// the first record that is cut short or fails its checksum (a write the server was killed
// in); returns where the whole records end, which `visit` saw in order.
size_t ReadRecords(std::string_view bytes, const std::function<void(JournalRecord&&)>& visit);

// Where the first whole record after `from` starts (npos: none), counting only records
// numbered in (`after`, `upTo`]: a record that stopped the reader but has whole ones after
// it was damaged in place, not torn by a kill.
[[nodiscard]] size_t FindRecordAfter(std::string_view bytes, size_t from, uint64_t after, uint64_t upTo);
// Where the bytes end once trailing zeros are left off.
[[nodiscard]] size_t EndOfData(std::string_view bytes);

inline constexpr std::string_view SNAPSHOT_PREFIX = "#ornamo-db snapshot ";
inline constexpr int SNAPSHOT_VERSION = 2;

// "#ornamo-db snapshot 2 seq=N\n", the leaves as "PATH\tJSON\n", then
// "#end LEAVES crc=CRC32\n", the checksum of every byte before that line in 8 hex digits.
// Snapshots of format 1 end in "#end LEAVES\n" and carry no checksum.
[[nodiscard]] bool IsSnapshot(std::string_view bytes);
// Throws DbError when the snapshot is damaged, cut short or of a format it does not know.
void ReadSnapshot(std::string_view bytes, uint64_t& seq,
                  const std::function<void(Path&&, std::string&&)>& leaf);
// The first line of a snapshot of write `seq`; the leaves follow, then EndSnapshot's line.
[[nodiscard]] std::string SnapshotHeader(uint64_t seq);
void EndSnapshot(std::string& text, size_t leaves);

// Whole-file helpers. False (with errno set) on any failure.
bool ReadFile(const std::string& path, std::string& out);
bool SyncFolderOf(const std::string& file);
// Writes `bytes` to `file` + ".tmp", syncs it and renames it over `file`; `stop`
// abandons a long write (the old file stays).
bool ReplaceFile(const std::string& file, std::string_view bytes, const std::atomic<bool>* stop = nullptr);

// The journal file being appended to. It is kept a few megabytes longer than its
// records where the disk has room, the rest zeros, which the reader takes for its end.
// Appends are buffered by the writers (in the order they were applied) and made durable
// by group commit: whoever waits first writes and syncs everything buffered so far while
// the others wait for it. Each append gets a ticket, never given twice: a write that could
// not be stored is dropped with every one buffered after it (Discard), and their tickets
// are never kept, while the records that follow take their sequence numbers.
class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens `file` for appending after its first `validBytes` (a torn tail is cut off).
    // With `validBytes` 0, a new journal (its header naming `lastSeq`) replaces it whole.
    bool Open(const std::string& file, size_t validBytes, uint64_t lastSeq);
    // Buffers one record and returns its ticket (its sequence number until a Discard).
    uint64_t Append(const Path& path, std::string_view value);
    // Waits until the record of `ticket` is on disk; false when it could not be kept
    // (then Failed() until a Discard).
    bool Sync(uint64_t ticket);
    // Whether the record of `ticket` is on disk (and not dropped).
    [[nodiscard]] bool Kept(uint64_t ticket) const;
    // The sequence number of the last record; of the last record on disk.
    [[nodiscard]] uint64_t LastSeq() const;
    [[nodiscard]] uint64_t DurableSeq() const;
    // The last ticket given; the last ticket on disk.
    [[nodiscard]] uint64_t LastTicket() const;
    [[nodiscard]] uint64_t Durable() const { return durable_.load(); }
    [[nodiscard]] size_t Bytes() const { return bytes_.load(); }
    [[nodiscard]] bool Failed() const { return failed_.load(); }
    // The errno of the last failure.
    [[nodiscard]] int Error() const { return error_.load(); }
    // After a failure: drops every record not on disk (the file ends after the last one
    // that is), and appending goes on.
    void Discard();
    // Syncs everything, renames the file to `aside` and starts a new, empty one. False
    // (with the journal as it was, or Failed()) when it cannot.
    bool Rotate(const std::string& aside);

private:
    bool FlushLocked(std::unique_lock<std::mutex>& lock);
    [[nodiscard]] bool DroppedLocked(uint64_t ticket) const;

    // Writes zeros past the end so that appends overwrite space the file already has:
    // a sync then need not record a new file size. Where the disk has no room for them
    // the file stays as long as its records (and grows with each write).
    void Extend();
    // Writes block_ at `at`, past the page cache when the file system allows it.
    bool WriteBlocks(size_t at);
    // Opens the second handle, for writes that bypass the page cache; none where the
    // file system has no such writes.
    void OpenDirect();

    std::string file_;
    int fd_ = -1;
    int directFd_ = -1;        // the same file opened with O_DIRECT, or -1
    char* aligned_ = nullptr;  // block_'s bytes copied for a direct write, page-aligned
    size_t alignedBytes_ = 0;
    size_t writeAt_ = 0;    // the end of the records
    std::string tail_;      // the records' bytes in the block writeAt_ lies in, before it
    size_t allocated_ = 0;  // the file's size, zeros past writeAt_
    mutable std::mutex mutex_;
    std::condition_variable synced_;
    std::string pending_, writing_, block_, savedTail_;
    uint64_t lastSeq_ = 0, durableSeq_ = 0;
    uint64_t ticket_ = 0;  // the last ticket given; ticket_ - lastSeq_ is the same for every record buffered
    std::vector<std::pair<uint64_t, uint64_t>> dropped_;  // tickets first..last that were never kept
    std::chrono::steady_clock::time_point extendAgain_{};  // no zeros are tried before then
    bool flushing_ = false;
    std::atomic<int> error_{0};
    std::atomic<uint64_t> durable_{0};  // a ticket
    std::atomic<size_t> bytes_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace ornamodb
