#include "engine/Engine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <stdexcept>
#include <cmath>
#include <thread>

#include "engine/Button.h"
#include "engine/Log.h"
#include "engine/Refusal.h"
#include "engine/Resources.h"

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
      httpTimeout_(options.httpTimeoutSeconds),
      canvas_(options.canvas),
      random_(options.seed),
      clock_(platform_->Now()),
      scene_(scheduler_, tweens_) {
    assert(!g_engine && "only one engine may run at a time");
    if (!(canvas_.x > 0 && canvas_.y > 0)) throw std::invalid_argument("the engine needs a canvas with an area");
    g_engine = this;
    startTicks_ = options.startTicks >= 0
                      ? options.startTicks
                      : std::llround((platform_->WallClockOrigin() + platform_->Now()) *
                                     static_cast<double>(Clock::TICKS_PER_SECOND));
    if (!prefs_) prefs_ = MakeMemoryPrefs();
    SetActivePrefs(prefs_.get());
    transport_ = platform_->MakeTransport();
    scene_.OnFree([this] { mixer_.DropDying(); });
}

Engine::~Engine() {
    // Routines first: their frames may hold references into objects.
    scheduler_.Clear();
    scene_.Clear();
    // Teardown callbacks may have started routines; they never run on.
    scheduler_.Clear();
    tweens_.Clear();
    SetActivePrefs(nullptr);
    g_engine = nullptr;
}

// ---------------------------------------------------------------- frame

void Engine::SwitchScene() {
    if (inFrame_ || scene_.Switching()) {
        Refuse("SwitchScene inside a frame or a scene switch; the load waits for the end of the frame");
        return;
    }
    scene_.SwitchIfRequested(*this);
}

void Engine::RunFrame() {
    for (int k = 1;; ++k) {
        FrameWork();
        FrameDriver* d = driver_;
        if (d) d->AfterFrame(*this);
        // A driver may run several frames for one picture (and let go of the frames meanwhile).
        if (!driver_ || driver_->ShowPicture(*this) || k >= MAX_FRAMES_PER_PICTURE || quitRequested_) break;
    }
    // 8. picture and frame cap
    FitToScreen();
    const bool shownBefore = pictureShown_;
    platform_->Present(*this);
    pictureShown_ = true;
    // Sounds registered to be made later come one a frame from the frame after
    // the first picture on, so neither the first picture nor any frame waits
    // long for them.
    if (shownBefore) Resources::MakeNextClip();
    platform_->WaitForNextFrame(targetFrameRate_);
}

void Engine::FrameWork() {
    inFrame_ = true;
    phase_ = FramePhase::Events;
    // 0. a scene load asked for between frames (start-up, a script's load line)
    scene_.SwitchIfRequested(*this);
    clock_.CountFrame();
    // 1. events, on a layout fitted to the screen
    FitToScreen();
    if (!platform_->PollEvents(*this, input_)) quitRequested_ = true;
    if (!queuedEvents_.empty()) {
        std::vector<std::function<void()>> events;
        events.swap(queuedEvents_);
        for (auto& e : events) e();
    }
    if (driver_) driver_->BeforeTime(*this);
    // 2. time
    clock_.Advance(platform_->Now());
    mixer_.Advance(clock_.UnscaledDeltaTime());
    phase_ = FramePhase::Behaviours;
    // 3, 4. Start and Update
    StartBehaviours();
    UpdateBehaviours();
    phase_ = FramePhase::Late;
    // 5. network answers, routines, delayed work; a store out of reach tries again
    AwaitAnswers();
    scheduler_.Resume(clock_.FrameCount(), clock_.Time(), platform_->IsHeadless());
    for (Object* o : scheduler_.TakeDue(clock_.Time())) scene_.Destroy(o);
    prefs_->Poll();
    // 6. tweens
    tweens_.Advance(clock_.DeltaTime());
    // 7. destruction and scene change
    scene_.Flush();
    const bool switching = scene_.LoadRequested();
    scene_.SwitchIfRequested(*this);
    // A scene built just now starts before its first picture, so that it is
    // never shown in a state its behaviours' Start changes at once (a panel
    // that opens by itself, a game's first brick).
    if (switching && !scene_.LoadRequested()) StartBehaviours();
    // Edges are cleared once the frame has read them, not when it begins, so
    // that input applied between frames (tests, the script runner) still
    // shows as an edge in the next frame.
    input_.BeginFrame();
    inFrame_ = false;
    phase_ = FramePhase::Events;
}

// Headless runs wait here for every request in flight, so that an answer
// always arrives in the frame after its request, however fast the server.
// The real game never waits: answers come when they come.
void Engine::AwaitAnswers() {
    if (!transport_) return;
    transport_->Poll();
    if (!platform_->IsHeadless() || transport_->Simulated()) return;
    using SteadyClock = std::chrono::steady_clock;
    const auto limit = SteadyClock::now() + std::chrono::duration<double>(httpTimeout_);
    while (transport_->InFlight() > 0 && SteadyClock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        transport_->Poll();
    }
}

void Engine::Run() {
    const bool driven = platform_->DriveFrames([this] {
        if (quitRequested_) {
            Shutdown();
            return false;
        }
        RunFrame();
        return true;
    });
    if (driven) return;
    while (!quitRequested_) RunFrame();
    Shutdown();
}

