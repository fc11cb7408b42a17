#include "platform/web/WebPrefs.h"

#include "platform/store/SqlitePrefs.h"

extern "C" void ornamo_store_mirror(const char* dir);  // library_ornamo.js

namespace engine {
namespace {

class WebPrefs final : public Prefs {
public:
    WebPrefs(std::unique_ptr<Prefs> file, std::string dir) : file_(std::move(file)), dir_(std::move(dir)) {}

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
    void SetInt(std::string_view key, int value) override { file_->SetInt(key, value); }
    void SetFloat(std::string_view key, float value) override { file_->SetFloat(key, value); }
    void SetString(std::string_view key, std::string_view value) override { file_->SetString(key, value); }
    void DeleteKey(std::string_view key) override { file_->DeleteKey(key); }
    void RaiseInt(std::string_view key, int value) override { file_->RaiseInt(key, value); }
    void AddInt(std::string_view key, int delta) override { file_->AddInt(key, delta); }
    void SettleInt(std::string_view key, int value) override { file_->SettleInt(key, value); }

    bool Save() override { return Mirrored(file_->Save()); }
    bool SaveBeforeExit() override { return Mirrored(file_->SaveBeforeExit()); }
    // The memory file system is never out of reach, so Poll has no put-off save to write
    // there; the page's going away copies the folder once more all the same.
    void Poll() override { file_->Poll(); }
    [[nodiscard]] int SaveCount() const override { return file_->SaveCount(); }

private:
    bool Mirrored(bool saved) {
        if (saved) ornamo_store_mirror(dir_.c_str());
        return saved;
    }

    std::unique_ptr<Prefs> file_;
    std::string dir_;
};

}  // namespace

std::unique_ptr<Prefs> MakeWebPrefs(const std::string& dir) {
    return std::make_unique<WebPrefs>(MakeSqlitePrefs(dir + "/prefs.db"), dir);
}

}  // namespace engine
