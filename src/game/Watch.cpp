/*
 * Runs the watching of a recorded game, from getting its bytes to going back to the home scene.
 * Open takes the player's own best game or fetches another's, and OpenBytes decodes it, makes the
 * session the engine's frame driver and loads the game scene. From then on BeforeTime feeds each
 * frame its recorded step, AfterFrame looks for the end and ShowPicture decides which frames are
 * seen. The replay runs twice: first as a check that it plays to the outcome it claims, then, if
 * it does, from the start for the viewer. stage_ decides which calls have an effect, and Leave
 * hands the request and any message on to the screen that comes next.
 */
#include "game/Watch.h"

#include <nlohmann/json.hpp>

#include "engine/Log.h"
#include "framework/PlatformDialog.h"
#include "game/GameManager.h"
#include "game/Rules.h"
#include "kit/Palette.h"
#include "kit/Rotate.h"
#include "kit/SceneKit.h"
#include "leaderboard/data/FirebaseManager.h"
#include "leaderboard/data/GameFirebaseConfig.h"
#include "player/DataManager.h"
#include "player/SoundManager.h"

namespace watch {

namespace {
constexpr const char* HOME_SCENE = "HomeScene";

// While a game to watch is on its way: a shade over the screen it was opened from, with a
// turning ring, a word and a close (btnWatchCancel); it goes with its scene.
engine::Object* ShowFetching() {
    using namespace scenes;
    engine::Engine& e = engine::Engine::Get();
    const engine::Vec2 canvas = e.Canvas();
    engine::Object* root = Place(e, "watchLoading", nullptr, {0, 0, canvas.x, canvas.y});
    AddBackdrop(e, root);
    engine::Object* card = Pin(Place(e, "card", root, {(canvas.x - 460) * 0.5f, 560, 460, 160}), Edge::Middle);
    AddImage(card, "card_box", palette::CARD)->raycastTarget = false;
    engine::Object* ring = Place(e, "ring", card, {30, 40, 80, 80});
    AddImage(ring, "icon_spinner", palette::HOME_GOLD)->raycastTarget = false;
    auto* spin = ring->AddComponent<Rotate>();
    spin->speed = 6.0f;
    spin->trans = ring;
    MakeLabel(e, "text", card, {130, 0, 230, 160}, "Loading the game", 28, palette::TITLE, engine::TextAlign::Left);
    engine::Button* cancel = MakeCloseButton(e, "btnWatchCancel", card, {460, 160}, 56, palette::SECONDARY,
                                             palette::TITLE);
    // Close destroys this overlay, the button with it, and makes the pending answer stale.
    cancel->onClick.Connect([] { Session::Get().Close(); });
    return root;
}

// A fetch answered after another watch was asked for is dropped.
uint64_t fetches = 0;
}  // namespace

const char* OpenerName(Opener o) {
    switch (o) {
        case Opener::ModePanel:
            return "modePanel";
        case Opener::ModeBoard:
            return "modeBoard";
        case Opener::HomeBoard:
            return "homeBoard";
    }
    // Reached only by a value outside the enum. With no default in the switch, a compiler can warn
    // when a new opener is left out.
    return "?";
}

const char* StageName(Stage s) {
    switch (s) {
        case Stage::Idle:
            return "idle";
        case Stage::Fetching:
            return "fetching";
        case Stage::Checking:
            return "checking";
        case Stage::Watching:
            return "watching";
        case Stage::Ended:
            return "ended";
    }
    return "?";
}

std::string RefusalWords(replay::Refusal r) {
    switch (r) {
        case replay::Refusal::None:
            return "";
        case replay::Refusal::Cut:
            return "Part of it is missing.";
        case replay::Refusal::Altered:
            return "It was changed after it was played.";
        case replay::Refusal::TooLarge:
            return "It is too large.";
        case replay::Refusal::OtherVersion:
            return "It was played with another version of the game.";
        case replay::Refusal::NotReplay:
            return "It is not a recorded game.";
    }
    return "";
}

// Returns an empty string and fills `bytes` on success; otherwise returns words for the player and
// leaves `bytes` empty. The size limits come before the parse and before the decode, so an
// oversized answer costs neither.
std::string EntryReplay(std::string_view answer, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (answer.size() > MAX_ENTRY_BYTES) return RefusalWords(replay::Refusal::TooLarge);
    // With exceptions turned off, bad JSON comes back as a discarded value, which has to be tested
    // before anything else is asked of it.
    const nlohmann::json entry = nlohmann::json::parse(answer, nullptr, false);
    if (entry.is_discarded()) return RefusalWords(replay::Refusal::NotReplay);
    // The database answers null for a key that holds nothing, so this is a player without a game
    // and not a damaged entry.
    if (entry.is_null()) return "This player has no game to watch.";
    if (!entry.is_object()) return RefusalWords(replay::Refusal::NotReplay);
    const auto it = entry.find("Replay");
    if (it == entry.end() || !it->is_string()) return RefusalWords(replay::Refusal::NotReplay);
    const std::string& text = it->get_ref<const std::string&>();
    // Refused before it is decoded.
    if (text.size() > MAX_REPLAY_TEXT) return RefusalWords(replay::Refusal::TooLarge);
    std::optional<std::vector<uint8_t>> decoded = replay::FromBase64(text);
    if (!decoded || decoded->empty()) return RefusalWords(replay::Refusal::NotReplay);
    bytes = std::move(*decoded);
    return "";
}

Session& Session::Get() {
    static Session session;
    return session;
}

GameManager* Session::Game() const { return game_.Get(); }

// Can be called with nothing shown or with the engine already gone; the reference is dropped
// either way.
void Session::HideFetching() {
    if (engine::Object* o = loading_.Get(); o && engine::Engine::Exists()) engine::Engine::Get().Destroy(o);
    loading_ = nullptr;
}

// Goes back to Idle without loading a scene, and works with no engine. The driver is removed only
// if it is this session, so another's stays in place.
void Session::Reset() {
    if (engine::Engine::Exists() && engine::Engine::Get().Driver() == this) engine::Engine::Get().SetFrameDriver(nullptr);
    KestrelGame::SoundManager::Hush(false);
    stage_ = Stage::Idle;
    replay_.reset();
    feed_.reset();
    game_ = nullptr;
    speed_ = 1;
    paused_ = false;
    frame_ = pictures_ = 0;
    run_ = 0;
    built_ = false;
    load_ = nullptr;
    return_.reset();
    message_.clear();
    loading_ = nullptr;
    ++fetches;
}

void Session::Open(const Request& request) {
    if (stage_ != Stage::Idle && stage_ != Stage::Fetching) return;
    request_ = request;
    // This number marks the fetch. A later Open, OpenBytes, Close or Reset raises the counter, and
    // the answer then no longer matches and is dropped.
    const uint64_t fetch = ++fetches;
    if (request.own) {
        const std::string text = KestrelGame::DataManager::GetBestReplay();
        if (text.size() > MAX_REPLAY_TEXT) {
            Refuse(RefusalWords(replay::Refusal::TooLarge));
            return;
        }
        std::optional<std::vector<uint8_t>> bytes = replay::FromBase64(text);
        if (text.empty() || !bytes) {
            Refuse(text.empty() ? "Your best game was not recorded." : RefusalWords(replay::Refusal::NotReplay));
            return;
        }
        OpenBytes(request, std::move(*bytes));
        return;
    }
    FirebaseManager* db = FirebaseManager::Instance();
    // An unfit key is turned away before any lookup, with the same words as a player who has no
    // stored game.
    if (!db || !FirebaseManager::IsValidKey(request.id)) {
        Refuse("This player has no game to watch.");
        return;
    }
    // Set before the request goes out, because the answer is only taken while the stage is
    // Fetching.
    stage_ = Stage::Fetching;
    loading_ = ShowFetching();
    db->GetDataById(GameFirebaseConfig::REPLAYS_TABLE, request.id);
    // The request is captured as a copy, since the caller's may be gone by the time the answer
    // arrives.
    db->StartRoutine(db->Build([this, fetch, request](int flag, std::string answer) {
        if (fetch != fetches || stage_ != Stage::Fetching) return;
        stage_ = Stage::Idle;
        HideFetching();
        if (flag <= 0) {
            Refuse("It could not be loaded. Please try again later.");
            return;
        }
        std::vector<uint8_t> bytes;
        const std::string why = EntryReplay(answer, bytes);
        if (!why.empty()) {
            Refuse(why);
            return;
        }
        OpenBytes(request, std::move(bytes));
    }));
}

void Session::OpenBytes(const Request& request, std::vector<uint8_t> bytes) {
    if (stage_ != Stage::Idle && stage_ != Stage::Fetching) return;
    request_ = request;
    ++fetches;
    HideFetching();
    stage_ = Stage::Idle;
    replay::ReadResult read = replay::Read(bytes);
    // The stage is still Idle here, so Refuse just shows its dialog: no scene has been loaded and
    // no sound hushed. The reader's own message goes to the log, the plainer words to the player.
    if (!read.replay) {
        engine::Log::Info("a replay to watch was refused: " + read.message);
        Refuse(RefusalWords(read.refusal));
        return;
    }
    if (read.replay->rulesVersion != rules::VERSION) {
        Refuse(RefusalWords(replay::Refusal::OtherVersion));
        return;
    }
    replay_ = std::move(*read.replay);
    stage_ = Stage::Checking;
    speed_ = 1;
    paused_ = false;
    pictures_ = 0;
    // Played through unseen and unheard first.
    KestrelGame::SoundManager::Hush(true);
    engine::Engine& e = engine::Engine::Get();
    e.SetFrameDriver(this);
    LoadBetweenFrames(SCENE);
}

// Within a frame the load is only noted, and AfterFrame carries it out; between frames it is done
// at once. Clearing built_ and game_ first keeps the outgoing scene from being fed steps.
void Session::LoadBetweenFrames(const char* scene) {
    built_ = false;
    game_ = nullptr;
    // Asked for after the frame's scene switch, it is built as the next frame begins: the
    // game starts in that frame, as a replay's game starts in its frame 0.
    load_ = scene;
    engine::Engine& e = engine::Engine::Get();
    if (!e.InFrame()) {
        e.LoadScene(scene);
        load_ = nullptr;
    }
}

// Does nothing unless a replay is being checked or watched, so a game scene opened for ordinary
// play is left alone. It runs once for each of the two passes, and the fresh feed starts the steps
// over.
void Session::SceneBuilt(GameManager* gm) {
    if (!replay_ || (stage_ != Stage::Checking && stage_ != Stage::Watching) || !gm) return;
    // The game gets a pointer to the session's own replay, which must therefore stay in place
    // while that game runs.
    gm->PlayBack(&*replay_);
    game_ = gm;
    feed_.emplace(*replay_);
    frame_ = 0;
    run_ = 0;
    built_ = true;
}

void Session::BeforeTime(engine::Engine& e) {
    GameManager* gm = game_.Get();
    // Decided once per frame and read again by AfterFrame and ShowPicture, so a pause pressed in
    // the middle of a frame counts from the next one.
    held_ = false;
    if (!built_ || !gm) return;
    // The start frame is never held: the game starts in it as a replay's game does.
    if (frame_ > 0 && (stage_ == Stage::Ended || (stage_ == Stage::Watching && paused_))) {
        // Held: neither the game's time nor its waits move.
        held_ = true;
        gm->HoldFrame();
        e.ForceNextStep(0);
        return;
    }
    gm->LetGo();
    uint32_t ticks = 0;
    float scale = 1.0f;
    // When the feed has no step to give, the frame runs with 0 ticks and the time scale stays as
    // it was.
    if (feed_->Next(ticks, scale)) e.SetTimeScale(scale);
    e.ForceNextStep(ticks);
    // Recorded events go in before the frame's time moves, and the Late ones after the frame, in
    // AfterFrame. The start frame gets no Events phase.
    if (frame_ > 0) gm->ApplyReplay(replay::Phase::Events);
}

void Session::AfterFrame(engine::Engine& e) {
    // A noted load comes before everything else: the frame just finished belonged to the old scene
    // and must not be counted.
    if (load_) {
        const char* scene = load_;
        load_ = nullptr;
        e.LoadScene(scene);
        return;
    }
    GameManager* gm = game_.Get();
    if (!built_ || !gm || !replay_) return;
    if (stage_ != Stage::Checking && stage_ != Stage::Watching) return;
    // A frame held as it began stays held to its end, whatever was pressed meanwhile.
    if (held_) return;
    gm->ApplyReplay(replay::Phase::Late);
    // Compared before frame_ is raised, and the start counts as frame 0: if Frames() is 100, the
    // run ends after the 101st frame unless the game is over sooner.
    const bool done = gm->Over() || frame_ >= replay_->Frames();
    ++frame_;
    if (!done) return;
    if (stage_ == Stage::Checking) {
        const replay::Outcome got = gm->Outcome();
        // The check itself: the whole outcome has to match the claim, not only the score that is
        // logged. Refuse then goes through Leave, as the stage is still Checking.
        if (!(got == replay_->claim)) {
            engine::Log::Info("a replay to watch plays to score " + std::to_string(got.score) + ", not to its claim of " +
                              std::to_string(replay_->claim.score));
            Refuse(RefusalWords(replay::Refusal::Altered));
            return;
        }
        // Whole: now for the eyes and ears, from its start.
        KestrelGame::SoundManager::Hush(false);
        // Must be set by the time the new scene is built, because SceneBuilt accepts a game only
        // while Checking or Watching. The load needs no noting here, as the frame is already over.
        stage_ = Stage::Watching;
        e.SetTimeScale(1.0f);
        e.LoadScene(SCENE);
        frame_ = 0;
        built_ = false;
        game_ = nullptr;
        return;
    }
    // The session stays the driver, so BeforeTime holds the finished game on screen until Close.
    stage_ = Stage::Ended;
    e.SetTimeScale(1.0f);
}

bool Session::ShowPicture(engine::Engine&) {
    if (load_) return false;
    switch (stage_) {
        case Stage::Checking:
            // The check shows one picture for every CHECK_FRAMES_PER_PICTURE frames, so little
            // time goes into drawing.
            if (++run_ < CHECK_FRAMES_PER_PICTURE) return false;
            run_ = 0;
            return true;
        case Stage::Watching:
            // While the scene is being built or the game is held, every frame is shown but not
            // counted in pictures_, which counts only frames that played.
            if (!built_ || held_) return true;
            // At speed 4 three frames pass unseen and the fourth is shown.
            if (++run_ < speed_) return false;
            run_ = 0;
            ++pictures_;
            return true;
        default:
            return true;
    }
}

// Only flips the flag and the music; the game itself stops when the next BeforeTime sees the flag.
void Session::TogglePause() {
    if (stage_ != Stage::Watching) return;
    paused_ = !paused_;
    // The game's music holds with it.
    if (KestrelGame::SoundManager* sound = KestrelGame::SoundManager::Instance()) {
        if (paused_)
            sound->PauseMusic();
        else
            sound->ResumeMusic();
    }
}

void Session::NextSpeed() {
    // Goes 1, 2, 4 and back to 1. The count of unseen frames starts again, so none carry over from
    // the old speed.
    speed_ = speed_ >= 4 ? 1 : speed_ * 2;
    run_ = 0;
}

void Session::Close() {
    if (stage_ == Stage::Idle) return;
    // While fetching, the opening screen is still there, so dropping the answer and the overlay is
    // enough; later stages have to load the home scene.
    if (stage_ == Stage::Fetching) {
        stage_ = Stage::Idle;
        ++fetches;
        HideFetching();
        return;
    }
    Leave();
}

// The way back from the game scene, for a close as well as a refusal. It undoes what the session
// changed in the engine and the sound: the driver, the hush and the time scale, which may still
// hold a recorded value. replay_ is kept, because the outgoing game was given a pointer to it.
void Session::Leave() {
    engine::Engine& e = engine::Engine::Get();
    if (e.Driver() == this) e.SetFrameDriver(nullptr);
    KestrelGame::SoundManager::Hush(false);
    e.SetTimeScale(1.0f);
    stage_ = Stage::Idle;
    paused_ = false;
    built_ = false;
    load_ = nullptr;
    game_ = nullptr;
    feed_.reset();
    // Kept for the home scene, where TakeReturn tells which request the viewer came from.
    return_ = request_;
    e.LoadScene(HOME_SCENE);
}

void Session::Refuse(const std::string& why) {
    const std::string text = std::string(COULD_NOT_PLAY) + ".\n" + why;
    engine::Log::Info("watching refused: " + why);
    if (stage_ == Stage::Checking || stage_ == Stage::Watching) {
        // Said once the screen it was opened from is back.
        message_ = text;
        Leave();
        return;
    }
    stage_ = Stage::Idle;
    PlatformDialog::Show(TITLE, text, PlatformDialog::Type::SubmitOnly, [] {});
}

std::optional<Request> Session::TakeReturn() {
    // Moving out of an optional leaves it engaged, so without the reset a second call would give a
    // hollow request instead of none.
    std::optional<Request> r = std::move(return_);
    return_.reset();
    return r;
}

std::string Session::TakeMessage() {
    // A moved-from string has no promised content, so it is cleared to make sure the message is
    // given only once.
    std::string m = std::move(message_);
    message_.clear();
    return m;
}

}  // namespace watch
