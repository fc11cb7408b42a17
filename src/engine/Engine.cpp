#include "engine/Engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/Button.h"
#include "engine/Graphic.h"
#include "engine/Log.h"

namespace engine {

namespace {
Engine* g_engine = nullptr;
}

Engine& Engine::Get() {
    assert(g_engine && "no engine is running");
    return *g_engine;
}

bool Engine::Exists() { return g_engine != nullptr; }

Engine::Engine(std::unique_ptr<Platform> platform, EngineOptions options)
    : platform_(std::move(platform)),
      prefs_(std::move(options.prefs)),
      dataDir_(std::move(options.dataDir)),
      random_(options.seed) {
    assert(!g_engine && "only one engine may run at a time");
    g_engine = this;
    if (!prefs_) prefs_ = MakeMemoryPrefs();
    SetActivePrefs(prefs_.get());
    transport_ = platform_->MakeTransport();
    lastNow_ = platform_->Now();
}

Engine::~Engine() {
    // Routines first: their frames may hold references into objects.
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    // A copy: teardown handlers may create objects, which are freed below with the rest.
    std::vector<Object*> all;
    for (auto& root : roots_) all.push_back(root.get());
    for (Object* o : all) Destroy(o);
    FlushDestroyed();
    roots_.clear();
    // Teardown callbacks may have started routines; they never run.
    for (auto& r : routines_)
        if (r.handle) r.handle.destroy();
    routines_.clear();
    tweens_.clear();
    SetActivePrefs(nullptr);
    g_engine = nullptr;
}

// ---------------------------------------------------------------- objects

Object* Engine::CreateObject(std::string name, Object* parent) {
    auto owned = std::make_unique<Object>(std::move(name));
    Object* raw = owned.get();
    raw->parent_ = parent;
    if (parent)
        parent->children_.push_back(std::move(owned));
    else
        roots_.push_back(std::move(owned));
    return raw;
}

void Engine::MarkDestroyed(Object* object) {
    if (object->destroyed_) return;
    const bool wasActive = object->ActiveInHierarchy();
    if (wasActive) object->PropagateActive(false);  // OnDisable, routines end
    object->destroyed_ = true;
    object->Release();
    for (auto& c : object->components_) {
        c->destroyed_ = true;
        c->Release();
    }
    for (auto& child : object->children_) MarkDestroyed(child.get());
    KillTweens(object);
}

void Engine::Destroy(Object* object) {
    if (!object || object->destroyed_) return;
    MarkDestroyed(object);
    pendingDestroy_.push_back(object);
}

void Engine::Destroy(Object* object, float delay) {
    if (!object) return;
    delayedDestroy_.push_back({Ref<Object>(object), time_ + delay});
}

void Engine::DontDestroyOnLoad(Object* object) {
    if (!object) return;
    while (object->parent_) object = object->parent_;
    object->survives_ = true;
}

void Engine::VisitActive(const std::function<void(Object&)>& fn) const {
    struct Walk {
        const std::function<void(Object&)>& fn;
        void operator()(Object& o) const {
            if (!o.activeSelf_ || o.destroyed_) return;
            fn(o);
            for (auto& c : o.children_) (*this)(*c);
        }
    };
    Walk walk{fn};
    for (auto& r : roots_) walk(*r);
}

Object* Engine::FindActive(std::string_view name) const {
    Object* found = nullptr;
    VisitActive([&](Object& o) {
        if (!found && o.name == name) found = &o;
    });
    return found;
}

bool Engine::IsDead(const Behaviour* b) { return b->destroyed_; }

// Frees objects destroyed this frame: OnDestroy runs children first, then the
// memory goes. OnDestroy may destroy more, so this loops until nothing is left.
void Engine::FlushDestroyed() {
    while (!pendingDestroy_.empty()) {
        std::vector<Object*> batch;
        batch.swap(pendingDestroy_);
        // An object whose ancestor is also going is freed with that ancestor.
        std::vector<Object*> tops;
        for (Object* o : batch) {
            bool ancestorGoing = false;
            for (Object* p = o->parent_; p; p = p->parent_)
                if (p->destroyed_ && std::find(batch.begin(), batch.end(), p) != batch.end()) ancestorGoing = true;
            if (!ancestorGoing) tops.push_back(o);
        }
        struct CallDestroy {
            void operator()(Object& o) const {
                for (auto& c : o.children_) (*this)(*c);
                for (auto& c : o.components_) c->OnDestroy();
            }
        };
        for (Object* o : tops) CallDestroy{}(*o);
        SweepRoutines();
        // Nothing may point at the memory once it goes.
        std::erase_if(behaviours_, [](Behaviour* b) { return b->destroyed_; });
        std::erase_if(sources_, [](AudioSource* s) { return IsDead(s); });
        for (Object* o : tops) {
            auto& list = o->parent_ ? o->parent_->children_ : roots_;
            auto it = std::find_if(list.begin(), list.end(), [o](auto& p) { return p.get() == o; });
            if (it != list.end()) list.erase(it);
        }
    }
}

// ---------------------------------------------------------------- scenes

void Engine::RegisterScene(std::string name, SceneBuilder builder) { scenes_[std::move(name)] = std::move(builder); }

bool Engine::HasScene(std::string_view name) const { return scenes_.find(name) != scenes_.end(); }

void Engine::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        Log::Error("no scene named " + std::string(name));
        return;
    }
    nextScene_ = std::string(name);
    sceneRequested_ = true;
    if (!inFrame_) SwitchScene();
}

