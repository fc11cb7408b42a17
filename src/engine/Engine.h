#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Audio.h"
#include "engine/Behaviour.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/Prefs.h"
#include "engine/Routine.h"
#include "engine/Tween.h"

namespace engine {

class Button;

struct EngineOptions {
    uint32_t seed = 0;
    std::string dataDir;           // persistent data folder ("" = none)
    std::unique_ptr<Prefs> prefs;  // the store; a memory store when empty
};

// The engine: owns the scene's objects, runs the frame, keeps time, routines,
// tweens, audio sources and the pieces the game reaches through static
// accessors. One engine exists at a time.
//
// One frame: poll events (input edges, pointer, quit); advance time; Start;
// Update in creation order; HTTP answers and routines; tweens; destroy what
// was destroyed and switch scene; render, present, wait for the frame cap.
class Engine {
public:
    static constexpr float MAX_DELTA = 1.0f / 3.0f;
    static constexpr Vec2 CANVAS{720.0f, 1280.0f};

    Engine(std::unique_ptr<Platform> platform, EngineOptions options);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Get();
    [[nodiscard]] static bool Exists();

    // --- objects -------------------------------------------------------------
    Object* CreateObject(std::string name, Object* parent = nullptr);
    // Marks the object (and its children) destroyed; it is freed at the end of the frame.
    void Destroy(Object* object);
    // Destroys the object `delay` seconds of scaled time from now.
    void Destroy(Object* object, float delay);
    void DontDestroyOnLoad(Object* object);
    [[nodiscard]] const std::vector<std::unique_ptr<Object>>& Roots() const { return roots_; }
    [[nodiscard]] std::vector<std::unique_ptr<Object>>& MutableRoots() { return roots_; }
    // First active object with that name, depth first in drawing order.
    [[nodiscard]] Object* FindActive(std::string_view name) const;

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
    void VisitActive(const std::function<void(Object&)>& fn) const;

    // --- scenes --------------------------------------------------------------
    using SceneBuilder = std::function<void(Engine&)>;
    void RegisterScene(std::string name, SceneBuilder builder);
    [[nodiscard]] bool HasScene(std::string_view name) const;
    // Takes effect at the end of the frame (or at once before the first frame).
    void LoadScene(std::string_view name);
    [[nodiscard]] const std::string& ActiveScene() const { return activeScene_; }

    // --- time ----------------------------------------------------------------
    [[nodiscard]] float DeltaTime() const { return deltaTime_; }
    [[nodiscard]] float UnscaledDeltaTime() const { return unscaledDeltaTime_; }
    [[nodiscard]] float TimeScale() const { return timeScale_; }
    void SetTimeScale(float scale) { timeScale_ = scale < 0.0f ? 0.0f : scale; }
    // Scaled seconds since the start.
    [[nodiscard]] double Time() const { return time_; }
    [[nodiscard]] uint64_t FrameCount() const { return frame_; }
    [[nodiscard]] int TargetFrameRate() const { return targetFrameRate_; }
    void SetTargetFrameRate(int fps) { targetFrameRate_ = fps; }
    // The wall clock: seconds since 1970-01-01 00:00:00 local time, read fresh.
    [[nodiscard]] double ClockNow() const { return platform_->WallClockOrigin() + platform_->Now(); }

    // --- input ---------------------------------------------------------------
    [[nodiscard]] Input& GetInput() { return input_; }
    // Pointer in screen pixels (y down), from the back end.
    void PointerDown(float x, float y);
    void PointerUp(float x, float y);
    // Presses or releases a button directly, as a pointer on it would.
    void PressButton(Button& button);
    void ReleaseButton(Button& button, bool over);
    // The active, interactable button whose object has that name.
    [[nodiscard]] Button* FindButton(std::string_view name) const;

    // --- canvas --------------------------------------------------------------
    [[nodiscard]] ScreenSize Screen() const { return platform_->Screen(); }
    // 0: the canvas scales with the screen width; 1: with the height; below 0:
    // whichever keeps the whole canvas on screen.
    [[nodiscard]] float CanvasMatch() const { return canvasMatch_; }
    void SetCanvasMatch(float match) { canvasMatch_ = match; }
    // Canvas (layout units, y up) to screen pixels (y down), letterboxed.
    [[nodiscard]] Affine CanvasToScreen() const;

    // --- audio, prefs, http, application, random --------------------------------
    [[nodiscard]] AudioOutput& Audio() { return platform_->Audio(); }
    // Every clip started since the last call, with whether it loops.
    struct PlayedClip {
        std::string name;
        bool loop;
    };
    std::vector<PlayedClip> TakePlayedClips();
    // Mixed output of every playing source, when recording (see StartRecording).
    void StartRecording() { recording_ = true; }
    [[nodiscard]] const std::vector<int16_t>& Recording() const { return recorded_; }
    // Moves what was recorded so far into `into` (replacing its contents), so that
    // a long recording can go to a file piece by piece.
    void TakeRecording(std::vector<int16_t>& into) {
        into.clear();
        into.swap(recorded_);
    }

