/*
 * Builds the home screen: services, canvas, background, sound, decoration, title, play button,
 * shop and promotion tiles. BuildHomeScene creates the objects and sets their fields, and the
 * attached behaviours take over from there. HomeAds sets up advertising in Start, then waits in a
 * routine for the configuration before it fills the tiles handed to it. Pressing the play button
 * loads the scene named "GameScene".
 */
#include "scenes/HomeScene.h"

#include <string>

#include "engine/Engine.h"
#include "scenes/SceneKit.h"
#include "scenes/Services.h"
#include "scenes/SoundPlayer.h"
#include "screens/AutoMovement.h"
#include "screens/AutoScale.h"
#include "screens/FadeManager.h"
#include "screens/MobileScaler.h"
#include "screens/Rotate.h"
#include "services/AdsOther.h"
#include "services/KestrelAdsManager.h"
#include "services/KestrelExecute.h"

namespace scenes {

namespace {

// Advertising on the home screen: set up when the screen starts, the rectangle
// wanted, and the promotion tiles filled once the configuration has been read.
class HomeAds final : public engine::Behaviour {
public:
    // Must be filled before FillTiles gets past its wait; BuildHomeScene assigns it right after
    // adding the component.
    std::vector<engine::Ref<KestrelGame::AdsOther>> tiles;

protected:
    void Start() override {
        KestrelGame::KestrelAdsManager::Instance()->setup();
        KestrelGame::KestrelAdsManager::Instance()->ShowBannerRect();
        StartRoutine(FillTiles());
    }

private:
    // Checks once per frame and has no time limit, so the tiles stay unfilled for as long as the
    // configuration is not done.
    engine::Routine FillTiles() {
        while (!KestrelGame::KestrelExecute::Instance()->ConfigurationDone()) co_await engine::NextFrame();
        KestrelGame::AdsOther::DisplayOtherAds(tiles, true);
    }
};

// Cells drifting and turning around the title: a hint of what the game is.
void AddFloatingCells(engine::Engine& e) {
    // type selects the sprite by number, so 5 gives "cell5", and the sign of spin sets the
    // direction of turning. at is a lower-left corner with a size: {90, 1040, 70, 70} is centred
    // on (125, 1075).
    struct Cell {
        int type;
        Rect at;
        float spin;
    };
    const Cell cells[] = {
        {0, {90, 1040, 70, 70}, 1.2f}, {5, {560, 1080, 60, 60}, -0.8f}, {2, {600, 760, 80, 80}, 0.6f},
        {6, {70, 700, 56, 56}, -1.0f}, {4, {320, 1130, 50, 50}, 0.9f},  {3, {110, 320, 64, 64}, -0.7f},
        {1, {560, 300, 72, 72}, 1.1f},
    };
    for (const Cell& c : cells) {
        engine::Object* o = Place(e, "floatingCell", nullptr, c.at);
        // Drawn at 55% opacity and taken out of touch picking, so a cell drifting over a button
        // does not block it.
        AddImage(o, "cell" + std::to_string(c.type), engine::Color{1, 1, 1, 0.55f})->raycastTarget = false;
        o->AddComponent<Rotate>()->speed = c.spin;
        o->AddComponent<AutoMovement>()->distant = 14.0f;
    }
}
}  // namespace

void BuildHomeScene(engine::Engine& e) {
    AddServices(e);
    e.CreateObject("Canvas")->AddComponent<MobileScaler>();
    engine::Object* background = MakeBackground(e);
    background->AddComponent<FadeManager>();
    AddSoundPlayer(e);
    AddFloatingCells(e);
    engine::Object* title =
        MakeLabel(e, "title", nullptr, {60, 820, 600, 160}, "ORNAMO", 110, engine::Color::Rgb(0xffffff));
    title->AddComponent<AutoMovement>()->distant = 10.0f;
    engine::Button* play = MakeButton(e, "btnPlay", nullptr, {160, 520, 400, 140}, "icon_play",
                                      engine::Color::Rgb(0x3ddc84), engine::Color::Rgb(0x0b1630), "PLAY");
    auto* pulse = play->GetObject()->AddComponent<AutoScale>();
    pulse->scaleTo = 0.94f;
    pulse->deltaTime = 0.9f;
    // Asks for the engine at the time of the click instead of capturing the reference e, so the
    // stored callback depends on nothing from this call.
    play->onClick.push_back([] { engine::Engine::Get().LoadScene("GameScene"); });

    AddShopButton(e, nullptr, {582, 1115, 110, 100});
    auto* ads = e.CreateObject("HomeAds")->AddComponent<HomeAds>();
    // The same tile references go to HomeAds, which later passes them to DisplayOtherAds.
    ads->tiles = BuildPromotionTiles(e, nullptr, {130, 300, 460, 136}, 3);
    BuildShop(e);
}

}  // namespace scenes
