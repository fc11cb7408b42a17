/*
 * Makes changes to the tree durable in an append-only file of checksummed records, and reads such
 * records and whole snapshots back. Append only numbers a record and puts it into pending_; Sync
 * gets it to disk, with one thread in FlushLocked writing for all that wait. Open must come first
 * and needs the length of the valid records, as ReadRecords returns it. Rotate moves the file
 * aside and starts an empty one while the numbering goes on. mutex_ guards the queue and counters,
 * flushing_ the buffers and file positions during a write, and failed_ bars further writes after
 * an error.
 */
#include "Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ornamodb {
namespace {

constexpr size_t HEADER_BYTES = 16;  // length, checksum, sequence number
constexpr uint32_t MAX_RECORD_BYTES = 64u * 1024u * 1024u;
constexpr size_t EXTEND_BYTES = 4u * 1024u * 1024u;  // zeros added at a time
constexpr size_t EXTEND_MARGIN = 1024u * 1024u;     // extended when less than this is left
// Records are written in whole blocks of this size (the earlier records of the first
// block and zeros after the last one rewritten as they are), so that the file system
// never has to read a block back before changing part of it.
constexpr size_t BLOCK_BYTES = 4096;

const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // The bitwise step of the common CRC-32, lowest bit first.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Lowest byte first: 0x0102 in 4 bytes is written as 02 01 00 00.
void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t GetLe(std::string_view in, size_t at, int bytes) {
    uint64_t value = 0;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the higher
    // ones.
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

std::string PathLine(const Path& path) {
    std::string text;
    for (const std::string& key : path) {
        text += '/';
        text += key;
    }
    return text.empty() ? "/" : text;
}

// "/a/b" (keys already valid when written) back to its keys; nullopt when not a path.
bool ParsePathLine(std::string_view line, Path& path) {
    if (line.empty() || line[0] != '/') return false;
    path.clear();
    if (line == "/") return true;
    size_t start = 1;
    while (true) {
        const size_t slash = line.find('/', start);
        const std::string_view key = line.substr(start, slash == std::string_view::npos ? slash : slash - start);
        // An empty key is not valid, so "//" and a trailing '/' are refused. On failure path may
        // already hold the keys before the bad one.
        if (!IsValidKey(key)) return false;
        path.emplace_back(key);
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool WriteAllAt(int fd, std::string_view bytes, size_t at) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
        at += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>* stop = nullptr) {
    // stop is looked at between chunks, so cancelling takes effect after at most 4 MiB more.
    constexpr size_t CHUNK = 4u * 1024u * 1024u;
    while (!bytes.empty()) {
        if (stop && stop->load()) {
            errno = ECANCELED;
            return false;
        }
        const ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), CHUNK));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// The inversions at both ends cancel out between calls, so passing a result back in as crc
// continues the checksum over the next piece.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    const auto& table = CrcTable();
    crc = ~crc;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// A record is length, checksum and sequence number, then the path line and the value. Path {"a"}
// with value 1 has the payload "/a", a newline and "1": 4 bytes, 20 with the header. The checksum
// covers the sequence number and the payload.
void AppendRecord(std::string& out, uint64_t seq, const Path& path, std::string_view value) {
    std::string payload = PathLine(path);
    payload += '\n';
    payload += value;
    std::string seqBytes;
    PutLe(seqBytes, seq, 8);
    PutLe(out, payload.size(), 4);
    PutLe(out, Crc32(payload, Crc32(seqBytes)), 4);
    out += seqBytes;
    out += payload;
}

size_t ReadRecords(std::string_view bytes, const std::function<void(JournalRecord&&)>& visit) {
    size_t at = 0;
    while (bytes.size() - at >= HEADER_BYTES) {
        const auto length = static_cast<uint32_t>(GetLe(bytes, at, 4));
        const auto crc = static_cast<uint32_t>(GetLe(bytes, at + 4, 4));
        // Zeros written ahead by Extend read as length 0 and so end the journal. The length is
        // tested against what is left before the payload is touched, which catches a record cut
        // short.
        if (length == 0 || length > MAX_RECORD_BYTES || bytes.size() - at - HEADER_BYTES < length) break;
        const std::string_view seqBytes = bytes.substr(at + 8, 8);
        const std::string_view payload = bytes.substr(at + HEADER_BYTES, length);
        if (Crc32(payload, Crc32(seqBytes)) != crc) break;
        const size_t newline = payload.find('\n');
        JournalRecord record;
        record.seq = GetLe(bytes, at + 8, 8);
        // Valid keys hold no control characters, so the first newline ends the path; later ones
        // belong to the value.
        if (newline == std::string_view::npos || !ParsePathLine(payload.substr(0, newline), record.path)) break;
        record.value = std::string(payload.substr(newline + 1));
        visit(std::move(record));
        at += HEADER_BYTES + length;
    }
    // The offset just past the last whole record; whatever follows it was not visited.
    return at;
}

bool IsSnapshot(std::string_view bytes) { return bytes.substr(0, SNAPSHOT_MAGIC.size()) == SNAPSHOT_MAGIC; }

// Reads the sequence number, then one "path, tab, value" line per leaf, then "#end " with the
// number of leaves. Leaves are handed out before that end is checked, so a caller must discard
// them when this throws.
void ReadSnapshot(std::string_view bytes, uint64_t& seq, const std::function<void(Path&&, std::string&&)>& leaf) {
    if (!IsSnapshot(bytes)) throw DbError("not a snapshot");
    size_t at = SNAPSHOT_MAGIC.size();
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) throw DbError("the snapshot is cut short");
    auto [p, ec] = std::from_chars(bytes.data() + at, bytes.data() + end, seq);
    if (ec != std::errc() || p != bytes.data() + end) throw DbError("the snapshot's header is damaged");
    uint64_t leaves = 0;
    for (at = end + 1;; at = end + 1) {
        end = bytes.find('\n', at);
        if (end == std::string_view::npos) throw DbError("the snapshot is cut short");
        const std::string_view line = bytes.substr(at, end - at);
        // Path lines begin with '/', so this cannot be mistaken for one.
        if (line.substr(0, 5) == "#end ") {
            uint64_t count = 0;
            auto [q, ec2] = std::from_chars(line.data() + 5, line.data() + line.size(), count);
            // The count must match and nothing may follow, which exposes lost lines and trailing
            // bytes.
            if (ec2 != std::errc() || q != line.data() + line.size() || count != leaves || end + 1 != bytes.size())
                throw DbError("the snapshot's end is damaged");
            return;
        }
        const size_t tab = line.find('\t');
        Path path;
        if (tab == std::string_view::npos || !ParsePathLine(line.substr(0, tab), path))
            throw DbError("the snapshot holds a damaged line");
        leaf(std::move(path), std::string(line.substr(tab + 1)));
        ++leaves;
    }
}

// Appends to out without clearing it, and after a failed read out may hold part of the file. errno
// tells the reason.
bool ReadFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool SyncFolderOf(const std::string& file) {
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Readers of the file see either the old content or the new. The data is synced before the rename,
// so the name cannot end up on incomplete bytes after a crash. The temporary name is fixed, so
// calls for the same file must not overlap.
bool ReplaceFile(const std::string& file, std::string_view bytes, const std::atomic<bool>* stop) {
    const std::string temp = file + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes, stop) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return SyncFolderOf(file);
}

// --- Journal

Journal::~Journal() {
    // Records still in pending_ are not written here; Sync has to come before.
    if (fd_ >= 0) ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
    std::free(aligned_);
}

// Direct writing is optional: when the open fails, directFd_ is negative and WriteBlocks uses fd_.
// It must be repeated whenever file_ becomes a new file, or blocks would go to the old one.
void Journal::OpenDirect() {
    if (directFd_ >= 0) ::close(directFd_);
    directFd_ = ::open(file_.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
}

bool Journal::WriteBlocks(size_t at) {
    // The journal writes whole blocks from a block's start, so it can skip the page cache:
    // the sync that follows then only has to flush the disk's cache.
    size_t done = 0;
    if (directFd_ >= 0) {
        if (alignedBytes_ < block_.size()) {
            std::free(aligned_);
            alignedBytes_ = 0;
            // O_DIRECT wants aligned memory, offset and size. FlushLocked pads block_ to whole
            // blocks, so its size fits.
            aligned_ = static_cast<char*>(std::aligned_alloc(BLOCK_BYTES, block_.size()));
            if (aligned_) alignedBytes_ = block_.size();
        }
        if (aligned_) {
            std::memcpy(aligned_, block_.data(), block_.size());
            ssize_t n;
            do n = ::pwrite(directFd_, aligned_, block_.size(), static_cast<off_t>(at));
            while (n < 0 && errno == EINTR);
            // After a short direct write, the rest goes through fd_ below.
            if (n > 0) done = static_cast<size_t>(n);
            if (n < 0 && errno == EINVAL) {
                // Refused for this file system after all: the page cache it is.
                ::close(directFd_);
                directFd_ = -1;
            }
        }
        // A large write's copy is not kept for the small ones that follow.
        if (alignedBytes_ > EXTEND_MARGIN) {
            std::free(aligned_);
            aligned_ = nullptr;
            alignedBytes_ = 0;
        }
    }
    return done == block_.size() ||
           WriteAllAt(fd_, std::string_view(block_).substr(done), at + done);
}

bool Journal::Open(const std::string& file, size_t validBytes, uint64_t lastSeq) {
    file_ = file;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    // Whatever follows the last whole record (a torn write, old zeros) goes.
    if (static_cast<size_t>(st.st_size) != validBytes) {
        if (::ftruncate(fd_, static_cast<off_t>(validBytes)) != 0 || ::fsync(fd_) != 0) return false;
    }
    // Later writes start at a block's start, so the valid bytes of the last block are kept in
    // memory. With validBytes = 5000 these are 904 bytes, read from offset 4096.
    tail_.resize(validBytes % BLOCK_BYTES);
    for (size_t got = 0; got < tail_.size();) {
        const ssize_t n = ::pread(fd_, tail_.data() + got, tail_.size() - got, static_cast<off_t>(validBytes - tail_.size() + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    writeAt_ = allocated_ = validBytes;
    OpenDirect();
    lastSeq_ = lastSeq;
    durable_ = lastSeq;
    bytes_ = validBytes;
    return Extend() && ::fsync(fd_) == 0 && SyncFolderOf(file);
}

// Writes 4 MiB of zeros from allocated_ on. Records then overwrite space the file already has, so
// a sync need not record a new file size each time.
bool Journal::Extend() {
    static const std::string zeros(1024u * 1024u, '\0');
    for (size_t n = 0; n < EXTEND_BYTES; n += zeros.size()) {
        if (!WriteAllAt(fd_, zeros, allocated_)) return false;
        allocated_ += zeros.size();
    }
    return true;
}

// Touches memory only. Numbering and queueing happen under one lock, so records lie in the file in
// the order of their numbers.
uint64_t Journal::Append(const Path& path, std::string_view value) {
    std::lock_guard lock(mutex_);
    const size_t before = pending_.size();
    AppendRecord(pending_, ++lastSeq_, path, value);
    bytes_ += pending_.size() - before;
    return lastSeq_;
}

uint64_t Journal::LastSeq() const {
    std::lock_guard lock(mutex_);
    return lastSeq_;
}

bool Journal::FlushLocked(std::unique_lock<std::mutex>& lock) {
    // One writer at a time; the others wait for it and may find their records written.
    flushing_ = true;
    writing_.clear();
    writing_.swap(pending_);
    // Taken under the same lock as the swap, so it covers exactly the records now in writing_;
    // later ones wait in pending_.
    const uint64_t upTo = lastSeq_;
    lock.unlock();
    // The block the records start in, from its start, and the last one to its end.
    const size_t start = writeAt_ - tail_.size(), end = writeAt_ + writing_.size();
    // With writeAt_ = 5000, a tail_ of 904 bytes and 300 new ones, start is 4096, end 5300 and
    // partial 1204. Those 1204 bytes become the new tail_, and 2892 zeros fill the block.
    const size_t partial = end % BLOCK_BYTES;
    block_.assign(tail_);
    block_ += writing_;
    tail_.assign(block_, block_.size() - partial, partial);
    if (partial) block_.append(BLOCK_BYTES - partial, '\0');
    bool ok = !failed_ && WriteBlocks(start);
    if (ok) {
        writeAt_ = end;
        // A large batch can run past the zeros; allocated_ must follow, or Extend would write
        // zeros over records.
        allocated_ = std::max(allocated_, start + block_.size());
        // The batch's size is added to the margin: after 2 MiB the file is extended when less than
        // 3 MiB is left.
        if (allocated_ - std::min(allocated_, writeAt_) < EXTEND_MARGIN + writing_.size()) ok = Extend();
    }
    ok = ok && ::fdatasync(fd_) == 0;
    // A large write's buffers are not kept for the small ones that follow.
    if (block_.capacity() > EXTEND_MARGIN) std::string().swap(block_);
    if (writing_.capacity() > EXTEND_MARGIN) std::string().swap(writing_);
    lock.lock();
    flushing_ = false;
    if (ok)
        durable_ = upTo;
    else
        failed_ = true;
    // Wakes the waiters after a failure too, so that they see failed_ and do not wait on.
    synced_.notify_all();
    return ok;
}

// Expects a number that Append has given out. A waiting thread tests again after each flush, since
// the one under way may have begun before its record was queued; a record that is already durable
// succeeds even after a failure.
bool Journal::Sync(uint64_t seq) {
    std::unique_lock lock(mutex_);
    while (durable_ < seq) {
        if (failed_) return false;
        if (flushing_) {
            synced_.wait(lock);
            continue;
        }
        if (!FlushLocked(lock)) return false;
    }
    return true;
}

bool Journal::Rotate(const std::string& aside) {
    std::unique_lock lock(mutex_);
    while (flushing_) synced_.wait(lock);
    // The queued records belong to the old file, so they are written before it is moved.
    if (!pending_.empty() && !FlushLocked(lock)) return false;
    while (flushing_) synced_.wait(lock);
    if (failed_) return false;
    // Nothing has changed if this fails, so the journal stays usable.
    if (::rename(file_.c_str(), aside.c_str()) != 0) return false;
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !SyncFolderOf(file_)) {
        // The old file has moved and fd_ still points to it, so further writes are barred.
        failed_ = true;
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd_);
    fd_ = fd;
    OpenDirect();
    bytes_ = 0;
    // The new file starts empty on a block boundary, so no tail is carried over.
    writeAt_ = allocated_ = 0;
    tail_.clear();
    if (!Extend() || ::fsync(fd_) != 0) {
        failed_ = true;
        return false;
    }
    return true;
}

}  // namespace ornamodb