void Engine::SwitchScene() {
    if (!sceneRequested_) return;
    sceneRequested_ = false;
    // Copies, pass after pass: OnDisable and OnDestroy may create objects (a
    // singleton reached on the way out); those belong to the old scene and go
    // too. The bound stops handlers that would create objects forever.
    constexpr int MAX_UNLOAD_PASSES = 8;
    for (int pass = 0; pass < MAX_UNLOAD_PASSES; ++pass) {
        std::vector<Object*> leaving;
        for (auto& root : roots_)
            if (!root->survives_ && !root->destroyed_) leaving.push_back(root.get());
        if (leaving.empty()) break;
        for (Object* o : leaving) Destroy(o);
        FlushDestroyed();
    }
    // Survivors keep their delayed destroys.
    std::erase_if(delayedDestroy_, [](const DelayedDestroy& d) { return !d.target; });
    activeScene_ = nextScene_;
    auto it = scenes_.find(activeScene_);
    if (it != scenes_.end()) it->second(*this);
}

// ---------------------------------------------------------------- frame

void Engine::RunFrame() {
    inFrame_ = true;
    ++frame_;
    // 1. events
    if (!platform_->PollEvents(*this, input_)) quitRequested_ = true;
    if (!queuedEvents_.empty()) {
        std::vector<std::function<void()>> events;
        events.swap(queuedEvents_);
        for (auto& e : events) e();
    }
    // 2. time
    AdvanceTime();
    AdvanceAudio();
    // 3, 4. Start and Update
    StartBehaviours();
    UpdateBehaviours();
    // 5. network answers, routines, delayed work; a store out of reach tries again
    RunRoutines();
    prefs_->Poll();
    // 6. tweens
    AdvanceTweens();
    // 7. destruction and scene change
    FlushDestroyed();
    SwitchScene();
    // Edges are cleared once the frame has read them, not when it begins, so
    // that input applied between frames (tests, the script runner) still
    // shows as an edge in the next frame.
    input_.BeginFrame();
    inFrame_ = false;
    // 8. picture and frame cap
    platform_->Present(*this);
    platform_->WaitForNextFrame(targetFrameRate_);
}

void Engine::Run() {
    while (!quitRequested_) RunFrame();
    Shutdown();
}

void Engine::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    for (auto& hook : quitHooks_) hook();
    if (!prefs_->SaveBeforeExit()) Log::Error("the player's data could not be saved at quit");
}

void Engine::AdvanceTime() {
    const double now = platform_->Now();
    double elapsed = now - lastNow_;
    lastNow_ = now;
    if (elapsed < 0.0) elapsed = 0.0;
    unscaledDeltaTime_ = static_cast<float>(std::min(elapsed, static_cast<double>(MAX_DELTA)));
    deltaTime_ = unscaledDeltaTime_ * timeScale_;
    time_ += deltaTime_;
}

void Engine::StartBehaviours() {
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours_[i];
        if (b->started_ || b->destroyed_ || !b->IsActiveAndEnabled()) continue;
        b->started_ = true;
        b->Start();
    }
}

void Engine::UpdateBehaviours() {
    // Behaviours made during this loop start next frame; index walk because
    // the list may grow.
    const size_t n = behaviours_.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = behaviours_[i];
        if (!b->started_ || b->destroyed_ || !b->IsActiveAndEnabled()) continue;
        b->Update();
    }
}

