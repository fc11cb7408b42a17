#include "art/ArtLibrary.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "art/CardArt.h"
#include "art/FlagMark.h"
#include "art/Music.h"
#include "art/SoundArt.h"
#include "art/SpriteArt.h"
#include "engine/Resources.h"

namespace art {

namespace {
// A plain fill is the same picture at every size: a few pixels stretched draw
// it as a full-size texture would, without megabytes for a full-screen shade.
constexpr int PLAIN_FILL_SIDE = 2;
// The background is a soft gradient with faint dots: made taller than this it
// looks no different stretched, and a phone's full-screen height (2532 pixels)
// would cost four times the making and the texture.
constexpr int BACKGROUND_MAX_SIDE = 1280;

void AddNamed(std::string_view name) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = std::string(name);
    s->aspect = name == "bg_gradient" ? 9.0f / 16.0f : 1.0f;
    if (name == "white")
        s->generate = [](int) { return ToPixels(MakeSprite("white", PLAIN_FILL_SIDE)); };
    else if (name == "bg_gradient")
        s->generate = [](int px) { return ToPixels(MakeSprite("bg_gradient", std::min(px, BACKGROUND_MAX_SIDE))); };
    else
        s->generate = [n = std::string(name)](int px) { return ToPixels(MakeSprite(n, px)); };
    engine::Resources::AddSprite(std::move(s));
}

// A card drawn at its exact proportions, so its corners stay round when stretched.
void AddCard(std::string name, int width, int height, int radius, uint32_t fill, uint32_t border) {
    auto s = std::make_shared<engine::Sprite>();
    s->name = std::move(name);
    s->aspect = static_cast<float>(width) / static_cast<float>(height);
    s->generate = [=](int px) {
        const float k = static_cast<float>(px) / static_cast<float>(height);
        const int w = std::max(1, static_cast<int>(width * k + 0.5f));
        const int r = std::max(1, static_cast<int>(radius * k + 0.5f));
        return ToPixels(MakePanel(w, px, r, fill, border));
    };
    engine::Resources::AddSprite(std::move(s));
}

void AddClip(PcmClip&& pcm) {
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = std::move(pcm.name);
    clip->samples = std::move(pcm.samples);
    engine::Resources::AddClip(std::move(clip));
}
// A music loop, synthesized as it plays.
class MusicClipStream final : public engine::ClipStream {
public:
    explicit MusicClipStream(std::string_view name) : stream_(name) {}
    void Seek(size_t frame) override { stream_.Seek(static_cast<int64_t>(frame)); }
    void Render(int16_t* out, size_t frames) override { stream_.Render(out, static_cast<int64_t>(frames)); }

private:
    MusicStream stream_;
};

void AddMusic(std::string_view name) {
    auto clip = std::make_shared<engine::AudioClip>();
    clip->name = std::string(name);
    clip->streamFrames = static_cast<size_t>(MusicFrames(name));
    clip->openStream = [n = std::string(name)]() -> std::unique_ptr<engine::ClipStream> {
        return std::make_unique<MusicClipStream>(n);
    };
    engine::Resources::AddClip(std::move(clip));
}
}  // namespace

uint32_t BrickColor(int type) {
    static constexpr uint32_t COLORS[7] = {0xff9a2e, 0x3d7bff, 0xff4d5e, 0x3ddc84, 0xb45cff, 0x2fd8e8, 0xffd23f};
    return COLORS[(type % 7 + 7) % 7];
}

void LoadArt(EffectTiming effects) {
    for (std::string_view name : SpriteNames()) AddNamed(name);
    const uint32_t white = Rgba(255, 255, 255);
    const uint32_t edge = Rgba(200, 206, 222);
    AddCard("card_panel", 600, 760, 48, white, edge);
    AddCard("card_wide", 600, 520, 48, white, edge);
    AddCard("card_button", 300, 110, 55, white, Rgba(230, 230, 240));
    AddCard("card_well", 420, 820, 14, Rgba(255, 255, 255), Rgba(255, 255, 255));
    AddCard("card_box", 220, 200, 24, white, white);
    // The landing shadow's outline: a clear cell with a bright rim, so the shadow reads as a guide.
    AddCard("cell_guide", 80, 80, 12, Rgba(255, 255, 255, 28), white);
    // What stands where a flag goes when a record's country has none.
    engine::Resources::AddSprite(MakeFlagMarkSprite());
    if (effects == EffectTiming::Now) {
        for (std::string_view name : EffectNames()) AddClip(MakeEffect(name));
    } else if (effects == EffectTiming::OnFirstPlay) {
        for (std::string_view name : EffectNames())
            engine::Resources::AddClipMadeOnPlay(std::string(name), static_cast<size_t>(EffectFrames(name)),
                                                 [name] { return MakeEffect(name).samples; });
    } else {
        // A button's click is the first sound a player can ask for (the home
        // screen follows the first picture), so it is made first.
        std::vector<std::string_view> order = EffectNames();
        std::stable_partition(order.begin(), order.end(), [](std::string_view n) { return n == "click"; });
        for (std::string_view name : order)
            engine::Resources::AddClipMaker(std::string(name), static_cast<size_t>(EffectFrames(name)),
                                            [name] { return MakeEffect(name).samples; });
    }
    // The music is made as it plays, so it takes no time here and little memory.
    for (std::string_view name : MusicNames()) AddMusic(name);
}

}  // namespace art
