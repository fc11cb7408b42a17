#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// The persistent key-value store. Reads come from an in-memory copy; Save()
// makes every change since the last Save durable in one step, so a crash never
// leaves half of a save behind. The engine also saves when the game quits.
//
// A key read as another type than it holds gives the caller's default.
// Besides plain writes, three kinds of change keep their rule against what is
// on disk, even when another copy of the game wrote there meanwhile: a raise
// never lowers a value, an addition adds to the value on disk, and a settling
// removes a value only when it is not above a given one.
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
    // The integer under `key` becomes the larger of it and `value` (an absent
    // key becomes `value`); a key holding another type is left as it is.
    virtual void RaiseInt(std::string_view key, int value) = 0;
    // Adds `delta` to the integer under `key` (absent: 0), stopping at the
    // smallest and largest integer; a key holding another type is left as it is.
    virtual void AddInt(std::string_view key, int delta) = 0;
    // Removes the integer under `key` when it is at most `value`; a higher one,
    // an absent key and a key holding another type are left as they are. With
    // RaiseInt it keeps a debt that only the payment of at least as much settles.
    virtual void SettleInt(std::string_view key, int value) = 0;

    // Writes pending changes to disk. Returns false when the disk refused them
    // or is out of reach; the changes then stay pending for a later Save or Poll.
    // Never waits long for the disk. Inside a PrefsBatch it only asks for the
    // batch's one save, and returns true.
    bool Save();
    // Called once a frame: a store whose disk was out of reach tries again now
    // and then, and writes what is pending once it is back.
    virtual void Poll() {}
    // The last save of a run: tries the disk even when it was tried a moment ago.
    bool SaveBeforeExit() { return SaveNowBeforeExit(); }
    // Number of Save() calls that reached the disk; lets tests see a flush.
    [[nodiscard]] virtual int SaveCount() const = 0;

    // What the player should be told about the store at start, in a player's words
    // (a store that could not be read and was set aside, a full disk); empty when all is well.
    [[nodiscard]] virtual std::string StartNotice() const { return {}; }

protected:
    // The save itself: every pending change in one step.
    virtual bool SaveNow() = 0;
    virtual bool SaveNowBeforeExit() { return SaveNow(); }

private:
    friend class PrefsBatch;
    int batchDepth_ = 0;
    bool saveWanted_ = false;
};

// Writes that belong together (a new best and the upload it owes) are saved as one: while
// a batch is open, Save only asks for a save, and the end of the outermost batch makes
// that one save, in one step (one transaction of the file, one save of the page's
// store). A process killed inside a batch leaves none of its writes on disk.
class PrefsBatch {
public:
    explicit PrefsBatch(Prefs& prefs);
    PrefsBatch();  // on the active store
    ~PrefsBatch() { Commit(); }
    PrefsBatch(const PrefsBatch&) = delete;
    PrefsBatch& operator=(const PrefsBatch&) = delete;

    // Ends the batch now: the outcome of its save (true when nothing asked for one, or when
    // an enclosing batch still holds it).
    bool Commit();

private:
    Prefs* prefs_;
    bool open_ = true;
};

// The store the running game uses. The engine sets it at start; game code
// reaches the store only through this accessor.
Prefs& ActivePrefs();
void SetActivePrefs(Prefs* prefs);

// A store kept in memory only (tests, and the fallback when no folder is writable).
std::unique_ptr<Prefs> MakeMemoryPrefs();

}  // namespace engine
