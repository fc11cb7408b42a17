#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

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

// Reads records from the start of `bytes` until the end or the first record that is
// cut short or fails its checksum (a write the server was killed in); returns the
// length of the whole records, which `visit` saw in order.
size_t ReadRecords(std::string_view bytes, const std::function<void(JournalRecord&&)>& visit);

inline constexpr std::string_view SNAPSHOT_MAGIC = "#ornamo-db snapshot 1 seq=";

// "#ornamo-db snapshot 1 seq=N\n", the leaves as "PATH\tJSON\n", then "#end LEAVES\n".
[[nodiscard]] bool IsSnapshot(std::string_view bytes);
// Throws DbError when the snapshot is damaged or cut short.
void ReadSnapshot(std::string_view bytes, uint64_t& seq,
                  const std::function<void(Path&&, std::string&&)>& leaf);

// Whole-file helpers. False (with errno set) on any failure.
bool ReadFile(const std::string& path, std::string& out);
bool SyncFolderOf(const std::string& file);
// Writes `bytes` to `file` + ".tmp", syncs it and renames it over `file`; `stop`
// abandons a long write (the old file stays).
bool ReplaceFile(const std::string& file, std::string_view bytes, const std::atomic<bool>* stop = nullptr);

// The journal file being appended to. It is kept a few megabytes longer than its
// records, the rest zeros, which the reader takes for its end. Appends are buffered by the writers (in the
// order they were applied) and made durable by group commit: whoever waits first
// writes and syncs everything buffered so far while the others wait for it.
class Journal {
public:
    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens `file` for appending after its first `validBytes` (a torn tail is cut off).
    bool Open(const std::string& file, size_t validBytes, uint64_t lastSeq);
    // Buffers one record and returns its sequence number.
    uint64_t Append(const Path& path, std::string_view value);
    // Waits until every record up to `seq` is on disk; false when it could not be kept.
    bool Sync(uint64_t seq);
    [[nodiscard]] uint64_t LastSeq() const;
    [[nodiscard]] uint64_t Durable() const { return durable_.load(); }
    [[nodiscard]] size_t Bytes() const { return bytes_.load(); }
    [[nodiscard]] bool Failed() const { return failed_.load(); }
    // Syncs everything, renames the file to `aside` and starts a new, empty one.
    bool Rotate(const std::string& aside);

private:
    bool FlushLocked(std::unique_lock<std::mutex>& lock);

    // Writes zeros past the end so that appends overwrite space the file already has:
    // a sync then need not record a new file size.
    bool Extend();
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
    std::string pending_, writing_, block_;
    uint64_t lastSeq_ = 0;
    bool flushing_ = false;
    std::atomic<uint64_t> durable_{0};
    std::atomic<size_t> bytes_{0};
    std::atomic<bool> failed_{false};
};

}  // namespace ornamodb
