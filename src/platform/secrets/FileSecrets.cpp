/*
 * Keeps one secret together with its account, in memory or in a JSON file, and chooses the store
 * for a run. MakePlayerSecrets only builds a store; it takes effect once passed to SetSecrets,
 * after which CurrentSecrets hands out that shared instance. Both stores hold a single pair, so
 * saving for one account drops what was kept for another. Loading succeeds only for the account
 * that was saved.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/secrets/SecretStore.h"

namespace platform {
namespace {

// Larger files are not a secret of ours.
constexpr size_t MAX_FILE_BYTES = 64 * 1024;

class MemorySecrets final : public SecretStore {
public:
    std::optional<std::string> Load(const std::string& account) override {
        // An empty secret means nothing is kept. Without that test, Load("") after Erase would
        // match the cleared account and return an empty string.
        if (account != account_ || secret_.empty()) return std::nullopt;
        return secret_;
    }
    bool Save(const std::string& account, const std::string& secret) override {
        account_ = account;
        secret_ = secret;
        return true;
    }
    void Erase() override {
        account_.clear();
        secret_.clear();
    }
    std::string Describe() const override { return "memory, for this run only"; }

private:
    std::string account_, secret_;
};

// write may take only part of the text: if 60 of 100 bytes go through, the next call starts at
// offset 60 with 40 left. A signal is retried, while a result of 0 counts as failure so the loop
// cannot spin.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file holds {"account": ..., "secret": ...}: a secret is only ever given back to the
// account it was kept for, so a changed setting never sends it to another service.
class FileSecrets final : public SecretStore {
public:
    explicit FileSecrets(std::string path) : path_(std::move(path)) {}

    std::optional<std::string> Load(const std::string& account) override {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return std::nullopt;
        // The checks ask the open descriptor, not the path, so the file examined is the one read.
        // Mode 0600 passes the mask, while 0640 leaves 040 and fails. A failed check leaves the
        // text empty, which is then rejected as JSON.
        struct stat info {};
        std::string text;
        // A file others may read is no longer a secret, and not ours to trust.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            (info.st_mode & 077) == 0 && static_cast<size_t>(info.st_size) <= MAX_FILE_BYTES) {
            char buffer[4096];
            ssize_t n = 0;
            // The file can grow after its size was checked, so the loop has its own limit; the
            // text ends at most one buffer beyond it.
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= MAX_FILE_BYTES)
                text.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        // With exceptions off, malformed text gives a discarded value, which is not an object.
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (!json.is_object()) return std::nullopt;
        auto a = json.find("account");
        auto s = json.find("secret");
        // The types are tested first because get_ref throws on a mismatch.
        if (a == json.end() || s == json.end() || !a->is_string() || !s->is_string()) return std::nullopt;
        if (a->get_ref<const std::string&>() != account || s->get_ref<const std::string&>().empty()) return std::nullopt;
        return s->get<std::string>();
    }

    bool Save(const std::string& account, const std::string& secret) override {
        // The replace handler substitutes bytes that are not valid UTF-8, where the default would
        // make dump throw.
        const std::string text = nlohmann::json{{"account", account}, {"secret", secret}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The temporary file sits in the same folder, so the rename stays within one file system.
        // A leftover from an interrupted save is unlinked first, because O_EXCL fails on an
        // existing name.
        const std::string temp = path_ + ".tmp";
        ::unlink(temp.c_str());
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return false;
        // The mode asked for is cut by the umask only ever towards less; made exact all the same.
        bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
        // close comes first in the expression so that it runs even after a failure, and its own
        // error also fails the save.
        ok = ::close(fd) == 0 && ok;
        // The rename comes only after the data is synced; until then the old secret is untouched.
        if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
            ::unlink(temp.c_str());
            return false;
        }
        // The rename is a change to the folder, which needs its own sync to last through a power
        // cut. This is best effort and does not alter the result.
        SyncFolder();
        return true;
    }

    void Erase() override {
        if (::unlink(path_.c_str()) == 0) SyncFolder();
    }

    std::string Describe() const override { return "a file of the data folder"; }

private:
    void SyncFolder() const {
        const size_t slash = path_.rfind('/');
        // "data/refresh-token" gives "data", "refresh-token" gives "." and "/refresh-token" gives
        // "/".
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    std::string path_;
};

// Built on first use, so it does not depend on the order in which statics are initialised.
std::unique_ptr<SecretStore>& Installed() {
    static std::unique_ptr<SecretStore> store = MakeMemorySecrets();
    return store;
}

}  // namespace

std::unique_ptr<SecretStore> MakeMemorySecrets() { return std::make_unique<MemorySecrets>(); }
std::unique_ptr<SecretStore> MakeFileSecrets(std::string path) { return std::make_unique<FileSecrets>(std::move(path)); }

std::unique_ptr<SecretStore> MakePlayerSecrets(const std::string& dataDir, bool askDesktop) {
    std::unique_ptr<SecretStore> store;
#ifndef ORNAMO_NO_DESKTOP_SECRETS
    if (askDesktop) store = MakeDesktopSecrets();
#else
    (void)askDesktop;
#endif
    // Each step runs only if the one before gave no store; MakeDesktopSecrets returns null when no
    // service answers.
    if (!store && !dataDir.empty()) store = MakeFileSecrets(dataDir + "/refresh-token");
    if (!store) store = MakeMemorySecrets();
    return store;
}

SecretStore& CurrentSecrets() { return *Installed(); }
// Null falls back to memory, so CurrentSecrets can always dereference. The replaced store is
// destroyed: references obtained earlier become invalid, and its secret is not carried over.
void SetSecrets(std::unique_ptr<SecretStore> store) { Installed() = store ? std::move(store) : MakeMemorySecrets(); }

}  // namespace platform
