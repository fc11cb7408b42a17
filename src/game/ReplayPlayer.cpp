/*
 * Plays a recorded game through the game's own code, either unseen to check its claim or on screen
 * to watch it. Verify reads the bytes, has Play run the game on a platform with no window or
 * moving clock, and compares the outcome with the claim. WatchPlatform wraps another platform
 * instead and passes pictures on to it. Both platforms feed the engine alike: GiveRecordedStep
 * before a frame's time advances, the Late controls at Present, with StepFeed handing out one
 * recorded step a frame.
 */
#include "game/ReplayPlayer.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Platform.h"
#include "game/GameManager.h"
#include "game/GameScreen.h"
#include "game/Rules.h"
#include "platform/headless/HeadlessPlatform.h"

namespace replay {

namespace {

constexpr const char* SCENE = "ReplayGame";
// The layout canvas of the game (scenes::CANVAS, which this layer does not see).
constexpr engine::Vec2 CANVAS{720, 1280};

// Gives the frame `frame` its recorded step and time scale, and the game (once it plays) the
// replay's controls of the moment before the frame's time advances.
void GiveRecordedStep(engine::Engine& e, StepFeed& steps, uint64_t frame, GameManager* gm) {
    uint32_t ticks = 0;
    float scale = 1.0f;
    // When the record has run out, the step forced is 0 and the scale stays as it was.
    if (steps.Next(ticks, scale)) e.SetTimeScale(scale);
    e.ForceNextStep(ticks);
    if (frame > 0 && gm) gm->ApplyReplay(Phase::Events);
}

// Gives each frame its recorded step, and the replay's controls of the moments
// around the game's own update: before the frame's time advances, and after
// its updates.
class ReplayPlatform final : public engine::Platform {
public:
    explicit ReplayPlatform(const Replay& r) : r_(r) {}

    [[nodiscard]] double Now() const override { return 0.0; }
    [[nodiscard]] double WallClockOrigin() const override { return 0.0; }
    bool PollEvents(engine::Engine& e, engine::Input&) override {
        GiveRecordedStep(e, steps_, frame_, Game());
        return true;
    }
    void Present(engine::Engine&) override {
        if (GameManager* gm = Game()) gm->ApplyReplay(Phase::Late);
        ++frame_;
    }
    void WaitForNextFrame(int) override {}
    [[nodiscard]] engine::ScreenSize Screen() const override { return {450, 800}; }
    [[nodiscard]] engine::AudioOutput& Audio() override { return audio_; }
    std::unique_ptr<engine::HttpTransport> MakeTransport() override { return nullptr; }
    bool OpenAddress(const std::string&) override { return false; }
    [[nodiscard]] bool NetworkReachable() const override { return false; }
    [[nodiscard]] bool IsHeadless() const override { return true; }
    bool Screenshot(engine::Engine&, const std::string&) override { return false; }

    engine::Ref<GameManager> game;

private:
    GameManager* Game() const { return game.Get(); }

