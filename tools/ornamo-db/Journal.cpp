/*
 * Keeps an append-only log of numbered changes, each a path and its value, and reads and frames
 * the snapshots that hold a whole state. Append only puts a record in memory and gives a ticket;
 * Sync with that ticket makes one caller write everything pending, while the others wait and often
 * find their records written too. After a failed write the journal refuses to flush until Discard
 * drops what did not reach the disk. Rotate sets the file aside and starts a new one. When
 * reading, records count up to the first that is not whole.
 */
#include "Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace ornamodb {
namespace {

constexpr size_t HEADER_BYTES = 16;  // length, checksum, sequence number
// A length field above this is taken as damage before any checksum is computed over it.
constexpr uint32_t MAX_RECORD_BYTES = 64u * 1024u * 1024u;
// Records then overwrite space the file already has, so a sync seldom has to store a new file size
// as well. Extend writes this in pieces of 1 MiB, so it should stay a multiple of that.
constexpr size_t EXTEND_BYTES = 4u * 1024u * 1024u;  // zeros added at a time
constexpr size_t EXTEND_MARGIN = 1024u * 1024u;     // extended when less than this is left
// Records are written in whole blocks of this size (the earlier records of the first
// block and zeros after the last one rewritten as they are), so that the file system
// never has to read a block back before changing part of it.
constexpr size_t BLOCK_BYTES = 4096;

// The table for the common CRC-32 in its reflected form, which shifts to the right. It is built
// once, at first use, and that is thread-safe for a local static.
const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Lowest byte first, whatever the machine's own order: 258 in 4 bytes gives 02 01 00 00.
void PutLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Checks no bounds: the caller must know that `bytes` bytes lie at `at`. Without the cast to
// unsigned char, a byte from 0x80 up would be sign-extended and set all the higher bits.
uint64_t GetLe(std::string_view in, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

std::string PathLine(const Path& path) {
    std::string text;
    for (const std::string& key : path) {
        text += '/';
        text += key;
    }
    // The root has no keys and is written as "/", which ParsePathLine turns back into an empty
    // path.
    return text.empty() ? "/" : text;
}

// "/a/b" (keys already valid when written) back to its keys; nullopt when not a path.
bool ParsePathLine(std::string_view line, Path& path) {
    if (line.empty() || line[0] != '/') return false;
    path.clear();
    // The root is settled here, as the loop below would look for a key after the slash and find an
    // empty one.
    if (line == "/") return true;
    size_t start = 1;
    while (true) {
        const size_t slash = line.find('/', start);
        // For "/a/b" this takes "a" from 1 to the slash at 2, then "b" from 3 to the end, where
        // npos as the length means the rest. After a false return `path` may hold the keys read so
        // far.
        const std::string_view key = line.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!IsValidKey(key)) return false;
        path.emplace_back(key);
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

// pwrite may take only part of the bytes, so it goes on from where it stopped. On false errno
// tells why, and some of the bytes may be in the file.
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

// Writes at most 4 MiB at a time so that `stop` is looked at between pieces of a large file. A
// stop is reported like a failed write, with errno set to ECANCELED.
bool WriteAll(int fd, std::string_view bytes, const std::atomic<bool>* stop = nullptr) {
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

// Can be chained: the inversion at the end is undone at the start of the next call, so Crc32(b,
// Crc32(a)) equals the checksum of a followed by b. A `crc` of 0 starts afresh.
uint32_t Crc32(std::string_view bytes, uint32_t crc) {
    const auto& table = CrcTable();
    crc = ~crc;
    for (char ch : bytes) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Lays out 4 bytes of payload length, 4 of checksum, 8 of sequence number, then the payload: the
// path, a newline and the value. Path "/a" with value "1" has a payload of 4 bytes and takes 20 in
// all. RecordAt reads the same layout, so the two must change together.
void AppendRecord(std::string& out, uint64_t seq, const Path& path, std::string_view value) {
    std::string payload = PathLine(path);
    payload += '\n';
    payload += value;
    std::string seqBytes;
    PutLe(seqBytes, seq, 8);
    PutLe(out, payload.size(), 4);
    // The checksum covers the sequence number and the payload, so a record whose number was
    // altered is not taken either.
    PutLe(out, Crc32(payload, Crc32(seqBytes)), 4);
    out += seqBytes;
    out += payload;
}

namespace {

// The length of the whole, checksummed record at `at` (0: none there); fills `record`.
size_t RecordAt(std::string_view bytes, size_t at, JournalRecord* record) {
    // `at` is compared first, since the subtraction is unsigned and would wrap round to a huge
    // number.
    if (at > bytes.size() || bytes.size() - at < HEADER_BYTES) return 0;
    const auto length = static_cast<uint32_t>(GetLe(bytes, at, 4));
    const auto crc = static_cast<uint32_t>(GetLe(bytes, at + 4, 4));
    // A length of 0 is what the zeros added by Extend look like, so reading stops where the
    // records end. A length that runs past the bytes marks a record that was cut off.
    if (length == 0 || length > MAX_RECORD_BYTES || bytes.size() - at - HEADER_BYTES < length) return 0;
    const std::string_view seqBytes = bytes.substr(at + 8, 8);
    const std::string_view payload = bytes.substr(at + HEADER_BYTES, length);
    if (Crc32(payload, Crc32(seqBytes)) != crc) return 0;
    const size_t newline = payload.find('\n');
    Path path;
    if (newline == std::string_view::npos || !ParsePathLine(payload.substr(0, newline), path)) return 0;
    // Callers that only ask whether a record is there pass null and are spared the copy of the
    // value.
    if (record) {
        record->seq = GetLe(bytes, at + 8, 8);
        record->path = std::move(path);
        record->value = std::string(payload.substr(newline + 1));
    }
    return HEADER_BYTES + length;
}

// Visits records until one is missing, torn or damaged and returns the offset just past the last
// whole one. Nothing behind that place is visited; FindRecordAfter can tell whether a record still
// follows.
size_t ReadRecordsFrom(std::string_view bytes, size_t at, const std::function<void(JournalRecord&&)>& visit) {
    while (true) {
        JournalRecord record;
        const size_t length = RecordAt(bytes, at, &record);
        if (length == 0) return at;
        visit(std::move(record));
        at += length;
    }
}

bool AllDigits(std::string_view text) {
    // The largest uint64_t, 18446744073709551615, has 20 digits. Some numbers of 20 digits are
    // still too large, and those Number refuses.
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

uint64_t Number(std::string_view digits) {
    uint64_t value = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || p != digits.data() + digits.size()) throw DbError("not a number");
    return value;
}

}  // namespace

// `after` is the last sequence number given out before this file was begun, so the file tells
// which state its records build on.
std::string JournalHeader(uint64_t after) {
    return std::string(JOURNAL_MAGIC) + std::to_string(JOURNAL_VERSION) + " after=" + std::to_string(after) + "\n";
}

JournalHead ReadJournalHead(std::string_view bytes) {
    JournalHead head;
    // An empty file, or one of zeros only, gives the head's default values.
    if (EndOfData(bytes) == 0) return head;
    if (bytes.substr(0, JOURNAL_MAGIC.size()) == JOURNAL_MAGIC) {
        // Set before the checks, so that each early return below reports a damaged header.
        head.kind = JournalHead::Kind::Unknown;
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos || end > 80) return head;
        const std::string_view rest = bytes.substr(JOURNAL_MAGIC.size(), end - JOURNAL_MAGIC.size());
        const size_t space = rest.find(' ');
        const std::string_view version = rest.substr(0, space);
        if (!AllDigits(version)) return head;
        // A file of another version is not read any further; the version's text is handed back so
        // that the caller can name it.
        if (version != std::to_string(JOURNAL_VERSION)) {
            head.kind = JournalHead::Kind::Newer;
            head.version = std::string(version);
            return head;
        }
        if (space == std::string_view::npos || rest.substr(space + 1, 6) != "after=") return head;
        // 7 steps over the space and the six characters of "after=". When nothing follows, the
        // digits are empty and AllDigits refuses them.
        const std::string_view digits = rest.substr(space + 7);
        if (!AllDigits(digits)) return head;
        try {
            head.after = Number(digits);
        } catch (const DbError&) {
            return head;
        }
        head.kind = JournalHead::Kind::Marked;
        // The first record begins right after the header's newline.
        head.bytes = end + 1;
        return head;
    }
    // A file without the header line is accepted if a whole record stands at its very start.
    head.kind = RecordAt(bytes, 0, nullptr) > 0 ? JournalHead::Kind::Plain : JournalHead::Kind::Unknown;
    return head;
}

// Returns where the whole records end. With a damaged header or another version it returns 0 and
// visits nothing, while a file without a header is read from its first byte.
size_t ReadRecords(std::string_view bytes, const std::function<void(JournalRecord&&)>& visit) {
    size_t at = 0;
    if (bytes.substr(0, JOURNAL_MAGIC.size()) == JOURNAL_MAGIC) {
        const JournalHead head = ReadJournalHead(bytes);
        if (head.kind != JournalHead::Kind::Marked) return 0;
        at = head.bytes;
    }
    return ReadRecordsFrom(bytes, at, visit);
}

// Tries each byte offset, because after damage no length field can tell where the next record
// starts. Only sequence numbers above `after` and up to `upTo` count; npos means there is none.
size_t FindRecordAfter(std::string_view bytes, size_t from, uint64_t after, uint64_t upTo) {
    for (size_t at = from; at + HEADER_BYTES <= bytes.size(); ++at) {
        // The sequence number first: it rules out nearly every place at the cost of a load.
        const uint64_t seq = GetLe(bytes, at + 8, 8);
        if (seq <= after || seq > upTo) continue;
        if (RecordAt(bytes, at, nullptr) > 0) return at;
    }
    return std::string_view::npos;
}

// Drops the zeros at the end, which Extend added and no record has used yet.
size_t EndOfData(std::string_view bytes) {
    const size_t last = bytes.find_last_not_of('\0');
    return last == std::string_view::npos ? 0 : last + 1;
}

bool IsSnapshot(std::string_view bytes) { return bytes.substr(0, SNAPSHOT_PREFIX.size()) == SNAPSHOT_PREFIX; }

std::string SnapshotHeader(uint64_t seq) {
    return std::string(SNAPSHOT_PREFIX) + std::to_string(SNAPSHOT_VERSION) + " seq=" + std::to_string(seq) + "\n";
}

// Must come last, when `text` holds the header and all the leaves: the checksum is taken over
// everything before the "#end" line.
void EndSnapshot(std::string& text, size_t leaves) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", Crc32(text));
    text += "#end " + std::to_string(leaves) + " crc=" + crc + "\n";
}

// Hands out leaves as it reads them, before the count and checksum at the end are known to be
// right. When it throws, the caller must throw away the leaves it was given and `seq` too.
void ReadSnapshot(std::string_view bytes, uint64_t& seq, const std::function<void(Path&&, std::string&&)>& leaf) {
    if (!IsSnapshot(bytes)) throw DbError("not a snapshot");
    size_t at = SNAPSHOT_PREFIX.size();
    size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) throw DbError("the snapshot is cut short");
    const std::string_view header = bytes.substr(at, end - at);
    const size_t space = header.find(' ');
    const std::string_view version = header.substr(0, space);
    if (version != "1" && version != "2") {
        if (AllDigits(version))
            throw DbError("the snapshot is of format " + std::string(version) + ", which this ornamo-db does not know");
        throw DbError("the snapshot's header is damaged");
    }
    // Format 1 has no checksum on its end line, so only its count of leaves is checked.
    const bool checked = version == "2";
    if (space == std::string_view::npos || header.substr(space + 1, 4) != "seq=" || !AllDigits(header.substr(space + 5)))
        throw DbError("the snapshot's header is damaged");
    try {
        seq = Number(header.substr(space + 5));
    } catch (const DbError&) {
        // A number too large for 64 bits passes AllDigits and fails in Number; it is reported as a
        // damaged header.
        throw DbError("the snapshot's header is damaged");
    }
    uint64_t leaves = 0;
    for (at = end + 1;; at = end + 1) {
        end = bytes.find('\n', at);
        if (end == std::string_view::npos) throw DbError("the snapshot is cut short");
        const std::string_view line = bytes.substr(at, end - at);
        // A leaf's line must start with '/', so this cannot be mistaken for one.
        if (line.substr(0, 5) == "#end ") {
            std::string_view count = line.substr(5), crc;
            if (checked) {
                const size_t mark = count.find(" crc=");
                if (mark == std::string_view::npos) throw DbError("the snapshot's end is damaged");
                crc = count.substr(mark + 5);
                count = count.substr(0, mark);
            }
            // The end line must be the last thing in the file, so bytes added after it are refused
            // as well as missing leaves.
            if (!AllDigits(count) || Number(count) != leaves || end + 1 != bytes.size())
                throw DbError("the snapshot's end is damaged");
            if (checked) {
                char expected[16];
                // Stops before the "#end" line, just as EndSnapshot computed it.
                std::snprintf(expected, sizeof expected, "%08x", Crc32(bytes.substr(0, at)));
                if (crc != expected) throw DbError("the snapshot fails its checksum (it was changed after it was written)");
            }
            return;
        }
        const size_t tab = line.find('\t');
        Path path;
        if (tab == std::string_view::npos || !ParsePathLine(line.substr(0, tab), path))
            throw DbError("the snapshot holds a damaged line");
        // Split at the first tab, so further tabs stay in the value.
        leaf(std::move(path), std::string(line.substr(tab + 1)));
        ++leaves;
    }
}

bool ReadFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The size is only a hint for the buffer; the loop reads until the end, even when the file has
    // grown. What `out` already holds is kept, and the bytes go after it.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    char buffer[1 << 16];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, and the caller is to see why the read failed.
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

// A file's new name lasts through a power cut only once its folder is synced, not just the file.
bool SyncFolderOf(const std::string& file) {
    const std::filesystem::path dir = std::filesystem::path(file).parent_path();
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool ReplaceFile(const std::string& file, std::string_view bytes, const std::atomic<bool>* stop) {
    const std::string temp = file + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The contents are synced before the rename; otherwise a power cut could leave the name on a
    // file whose bytes never reached the disk.
    const bool written = WriteAll(fd, bytes, stop) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // When only this fails, false is returned although the new file already has the name.
    return SyncFolderOf(file);
}

// --- Journal

Journal::~Journal() {
    // Records still pending are not written here. Whoever needs them kept must call Sync first.
    if (fd_ >= 0) ::close(fd_);
    if (directFd_ >= 0) ::close(directFd_);
    std::free(aligned_);
}

// Goes by the file's name, so it is called again once Rotate gives that name to a new file. When
// the open fails, directFd_ stays negative and WriteBlocks uses the page cache.
void Journal::OpenDirect() {
    if (directFd_ >= 0) ::close(directFd_);
    directFd_ = ::open(file_.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
}

bool Journal::WriteBlocks(size_t at) {
    // The journal writes whole blocks from a block's start, so it can skip the page cache:
    // the sync that follows then only has to flush the disk's cache.
    size_t done = 0;
    if (directFd_ >= 0) {
        // Direct writes need aligned memory, which a string does not promise, hence the copy. The
        // size is a whole number of blocks, as both aligned_alloc and the direct write require.
        // Without memory the page cache is used.
        if (alignedBytes_ < block_.size()) {
            std::free(aligned_);
            alignedBytes_ = 0;
            aligned_ = static_cast<char*>(std::aligned_alloc(BLOCK_BYTES, block_.size()));
            if (aligned_) alignedBytes_ = block_.size();
        }
        if (aligned_) {
            std::memcpy(aligned_, block_.data(), block_.size());
            ssize_t n;
            do n = ::pwrite(directFd_, aligned_, block_.size(), static_cast<off_t>(at));
            while (n < 0 && errno == EINTR);
            // A short direct write counts for what it did; the rest goes through fd_ below.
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

// `validBytes` is where the last whole record ends, and 0 asks for a new file. `lastSeq` is the
// last sequence number already used, and Append goes on from the one after it.
bool Journal::Open(const std::string& file, size_t validBytes, uint64_t lastSeq) {
    file_ = file;
    if (validBytes == 0) {
        // A new journal, whole or not at all: its header is written beside and renamed into place.
        const std::string header = JournalHeader(lastSeq);
        if (!ReplaceFile(file, header)) return false;
        validBytes = header.size();
    }
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    // Whatever follows the last whole record (a torn write, old zeros) goes.
    if (static_cast<size_t>(st.st_size) != validBytes) {
        if (::ftruncate(fd_, static_cast<off_t>(validBytes)) != 0 || ::fsync(fd_) != 0) return false;
    }
    // Keeps the bytes of the block that is only partly filled, since the next flush writes that
    // block again from its start. With 10000 valid bytes these are the last 1808.
    tail_.resize(validBytes % BLOCK_BYTES);
    for (size_t got = 0; got < tail_.size();) {
        const ssize_t n = ::pread(fd_, tail_.data() + got, tail_.size() - got, static_cast<off_t>(validBytes - tail_.size() + got));
        if (n < 0 && errno == EINTR) continue;
        // Reading 0 bytes means the file is shorter than it should be, and the loop would not end.
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    writeAt_ = allocated_ = validBytes;
    OpenDirect();
    // Tickets and sequence numbers start out equal but part after a Discard: sequence numbers are
    // then used again, tickets are not.
    lastSeq_ = durableSeq_ = ticket_ = lastSeq;
    durable_ = lastSeq;
    bytes_ = validBytes;
    Extend();
    return ::fsync(fd_) == 0 && SyncFolderOf(file);
}

void Journal::Extend() {
    static const std::string zeros(1024u * 1024u, '\0');
    const auto now = std::chrono::steady_clock::now();
    // For a second after a failure nothing is tried, so that a full disk does not cost each flush
    // a vain attempt.
    if (now < extendAgain_) return;
    const size_t before = allocated_;
    for (size_t n = 0; n < EXTEND_BYTES; n += zeros.size()) {
        if (!WriteAllAt(fd_, zeros, allocated_)) {
            // No room: the zeros written go again, and the records take the space they need.
            if (::ftruncate(fd_, static_cast<off_t>(before)) == 0) allocated_ = before;
            extendAgain_ = now + std::chrono::seconds(1);
            return;
        }
        allocated_ += zeros.size();
    }
}

// Only fills the buffer in memory; the record is kept once Sync returns true for the ticket given
// here.
uint64_t Journal::Append(const Path& path, std::string_view value) {
    std::lock_guard lock(mutex_);
    const size_t before = pending_.size();
    AppendRecord(pending_, ++lastSeq_, path, value);
    bytes_ += pending_.size() - before;
    return ++ticket_;
}

uint64_t Journal::LastSeq() const {
    std::lock_guard lock(mutex_);
    return lastSeq_;
}

uint64_t Journal::DurableSeq() const {
    std::lock_guard lock(mutex_);
    return durableSeq_;
}

uint64_t Journal::LastTicket() const {
    std::lock_guard lock(mutex_);
    return ticket_;
}

// Called with the lock held and no other flush running; it lets go of the lock while it writes and
// holds it again on return. Meanwhile `flushing_` keeps others away from writing_, block_, tail_
// and writeAt_, and Append can go on filling pending_.
bool Journal::FlushLocked(std::unique_lock<std::mutex>& lock) {
    // One writer at a time; the others wait for it and may find their records written.
    flushing_ = true;
    writing_.clear();
    writing_.swap(pending_);
    // Noted under the lock: records appended during the write get later tickets and must not be
    // counted as durable.
    const uint64_t upTo = ticket_, upToSeq = lastSeq_;
    lock.unlock();
    // The block the records start in, from its start, and the last one to its end.
    const size_t before = writeAt_;
    savedTail_.assign(tail_);
    // With writeAt_ = 10000, a tail of 1808 and 3000 new bytes, start is 8192, end 13000 and
    // partial 712. The block's 4808 bytes are filled up with 3384 zeros to 8192, two whole blocks.
    const size_t start = writeAt_ - tail_.size(), end = writeAt_ + writing_.size();
    const size_t partial = end % BLOCK_BYTES;
    block_.assign(tail_);
    block_ += writing_;
    // Taken before the zeros are added, so that the tail holds record bytes only.
    tail_.assign(block_, block_.size() - partial, partial);
    if (partial) block_.append(BLOCK_BYTES - partial, '\0');
    bool ok = !failed_ && WriteBlocks(start);
    if (ok) {
        writeAt_ = end;
        allocated_ = std::max(allocated_, start + block_.size());
        // Asks for room for another write as large as this one on top of the margin. The min keeps
        // the unsigned difference from wrapping.
        if (allocated_ - std::min(allocated_, writeAt_) < EXTEND_MARGIN + writing_.size()) Extend();
    }
    ok = ok && ::fdatasync(fd_) == 0;
    // Saved at once, because the clean-up below makes calls that change errno.
    const int error = ok ? 0 : errno;
    if (!ok) {
        // Nothing of these records may be read back later: the file ends where they began.
        writeAt_ = before;
        tail_.swap(savedTail_);
        // Without the cut, a record that did get in whole could be read back at the next start,
        // although its caller was told it failed.
        if (::ftruncate(fd_, static_cast<off_t>(before)) == 0) allocated_ = before;
        [[maybe_unused]] const int synced = ::fsync(fd_);
    }
    // A large write's buffers are not kept for the small ones that follow.
    if (block_.capacity() > EXTEND_MARGIN) std::string().swap(block_);
    if (writing_.capacity() > EXTEND_MARGIN) std::string().swap(writing_);
    lock.lock();
    flushing_ = false;
    if (ok) {
        durable_ = upTo;
        durableSeq_ = upToSeq;
    } else {
        error_ = error ? error : EIO;
        // Stays set until Discard, so that no later record is written behind a gap in the
        // sequence.
        failed_ = true;
    }
    synced_.notify_all();
    return ok;
}

// The ranges in dropped_ include both their ends.
bool Journal::DroppedLocked(uint64_t ticket) const {
    for (const auto& [first, last] : dropped_)
        if (ticket >= first && ticket <= last) return true;
    return false;
}

// Takes a ticket that Append gave out. The caller that finds no flush running writes for all who
// wait; the others sleep and then look again, since the flush they waited for may have begun
// before their record was appended.
bool Journal::Sync(uint64_t ticket) {
    std::unique_lock lock(mutex_);
    while (true) {
        // Asked first: once later records are flushed, durable_ passes the dropped tickets too,
        // and they would look kept.
        if (DroppedLocked(ticket)) return false;
        if (durable_ >= ticket) return true;
        if (failed_) return false;
        if (flushing_) {
            synced_.wait(lock);
            continue;
        }
        if (!FlushLocked(lock)) return false;
    }
}

// Answers at once from what is known now, without writing or waiting.
bool Journal::Kept(uint64_t ticket) const {
    std::lock_guard lock(mutex_);
    return durable_ >= ticket && !DroppedLocked(ticket);
}

void Journal::Discard() {
    std::unique_lock lock(mutex_);
    while (flushing_) synced_.wait(lock);
    // Covers records still pending as well as those of a failed flush, which are no longer in
    // pending_. With durable_ 5 and ticket_ 8, tickets 6 to 8 are dropped, and the next Append
    // gets ticket 9.
    if (ticket_ > durable_) {
        const uint64_t first = durable_ + 1;
        if (!dropped_.empty() && dropped_.back().second + 1 == first)
            dropped_.back().second = ticket_;
        else
            dropped_.emplace_back(first, ticket_);
    }
    pending_.clear();
    // The dropped sequence numbers are given out again, so the file has no gap in them.
    lastSeq_ = durableSeq_;
    bytes_ = writeAt_;
    failed_ = false;
    synced_.notify_all();
}

// Flushes first, then moves the current file to `aside` and goes on in a new one. On false the old
// file keeps its name, unless putting it back failed as well.
bool Journal::Rotate(const std::string& aside) {
    std::unique_lock lock(mutex_);
    while (flushing_) synced_.wait(lock);
    if (!pending_.empty() && !FlushLocked(lock)) return false;
    while (flushing_) synced_.wait(lock);
    if (failed_) return false;
    // The new journal is made whole beside the old one, then takes its name: a stop at
    // any point leaves the old one in place or set aside, and a whole new one or none.
    const std::string fresh = file_ + ".new", header = JournalHeader(lastSeq_);
    const int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    // The new file is written and synced before the old one is moved, so a full disk is noticed
    // while nothing has changed yet.
    if (!WriteAll(fd, header) || ::fsync(fd) != 0 || ::rename(file_.c_str(), aside.c_str()) != 0) {
        error_ = errno;
        ::close(fd);
        ::unlink(fresh.c_str());
        return false;
    }
    if (::rename(fresh.c_str(), file_.c_str()) != 0) {
        error_ = errno;
        ::close(fd);
        ::unlink(fresh.c_str());
        // If the old file cannot take its name back, records would go to a file that is not found
        // under the journal's name, so the journal is marked as failed.
        if (::rename(aside.c_str(), file_.c_str()) != 0) failed_ = true;
        return false;
    }
    SyncFolderOf(file_);
    ::close(fd_);
    fd_ = fd;
    OpenDirect();
    bytes_ = 0;
    writeAt_ = allocated_ = header.size();
    // The header shares the first block with the first records and has to be written again along
    // with them.
    tail_ = header;
    Extend();
    [[maybe_unused]] const int synced = ::fsync(fd_);
    return true;
}

}  // namespace ornamodb
