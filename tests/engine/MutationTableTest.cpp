// Every mutation a scene can make, from inside every callback the engine
// makes: none may corrupt memory (this runs under the sanitizers too), leave a
// dying thing behind or stop the frame loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Routine.h"
#include "tests/support/LogCapture.h"
#include "tests/support/World.h"

namespace {

using engine::Object;
using engine::Ref;

// The places a mutation can fire from. RoutineLocal is the destructor of a coroutine's local, and
// Builder is the function that builds the scene. The values index NAMES and AllCases counts up to
// Builder, so a new one goes before Builder, with its name at the same position.
enum class When { Awake, OnEnable, Start, Update, OnDisable, OnDestroy, Routine, RoutineLocal, TweenDone, Builder };
// LoadScene has to stay last, since AllCases counts up to it.
enum class What { Create, AddComponent, Reparent, Destroy, Deactivate, StartRoutine, LoadScene };

const char* Name(When w) {
    constexpr const char* NAMES[] = {"Awake",     "OnEnable", "Start",        "Update",    "OnDisable",
                                     "OnDestroy", "Routine",  "RoutineLocal", "TweenDone", "Builder"};
    return NAMES[static_cast<int>(w)];
}
const char* Name(What w) {
    constexpr const char* NAMES[] = {"Create",     "AddComponent", "Reparent", "Destroy",
                                     "Deactivate", "StartRoutine", "LoadScene"};
    return NAMES[static_cast<int>(w)];
}

engine::Engine& E() { return engine::Engine::Get(); }

class Marker : public engine::Behaviour {};

// Needs another frame to finish, so it is still outstanding when StartRoutine returns.
engine::Routine Brief() { co_await engine::NextFrame{}; }

void Mutate(What what, engine::Behaviour& self) {
    Object* o = self.GetObject();
    switch (what) {
        case What::Create:
            // A null result is a refusal, which the test allows.
            if (Object* made = E().CreateObject("made", o)) made->AddComponent<Marker>();
            break;
        case What::AddComponent:
            o->AddComponent<Marker>();
            break;
        case What::Reparent:
            // The actor begins as a root, so the first firing moves it under the anchor and a
            // later one takes it out again. The next line then asks for the anchor to go under the
            // actor, which would close a loop if both moves took effect.
            o->SetParent(o->Parent() ? nullptr : E().FindActive("anchor"));
            if (Object* anchor = E().FindActive("anchor")) anchor->SetParent(o);
            break;
        case What::Destroy:
            E().Destroy(o);
            break;
        case What::Deactivate:
            o->SetActive(false);
            break;
        case What::StartRoutine:
            self.StartRoutine(Brief());
            break;
        case What::LoadScene:
            E().LoadScene("Other");
            break;
    }
}

// Makes one kind of mutation from one kind of callback. Every callback reports to Fire under its
// own name and Fire lets only the chosen one through, so a single class serves the whole table.
class Actor : public engine::Behaviour {
public:
    Actor(When when, What what) : when_(when), what_(what) {}
    void Fire(When now) {
        // A few times at most: a mutation may bring its own callback round again.
        if (now != when_ || fired_ >= 3) return;
        // Counted before the mutation, which may call Fire again before it returns; counted
        // afterwards, the limit would not stop such a recursion. Nothing here touches the actor
        // once Mutate has run.
        ++fired_;
        Mutate(what_, *this);
    }

protected:
    void Awake() override { Fire(When::Awake); }
    void OnEnable() override { Fire(When::OnEnable); }
    void Start() override;
    void Update() override { Fire(When::Update); }
    void OnDisable() override { Fire(When::OnDisable); }
    void OnDestroy() override { Fire(When::OnDestroy); }

private:
    When when_;
    What what_;
    int fired_ = 0;
};

// Fires when the coroutine's locals are destroyed, whether Walk ran to its end or was dropped
// while suspended. The actor may be gone by then, so it is looked up through the Ref.
struct FiresOnExit {
    Ref<Actor> actor;
    ~FiresOnExit() {
        if (Actor* a = actor.Get()) a->Fire(When::RoutineLocal);
    }
};

// Offers one firing on each of three frames. The Ref is taken by value so that it lives in the
// coroutine across the suspensions.
engine::Routine Walk(Ref<Actor> actor) {
    FiresOnExit onExit{actor};
    for (int i = 0; i < 3; ++i) {
        co_await engine::NextFrame{};
        if (Actor* a = actor.Get()) a->Fire(When::Routine);
    }
}

void Actor::Start() {
    Fire(When::Start);
    // The mutation just made may have switched the object off, and then no routine or tween is
    // begun on it.
    if (!GetObject()->ActiveInHierarchy()) return;
    StartRoutine(Walk(Ref<Actor>(this)));
    Ref<Actor> self(this);
    engine::TweenSpec tween;
    tween.to = {2.0f, 2.0f};
    tween.duration = 0.05f;
    tween.onComplete = [self] {
        if (Actor* a = self.Get()) a->Fire(When::TweenDone);
    };
    E().StartTween(GetObject(), std::move(tween));
}

struct Case {
    When when;
    What what;
};

// Gives names such as DestroyFromOnEnable, so a failing pair can be told from the test's name.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return std::string(Name(info.param.what)) + "From" + Name(info.param.when);
}