// ---------------------------------------------------------------- routines

void Engine::StartRoutine(Behaviour* owner, Routine routine) {
    Routine::Handle h = routine.Release();
    if (!h) return;
    if (!owner || owner->destroyed_ || !owner->GetObject() || !owner->GetObject()->ActiveInHierarchy()) {
        // As in common engines: an inactive object cannot run routines.
        h.destroy();
        return;
    }
    routines_.push_back({h, Ref<Behaviour>(owner), false});
    ResumeRoutine(routines_.size() - 1);
}

void Engine::ResumeRoutine(size_t index) {
    Routine::Handle h = routines_[index].handle;
    h.promise().wait = Routine::WaitKind::None;
    running_.push_back(h);
    h.resume();
    running_.pop_back();
    // The list may have grown during the resume; the index still holds.
    if (h.done()) routines_[index].dead = true;
}

void Engine::StopRoutines(const Behaviour* owner) {
    for (auto& r : routines_)
        if (!r.dead && r.owner.Get() == owner) r.dead = true;
    // Also routines whose owner is already unreachable through its Ref.
    for (auto& r : routines_)
        if (!r.dead && !r.owner) r.dead = true;
}

void Engine::StopRoutines(const Object* object) {
    for (auto& r : routines_) {
        if (r.dead) continue;
        Behaviour* b = r.owner.Get();
        if (!b) {
            r.dead = true;
            continue;
        }
        for (const Object* o = b->GetObject(); o; o = o->Parent())
            if (o == object) {
                r.dead = true;
                break;
            }
    }
}

// A killed routine's frame is destroyed here, in one place, and never while it runs.
void Engine::SweepRoutines() {
    std::erase_if(routines_, [this](RoutineEntry& r) {
        if (!r.dead) return false;
        if (std::find(running_.begin(), running_.end(), r.handle) != running_.end()) return false;
        r.handle.destroy();
        return true;
    });
}

void Engine::RunRoutines() {
    if (transport_) transport_->Poll();
    const size_t n = routines_.size();
    for (size_t i = 0; i < n; ++i) {
        RoutineEntry& r = routines_[i];
        if (r.dead) continue;
        Behaviour* owner = r.owner.Get();
        if (!owner || !owner->GetObject() || !owner->GetObject()->ActiveInHierarchy()) {
            r.dead = true;
            continue;
        }
        const auto& p = r.handle.promise();
        bool ready = false;
        switch (p.wait) {
            case Routine::WaitKind::Seconds:
                ready = frame_ > p.frame && time_ >= p.until;
                break;
            case Routine::WaitKind::Frame:
                ready = frame_ > p.frame;
                break;
            case Routine::WaitKind::Http:
                ready = !p.request || p.request->done;
                break;
            case Routine::WaitKind::None:
                ready = true;
                break;
        }
        if (ready) ResumeRoutine(i);
    }
    SweepRoutines();
    if (!delayedDestroy_.empty()) {
        std::vector<Object*> due;
        std::erase_if(delayedDestroy_, [&](DelayedDestroy& d) {
            if (!d.target) return true;
            if (time_ < d.at) return false;
            due.push_back(d.target.Get());
            return true;
        });
        for (Object* o : due) Destroy(o);
    }
}

void Routine::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("a routine failed: ") + e.what());
    } catch (...) {
        Log::Error("a routine failed");
    }
}

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = Routine::WaitKind::Seconds;
    p.until = Engine::Get().Time() + seconds;
    p.frame = Engine::Get().FrameCount();
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = Routine::WaitKind::Frame;
    p.frame = Engine::Get().FrameCount();
}

bool WaitForAnswer::await_ready() const noexcept { return !request || request->done; }

void WaitForAnswer::await_suspend(Routine::Handle h) const noexcept {
    auto& p = h.promise();
    p.wait = Routine::WaitKind::Http;
    p.request = request;
    p.frame = Engine::Get().FrameCount();
}

// ---------------------------------------------------------------- tweens

float Evaluate(Ease ease, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    constexpr float BACK = 1.70158f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::InQuad:
            return t * t;
        case Ease::OutQuad:
            return t * (2.0f - t);
        case Ease::InOutQuad:
            return t < 0.5f ? 2.0f * t * t : -1.0f + (4.0f - 2.0f * t) * t;
        case Ease::OutBack: {
            const float u = t - 1.0f;
            return 1.0f + (BACK + 1.0f) * u * u * u + BACK * u * u;
        }
        case Ease::InBack:
            return (BACK + 1.0f) * t * t * t - BACK * t * t;
        case Ease::OutCubic: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InOutSine:
            return 0.5f - 0.5f * std::cos(t * 3.14159265f);
    }
    return t;
}

