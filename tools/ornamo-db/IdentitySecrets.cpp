// The identity service's secrets: keys, random bytes, and files only their owner reads.
#include "IdentityDetail.h"

#include "DbQuery.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ornamodb {
namespace identity_detail {

// Gives the raw 32 bytes of HMAC-SHA256, not hex. SignToken encodes them as base64url, and
// VerifyToken compares them with the decoded signature.
std::string Hmac(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

std::string RandomBytes(size_t n) {
    std::string bytes(n, '\0');
    // RAND_bytes gives 1 on success only. Anything else throws, so the zero-filled string is never
    // handed out as a key.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1)
        throw DbError("no random bytes could be had", 500);
    return bytes;
}

bool FsyncFd(int fd) { return ::fsync(fd) == 0; }

void WriteSecretFile(const std::string& path, std::string_view bytes) {
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    // O_EXCL together with the unlink before it means a new file is made: a leftover file keeps
    // neither its mode nor its contents, and a symbolic link there is not written through.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw DbError("cannot write " + temp + ": " + std::strerror(errno), 500);
    size_t done = 0;
    // The umask can take bits away from the mode given to open, so the mode is set again on the
    // descriptor.
    bool ok = ::fchmod(fd, 0600) == 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && FsyncFd(fd);
    // close stands first so that the descriptor is closed even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw DbError("cannot write " + path, 500);
    }
    // The rename itself lasts through a power cut only once the folder is synced. A failure here
    // is not reported, as the new file is already in place.
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        FsyncFd(dirFd);
        ::close(dirFd);
    }
}

std::optional<std::string> ReadSecretFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file gives nullopt. A symbolic link fails under O_NOFOLLOW and throws, so
        // it is not mistaken for a first start.
        if (errno == ENOENT) return std::nullopt;
        throw DbError("cannot read " + path + ": " + std::strerror(errno));
    }
    struct stat st {};
    // The type and mode are taken from the open descriptor, not from the path, so they belong to
    // the very file that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DbError(path + " is not a plain file");
    }
    // 077 covers the bits of the group and of others: 0640 leaves 040 and is refused, while 0600
    // and 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
        ::close(fd);
        throw DbError(path + " can be read by others; it must be readable by its owner only (chmod 600)");
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            throw DbError("cannot read " + path);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace identity_detail
}  // namespace ornamodb
