#pragma once
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Where one secret of the player's is kept between runs: the database's refresh token.
// Never the prefs store, a log line or the dump. Every call is on the main thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret kept for `account` (the service it belongs to); nothing when none is kept
    // or it cannot be read.
    [[nodiscard]] virtual std::optional<std::string> Load(const std::string& account) = 0;
    // Keeps `secret` for `account` in place of any other; false when it could not be kept.
    virtual bool Save(const std::string& account, const std::string& secret) = 0;
    // Forgets any secret.
    virtual void Erase() = 0;
    // What it is, for the log ("the desktop's secret store", "a file of the data folder").
    [[nodiscard]] virtual std::string Describe() const = 0;
};

// Kept in memory for the run only.
[[nodiscard]] std::unique_ptr<SecretStore> MakeMemorySecrets();
// A file readable and writable by its owner only (0600), replaced as a whole through a
// temporary file, an fsync and a rename, so a crash leaves the old secret or the new.
[[nodiscard]] std::unique_ptr<SecretStore> MakeFileSecrets(std::string path);
// The desktop's secret service through libsecret, when one answers on the session bus;
// nothing when none does (no bus, no service, a locked or refused collection).
[[nodiscard]] std::unique_ptr<SecretStore> MakeDesktopSecrets();

// Where a run of the game keeps the player's secret: the desktop's secret service when
// `askDesktop` and one answers, else the file `refresh-token` of `dataDir`, else (no data
// folder) memory.
[[nodiscard]] std::unique_ptr<SecretStore> MakePlayerSecrets(const std::string& dataDir, bool askDesktop);

// The store in use; in memory until SetSecrets installs another.
[[nodiscard]] SecretStore& CurrentSecrets();
void SetSecrets(std::unique_ptr<SecretStore> store);

}  // namespace platform
