/*
 * Pins down when the scripted transport answers: Start only queues and logs a request, and a later
 * Poll asks the script and fills the request in. Each test builds a transport around a lambda that
 * supplies the answer, calls Start and Poll in a chosen order, and looks at the requests
 * themselves. The requests are shared with the transport, so results show up in the test's own
 * handles.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/Http.h"
#include "tests/support/Requests.h"

namespace {

using engine::HttpRequest;
using engine::ScriptedTransport;
using support::Get;

ScriptedTransport::Answer Answered(long status, std::string body = "") {
    ScriptedTransport::Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

ScriptedTransport::Answer Failure(std::string error) {
    // A status and a body come along with the error, so that the error has something to override:
    // the request must end with status 0 and an empty response, not with 200 and "partial".
    ScriptedTransport::Answer answer = Answered(200, "partial");
    answer.error = std::move(error);
    return answer;
}

ScriptedTransport::Answer Never() {
    ScriptedTransport::Answer answer;
    answer.never = true;
    return answer;
}

TEST(ScriptedTransport, AnswersOnePollAfterStartAndOnlyOnce) {
    int calls = 0;
    ScriptedTransport transport([&calls](const HttpRequest& request) {
        ++calls;
        return Answered(200, "for " + request.url);
    });
    auto request = Get("a");
    transport.Start(request);

    EXPECT_FALSE(request->done);
    // Start must not run the script; the answer is made only when polled.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(transport.InFlight(), 1u);
    ASSERT_EQ(transport.Log().size(), 1u);
    EXPECT_EQ(transport.Log()[0], request);

    transport.Poll();
    EXPECT_TRUE(request->done);
    EXPECT_TRUE(request->Succeeded());
    EXPECT_EQ(request->status, 200);
    EXPECT_EQ(request->response, "for a");
    EXPECT_EQ(transport.InFlight(), 0u);

    // With nothing left in flight, another poll must not ask the script again.
    transport.Poll();
    EXPECT_EQ(calls, 1);
}

TEST(ScriptedTransport, RequestStartedDuringPollWaitsForTheNextPoll) {
    auto second = Get("second");
    // The lambda needs the transport that is being built from it, so it goes through a pointer,
    // set after construction and before the first Poll can run the lambda.
    ScriptedTransport* self = nullptr;
    ScriptedTransport transport([&](const HttpRequest& request) {
        if (request.url == "first") self->Start(second);
        return ScriptedTransport::Answer{};
    });
    self = &transport;
    auto first = Get("first");
    transport.Start(first);

    // The script starts the second request while this poll is still running. It must be queued and
    // logged but not answered in the same pass.
    transport.Poll();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    EXPECT_EQ(transport.InFlight(), 1u);

    transport.Poll();
    EXPECT_TRUE(second->done);
    ASSERT_EQ(transport.Log().size(), 2u);
    EXPECT_EQ(transport.Log()[1], second);
}

TEST(ScriptedTransport, NeverAnswerStaysPendingWithoutBlockingOthers) {
    int hangCalls = 0;
    ScriptedTransport transport([&hangCalls](const HttpRequest& request) {
        if (request.url == "hang") {
            ++hangCalls;
            return Never();
        }
        return Answered(200, request.url);
    });
    auto hang = Get("hang");
    auto before = Get("before");
    transport.Start(hang);
    transport.Start(before);
    // Ten polls, yet the script is asked about "hang" once: a never answer is remembered, not
    // asked for again.
    for (int i = 0; i < 10; ++i) transport.Poll();

    EXPECT_TRUE(before->done);
    EXPECT_FALSE(hang->done);
    EXPECT_EQ(transport.InFlight(), 1u);
    EXPECT_EQ(hangCalls, 1);

    auto after = Get("after");
    transport.Start(after);
    // The hanging request still counts, next to the new one.
    EXPECT_EQ(transport.InFlight(), 2u);
    transport.Poll();
    EXPECT_TRUE(after->done);
    EXPECT_EQ(after->response, "after");
    EXPECT_FALSE(hang->done);
    EXPECT_EQ(hangCalls, 1);
}

TEST(ScriptedTransport, DeliversScriptedAnswersAndFailures) {
    struct Case {
        ScriptedTransport::Answer answer;
        long status;
        std::string response;
        std::string error;
        bool succeeded;
    };
    const std::vector<Case> cases = {
        {Answered(200, "{}"), 200, "{}", "", true},
        {Answered(204), 204, "", "", true},
        {Answered(404, "missing"), 404, "missing", "", false},
        {Answered(500), 500, "", "", false},
        {Failure("connection refused"), 0, "", "connection refused", false},
    };
    for (const Case& c : cases) {
        // The trace shows the scripted status, so the failing case reads 200 here although its
        // request must end with 0.
        SCOPED_TRACE(testing::Message() << "status " << c.answer.status << " error '" << c.answer.error << "'");
        ScriptedTransport transport([&c](const HttpRequest&) { return c.answer; });
        auto request = Get("x");
        transport.Start(request);
        transport.Poll();
        EXPECT_TRUE(request->done);
        EXPECT_EQ(request->status, c.status);
        EXPECT_EQ(request->response, c.response);
        EXPECT_EQ(request->error, c.error);
        EXPECT_EQ(request->Succeeded(), c.succeeded);
    }
}

}  // namespace
