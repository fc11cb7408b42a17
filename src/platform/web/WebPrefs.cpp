#include "platform/web/WebPrefs.h"

#include <emscripten.h>

#include <string_view>

#include "engine/Log.h"
#include "engine/PrefsChanges.h"
#include "platform/store/SqlitePrefs.h"

// library_ornamo.js
extern "C" {
void ornamo_store_mirror(const char* dir);
void ornamo_store_tell(const char* changes);
}

namespace platform {
namespace {

class WebPrefs;
WebPrefs* g_store = nullptr;  // the page's one store, which hears the other tabs

// Every tab of the page keeps a copy of the store of its own, in its memory.
// A save that holds tells the other tabs of the origin what this tab changed
// since the last one; each makes the same changes to its copy by their rules
// (a raise never lowers, additions add) and saves, so that no tab's copy,
// whichever is copied into IndexedDB last, loses what another saved.
class WebPrefs final : public engine::Prefs {
public:
    WebPrefs(std::unique_ptr<engine::MemoryPrefs> file, std::string dir) : file_(std::move(file)), dir_(std::move(dir)) {
        g_store = this;
    }
    ~WebPrefs() override {
        if (g_store == this) g_store = nullptr;
    }

    [[nodiscard]] bool HasKey(std::string_view key) const override { return file_->HasKey(key); }
    [[nodiscard]] int GetInt(std::string_view key, int defaultValue) const override {
        return file_->GetInt(key, defaultValue);
    }
    [[nodiscard]] float GetFloat(std::string_view key, float defaultValue) const override {
        return file_->GetFloat(key, defaultValue);
    }
    [[nodiscard]] std::string GetString(std::string_view key, std::string_view defaultValue) const override {
        return file_->GetString(key, defaultValue);
    }
    void SetInt(std::string_view key, int value) override {
        file_->SetInt(key, value);
        Record(key, {engine::PrefsChange::Rule::Set, value});
    }
    void SetFloat(std::string_view key, float value) override {
        file_->SetFloat(key, value);
        Record(key, {engine::PrefsChange::Rule::Set, value});
    }
    void SetString(std::string_view key, std::string_view value) override {
        file_->SetString(key, value);
        Record(key, {engine::PrefsChange::Rule::Set, std::string(value)});
    }
    void DeleteKey(std::string_view key) override {
        file_->DeleteKey(key);
        Record(key, {engine::PrefsChange::Rule::Delete, 0});
    }
    void RaiseInt(std::string_view key, int value) override {
        file_->RaiseInt(key, value);
        Record(key, {engine::PrefsChange::Rule::Raise, value});
    }
    void AddInt(std::string_view key, int delta) override {
        file_->AddInt(key, delta);
        Record(key, {engine::PrefsChange::Rule::Add, delta});
    }
    void SettleInt(std::string_view key, int value) override {
        file_->SettleInt(key, value);
        Record(key, {engine::PrefsChange::Rule::Settle, value});
    }

    bool SaveNow() override { return Told(Mirrored(file_->Save())); }
    bool SaveNowBeforeExit() override { return Told(Mirrored(file_->SaveBeforeExit())); }
    // The memory file system is never out of reach, so Poll has no put-off save to write
    // there; the page's going away copies the folder once more all the same.
    void Poll() override { file_->Poll(); }
    [[nodiscard]] int SaveCount() const override { return file_->SaveCount(); }
    [[nodiscard]] std::string StartNotice() const override { return file_->StartNotice(); }

    // Changes another tab saved, as its text: made to this copy by their rules, not as this
    // tab's own (they go to no tab again), then saved and copied into IndexedDB.
    void Hear(std::string_view text) {
        std::optional<engine::PrefsChangeList> changes = engine::ReadPrefsChanges(text);
        if (!changes) {
            engine::Log::Warning("Prefs: changes from another tab of the game could not be read (" +
                         std::to_string(text.size()) + " bytes); this tab's copy goes without them");
            return;
        }
        // This tab's own changes are saved and told first, so that none of them is ever
        // folded into one pending change with another tab's and told as something else.
        if (!own_.empty()) Save();
        ApplyPrefsChanges(*changes, *file_);
        Mirrored(file_->Save());
    }

private:
    void Record(std::string_view key, engine::PrefsChange change) {
        RecordPrefsChange(own_, key, std::move(change), file_->Find(key));
    }

    bool Mirrored(bool saved) {
        if (saved) ornamo_store_mirror(dir_.c_str());
        return saved;
    }

    // Once this tab's changes are in its file, the other tabs hear of them.
    bool Told(bool saved) {
        if (!saved || own_.empty()) return saved;
        for (const std::string& text : EncodePrefsChanges(own_)) ornamo_store_tell(text.c_str());
        own_.clear();
        return saved;
    }

    std::unique_ptr<engine::MemoryPrefs> file_;  // the SQLite store on the in-memory file system
    std::string dir_;
    engine::PrefsChangeList own_;  // this tab's changes since its last save
};

}  // namespace

std::unique_ptr<engine::Prefs> MakeWebPrefs(const std::string& dir) {
    return std::make_unique<WebPrefs>(MakeSqlitePrefs(dir + "/prefs.db"), dir);
}

}  // namespace platform

// ------------------------------------------------------------------ called by the page
extern "C" {

// Changes another tab of the origin saved (`length` bytes of text). Answers 0 while there is
// no store to take them yet (the page keeps them and tries again), 1 once they are dealt with.
EMSCRIPTEN_KEEPALIVE int ornamo_web_store_changes(const char* text, int length) {
    if (platform::g_store == nullptr) return 0;
    if (text != nullptr && length >= 0) platform::g_store->Hear(std::string_view(text, static_cast<std::size_t>(length)));
    return 1;
}

}  // extern "C"
