/*
 * Checks the call order, disconnection and re-entrancy of engine::Signal with lambdas that record
 * their calls in captured locals. Connect gives back a Connection, which Disconnect takes to
 * remove the handler and which tells through Connected() whether one was stored. The table test
 * lets a handler change the signal that is calling it, then emits again to see what lasted; the
 * final test does the same with a handler that throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Signal.h"

namespace {

using engine::Connection;
using engine::Signal;

TEST(SignalTest, HandlersAreCalledInTheOrderConnectedWithTheArguments) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> calls;
    signal.Connect([&](int n, const std::string& s) { calls.push_back("a" + std::to_string(n) + s); });
    signal.Connect([&](int n, const std::string& s) { calls.push_back("b" + std::to_string(n) + s); });
    signal.Emit(7, "x");
    // Each entry joins the handler's letter, the int and the string, so one comparison covers both
    // order and arguments.
    EXPECT_EQ(calls, (std::vector<std::string>{"a7x", "b7x"}));
}

TEST(SignalTest, DisconnectTakesOnlyThatHandlerOut) {
    Signal<> signal;
    int a = 0, b = 0;
    const Connection first = signal.Connect([&] { ++a; });
    signal.Connect([&] { ++b; });
    signal.Disconnect(first);
    signal.Disconnect(first);         // twice: nothing more
    signal.Disconnect(Connection{});  // none: nothing
    signal.Emit();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(SignalTest, AnEmptyHandlerIsNotConnected) {
    Signal<> signal;
    EXPECT_FALSE(signal.Connect(nullptr).Connected());
    signal.Emit();  // calls nothing, and does not throw bad_function_call
}

// What a handler does to its own signal while it is being emitted.
TEST(SignalTest, ChangesDuringEmitTakeEffectSafely) {
    // The table's lambdas capture nothing, so they convert to a plain function pointer; whatever
    // they need comes in as arguments.
    struct Case {
        const char* name;
        // Run by the first handler on its first call.
        void (*during)(Signal<>& signal, Connection self, Connection second, std::vector<std::string>& calls);
        std::vector<std::string> first, second;  // the calls of the first and of the next Emit
    };
    const Case cases[] = {
        {"connects one", [](Signal<>& s, Connection, Connection, std::vector<std::string>& calls) {
             s.Connect([&calls] { calls.push_back("new"); });
         }, {"first", "second"}, {"first", "second", "new"}},
        {"disconnects itself", [](Signal<>& s, Connection self, Connection, std::vector<std::string>&) {
             s.Disconnect(self);
         }, {"first", "second"}, {"second"}},
        {"disconnects the next", [](Signal<>& s, Connection, Connection second, std::vector<std::string>&) {
             // The removal counts at once: "second" is missing even from the Emit already running,
             // whereas a newly connected handler waits for the next one.
             s.Disconnect(second);
         }, {"first"}, {"first"}},
        {"connects one and takes it out again", [](Signal<>& s, Connection, Connection, std::vector<std::string>& calls) {
             s.Disconnect(s.Connect([&calls] { calls.push_back("new"); }));
         }, {"first", "second"}, {"first", "second"}},
        {"emits again", [](Signal<>& s, Connection, Connection, std::vector<std::string>&) { s.Emit(); },
         {"first", "first", "second", "second"}, {"first", "second"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Signal<> signal;
        std::vector<std::string> calls;
        bool done = false;
        // Declared ahead of the handlers, which capture them by reference; both are assigned
        // before the first Emit reads them.
        Connection self, second;
        self = signal.Connect([&] {
            calls.push_back("first");
            if (done) return;
            // Set before the call, or "emits again" would recurse without end. There the outer
            // "first" is followed by the nested "first" and "second", then the outer "second".
            done = true;
            c.during(signal, self, second, calls);
        });
        second = signal.Connect([&] { calls.push_back("second"); });
        signal.Emit();
        EXPECT_EQ(calls, c.first);
        calls.clear();
        signal.Emit();
        EXPECT_EQ(calls, c.second);
    }
}

TEST(SignalTest, AThrowingHandlerLeavesTheSignalUsable) {
    Signal<> signal;
    int later = 0;
    bool thrown = false;
    signal.Connect([&] {
        if (!thrown) {
            // Set before the throw, so the second Emit gets past this handler and reaches the new
            // one.
            thrown = true;
            signal.Connect([&] { ++later; });
            throw 1;
        }
    });
    EXPECT_THROW(signal.Emit(), int);
    signal.Emit();  // the handler connected before the throw has its place now
    EXPECT_EQ(later, 1);
}

}  // namespace