    [[nodiscard]] Prefs& GetPrefs() { return *prefs_; }
    void Send(std::shared_ptr<HttpRequest> request);
    void SetTransport(std::unique_ptr<HttpTransport> transport) { transport_ = std::move(transport); }

    bool OpenAddress(const std::string& address);
    [[nodiscard]] const std::vector<std::string>& OpenedAddresses() const { return opened_; }
    void Quit() { quitRequested_ = true; }
    [[nodiscard]] bool QuitRequested() const { return quitRequested_; }
    void AddQuitHook(std::function<void()> hook) { quitHooks_.push_back(std::move(hook)); }
    [[nodiscard]] const std::string& DataPath() const { return dataDir_; }
    [[nodiscard]] bool NetworkReachable() const { return platform_->NetworkReachable(); }
    [[nodiscard]] bool IsHeadless() const { return platform_->IsHeadless(); }

    // Uniform integer in [min, maxExclusive).
    int RandomRange(int min, int maxExclusive);

    // --- tweens --------------------------------------------------------------
    TweenId StartTween(Object* target, TweenSpec tween);
    void KillTween(TweenId id);
    void KillTweens(Object* target);
    [[nodiscard]] size_t ActiveTweens() const { return tweens_.size(); }

    // --- frames --------------------------------------------------------------
    // Runs one whole frame.
    void RunFrame();
    // Runs frames until quit; then runs the quit hooks and saves the prefs.
    void Run();
    // Runs the quit hooks and saves the prefs (once).
    void Shutdown();
    bool Screenshot(const std::string& path) { return platform_->Screenshot(*this, path); }
    // One JSON object describing the running game.
    [[nodiscard]] nlohmann::json Dump();

    // --- used by Behaviour, Object and AudioSource ---------------------------
    void StartRoutine(Behaviour* owner, Routine routine);
    void StopRoutines(const Behaviour* owner);
    void StopRoutines(const Object* object);
    void RegisterBehaviour(Behaviour* b) { behaviours_.push_back(b); }
    void RegisterSource(AudioSource* s) { sources_.push_back(s); }
    void NoteClipPlayed(const std::string& name, bool loop) { played_.push_back({name, loop}); }
    uint64_t NextVoice() { return ++lastVoice_; }
    [[nodiscard]] static bool IsDead(const Behaviour* b);
    // Work for the event step of the next frame (the script runner's input).
    void QueueEvent(std::function<void()> event) { queuedEvents_.push_back(std::move(event)); }

private:
    struct RoutineEntry {
        Routine::Handle handle;
        Ref<Behaviour> owner;
        bool dead = false;
    };
    struct TweenEntry {
        TweenId id;
        Ref<Object> target;
        TweenSpec tween;
        Vec2 from;
        float elapsed = 0.0f;
        bool forward = true;
        bool dead = false;
    };
    struct DelayedDestroy {
        Ref<Object> target;
        double at;
    };

    void AdvanceTime();
    void StartBehaviours();
    void UpdateBehaviours();
    void RunRoutines();
    void AdvanceTweens();
    void AdvanceAudio();
    void FlushDestroyed();
    void SwitchScene();
    void MarkDestroyed(Object* object);
    void FreeObject(std::unique_ptr<Object>& slot);
    void ResumeRoutine(size_t index);
    void SweepRoutines();
    Object* HitTest(Vec2 canvasPoint, Button** button) const;

    std::unique_ptr<Platform> platform_;
    std::unique_ptr<Prefs> prefs_;
    std::unique_ptr<HttpTransport> transport_;
    std::string dataDir_;
    std::mt19937 random_;
    Input input_;

    std::vector<std::unique_ptr<Object>> roots_;
    std::vector<Behaviour*> behaviours_;  // creation order; destroyed ones removed at flush
    std::vector<AudioSource*> sources_;
    std::vector<Object*> pendingDestroy_;
    std::vector<DelayedDestroy> delayedDestroy_;

    std::map<std::string, SceneBuilder, std::less<>> scenes_;
    std::string activeScene_;
    std::string nextScene_;
    bool sceneRequested_ = false;

    std::vector<RoutineEntry> routines_;
    std::vector<Routine::Handle> running_;  // routines being resumed, innermost last
    std::vector<std::function<void()>> queuedEvents_;

    std::vector<TweenEntry> tweens_;
    TweenId lastTween_ = 0;

    std::vector<PlayedClip> played_;
    uint64_t lastVoice_ = 0;
    bool recording_ = false;
    std::vector<int16_t> recorded_;
    std::vector<float> mixBuffer_;
    double audioCarry_ = 0.0;

    Ref<Button> pressedRef_;

    std::vector<std::string> opened_;
    std::vector<std::function<void()>> quitHooks_;
    bool quitRequested_ = false;
    bool shutDown_ = false;
    bool inFrame_ = false;

    float deltaTime_ = 0.0f;
    float unscaledDeltaTime_ = 0.0f;
    float timeScale_ = 1.0f;
    double time_ = 0.0;
    double lastNow_ = 0.0;
    uint64_t frame_ = 0;
    int targetFrameRate_ = 60;
    float canvasMatch_ = -1.0f;  // below 0: follow the screen-fitting rule
};

}  // namespace engine