    const Replay& r_;
    StepFeed steps_{r_};
    platform::SilentAudio audio_;
    uint64_t frame_ = 0;
};

}  // namespace

// The game screen's pictures are not made for a replay, so what it says of them is left
// out; errors still go where they went.
class QuietLog {
public:
    QuietLog() {
        // The sink holds `this`, which is why copying is ruled out and the destructor must put the
        // old sink back.
        old_ = engine::Log::SetSink([this](engine::LogLevel level, std::string_view message) {
            if (level != engine::LogLevel::Error) return;
            if (old_)
                old_(level, message);
            else
                std::cerr << "[error] " << message << '\n';
        });
    }
    ~QuietLog() { engine::Log::SetSink(old_); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    engine::Log::Sink old_;
};

bool StepFeed::Next(uint32_t& ticks, float& scale) {
    ticks = 0;
    scale = 1.0f;
    // The first call is for the start frame, which is not in the record: 0 ticks at scale 1. Runs
    // of 2 x 120 and 1 x 240 then give 0, 120, 120, 240, and after that false.
    if (!started_) {
        started_ = true;
        return true;
    }
    while (run_ < r_.steps.size() && used_ >= r_.steps[run_].frames) {
        ++run_;
        used_ = 0;
    }
    if (run_ >= r_.steps.size()) return false;
    ++used_;
    ticks = r_.steps[run_].ticks;
    scale = r_.steps[run_].scale;
    return true;
}

// A speed below 1 is raised to 1, as the frame count is divided by it.
WatchPlatform::WatchPlatform(std::unique_ptr<engine::Platform> inner, const Replay& replay, int speed)
    : inner_(std::move(inner)), replay_(replay), steps_(replay), speed_(speed < 1 ? 1 : speed) {}

bool WatchPlatform::PollEvents(engine::Engine& e, engine::Input& in) {
    const bool go = inner_->PollEvents(e, in);
    if (frames_ == 0) {
        // The scene was built as this frame began; its game starts after this.
        if (GameManager* gm = e.FindObjectOfType<GameManager>()) {
            gm->PlayBack(&replay_);
            game_ = gm;
        }
    }
    GiveRecordedStep(e, steps_, frames_, Game());
    return go;
}

GameManager* WatchPlatform::Game() const { return game_.Get(); }

std::unique_ptr<engine::HttpTransport> WatchPlatform::MakeTransport() { return inner_->MakeTransport(); }

void WatchPlatform::Present(engine::Engine& e) {
    if (GameManager* gm = Game()) gm->ApplyReplay(Phase::Late);
    // Raised before the test below, so at speed 4 the first picture comes with the fourth frame.
    ++frames_;
    // One picture for every `speed` frames.
    if (frames_ % static_cast<uint64_t>(speed_) == 0) {
        inner_->Present(e);
        ++pictures_;
    }
}

void WatchPlatform::WaitForNextFrame(int rate) {
    // The same test as in Present: at speed 4 three frames of four go by without a wait, which is
    // what makes the game run faster.
    if (frames_ % static_cast<uint64_t>(speed_) == 0) inner_->WaitForNextFrame(rate);
}

Outcome Play(const Replay& r) {
    // Made first and so destroyed last: it also covers what the engine logs while it is torn down.
    const QuietLog quiet;
    auto platform = std::make_unique<ReplayPlatform>(r);
    // Kept because `platform` is empty after the move below; the scene's builder needs it to hand
    // over the game.
    ReplayPlatform* feed = platform.get();
    engine::EngineOptions options;
    options.canvas = CANVAS;
    options.startTicks = r.startTicks;
    engine::Engine e(std::move(platform), std::move(options));
    e.RegisterScene(SCENE, [&r, feed](engine::Engine& engine) {
        GameManager* gm = scenes::BuildGameScreen(engine);
        gm->PlayBack(&r);
        feed->game = gm;
    });
    e.LoadScene(SCENE);
    const uint64_t frames = r.Frames();
    // One run more than the recorded frames, for the start frame: 3 frames take 4 runs. A game
    // that is over sooner, or gone, stops it.
    for (uint64_t k = 0; k <= frames; ++k) {
        e.RunFrame();
        const GameManager* gm = feed->game.Get();
        if (!gm || gm->Over()) break;
    }
    const GameManager* gm = feed->game.Get();
    return gm ? gm->Outcome() : Outcome{};
}

Verdict Verify(std::span<const uint8_t> bytes) {
    Verdict v;
    ReadResult read = Read(bytes);
    if (!read.replay) {
        v.refusal = read.refusal;
        v.message = read.message;
        return v;
    }
    const Replay& r = *read.replay;
    v.frames = r.Frames();
    v.seconds = r.Seconds();
    v.version = r.rulesVersion;
    // Checked before playing: under other rules even an honest record could come to another end
    // and would look altered.
    if (r.rulesVersion != rules::VERSION) {
        v.refusal = Refusal::OtherVersion;
        v.message = "the replay was made under rules version " + std::to_string(r.rulesVersion) +
                    "; this build plays version " + std::to_string(rules::VERSION);
        return v;
    }
    v.outcome = Play(r);
    // Every field must match, the digest included, so a replay with the right score can still be
    // refused; the message then says `another game`.
    if (!(v.outcome == r.claim)) {
        v.refusal = Refusal::Altered;
        v.message = "the replay was altered: it claims score " + std::to_string(r.claim.score) + " (level " +
                    std::to_string(r.claim.level) + ", " + std::to_string(r.claim.rows) + " rows" +
                    (r.claim.over ? ", ended" : "") + ") but plays to score " + std::to_string(v.outcome.score) +
                    " (level " + std::to_string(v.outcome.level) + ", " + std::to_string(v.outcome.rows) + " rows" +
                    (v.outcome.over ? ", ended" : "") + (v.outcome.score == r.claim.score ? ", another game" : "") + ")";
        return v;
    }
    v.whole = true;
    return v;
}

// Gives the outcome played, not the claim, and says nothing of a refusal; the caller must look at
// `whole` or `refusal` for that.
std::string VerdictJson(const Verdict& v) {
    nlohmann::json j;
    j["score"] = v.outcome.score;
    j["level"] = v.outcome.level;
    j["rows"] = v.outcome.rows;
    j["frames"] = v.frames;
    j["seconds"] = v.seconds;
    j["version"] = v.version;
    j["over"] = v.outcome.over;
    return j.dump();
}

}  // namespace replay