namespace {
Vec2 ReadProperty(const Object& o, TweenProperty p) { return p == TweenProperty::Scale ? o.scale : o.position; }
void WriteProperty(Object& o, TweenProperty p, Vec2 v) {
    if (p == TweenProperty::Scale)
        o.scale = v;
    else
        o.position = v;
}
}  // namespace

TweenId Engine::StartTween(Object* target, TweenSpec tween) {
    if (!target) return 0;
    // A new tween of a property replaces the one running on it.
    for (auto& t : tweens_)
        if (!t.dead && t.target.Get() == target && t.tween.property == tween.property) t.dead = true;
    const TweenId id = ++lastTween_;
    const Vec2 from = ReadProperty(*target, tween.property);
    tweens_.push_back({id, Ref<Object>(target), std::move(tween), from});
    return id;
}

void Engine::KillTween(TweenId id) {
    for (auto& t : tweens_)
        if (t.id == id) t.dead = true;
}

void Engine::KillTweens(Object* target) {
    for (auto& t : tweens_)
        if (t.target.Get() == target || !t.target) t.dead = true;
}

void Engine::AdvanceTweens() {
    const size_t n = tweens_.size();
    for (size_t i = 0; i < n; ++i) {
        TweenEntry& t = tweens_[i];
        if (t.dead) continue;
        Object* o = t.target.Get();
        if (!o) {
            t.dead = true;
            continue;
        }
        const float duration = std::max(t.tween.duration, 1e-6f);
        t.elapsed += deltaTime_;
        bool finished = false;
        if (t.elapsed >= duration) {
            if (t.tween.loops < 0) {
                t.elapsed = std::fmod(t.elapsed, duration);
                t.forward = !t.forward;
            } else {
                t.elapsed = duration;
                finished = true;
            }
        }
        const float k = Evaluate(t.tween.ease, t.elapsed / duration);
        const Vec2 a = t.forward ? t.from : t.tween.to;
        const Vec2 b = t.forward ? t.tween.to : t.from;
        WriteProperty(*o, t.tween.property, a + (b - a) * k);
        if (finished) {
            t.dead = true;
            // The callback may start tweens, which may move the list.
            auto done = std::move(t.tween.onComplete);
            if (done) done();
        }
    }
    std::erase_if(tweens_, [](const TweenEntry& t) { return t.dead; });
}

// ---------------------------------------------------------------- audio

void Engine::AdvanceAudio() {
    const double dt = unscaledDeltaTime_;
    if (recording_) {
        const double want = dt * AUDIO_RATE + audioCarry_;
        const auto frames = static_cast<size_t>(want);
        audioCarry_ = want - static_cast<double>(frames);
        mixBuffer_.assign(frames * 2, 0.0f);
        for (AudioSource* s : sources_)
            if (!IsDead(s) && s->IsPlaying() && !s->IsPaused()) s->MixInto(mixBuffer_.data(), frames);
        for (float v : mixBuffer_) {
            const float c = std::clamp(v, -1.0f, 1.0f);
            recorded_.push_back(static_cast<int16_t>(std::lround(c * 32767.0f)));
        }
    }
    const size_t n = sources_.size();
    for (size_t i = 0; i < n; ++i)
        if (!IsDead(sources_[i])) sources_[i]->Advance(dt);
}

std::vector<Engine::PlayedClip> Engine::TakePlayedClips() {
    std::vector<PlayedClip> out;
    out.swap(played_);
    return out;
}

// ---------------------------------------------------------------- input

Affine Engine::CanvasToScreen() const {
    const ScreenSize s = Screen();
    const float w = static_cast<float>(std::max(1, s.width));
    const float h = static_cast<float>(std::max(1, s.height));
    float match = canvasMatch_;
    if (match < 0.0f) match = (w / CANVAS.x > h / CANVAS.y) ? 1.0f : 0.0f;
    // Blend the two scales in log space, as screen-fitting scalers do.
    const float logW = std::log2(w / CANVAS.x), logH = std::log2(h / CANVAS.y);
    const float scale = std::exp2(logW + (logH - logW) * match);
    const float ox = (w - CANVAS.x * scale) * 0.5f;
    const float oy = (h - CANVAS.y * scale) * 0.5f;
    return {scale, 0, 0, -scale, ox, h - oy};
}

