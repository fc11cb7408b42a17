#include "leaderboard/data/CountryItem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "art/FlagMark.h"
#include "engine/Engine.h"
#include "engine/Http.h"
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

// The flag package's "zz" is an empty grid that stands for no country: the game's own mark
// stands for that, so no code gets a second look of "no flag".
bool IsPlaceholderCode(std::string_view code) { return code == "ZZ"; }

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

std::string& FlagAddress() {
    static std::string address;
    return address;
}

// A flag on its way from the flag address, and who waits for it: each waiter's show, and
// what it does when the flag cannot be had (either may be empty).
struct FlagWaiter {
    std::function<void(const engine::SpritePtr&)> show;
    std::function<void()> missing;
};
struct FlagFetch {
    std::shared_ptr<engine::HttpRequest> request;
    std::vector<FlagWaiter> waiters;
};

std::map<std::string, FlagFetch, std::less<>>& Fetches() {
    static std::map<std::string, FlagFetch, std::less<>> fetches;
    return fetches;
}

// The codes asked of the flag address so far (each once), arrived or not.
std::set<std::string, std::less<>>& Fetched() {
    static std::set<std::string, std::less<>> codes;
    return codes;
}

// Hands the flags that arrived to those who wait, in the routine step of each frame.
class FlagPump final : public engine::Behaviour {
public:
    void Update() override {
        auto& fetches = Fetches();
        for (auto it = fetches.begin(); it != fetches.end();) {
            if (!it->second.request->done) {
                ++it;
                continue;
            }
            const std::string code = it->first;
            FlagFetch fetch = std::move(it->second);
            it = fetches.erase(it);
            Arrived(code, *fetch.request, fetch.waiters);
        }
    }
    void OnDestroy() override {
        for (const auto& [code, fetch] : Fetches()) Fetched().erase(code);
        Fetches().clear();
    }

private:
    static void Arrived(const std::string& code, const engine::HttpRequest& request,
                        const std::vector<FlagWaiter>& waiters) {
        engine::SpritePtr sprite;
        if (request.Succeeded() && request.response.size() <= static_cast<size_t>(MAX_FLAG_BYTES))
            sprite = PixelFlag(FLAG_PREFIX + code, request.response);
        if (!sprite) {
            engine::Log::Warning("the flag picture of " + code + " cannot be had from the flag address" +
                                 (request.status ? " (HTTP " + std::to_string(request.status) + ")" : std::string()));
            for (const FlagWaiter& w : waiters)
                if (w.missing) w.missing();
            return;
        }
        engine::Resources::AddSprite(sprite);
        for (const FlagWaiter& w : waiters)
            if (w.show) w.show(sprite);
    }
};

engine::Ref<FlagPump>& Pump() {
    static engine::Ref<FlagPump> pump;
    return pump;
}

