#include "leaderboard/data/CountryItem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include "engine/Log.h"
#include "engine/Resources.h"
#include "platform/render/ImageDecode.h"
#include "platform/render/SvgDecode.h"

#ifndef ORNAMO_FLAGS_DIR
#define ORNAMO_FLAGS_DIR "/usr/share/iso-flags-svg/country-4x3"
#endif

namespace {

constexpr const char* DEFAULT_NAME = "United States";
constexpr const char* FLAG_PREFIX = "Flags/";
// The largest flag file read; the package's biggest is under 1 MB.
constexpr std::streamsize MAX_FLAG_BYTES = 4 << 20;

const std::map<std::string, std::string, std::less<>>& Table() {
    static const std::map<std::string, std::string, std::less<>> table = {
#include "leaderboard/data/CountryNames.inc"
    };
    return table;
}

bool IsCountryCode(std::string_view code) {
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string& FlagFolder() {
    static std::string folder = ORNAMO_FLAGS_DIR;
    return folder;
}

// The codes whose picture is missing or cannot be read, each looked for once.
std::set<std::string, std::less<>>& Missing() {
    static std::set<std::string, std::less<>> codes;
    return codes;
}

// The bytes of the code's flag file with that extension: nothing when there is no such
// file, empty when there is one that cannot be read whole or is too large to be a flag.
std::optional<std::string> LoadFlagFile(std::string_view code, std::string_view extension) {
    std::string file = FlagFolder() + "/";
    for (const char c : code) file += static_cast<char>(c - 'A' + 'a');
    file += extension;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    std::array<char, 16384> chunk{};
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        bytes.append(chunk.data(), static_cast<size_t>(in.gcount()));
        if (static_cast<std::streamsize>(bytes.size()) > MAX_FLAG_BYTES) return std::string();
    }
    if (in.bad()) return std::string();
    return bytes;
}

// The vector picture, drawn at the very size it is shown, so it is sharp at any size.
engine::SpritePtr SvgFlag(std::string name, std::string bytes) {
    const std::optional<float> aspect = platform::SvgAspect(bytes);
    if (!aspect) return nullptr;
    auto svg = std::make_shared<const std::string>(std::move(bytes));
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = std::move(name);
    sprite->aspect = *aspect;
    sprite->generate = [svg, ratio = *aspect](int pixelHeight) {
        const int tallest = std::max(1, static_cast<int>(platform::MAX_DECODED_SIDE / std::max(1.0f, ratio)));
        const int height = std::clamp(pixelHeight, 1, tallest);
        const int width = std::clamp(static_cast<int>(std::lround(static_cast<float>(height) * ratio)), 1,
                                     platform::MAX_DECODED_SIDE);
        std::optional<engine::PixelData> pixels = platform::RenderSvg(*svg, width, height);
        return pixels ? std::move(*pixels) : engine::PixelData{};
    };
    return sprite;
}

// A picture of pixels (PNG or JPEG), decoded once with the usual limits and scaled as drawn.
engine::SpritePtr PixelFlag(std::string name, std::string_view bytes) {
    std::optional<engine::PixelData> pixels = platform::DecodeImage(bytes);
    if (!pixels) return nullptr;
    return platform::SpriteFromPixels(std::move(name), std::move(*pixels));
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
    auto& missing = Missing();
    if (missing.count(countryCode)) return nullptr;
    // The vector picture where there is one, else a picture of pixels (the browser's page,
    // which has no SVG renderer, carries those).
    engine::SpritePtr sprite;
    std::optional<std::string> bytes = LoadFlagFile(countryCode, ".svg");
    if (bytes) {
        sprite = SvgFlag(name, std::move(*bytes));
    } else if ((bytes = LoadFlagFile(countryCode, ".png"))) {
        sprite = PixelFlag(name, *bytes);
    }
    if (!sprite) {
        if (bytes) engine::Log::Warning("the flag picture of " + std::string(countryCode) + " cannot be read");
        missing.emplace(countryCode);
        return nullptr;
    }
    engine::Resources::AddSprite(sprite);
    return sprite;
}

void CountryItem::SetFlagFolder(std::string folder) {
    FlagFolder() = std::move(folder);
    Missing().clear();
}

void CountryItem::UpdateCountry(std::string_view countryCode) {
    if (engine::Text* text = textCountry.Get()) text->text = ToCountryCode(countryCode);
    if (engine::Image* image = imageCountry.Get()) {
        if (engine::SpritePtr flag = FlagFor(countryCode)) image->sprite = std::move(flag);
    }
}
