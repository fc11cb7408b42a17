/*
 * Turns a two-letter country code into the name and flag shown for it. UpdateCountry fills the
 * text from the name table and the image from FlagFor, which reads an SVG file once and registers
 * a sprite that draws itself at the height asked for. Found flags are shared through
 * engine::Resources and failed codes are remembered, so the disk is tried once per code.
 */
#include "online/CountryItem.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "engine/Log.h"
#include "engine/Resources.h"
#include "platform/render/ImageDecode.h"
#include "platform/render/SvgDecode.h"

#ifndef ORNAMO_FLAGS_DIR
// Used unless the build names another folder. The files in it are expected under lowercase codes,
// such as fr.svg.
#define ORNAMO_FLAGS_DIR "/usr/share/iso-flags-svg/country-4x3"
#endif

namespace {

constexpr const char* DEFAULT_NAME = "United States";
constexpr const char* FLAG_PREFIX = "Flags/";
// The largest flag file read; the package's biggest is under 1 MB.
constexpr std::streamsize MAX_FLAG_BYTES = 4 << 20;

// Built on first call, so it is ready even when another static object's initialization asks for
// it. The transparent std::less<> lets a string_view be looked up without making a string.
const std::map<std::string, std::string, std::less<>>& Table() {
    static const std::map<std::string, std::string, std::less<>> table = {
#include "online/CountryNames.inc"
    };
    return table;
}

// Compares with plain ranges, so the locale plays no part and slashes, dots and lowercase letters
// are refused.
bool IsCountryCode(std::string_view code) {
    return code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The flag file's text, or nothing when the code has no picture.
std::shared_ptr<const std::string> LoadFlagFile(std::string_view code) {
    std::string file = std::string(ORNAMO_FLAGS_DIR) + "/";
    // The arithmetic holds only for A to Z, so callers must check the code with IsCountryCode
    // first: FR becomes fr.
    for (const char c : code) file += static_cast<char>(c - 'A' + 'a');
    file += ".svg";
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    auto text = std::make_shared<std::string>();
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || text->empty() || static_cast<std::streamsize>(text->size()) > MAX_FLAG_BYTES) return nullptr;
    return text;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& CountryItem::COUTRY_CODES = Table();

// Returns the country's name, not a code; a code that is not in the table, the empty one included,
// gives DEFAULT_NAME.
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
    // Lasts as long as the program, so a flag file added later is not noticed until the next run.
    static std::set<std::string, std::less<>> missing;
    if (missing.count(countryCode)) return nullptr;
    std::shared_ptr<const std::string> svg = LoadFlagFile(countryCode);
    const std::optional<float> aspect = svg ? engine::SvgAspect(*svg) : std::nullopt;
    if (!aspect) {
        // A file that was read but has no usable aspect is worth a warning; a code without a
        // loaded file passes silently.
        if (svg) engine::Log::Warning("the flag picture of " + std::string(countryCode) + " cannot be read");
        missing.emplace(countryCode);
        return nullptr;
    }
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->name = name;
    sprite->aspect = *aspect;
    // Drawn from the vector picture at the very size it is shown, so it is sharp at any size.
    sprite->generate = [svg, ratio = *aspect](int pixelHeight) {
        // Limits the height so that the width, height times ratio, also stays within
        // MAX_DECODED_SIDE. For a picture taller than wide the divisor stays 1, as the height is
        // then the longer side. At a ratio of 4:3, a height of 30 gives a width of 40.
        const int tallest = std::max(1, static_cast<int>(engine::MAX_DECODED_SIDE / std::max(1.0f, ratio)));
        const int height = std::clamp(pixelHeight, 1, tallest);
        const int width = std::clamp(static_cast<int>(std::lround(static_cast<float>(height) * ratio)), 1,
                                     engine::MAX_DECODED_SIDE);
        std::optional<engine::PixelData> pixels = engine::RenderSvg(*svg, width, height);
        return pixels ? std::move(*pixels) : engine::PixelData{};
    };
    // Registered under its prefixed name, which the lookup at the top of FlagFor finds next time.
    engine::Resources::AddSprite(sprite);
    return sprite;
}

// Either target may be absent and is then skipped. Without a flag for the code the image keeps the
// sprite it has, while the text still changes.
void CountryItem::UpdateCountry(std::string_view countryCode) {
    if (engine::Text* text = textCountry.Get()) text->text = ToCountryCode(countryCode);
    if (engine::Image* image = imageCountry.Get()) {
        if (engine::SpritePtr flag = FlagFor(countryCode)) image->sprite = std::move(flag);
    }
}