Object* Engine::HitTest(Vec2 canvasPoint, Button** button) const {
    Object* hit = nullptr;
    struct Walk {
        Vec2 p;
        Object*& hit;
        void operator()(Object& o, const Affine& parent) const {
            if (!o.ActiveSelf() || o.IsDestroyed()) return;
            const Affine m = parent * o.LocalToParent();
            bool target = false;
            for (auto& c : o.Components()) {
                if (IsDead(c.get()) || !c->Enabled()) continue;
                if (dynamic_cast<Button*>(c.get())) target = true;
                if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->raycastTarget) target = true;
            }
            if (target) {
                const Vec2 local = m.Inverse().Apply(p);
                if (local.x >= 0 && local.y >= 0 && local.x <= o.size.x && local.y <= o.size.y) hit = &o;
            }
            for (auto& c : o.Children()) (*this)(*c, m);
        }
    };
    Walk walk{canvasPoint, hit};
    for (auto& r : roots_) walk(*r, Affine{});
    *button = nullptr;
    for (Object* o = hit; o; o = o->Parent())
        if (auto* b = o->GetComponent<Button>(); b && b->Enabled()) {
            *button = b;
            break;
        }
    return hit;
}

void Engine::PointerDown(float x, float y) {
    const Vec2 p = CanvasToScreen().Inverse().Apply({x, y});
    Button* b = nullptr;
    HitTest(p, &b);
    if (b && b->Interactable()) PressButton(*b);
}

void Engine::PointerUp(float x, float y) {
    Button* pressed = pressedRef_.Get();
    if (!pressed) return;
    const Vec2 p = CanvasToScreen().Inverse().Apply({x, y});
    Button* b = nullptr;
    HitTest(p, &b);
    ReleaseButton(*pressed, b == pressed);
}

void Engine::PressButton(Button& button) {
    if (Button* old = pressedRef_.Get(); old && old != &button) old->PointerUp(false);
    pressedRef_ = Ref<Button>(&button);
    button.PointerDown();
}

void Engine::ReleaseButton(Button& button, bool over) {
    if (pressedRef_.Get() == &button) pressedRef_.Reset();
    button.PointerUp(over);
}

Button* Engine::FindButton(std::string_view name) const {
    Button* found = nullptr;
    VisitActive([&](Object& o) {
        if (found || o.name != name) return;
        if (auto* b = o.GetComponent<Button>(); b && b->Enabled() && b->Interactable()) found = b;
    });
    return found;
}

// ---------------------------------------------------------------- services

void Engine::Send(std::shared_ptr<HttpRequest> request) {
    if (!request) return;
    if (!transport_) {
        request->done = true;
        request->error = "no network transport";
        return;
    }
    transport_->Start(std::move(request));
}

bool Engine::OpenAddress(const std::string& address) {
    opened_.push_back(address);
    return platform_->OpenAddress(address);
}

int Engine::RandomRange(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    // In 64 bits: the width of a range such as [INT_MIN, INT_MAX) does not fit an int.
    const auto range = static_cast<uint32_t>(static_cast<int64_t>(maxExclusive) - min);
    // Rejection keeps the draw uniform and the same on every standard library.
    const uint32_t limit = UINT32_MAX - UINT32_MAX % range;
    uint32_t r;
    do {
        r = static_cast<uint32_t>(random_());
    } while (r >= limit);
    return static_cast<int>(static_cast<int64_t>(min) + r % range);
}

nlohmann::json Engine::Dump() {
    nlohmann::json out;
    out["scene"] = activeScene_;
    out["frame"] = frame_;
    out["time"] = std::round(time_ * 1e6) / 1e6;
    out["timeScale"] = timeScale_;
    // What is heard: looping sources that play now, and one-shots since the last dump.
    auto music = nlohmann::json::array();
    for (AudioSource* src : sources_)
        if (!IsDead(src) && src->loop && src->IsPlaying() && src->GetObject()) music.push_back(src->GetObject()->name);
    out["music"] = music;
    auto effects = nlohmann::json::array();
    for (auto& p : TakePlayedClips())
        if (!p.loop) effects.push_back(p.name);
    out["effects"] = effects;
    VisitActive([&](Object& o) {
        for (auto& c : o.Components())
            if (!IsDead(c.get()) && c->Enabled()) c->Dump(out);
    });
    return out;
}

}  // namespace engine
