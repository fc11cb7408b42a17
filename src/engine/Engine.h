#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Audio.h"
#include "engine/AudioMixer.h"
#include "engine/Behaviour.h"
#include "engine/Clock.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/PointerRouter.h"
#include "engine/Prefs.h"
#include "engine/Routine.h"
#include "engine/SceneTree.h"
#include "engine/Scheduler.h"
#include "engine/Tween.h"
#include "engine/Tweens.h"

namespace engine {

class AudioSource;
class Button;

// Edges of the screen that the platform keeps for itself (a notch, rounded
// corners, a home indicator), in screen pixels.
struct SafeInsets {
    float top = 0, right = 0, bottom = 0, left = 0;
    [[nodiscard]] constexpr bool operator==(const SafeInsets&) const = default;
};

struct EngineOptions {
    uint32_t seed = 0;
    std::string dataDir;           // persistent data folder ("" = none)
    std::unique_ptr<Prefs> prefs;  // the store; a memory store when empty
    // How long a headless frame waits for answers in flight (the HTTP time limit).
    double httpTimeoutSeconds = 30.0;
    // The game's layout canvas, in layout units: centred on the screen, which shows it whole.
    // The game gives it; it must have an area.
    Vec2 canvas;
    // The game clock's reading at the start, in clock ticks (Clock::TICKS_PER_SECOND); below 0:
    // the platform's wall clock. A replay starts it where its game started.
    int64_t startTicks = -1;
};

// Where a frame is: before its time advances (its events; also between frames, which is
// before the next frame's events), running its behaviours' Start and Update, or after them
// (network answers, routines, tweens, a scene switch).
enum class FramePhase { Events, Behaviours, Late };

class Engine;

// Runs frames from a record instead of the time source (a game played back for watching):
// told of each frame around its work, and asked whether its picture is shown.
class FrameDriver {
public:
    virtual ~FrameDriver() = default;
    // After the frame's events, before its time advances: where a step is forced.
    virtual void BeforeTime(Engine& e) = 0;
    // After the frame's work, where its picture would be shown.
    virtual void AfterFrame(Engine& e) = 0;
    // Whether this frame's picture is shown; false: the next frame runs at once, without a
    // picture or a wait between them.
    virtual bool ShowPicture(Engine& e) = 0;
};

// The engine: owns the parts (the scene tree, the scheduler of routines, the
// tweens, the clock, pointer routing, audio bookkeeping) and runs the frame.
// One engine exists at a time; the game reaches it through Engine::Get().
//
// One frame: a scene load asked for between frames; poll events (input edges,
// pointer, quit); advance time; Start; Update in creation order; HTTP answers,
// routines and delayed work; tweens; destroy what was destroyed and switch
// scene; render, present, wait for the frame cap.
class Engine {
public:
    static constexpr float MAX_DELTA = Clock::MAX_DELTA;

    Engine(std::unique_ptr<Platform> platform, EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Get();
    [[nodiscard]] static bool Exists();

    // --- objects -------------------------------------------------------------
    // Under a dying parent the object is refused (logged): it is made dying and goes with the parent.
    Object* CreateObject(std::string name, Object* parent = nullptr) { return scene_.Create(std::move(name), parent); }
    // Marks the object (and its children) destroyed; it is freed at the end of the frame.
    void Destroy(Object* object) { scene_.Destroy(object); }
    // Destroys the object `delay` seconds of scaled time from now.
    void Destroy(Object* object, float delay) { scheduler_.DestroyLater(object, clock_.Time() + delay); }
    void DontDestroyOnLoad(Object* object) { scene_.DontDestroyOnLoad(object); }
    [[nodiscard]] const std::vector<std::unique_ptr<Object>>& Roots() const { return scene_.Roots(); }
    // Moves the object after its siblings, so that it is drawn over them.
    void BringToFront(Object& object) { scene_.BringToFront(object); }
    // First active object with that name, depth first in drawing order.
    [[nodiscard]] Object* FindActive(std::string_view name) const { return scene_.FindActive(name); }

    template <class T>
    [[nodiscard]] T* FindObjectOfType() const {
        T* found = nullptr;
        VisitActive([&](Object& o) {
            if (found) return;
            if (auto* t = o.GetComponent<T>(); t && t->Enabled()) found = t;
        });
        return found;
    }
    template <class T>
    [[nodiscard]] std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> all;
        VisitActive([&](Object& o) {
            for (auto& c : o.Components())
                if (auto* t = dynamic_cast<T*>(c.get()); t && t->Enabled() && !IsDead(c.get())) all.push_back(t);
        });
        return all;
    }
    // Calls fn for every object active in the hierarchy, depth first, in drawing order.
    void VisitActive(const std::function<void(Object&)>& fn) const { scene_.VisitActive(fn); }
    // Destroyed (or being destroyed): still in the tree until the end of the frame.
    [[nodiscard]] static bool IsDead(const Behaviour* b) { return b->State() != Life::Alive; }

