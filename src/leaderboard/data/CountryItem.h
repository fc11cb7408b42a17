#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "engine/Behaviour.h"
#include "engine/Image.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"
#include "engine/Text.h"

// The country card: a flag and the country's English name for a two-letter code.
class CountryItem final : public engine::Behaviour {
public:
    // Both optional; the card updates what it has.
    engine::Ref<engine::Image> imageCountry;
    engine::Ref<engine::Text> textCountry;

    // Code to English name; 239 entries, built before first use, never changed.
    static const std::map<std::string, std::string, std::less<>>& COUTRY_CODES;

    // The table's name for the code (exact, case-sensitive), else "United States".
    [[nodiscard]] static std::string ToCountryCode(std::string_view countryCode);

    // Shows the name in textCountry, and the flag "Flags/" + code in imageCountry
    // when there is one, enabling the image (otherwise the image keeps what it
    // showed); a flag fetched from the flag address shows once it has arrived.
    void UpdateCountry(std::string_view countryCode);

    // The picture "Flags/" + code: a registered sprite of that name, else the
    // code's file in the flag folder: "xx.svg" (lowercase code), drawn at the size it
    // is shown, or when there is none "xx.png", decoded once. Null for a code without
    // a picture (or whose picture cannot be read, which is logged once) and for
    // anything but two uppercase letters.
    [[nodiscard]] static engine::SpritePtr FlagFor(std::string_view countryCode);

    // The flag folder (by default the build's, ORNAMO_FLAGS_DIR). Pictures already
    // made stay; the codes found without a picture are looked for again.
    static void SetFlagFolder(std::string folder);

    // Calls `show` with the code's flag: at once when FlagFor has it; otherwise, when a
    // flag address is set, once "xx.png" (lowercase code) has arrived from there over
    // HTTP and been decoded (one request per code however many wait; a flag that
    // cannot be had is logged once and never shown). Never for anything but two
    // uppercase letters. `show` runs in a frame's update, and only while an engine runs.
    static void WhenFlag(std::string_view countryCode, std::function<void(const engine::SpritePtr&)> show);

    // Where the flags the folder lacks are asked for ("flags/" beside the browser's
    // page, which carries none in its data); empty (the default): nowhere. Waiting
    // callers are forgotten, and the codes found without a picture are looked for again.
    static void SetFlagAddress(std::string address);

private:
    uint64_t flagAsked_ = 0;  // the latest flag asked for; an earlier one arriving later is not shown
};
