#include "main/Native.h"

#include <malloc.h>

#include "art/ArtLibrary.h"
#include "platform/render/Fonts.h"
#include "platform/store/SqlitePrefs.h"
#include "sdk/Analytics.h"

namespace program {

namespace {
std::unique_ptr<engine::Prefs> OpenSqlitePrefs(const std::string& dir) { return platform::MakeSqlitePrefs(dir + "/prefs.db"); }
}  // namespace

Prepared PrepareAside(const KestrelGame::AppSettings& settings, const std::string& dir) {
    platform::Fonts::SetFiles(settings.fontFile, settings.boldFontFile);
    return std::async(std::launch::async, [dir] {
        // Each sound effect is made when first played: one a session never plays takes no memory.
        art::LoadArt(art::EffectTiming::OnFirstPlay);
        (void)platform::Fonts::File(false);
        (void)platform::Fonts::File(true);
        return OpenPrefs(dir, &OpenSqlitePrefs);
    });
}

std::unique_ptr<engine::Prefs> Ready(Prepared& prepared) {
    auto prefs = prepared.get();
    // Opening the store and looking up the fonts needed scratch buffers; give them back to the system.
    malloc_trim(0);
    return prefs;
}

void StartServices(const KestrelGame::AppSettings& settings, const std::string& dir, bool askDesktop) {
    if (!dir.empty()) sdk::SetAnalytics(std::make_unique<sdk::FileAnalytics>(dir));
    ConnectAccounts(settings, dir, askDesktop);
}

}  // namespace program