    // --- scenes --------------------------------------------------------------
    using SceneBuilder = SceneTree::Builder;
    void RegisterScene(std::string name, SceneBuilder builder) { scene_.Register(std::move(name), std::move(builder)); }
    [[nodiscard]] bool HasScene(std::string_view name) const { return scene_.Has(name); }
    // Always deferred: carried out at the end of the frame, or, asked between
    // frames, before the next frame begins.
    void LoadScene(std::string_view name) { scene_.RequestLoad(name); }
    [[nodiscard]] const std::string& ActiveScene() const { return scene_.Active(); }
    // Carries out a scene load asked for, now: a fixed point for the code that
    // runs the frames (tests, tools), between frames. Refused inside a frame
    // or a scene switch, where it would free objects under a running callback.
    void SwitchScene();

    // --- time ----------------------------------------------------------------
    [[nodiscard]] float DeltaTime() const { return clock_.DeltaTime(); }
    [[nodiscard]] float UnscaledDeltaTime() const { return clock_.UnscaledDeltaTime(); }
    [[nodiscard]] float TimeScale() const { return clock_.TimeScale(); }
    // NaN, infinities and negative scales are refused (logged) and change nothing.
    void SetTimeScale(float scale) { clock_.SetTimeScale(scale); }
    // Scaled seconds since the start.
    [[nodiscard]] double Time() const { return clock_.Time(); }
    [[nodiscard]] uint64_t FrameCount() const { return clock_.FrameCount(); }
    [[nodiscard]] int TargetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    // The wall clock: seconds since 1970-01-01 00:00:00 local time, read fresh.
    [[nodiscard]] double ClockNow() const { return platform_->WallClockOrigin() + platform_->Now(); }
    // The game clock: the wall clock at the start plus every step the frames were given, in
    // ticks; it moves only as a frame begins. Rules that time themselves read it (never the
    // wall clock), so a game played again from its recorded steps times itself alike.
    [[nodiscard]] int64_t GameClockTicks() const { return startTicks_ + clock_.Ticks(); }
    [[nodiscard]] double GameClock() const {
        return static_cast<double>(GameClockTicks()) / static_cast<double>(Clock::TICKS_PER_SECOND);
    }
    // The game clock as the last frame began, before its step.
    [[nodiscard]] double PreviousGameClock() const {
        return static_cast<double>(GameClockTicks() - clock_.StepTicks()) / static_cast<double>(Clock::TICKS_PER_SECOND);
    }
    // This frame's step in ticks and the time scale it was given with.
    [[nodiscard]] int64_t StepTicks() const { return clock_.StepTicks(); }
    [[nodiscard]] float StepScale() const { return clock_.StepScale(); }
    // The next frame's step, whatever the time source says (a replay's recorded step).
    void ForceNextStep(int64_t ticks) { clock_.ForceNextStep(ticks); }
    [[nodiscard]] FramePhase Phase() const { return phase_; }

    // --- input ---------------------------------------------------------------
    [[nodiscard]] Input& GetInput() { return input_; }
    // Pointer in screen pixels (y down), from the back end. Each pointer (0:
    // the mouse; others: fingers) holds its own button.
    void PointerDown(float x, float y) { PointerDown(0, x, y); }
    void PointerUp(float x, float y) { PointerUp(0, x, y); }
    void PointerDown(int pointer, float x, float y);
    void PointerUp(int pointer, float x, float y);
    // Presses or releases a button directly, as a pointer on it would.
    void PressButton(Button& button) { pointers_.Press(PointerRouter::DIRECT, button); }
    void ReleaseButton(Button& button, bool over) { pointers_.Release(PointerRouter::DIRECT, button, over); }
    // The active, interactable button whose object has that name.
    [[nodiscard]] Button* FindButton(std::string_view name) const;
    // The mouse over the screen (pixels, y down), for the hover look; a touch
    // never hovers. PointerLeave when the mouse leaves the window.
    void PointerMove(float x, float y);
    void PointerLeave();
    // The button under the mouse, interactable or not; null when none.
    [[nodiscard]] Button* HoveredButton() const;
    // Work for the event step of the next frame (the script runner's input).
    void QueueEvent(std::function<void()> event) { queuedEvents_.push_back(std::move(event)); }

