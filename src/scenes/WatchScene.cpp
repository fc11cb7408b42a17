#include "scenes/WatchScene.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Resources.h"
#include "framework/CUtils.h"
#include "game/GameManager.h"
#include "game/GameScreen.h"
#include "game/Watch.h"
#include "kit/MobileScaler.h"
#include "leaderboard/data/LeaderConfig.h"
#include "kit/Palette.h"
#include "kit/Rotate.h"
#include "kit/SceneKit.h"
#include "player/SoundPlayer.h"
#include "services/data/KestrelAdsManager.h"
#include "services/ui/Services.h"

namespace scenes {

namespace {

using engine::Object;
using palette::CONTROL;
using palette::HOME_GOLD;
using palette::MUTED;
using palette::ON_CONTROL;
using palette::TITLE;

// Keeps the bar, the cover and the note in step with the watch, and reports it in dumps.
class WatchBar final : public engine::Behaviour {
public:
    engine::Ref<engine::Text> speed;
    engine::Ref<engine::Image> pauseIcon;
    engine::Ref<Object> cover;
    engine::Ref<Object> endNote;
    engine::Ref<engine::Text> endText;
    // Speed and pause show only while the game plays on screen.
    std::vector<engine::Ref<Object>> playing;
    // The heading and the buttons: across the top upright, in the top corners on a screen
    // wider than tall (where the game's own title and pause button go).
    engine::Ref<Object> heading;
    engine::Ref<Object> buttons;

    void Dump(nlohmann::json& out) const override {
        const watch::Session& s = watch::Session::Get();
        const GameManager* gm = s.Game();
        out["watch"] = {{"stage", watch::StageName(s.CurrentStage())},
                        {"speed", s.Speed()},
                        {"paused", s.Paused()},
                        {"name", s.Watched().name},
                        {"opener", watch::OpenerName(s.Watched().opener)},
                        {"frame", s.Frame()},
                        {"frames", s.Replay() ? s.Replay()->Frames() : 0},
                        {"score", gm ? gm->totalScore : 0},
                        {"claim", s.Replay() ? s.Replay()->claim.score : 0}};
    }

protected:
    // No advertisement over a game watched.
    void Start() override {
        KestrelGame::KestrelAdsManager::Instance()->DisableAds();
        Keep(heading, headingRest_);
        Keep(buttons, buttonsRest_);
    }

    void Update() override {
        Layout();
        // The back key (Escape) closes, as the close button does.
        if (engine::Engine::Get().GetInput().GetKeyDown(engine::Key::Escape)) {
            watch::Session::Get().Close();
            return;
        }
        const watch::Session& s = watch::Session::Get();
        const watch::Stage stage = s.CurrentStage();
        if (engine::Text* t = speed.Get()) {
            const char* words = s.Speed() == 4 ? "4x" : s.Speed() == 2 ? "2x" : "1x";
            if (t->text != words) t->text = words;
        }
        if (engine::Image* icon = pauseIcon.Get()) {
            const char* want = s.Paused() ? "icon_play" : "icon_pause";
            if (shownPaused_ != s.Paused() || !iconSet_) {
                icon->sprite = engine::Resources::GetSprite(want);
                shownPaused_ = s.Paused();
                iconSet_ = true;
            }
        }
        if (Object* c = cover.Get()) {
            const bool checking = stage == watch::Stage::Checking || stage == watch::Stage::Fetching;
            if (c->ActiveSelf() != checking) c->SetActive(checking);
        }
        if (Object* n = endNote.Get()) {
            const bool ended = stage == watch::Stage::Ended;
            if (ended && !n->ActiveSelf())
                if (engine::Text* t = endText.Get())
                    if (const GameManager* gm = s.Game()) t->text = "Final score " + CUtils::FormatN0(gm->totalScore);
            if (n->ActiveSelf() != ended) n->SetActive(ended);
            // Only while the game plays on screen: not while it is checked, nor at its end.
            const bool plays = stage == watch::Stage::Watching;
            for (const auto& ref : playing)
                if (Object* o = ref.Get(); o && o->ActiveSelf() != plays) o->SetActive(plays);
        }
    }

private:
    struct Rest {
        engine::Vec2 anchor, pivot, position, scale;
    };
    static constexpr float MARGIN = 48;

    static void Keep(const engine::Ref<Object>& ref, Rest& rest) {
        if (const Object* o = ref.Get()) rest = {o->anchor, o->pivot, o->position, o->scale};
    }
    static void Put(const engine::Ref<Object>& ref, const Rest& rest) {
        if (Object* o = ref.Get()) {
            o->anchor = rest.anchor;
            o->pivot = rest.pivot;
            o->position = rest.position;
            o->scale = rest.scale;
        }
    }
    void Layout() {
        const engine::ScreenSize screen = engine::Engine::Get().Screen();
        const bool wide = screen.width > screen.height;
        if (wide == wide_) return;
        wide_ = wide;
        if (!wide) {
            Put(heading, headingRest_);
            Put(buttons, buttonsRest_);
            return;
        }
        Put(heading, {{0, 1}, {0, 1}, {MARGIN, -MARGIN * 0.5f}, {1, 1}});
        Put(buttons, {{1, 1}, {1, 1}, {-MARGIN, -MARGIN * 0.5f}, {1, 1}});
    }

