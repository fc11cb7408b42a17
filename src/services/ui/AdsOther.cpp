/*
 * Fills promotion tiles with games and gets each tile's icon from disk or the network.
 * DisplayOtherAds hands out the games and starts a load per shown tile; LoadIcon then runs as a
 * coroutine across frames and ends in ApplyImage or ShowStandIn. Both of those write the same
 * image and keep standIn_ in step, which Dump reports. Cached and downloaded bytes pass through
 * the same decoder, and a tap uses only the game's package id, whatever became of the icon.
 */
#include "services/ui/AdsOther.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "engine/Engine.h"
#include "engine/Resources.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "services/data/KestrelConfigs.h"
#include "services/data/KestrelExecute.h"
#include "services/data/PromoIcon.h"
#include "platform/render/ImageDecode.h"

namespace KestrelGame {

namespace fs = std::filesystem;

namespace {

// An empty optional means the file could not be opened; an empty file gives an empty string
// instead.
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written beside the target and moved over it, so that no half icon is ever cached.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    // The error is not checked here: without the folder the stream below cannot open, and the
    // failed write returns false.
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = path + ".part";
    {
        // The inner scope closes the file before the rename, so that it is not moved while still
        // open for writing.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

}  // namespace

std::string AdsOther::CachePath(const std::string& address) {
    const std::string& data = engine::Engine::Get().DataPath();
    // Without a data folder the path is empty, which LoadIcon takes as "no cache": it neither
    // looks for a file nor writes one, but still downloads.
    if (data.empty()) return {};
    return (fs::path(data) / PromoIcon::CACHE_FOLDER / PromoIcon::CacheName(address)).string();
}

void AdsOther::LoadImageAds() {
    onloadImage = false;
    if (onloadImage || appCap.appIcon.empty()) return;
    StartRoutine(LoadIcon(appCap.appIcon));
}

// The address is taken by value because the coroutine outlives the call: a reference to
// appCap.appIcon could change or dangle while it is suspended. Each way out clears onloadImage.
engine::Routine AdsOther::LoadIcon(std::string address) {
    onloadImage = true;
    engine::Engine& e = engine::Engine::Get();
    const std::string path = CachePath(address);
    std::error_code ec;
    if (!path.empty() && fs::is_regular_file(path, ec)) {
        engine::Log::Info("load progress from local path");
        co_await engine::NextFrame();
        if (auto bytes = ReadFile(path)) {
            engine::Log::Info("load succes from loacal path");
            ApplyImage(PromoIcon::Decode(*bytes), address);
        } else {
            ShowStandIn();
        }
        onloadImage = false;
        co_return;
    }
    // A local server counts as reachable: it needs no other network.
    if (!e.NetworkReachable() && !PromoIcon::IsLoopback(address)) {
        engine::Log::Info("No Connection Internet");
        co_await engine::NextFrame();
        ShowStandIn();
        onloadImage = false;
        co_return;
    }
    engine::Log::Info("Download image on progress");
    auto request = std::make_shared<engine::HttpRequest>();
    request->url = address;
    e.Send(request);
    co_await engine::WaitForAnswer(request);
    // Only a picture is kept: an error page or a huge body never reaches the cache.
    std::optional<engine::PixelData> picture;
    // An answer is decoded before anything is written, so picture stays empty for a failed
    // request, an empty body or a body that is not an icon.
    if (request->Succeeded() && !request->response.empty()) picture = PromoIcon::Decode(request->response);
    if (!request->Succeeded() || request->response.empty()) {
        engine::Log::Info("Download failed");
        ShowStandIn();
    } else if (!picture) {
        engine::Log::Info("Download failed: the answer is not an icon");
        ShowStandIn();
    } else {
        engine::Log::Info("Download Succes");
        // The original bytes are stored, not the pixels, so that the next load can decode them
        // again. A failed write costs only the cache entry: the picture is still shown.
        if (!path.empty() && !WriteFile(path, request->response))
            engine::Log::Warning("the icon could not be cached at " + engine::Log::Outside(path));
        ApplyImage(std::move(picture), address);
    }
    onloadImage = false;
}

void AdsOther::ShowStandIn() {
    engine::Image* target = image.Get();
    // The tile's image may be gone by the time a suspended load resumes, so it is looked up again
    // here and in ApplyImage.
    if (!target) return;
    // The tile still promotes its game: a plain mark in the icon's place, never an empty frame.
    engine::SpritePtr mark = engine::Resources::GetSprite("icon_more");
    // If neither sprite exists the image is left as it was and standIn_ does not change.
    if (!mark) mark = engine::Resources::GetSprite("icon_play");
    if (!mark) return;
    target->sprite = std::move(mark);
    target->color = engine::Color::Rgb(0x9aa6d6);
    target->SetEnabled(true);
    standIn_ = true;
}

void AdsOther::ApplyImage(std::optional<engine::PixelData> px, const std::string& name) {
    engine::Image* target = image.Get();
    if (!target) return;
    if (!px) return ShowStandIn();
    standIn_ = false;
    target->color = engine::Color{};
    // The picture keeps its own size; the renderer scales it to the tile.
    target->sprite = platform::SpriteFromPixels("promo:" + name, std::move(*px));
    target->SetEnabled(true);
}

void AdsOther::OnClickAds() {
    // The id is joined to the store address as it is, so it may hold only letters, digits, "_" and
    // dots; "com.game&x=1" opens nothing.
    if (!PromoIcon::IsPlainPackageId(appCap.appPackage)) {
        engine::Log::Warning("the promoted game's store id is not a package id: " +
                             engine::Log::Outside(appCap.appPackage));
        return;
    }
    engine::Engine::Get().OpenAddress(KestrelConfigs::STORE_PREFIX + appCap.appPackage);
}

void AdsOther::DisplayOtherAds(const std::vector<engine::Ref<AdsOther>>& tiles, bool isShown) {
    KestrelExecute* config = KestrelExecute::Instance();
    // Returning here or on an empty list leaves every tile as it was, even when the call was meant
    // to hide them.
    if (config->Display_Ads <= 0) return;
    const std::vector<KestrelApp>& games = config->ShuffleAds();
    if (games.empty()) return;
    size_t i = 0;
    for (const auto& ref : tiles) {
        AdsOther* tile = ref.Get();
        if (!tile) continue;
        tile->GetObject()->SetActive(isShown);
        // Wraps round the list: with three games, four tiles get games 0, 1, 2 and 0. A tile that
        // no longer exists is skipped without using up a game.
        if (i >= games.size()) i = 0;
        tile->appCap = games[i];
        if (isShown) tile->LoadImageAds();
        ++i;
    }
}

void AdsOther::Dump(nlohmann::json& out) const {
    // Each tile adds its entry to one shared object keyed by its object name, so names must differ
    // or a later tile replaces an earlier one.
    auto& tiles = out["tiles"];
    if (!tiles.is_object()) tiles = nlohmann::json::object();
    const engine::Image* img = image.Get();
    tiles[GetObject()->name] = {{"appPackage", appCap.appPackage},
                                {"icon", !standIn_ && img && img->Enabled() && img->sprite},
                                {"standIn", standIn_}};
}

}  // namespace KestrelGame
