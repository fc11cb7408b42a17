#include "online/CountryItem.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "engine/Log.h"
#include "engine/Resources.h"
#include "platform/render/ImageDecode.h"

#ifndef ORNAMO_FLAGS_DIR
#define ORNAMO_FLAGS_DIR "/usr/share/flags/countries/16x11"
#endif

namespace {

constexpr const char* DEFAULT_NAME = "United States";
constexpr const char* FLAG_PREFIX = "Flags/";
// Enough to keep a 16x11 flag crisp on a large screen.
constexpr int MAX_FLAG_ZOOM = 16;

const std::map<std::string, std::string, std::less<>>& Table() {
    static const std::map<std::string, std::string, std::less<>> table = {
#include "online/CountryNames.inc"
    };
    return table;
}

bool IsCountryCode(std::string_view code) {
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The flag file's pixels, or nothing when the code has no picture.
std::shared_ptr<const engine::PixelData> LoadFlagPixels(std::string_view code) {
    std::string file = std::string(ORNAMO_FLAGS_DIR) + "/";
    for (const char c : code) file += static_cast<char>(c - 'A' + 'a');
    file += ".png";
    std::optional<engine::PixelData> pixels = engine::DecodeImageFile(file);
    if (!pixels) return nullptr;
    return std::make_shared<const engine::PixelData>(std::move(*pixels));
}

// Blown up by whole steps, pixel for pixel, so the small flag stays sharp.
engine::PixelData Zoom(const engine::PixelData& flag, int pixelHeight) {
    const int zoom = std::clamp(pixelHeight / std::max(1, flag.height), 1, MAX_FLAG_ZOOM);
    if (zoom == 1) return flag;
    engine::PixelData out;
    out.width = flag.width * zoom;
    out.height = flag.height * zoom;
    out.pixels.resize(static_cast<size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<size_t>(y) * out.width + x] =
                flag.pixels[static_cast<size_t>(y / zoom) * flag.width + x / zoom];
    return out;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& CountryItem::COUTRY_CODES = Table();

std::string CountryItem::ToCountryCode(std::string_view countryCode) {
    const auto& table = Table();
    auto it = table.find(countryCode);
    return it == table.end() ? DEFAULT_NAME : it->second;
}

engine::SpritePtr CountryItem::FlagFor(std::string_view countryCode) {
    // The code comes from records on the network: only two capitals may name a file.
    if (!IsCountryCode(countryCode)) return nullptr;
    const std::string name = FLAG_PREFIX + std::string(countryCode);
    if (engine::SpritePtr known = engine::Resources::GetSprite(name)) return known;
    static std::set<std::string, std::less<>> missing;
    if (missing.count(countryCode)) return nullptr;
    std::shared_ptr<const engine::PixelData> pixels = LoadFlagPixels(countryCode);
    if (!pixels) {
        missing.emplace(countryCode);
        return nullptr;
    }
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = name;
    sprite->aspect = static_cast<float>(pixels->width) / static_cast<float>(pixels->height);
    sprite->generate = [pixels](int pixelHeight) { return Zoom(*pixels, pixelHeight); };
    engine::Resources::AddSprite(sprite);
    return sprite;
}

void CountryItem::UpdateCountry(std::string_view countryCode) {
    if (engine::Text* text = textCountry.Get()) text->text = ToCountryCode(countryCode);
    if (engine::Image* image = imageCountry.Get()) {
        if (engine::SpritePtr flag = FlagFor(countryCode)) image->sprite = std::move(flag);
    }
}