    // --- application -----------------------------------------------------------
    // Whether the player is here: false while the window has lost focus, is
    // minimized or hidden, or the app is in the background. Losing it releases
    // every held key. Back ends raise it; tests may too.
    void SetApplicationFocus(bool hasFocus);
    [[nodiscard]] bool HasApplicationFocus() const { return hasFocus_; }

    // --- canvas --------------------------------------------------------------
    // The layout canvas the game gave (EngineOptions::canvas).
    [[nodiscard]] Vec2 Canvas() const { return canvas_; }
    [[nodiscard]] ScreenSize Screen() const { return platform_->Screen(); }
    // 0: the canvas scales with the screen width; 1: with the height; below 0:
    // whichever keeps the whole canvas on screen.
    [[nodiscard]] float CanvasMatch() const { return canvasMatch_; }
    void SetCanvasMatch(float match) { canvasMatch_ = match; }
    // Canvas (layout units, y up) to screen pixels (y down): the reference
    // canvas is scaled by the rule above and centred on the screen.
    [[nodiscard]] Affine CanvasToScreen() const;
    // All that the screen shows, in layout units: the reference canvas and, on
    // any other shape than its own, more of the layout space on two sides.
    [[nodiscard]] Bounds ScreenBounds() const;
    // The screen less the safe-area insets, in layout units.
    [[nodiscard]] Bounds SafeBounds() const;
    // Set by the platform (in screen pixels); none on a desktop or headless.
    // A negative or non-finite inset counts as 0; insets that would leave no
    // room are cut down to the screen.
    void SetSafeArea(float top, float right, float bottom, float left);
    [[nodiscard]] SafeInsets SafeArea() const { return safeArea_; }
    // Sizes every stretched object to its area. The engine does it
    // before each frame's events and picture, and before a pointer is
    // routed on a screen whose shape changed; tests may call it too.
    void FitToScreen();

    // --- audio, prefs, http, application, random --------------------------------
    [[nodiscard]] AudioOutput& Audio() { return platform_->Audio(); }
    using PlayedClip = AudioMixer::PlayedClip;
    // Every clip started since the last call, with whether it loops.
    std::vector<PlayedClip> TakePlayedClips() { return mixer_.TakePlayed(); }
    // Mixed output of every playing source, when recording (see StartRecording).
    void StartRecording() { mixer_.StartRecording(); }
    [[nodiscard]] const std::vector<int16_t>& Recording() const { return mixer_.Recording(); }
    // Moves what was recorded so far into `into` (replacing its contents), so that
    // a long recording can go to a file piece by piece.
    void TakeRecording(std::vector<int16_t>& into) { mixer_.TakeRecording(into); }

    [[nodiscard]] Prefs& GetPrefs() { return *prefs_; }
    void Send(std::shared_ptr<HttpRequest> request);
    void SetTransport(std::unique_ptr<HttpTransport> transport) { transport_ = std::move(transport); }
    // The HTTP requests sent and not yet answered.
    [[nodiscard]] size_t RequestsInFlight() const;

    bool OpenAddress(const std::string& address);
    [[nodiscard]] const std::vector<std::string>& OpenedAddresses() const { return opened_; }
    // Ends the program after this frame. Where the platform cannot end it (a browser page),
    // the player's data is saved instead and the program runs on, as a phone's app sent to
    // the background does.
    void Quit();
    [[nodiscard]] bool CanQuit() const { return platform_->CanQuit(); }
    // How many layout units `points` (Platform::PixelsPerPoint) are on the screen now.
    [[nodiscard]] float PointsToUnits(float points) const;
    [[nodiscard]] bool QuitRequested() const { return quitRequested_; }
    void AddQuitHook(std::function<void()> hook) { quitHooks_.push_back(std::move(hook)); }
    [[nodiscard]] const std::string& DataPath() const { return dataDir_; }
    [[nodiscard]] bool NetworkReachable() const { return platform_->NetworkReachable(); }
    [[nodiscard]] bool IsHeadless() const { return platform_->IsHeadless(); }

    // Uniform integer in [min, maxExclusive).
    int RandomRange(int min, int maxExclusive);