float Engine::PointsToUnits(float points) const {
    const float unit = CanvasToScreen().a;
    return unit > 0 ? points * platform_->PixelsPerPoint() / unit : points;
}

void Engine::Quit() {
    if (platform_->CanQuit()) {
        quitRequested_ = true;
        return;
    }
    if (!prefs_->Save()) Log::Error("the player's data could not be saved");
}

void Engine::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    for (auto& hook : quitHooks_) hook();
    if (!prefs_->SaveBeforeExit()) Log::Error("the player's data could not be saved at quit");
}

void Engine::StartBehaviours() {
    // Index walk up to the count at the start: the list only grows during a frame.
    const auto& list = scene_.Behaviours();
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        if (b->started_ || b->life_ != Life::Alive || !b->IsActiveAndEnabled()) continue;
        b->started_ = true;
        b->Start();
    }
}

void Engine::UpdateBehaviours() {
    // Behaviours made during this loop start next frame.
    const auto& list = scene_.Behaviours();
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        Behaviour* b = list[i];
        if (!b->started_ || b->life_ != Life::Alive || !b->IsActiveAndEnabled()) continue;
        b->Update();
    }
}

// ---------------------------------------------------------------- routines' awaitables

void Routine::promise_type::unhandled_exception() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("a routine failed: ") + Log::Outside(e.what()));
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

// ---------------------------------------------------------------- input

Affine Engine::CanvasToScreen() const {
    const ScreenSize s = Screen();
    const float w = static_cast<float>(std::max(1, s.width));
    const float h = static_cast<float>(std::max(1, s.height));
    float match = canvasMatch_;
    if (match < 0.0f) match = (w / canvas_.x > h / canvas_.y) ? 1.0f : 0.0f;
    float scale;
    if (match == 0.0f) {
        scale = w / canvas_.x;
    } else if (match == 1.0f) {
        scale = h / canvas_.y;
    } else {
        // Blend the two scales in log space, as screen-fitting scalers do.
        const float logW = std::log2(w / canvas_.x), logH = std::log2(h / canvas_.y);
        scale = std::exp2(logW + (logH - logW) * match);
    }
    const float ox = (w - canvas_.x * scale) * 0.5f;
    const float oy = (h - canvas_.y * scale) * 0.5f;
    return {scale, 0, 0, -scale, ox, h - oy};
}

Bounds Engine::ScreenBounds() const {
    const ScreenSize s = Screen();
    const float w = static_cast<float>(std::max(1, s.width));
    const float h = static_cast<float>(std::max(1, s.height));
    const Affine m = CanvasToScreen();
    const float scale = m.a, ox = m.tx, oy = h - m.ty;
    // Whole numbers where the reference shape fills the screen (ox = oy = 0).
    return {{-ox / scale + 0.0f, -oy / scale + 0.0f}, {w / scale, h / scale}};
}

Bounds Engine::SafeBounds() const {
    const Bounds all = ScreenBounds();
    const float scale = CanvasToScreen().a;
    if (!(scale > 0.0f)) return all;
    const SafeInsets& i = safeArea_;
    return {{all.origin.x + i.left / scale, all.origin.y + i.bottom / scale},
            {std::max(0.0f, all.size.x - (i.left + i.right) / scale),
             std::max(0.0f, all.size.y - (i.top + i.bottom) / scale)}};
}

void Engine::SetSafeArea(float top, float right, float bottom, float left) {
    const auto clean = [](float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; };
    SafeInsets i{clean(top), clean(right), clean(bottom), clean(left)};
    const ScreenSize s = Screen();
    // Never more than the screen: the two insets of an axis share it by their sizes.
    const auto fit = [](float& a, float& b, float room) {
        room = std::max(0.0f, room);
        if (a + b > room) {
            const float k = room / (a + b);
            a *= k;
            b *= k;
        }
    };
    fit(i.left, i.right, static_cast<float>(s.width));
    fit(i.top, i.bottom, static_cast<float>(s.height));
    safeArea_ = i;
    FitToScreen();
}

void Engine::FitToScreen() {
    fittedScreen_ = Screen();
    struct Walk {
        void operator()(Object& o) const {
            if (o.IsDestroyed()) return;
            o.FitToArea();
            // Parents first: a stretched child may follow a stretched parent.
            for (auto& child : o.Children()) (*this)(*child);
        }
    };
    for (auto& root : scene_.Roots()) Walk{}(*root);
}

Vec2 Engine::ToCanvas(float x, float y) {
    const ScreenSize s = Screen();
    if (s.width != fittedScreen_.width || s.height != fittedScreen_.height) FitToScreen();
    return CanvasToScreen().Inverse().Apply({x, y});
}

void Engine::PointerDown(int pointer, float x, float y) { pointers_.Down(pointer, ToCanvas(x, y), scene_.Roots()); }

void Engine::PointerUp(int pointer, float x, float y) { pointers_.Up(pointer, ToCanvas(x, y), scene_.Roots()); }

Button* Engine::FindButton(std::string_view name) const {
    Button* found = nullptr;
    VisitActive([&](Object& o) {
        if (found || o.name != name) return;
        if (auto* b = o.GetComponent<Button>(); b && b->Enabled() && b->Interactable()) found = b;
    });
    return found;
}

// ---------------------------------------------------------------- services

size_t Engine::RequestsInFlight() const { return transport_ ? transport_->InFlight() : 0; }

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

}  // namespace engine