class MutationTable : public ::testing::TestWithParam<Case> {};

// Nothing in the tree may be dying once a frame is over.
void ExpectAllAlive(const std::vector<std::unique_ptr<Object>>& list) {
    for (auto& o : list) {
        EXPECT_EQ(o->State(), engine::Life::Alive) << o->name;
        for (auto& c : o->Components()) EXPECT_EQ(c->State(), engine::Life::Alive) << o->name;
        ExpectAllAlive(o->Children());
    }
}

TEST_P(MutationTable, IsSafe) {
    const Case c = GetParam();
    support::LogCapture log;  // refusals are expected and logged
    {
        support::World w;
        // The case is captured by value, as the builder is kept and run later by LoadScene.
        w->RegisterScene("Arena", [c](engine::Engine& e) {
            e.CreateObject("anchor");
            Object* o = e.CreateObject("actor");
            // Gives the actor a subtree that has to follow it when it is moved, switched off or
            // destroyed.
            e.CreateObject("child", o)->AddComponent<Marker>();
            auto* actor = o->AddComponent<Actor>(c.when, c.what);
            actor->Fire(When::Builder);
        });
        w->RegisterScene("Other", [](engine::Engine& e) { e.CreateObject("other"); });
        w->LoadScene("Arena");
        w.Frames(12);
        ExpectAllAlive(w->Roots());
        // Some mutations leave no actor to find. In the OnDestroy cases nothing has destroyed it
        // so far, so this is where their mutation fires.
        if (Object* actor = w->FindActive("actor")) {
            actor->SetActive(true);
            w->Destroy(actor);
        }
        w.Frames(2);
        ExpectAllAlive(w->Roots());
        // Whatever the mutation did, the engine must still be able to change scenes and run
        // frames.
        w->LoadScene("Other");
        w.Frames(2);
        ExpectAllAlive(w->Roots());
        EXPECT_EQ(w->ActiveScene(), "Other");
        EXPECT_NE(w->FindActive("other"), nullptr);
    }
}

// The full product of 10 callbacks and 7 mutations, 70 cases.
std::vector<Case> AllCases() {
    std::vector<Case> all;
    for (int when = 0; when <= static_cast<int>(When::Builder); ++when)
        for (int what = 0; what <= static_cast<int>(What::LoadScene); ++what)
            all.push_back({static_cast<When>(when), static_cast<What>(what)});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Engine, MutationTable, ::testing::ValuesIn(AllCases()), CaseName);

}  // namespace