    // --- tweens --------------------------------------------------------------
    TweenId StartTween(Object* target, TweenSpec tween) { return tweens_.Start(target, std::move(tween)); }
    void KillTween(TweenId id) { tweens_.Kill(id); }
    void KillTweens(Object* target) { tweens_.KillAll(target); }
    void HoldTween(TweenId id, bool held) { tweens_.Hold(id, held); }
    [[nodiscard]] bool TweenHeld(TweenId id) const { return tweens_.Held(id); }
    [[nodiscard]] size_t ActiveTweens() const { return tweens_.Active(); }

    // --- frames --------------------------------------------------------------
    // Runs one whole frame (with a frame driver: as many frames as it runs for one picture).
    void RunFrame();
    // Hands the frames to `driver` (null: back to the time source alone). The driver must
    // outlive its use; frames run for one picture are at most MAX_FRAMES_PER_PICTURE.
    static constexpr int MAX_FRAMES_PER_PICTURE = 4096;
    void SetFrameDriver(FrameDriver* driver) { driver_ = driver; }
    [[nodiscard]] FrameDriver* Driver() const { return driver_; }
    // Runs frames until quit; then runs the quit hooks and saves the prefs.
    // Where the platform drives the frames (Platform::DriveFrames) it may
    // return before that, or never.
    void Run();
    [[nodiscard]] bool InFrame() const { return inFrame_; }
    // Runs the quit hooks and saves the prefs (once).
    void Shutdown();
    bool Screenshot(const std::string& path) { return platform_->Screenshot(*this, path); }
    // One JSON object describing the running game (engine/Dump.h has the JSON
    // type): scene, frame, time, music, effects; then every active, enabled
    // behaviour adds its own keys.
    [[nodiscard]] nlohmann::json Dump();
    // The buttons a finger can press now (active, interactable, topmost at their centre), in
    // drawing order: [{"name", "rect": [x, y, width, height]}] in screen pixels, y down.
    [[nodiscard]] nlohmann::json ControlsDump() const;

private:
    // What only behaviours, objects and audio sources ask of the engine.
    friend class AudioSource;
    friend class Behaviour;
    friend class Object;
    void StartRoutine(Behaviour* owner, Routine routine) {
        scheduler_.Start(owner, std::move(routine), clock_.FrameCount());
    }
    // Behaviours are never const objects; the const is only the caller's view.
    void StopRoutines(const Behaviour* owner) { scheduler_.Stop(const_cast<Behaviour*>(owner)); }
    void RegisterBehaviour(Behaviour* b) { scene_.Register(b); }
    bool Reparent(Object& object, Object* newParent) { return scene_.Reparent(object, newParent); }
    void RegisterSource(AudioSource* s) { mixer_.Register(s); }
    void NoteClipPlayed(const std::string& name, bool loop) { mixer_.NotePlayed(name, loop); }
    uint64_t NextVoice() { return mixer_.NextVoice(); }

    void StartBehaviours();
    void UpdateBehaviours();
    void AwaitAnswers();
    // The frame's work, up to its picture.
    void FrameWork();
    // Screen pixels to canvas units, on a layout fitted to the screen's shape.
    [[nodiscard]] Vec2 ToCanvas(float x, float y);

    std::unique_ptr<Platform> platform_;
    std::unique_ptr<Prefs> prefs_;
    std::unique_ptr<HttpTransport> transport_;
    std::string dataDir_;
    double httpTimeout_;
    Vec2 canvas_;
    std::mt19937 random_;
    Input input_;

    Clock clock_;
    Scheduler scheduler_;
    Tweens tweens_;
    SceneTree scene_;
    PointerRouter pointers_;
    AudioMixer mixer_;

    std::vector<std::function<void()>> queuedEvents_;

    Ref<Button> hoveredRef_;
    bool hasFocus_ = true;

    std::vector<std::string> opened_;
    std::vector<std::function<void()>> quitHooks_;
    bool quitRequested_ = false;
    bool shutDown_ = false;
    bool inFrame_ = false;
    FramePhase phase_ = FramePhase::Events;
    int64_t startTicks_ = 0;
    bool pictureShown_ = false;  // a first picture has been presented
    FrameDriver* driver_ = nullptr;

    int targetFrameRate_ = 60;
    float canvasMatch_ = -1.0f;  // below 0: follow the screen-fitting rule
    SafeInsets safeArea_;
    ScreenSize fittedScreen_;  // the screen FitToScreen last fitted to
};

}  // namespace engine
