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

    // What a player sees for a code the table does not hold (or no code at all).
    static constexpr const char* UNKNOWN_COUNTRY = "Unknown country";

    // The table's name for the code (exact, case-sensitive), else "United States".
    // Not for showing: a code the table lacks is no country of the United States.
    [[nodiscard]] static std::string ToCountryCode(std::string_view countryCode);

    // The name a player is shown for the code: the table's (exact, case-sensitive), else
    // UNKNOWN_COUNTRY.
    [[nodiscard]] static std::string ShownName(std::string_view countryCode);

    // Shows ShownName in textCountry and, in imageCountry, what ShowFlag puts there.
    void UpdateCountry(std::string_view countryCode);

    // The picture "Flags/" + code: a registered sprite of that name, else the
    // code's file in the flag folder: "xx.svg" (lowercase code), drawn at the size it
    // is shown, or when there is none "xx.png", decoded once. Null for a code without
    // a picture (or whose picture cannot be read, which is logged once) and for
    // anything but two uppercase letters, and for "ZZ", whose file in the flag package is a
    // placeholder, not a country's flag.
    [[nodiscard]] static engine::SpritePtr FlagFor(std::string_view countryCode);

    // The flag folder (by default the build's, ORNAMO_FLAGS_DIR). Pictures already
    // made stay; the codes found without a picture are looked for again.
    static void SetFlagFolder(std::string folder);

    // Calls `show` with the code's flag: at once when FlagFor has it; otherwise, when a
    // flag address is set, once "xx.png" (lowercase code) has arrived from there over
    // HTTP and been decoded (one request per code however many wait; a flag that
    // cannot be had is logged once and never shown). Never for anything but two
    // uppercase letters. `show` runs in a frame's update, and only while an engine runs.
    // When the code has no flag to be had, `missing` runs instead (when given): at once, or
    // once the flag address has answered without one; never both.
    static void WhenFlag(std::string_view countryCode, std::function<void(const engine::SpritePtr&)> show,
                         std::function<void()> missing = {});

    // The one look of a flag that cannot be shown (a code without a picture, one the flag
    // address has none for, no code, a code that is no code): the game's own mark,
    // art::FLAG_MARK. Registered at the first call when the art has not been loaded.
    [[nodiscard]] static engine::SpritePtr UnknownFlag();

    // What a flag image shows, as the dump says it: "flag" (a country's flag), "mark" (the
    // mark of UnknownFlag), or nullptr (nothing: a flag still on its way, or no image).
    [[nodiscard]] static const char* LookOf(const engine::Image* image);

    // Puts the code's flag on `image`, enabled and untinted: at once when it is here, once
    // it has arrived when it comes from the flag address (the image shows nothing until
    // then), else UnknownFlag(). What the image showed before never stays. `latest` lives
    // with the image's owner (kept alive by `owner`) and numbers the latest ask, so a flag
    // of an earlier ask arriving late is not shown; `shown` (optional) runs whenever the
    // image takes a country's flag, with its code.
    static void ShowFlag(const engine::Ref<engine::Behaviour>& owner, const engine::Ref<engine::Image>& image,
                         std::string_view countryCode, uint64_t& latest,
                         std::function<void(const std::string& code)> shown = {});

    // Where the flags the folder lacks are asked for ("flags/" beside the browser's
    // page, which carries none in its data); empty (the default): nowhere. Waiting
    // callers are forgotten, and the codes found without a picture are looked for again.
    static void SetFlagAddress(std::string address);

private:
    uint64_t flagAsked_ = 0;  // the latest flag asked for; an earlier one arriving later is not shown
};
