#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// The persistent key-value store. Reads and writes go to an in-memory copy;
// Save() makes every change since the last Save durable in one step, so a crash
// never leaves half of a save behind. The engine also saves when the game quits.
class Prefs {
public:
    virtual ~Prefs() = default;

    [[nodiscard]] virtual bool HasKey(std::string_view key) const = 0;
    [[nodiscard]] virtual int GetInt(std::string_view key, int defaultValue = 0) const = 0;
    [[nodiscard]] virtual float GetFloat(std::string_view key, float defaultValue = 0.0f) const = 0;
    [[nodiscard]] virtual std::string GetString(std::string_view key, std::string_view defaultValue = {}) const = 0;
    virtual void SetInt(std::string_view key, int value) = 0;
    virtual void SetFloat(std::string_view key, float value) = 0;
    virtual void SetString(std::string_view key, std::string_view value) = 0;
    virtual void DeleteKey(std::string_view key) = 0;

    // Writes pending changes to disk. Returns false when the disk refused them;
    // the changes then stay pending for the next Save.
    virtual bool Save() = 0;
    // Number of Save() calls that reached the disk; lets tests see a flush.
    [[nodiscard]] virtual int SaveCount() const = 0;
};

// The store the running game uses. The engine sets it at start; game code
// reaches the store only through this accessor.
Prefs& ActivePrefs();
void SetActivePrefs(Prefs* prefs);

// A store kept in memory only (tests, and the fallback when no folder is writable).
std::unique_ptr<Prefs> MakeMemoryPrefs();

// The store in an SQLite database file at `path`. A file that cannot be read as
// a store is moved aside (its new name is logged) and a fresh store is started.
std::unique_ptr<Prefs> MakeSqlitePrefs(const std::string& path);

}  // namespace engine