// The pump of the running engine, made at the first fetch (an engine made later makes its own).
void EnsurePump() {
    if (Pump().Get()) return;
    // What an earlier engine waited for never came: asked for again.
    for (const auto& [code, fetch] : Fetches()) Fetched().erase(code);
    Fetches().clear();
    engine::Engine& e = engine::Engine::Get();
    engine::Object* o = e.CreateObject("(flags)");
    e.DontDestroyOnLoad(o);
    Pump() = o->AddComponent<FlagPump>();
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& CountryItem::COUTRY_CODES = Table();

std::string CountryItem::ToCountryCode(std::string_view countryCode) {
    const auto& table = Table();
    auto it = table.find(countryCode);
    return it == table.end() ? DEFAULT_NAME : it->second;
}

std::string CountryItem::ShownName(std::string_view countryCode) {
    const auto& table = Table();
    auto it = table.find(countryCode);
    return it == table.end() ? UNKNOWN_COUNTRY : it->second;
}

engine::SpritePtr CountryItem::FlagFor(std::string_view countryCode) {
    // The code comes from records on the network: only two capitals may name a file.
    if (!IsCountryCode(countryCode) || IsPlaceholderCode(countryCode)) return nullptr;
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

void CountryItem::WhenFlag(std::string_view countryCode, std::function<void(const engine::SpritePtr&)> show,
                           std::function<void()> missing) {
    if (engine::SpritePtr flag = FlagFor(countryCode)) {
        if (show) show(flag);
        return;
    }
    const auto none = [&missing] {
        if (missing) missing();
    };
    // FlagFor refused the code, or has no picture for it here.
    if (!IsCountryCode(countryCode) || IsPlaceholderCode(countryCode) || FlagAddress().empty() ||
        !engine::Engine::Exists())
        return none();
    const std::string code(countryCode);
    // Not in the folder; asked of the address once (a flag that came is found by FlagFor).
    EnsurePump();
    if (!Fetches().count(code) && Fetched().count(code)) return none();
    FlagFetch& fetch = Fetches()[code];
    fetch.waiters.push_back({std::move(show), std::move(missing)});
    if (fetch.request) return;
    Fetched().emplace(code);
    fetch.request = std::make_shared<engine::HttpRequest>();
    fetch.request->url = FlagAddress();
    for (const char c : code) fetch.request->url += static_cast<char>(c - 'A' + 'a');
    fetch.request->url += ".png";
    engine::Engine::Get().Send(fetch.request);
}

void CountryItem::SetFlagAddress(std::string address) {
    FlagAddress() = std::move(address);
    Fetches().clear();
    Fetched().clear();
    Missing().clear();
}

engine::SpritePtr CountryItem::UnknownFlag() {
    if (engine::SpritePtr mark = engine::Resources::GetSprite(art::FLAG_MARK)) return mark;
    engine::SpritePtr mark = art::MakeFlagMarkSprite();
    engine::Resources::AddSprite(mark);
    return mark;
}

const char* CountryItem::LookOf(const engine::Image* image) {
    if (!image || !image->Enabled() || !image->sprite) return nullptr;
    if (image->sprite->name.rfind(FLAG_PREFIX, 0) == 0) return "flag";
    if (image->sprite->name == art::FLAG_MARK) return "mark";
    return nullptr;
}

namespace {

// Each flag asked for has a number; an image shows only its latest ask's answer.
uint64_t NextFlagAsk() {
    static uint64_t last = 0;
    return ++last;
}

void PutOn(engine::Image* image, engine::SpritePtr sprite) {
    image->sprite = std::move(sprite);
    image->color = engine::Color{};
    image->SetEnabled(true);
}

}  // namespace

void CountryItem::ShowFlag(const engine::Ref<engine::Behaviour>& owner, const engine::Ref<engine::Image>& image,
                           std::string_view countryCode, uint64_t& latest,
                           std::function<void(const std::string& code)> shown) {
    engine::Image* img = image.Get();
    if (!img) return;
    const uint64_t asked = latest = NextFlagAsk();
    // Whatever the image showed belongs to the record before: gone at once.
    img->sprite = nullptr;
    img->SetEnabled(false);
    // `latest` lives in the owner, which is alive when `owner` is.
    auto current = [owner, asked, &latest] { return owner.Get() && latest == asked; };
    const std::string code(countryCode);
    WhenFlag(
        countryCode,
        [current, image, code, shown](const engine::SpritePtr& flag) {
            engine::Image* target = image.Get();
            if (!current() || !target) return;
            PutOn(target, flag);
            if (shown) shown(code);
        },
        [current, image] {
            engine::Image* target = image.Get();
            if (current() && target) PutOn(target, UnknownFlag());
        });
}

void CountryItem::UpdateCountry(std::string_view countryCode) {
    if (engine::Text* text = textCountry.Get()) text->text = ShownName(countryCode);
    ShowFlag(engine::Ref<engine::Behaviour>(this), imageCountry, countryCode, flagAsked_);
}