    Rest headingRest_{}, buttonsRest_{};
    bool wide_ = false;
    bool shownPaused_ = false;
    bool iconSet_ = false;
};

void Hide(engine::Object* o) {
    if (o) o->SetActive(false);
}

}  // namespace

void BuildWatchScene(engine::Engine& e) {
    watch::Session& session = watch::Session::Get();
    AddServices(e);
    Object* canvas = e.CreateObject("Canvas");
    canvas->AddComponent<MobileScaler>();
    MakeBackground(e);
    AddSoundPlayer(e);

    GameManager* gm = BuildGameScreen(e);
    // The watcher's hands are off the game: no controls, no pause of the game's own.
    if (engine::Button* pause = e.FindButton("btnPause")) Hide(pause->GetObject());
    Hide(e.FindActive("controls"));
    // A name from the database: made safe text of a bounded length, as the board shows it.
    const std::string name = LeaderConfig::FitName(session.Watched().name);
    // The game's title makes way for whose game it is.
    for (const auto& root : e.Roots())
        if (root->name == "title" && root->GetComponent<engine::Text>()) root->SetActive(false);
    Object* heading = Pin(Place(e, "watchTitle", nullptr, {40, 1110, 290, 110}), Edge::Top);
    Object* who = MakeLabel(e, "watchName", heading, {0, 2, 290, 70}, name.empty() ? std::string("A PLAYER") : name, 40,
                            TITLE, engine::TextAlign::Left);
    if (auto* t = who->GetComponent<engine::Text>()) t->fit = true;
    MakeLabel(e, "watchCaption", heading, {0, 76, 290, 34}, "WATCHING", 22, HOME_GOLD, engine::TextAlign::Left);

    Object* state = e.CreateObject("WatchState");
    auto* bar = state->AddComponent<WatchBar>();

    // While the replay is checked: a cover over everything, with a turning ring.
    Object* cover = Place(e, "watchCover", nullptr, {0, 0, e.Canvas().x, e.Canvas().y});
    // It takes every touch but those of its own: the close button stays over it.
    AddImage(Cover(Place(e, "shade", cover, {0, 0, e.Canvas().x, e.Canvas().y}), engine::Area::Screen), "white",
             palette::WELL_FLOOR);
    constexpr float RING = 104;
    Object* ring = Place(e, "ring", cover, {(e.Canvas().x - RING) * 0.5f, 660, RING, RING});
    AddImage(ring, "icon_spinner", HOME_GOLD)->raycastTarget = false;
    auto* spin = ring->AddComponent<Rotate>();
    spin->speed = 6.0f;
    spin->trans = ring;
    MakeLabel(e, "text", cover, {0, 540, e.Canvas().x, 80}, "Checking the game", 34, MUTED);
    bar->cover = cover;
    cover->SetActive(session.CurrentStage() == watch::Stage::Checking);

    // Speed, pause and close where the game's own pause button was.
    Object* buttons = Pin(Place(e, "watchButtons", nullptr, {338, 1115, 354, 100}), Edge::Top);
    bar->heading = heading;
    bar->buttons = buttons;
    engine::Button* speed =
        MakeButton(e, "btnWatchSpeed", buttons, {0, 0, 110, 100}, {}, CONTROL, ON_CONTROL, "1x", "card_box");
    speed->onClick.Connect([] { watch::Session::Get().NextSpeed(); });
    bar->speed = speed->GetObject()->GetComponentInChildren<engine::Text>();
    engine::Button* pause =
        MakeButton(e, "btnWatchPause", buttons, {122, 0, 110, 100}, "icon_pause", CONTROL, ON_CONTROL, {}, "card_box");
    pause->onClick.Connect([] { watch::Session::Get().TogglePause(); });
    if (Object* icon = pause->GetObject()->FindChild("icon")) bar->pauseIcon = icon->GetComponent<engine::Image>();
    engine::Button* close =
        MakeButton(e, "btnWatchClose", buttons, {244, 0, 110, 100}, "icon_close", CONTROL, ON_CONTROL, {}, "card_box");
    close->onClick.Connect([] { watch::Session::Get().Close(); });
    bar->playing = {engine::Ref<Object>(speed->GetObject()), engine::Ref<Object>(pause->GetObject())};

    // At the end: the final score over the well, until the watcher closes.
    Object* note = Pin(Place(e, "watchEnd", nullptr, {40, 600, 400, 200}), Edge::Middle);
    AddImage(note, "card_box", palette::CARD)->raycastTarget = false;
    MakeLabel(e, "caption", note, {0, 110, 400, 70}, "REPLAY OVER", 36, HOME_GOLD);
    Object* endText = MakeLabel(e, "text", note, {0, 30, 400, 70}, "", 34, TITLE);
    bar->endNote = note;
    bar->endText = endText->GetComponent<engine::Text>();
    note->SetActive(false);

    session.SceneBuilt(gm);
    // Built without a watch (nothing to play back): the home screen instead.
    if (!session.Game()) e.LoadScene("HomeScene");
}

}  // namespace scenes
