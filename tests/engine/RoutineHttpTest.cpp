/*
 * Checks how a routine that awaits an HTTP request behaves when the answer arrives and when its
 * owner is destroyed first. The fixture installs a scripted transport that builds each answer from
 * the request's URL, and the tests start the routine, then run frames by hand to let the answer
 * through. The transport must be in place before a routine starts, since the routine sends at
 * once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/World.h"

namespace {

// Kept outside the component because the second test destroys the Fetcher, whose own counter can
// no longer be read then. It outlives each test, so a test that relies on it has to reset it
// first.
int g_resumedEver = 0;

// Sends one GET in a routine and records what came back.
class Fetcher final : public engine::Behaviour {
public:
    std::string url;
    int resumed = 0;
    long status = -1;
    std::string body;

    engine::Routine Fetch() {
        auto request = std::make_shared<engine::HttpRequest>();
        request->url = url;
        engine::Engine::Get().Send(request);
        co_await engine::WaitForAnswer{request};
        ++resumed;
        ++g_resumedEver;
        status = request->status;
        body = request->response;
    }
};

class RoutineHttp : public ::testing::Test {
protected:
    void SetUp() override {
        engine =
            std::make_unique<engine::Engine>(std::make_unique<platform::HeadlessPlatform>(), support::GameOptions());
        auto transport = std::make_unique<engine::ScriptedTransport>([](const engine::HttpRequest& r) {
            engine::ScriptedTransport::Answer a;
            if (r.url.find("/hang") != std::string::npos) a.never = true;
            a.body = "answer for " + r.url;
            return a;
        });
        // Taken before the move, which leaves the local unique_ptr empty.
        scripted = transport.get();
        engine->SetTransport(std::move(transport));
        engine::Object* o = engine->CreateObject("fetcher");
        fetcher = o->AddComponent<Fetcher>();
    }
    std::unique_ptr<engine::Engine> engine;
    engine::ScriptedTransport* scripted = nullptr;
    Fetcher* fetcher = nullptr;
};

TEST_F(RoutineHttp, RoutineSendsAtOnceAndResumesWithTheAnswer) {
    fetcher->url = "http://127.0.0.1/a";
    fetcher->StartRoutine(fetcher->Fetch());
    ASSERT_EQ(scripted->Log().size(), 1u) << "the request leaves inside the call that starts the routine";
    EXPECT_EQ(fetcher->resumed, 0);
    engine->RunFrame();
    EXPECT_EQ(fetcher->resumed, 1);
    EXPECT_EQ(fetcher->status, 200);
    EXPECT_EQ(fetcher->body, "answer for http://127.0.0.1/a");
}

TEST_F(RoutineHttp, RoutineWhoseOwnerGoesWhileWaitingNeverResumes) {
    g_resumedEver = 0;
    fetcher->url = "http://127.0.0.1/late";
    fetcher->StartRoutine(fetcher->Fetch());
    engine::Ref<Fetcher> ref(fetcher);
    engine->Destroy(fetcher->GetObject());
    for (int i = 0; i < 5; ++i) engine->RunFrame();
    EXPECT_FALSE(ref);
    EXPECT_EQ(g_resumedEver, 0) << "the answer came, but its routine had ended with its owner";
    EXPECT_EQ(scripted->InFlight(), 0u);
}

}  // namespace
