/*
 * Pins down when the callbacks of PlatformDialog run, using a scripted native dialog in a test
 * world. Show hands a request to the current native dialog and returns; an answer is held until a
 * following frame, which then runs one of the stored callbacks. The fixture's tests answer by hand
 * through `native`, the script tests answer from parsed "answer" lines, and the last test uses the
 * SDL box. The native dialog and the script's answerer are shared by the whole process, so whoever
 * sets one also clears it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/Engine.h"
#include "platform/headless/Script.h"
#include "framework/PlatformDialog.h"
#include "sdk/NativeDialog.h"
#include "tests/support/World.h"

namespace {

struct DialogFixture : ::testing::Test {
    support::World world;
    sdk::ScriptedDialog* native = nullptr;
    int positives = 0;
    int negatives = 0;

    DialogFixture() {
        // The raw pointer is taken before the move, because `d` is empty afterwards. It is usable
        // until the destructor replaces the dialog.
        auto d = std::make_unique<sdk::ScriptedDialog>();
        native = d.get();
        sdk::SetNativeDialog(std::move(d));
        world->RegisterScene("A", [](engine::Engine&) {});
        world->RegisterScene("B", [](engine::Engine&) {});
        world->LoadScene("A");
        world.Frames(1);
    }
    ~DialogFixture() override { sdk::SetNativeDialog(nullptr); }

    void Show(PlatformDialog::Type type) {
        PlatformDialog::Show(
            "Message", "Hello", type, [this] { ++positives; }, [this] { ++negatives; });
    }
};

TEST_F(DialogFixture, ShowReturnsAtOnceAndTheAnswerComesTheFrameAfter) {
    Show(PlatformDialog::Type::OKCancel);
    ASSERT_TRUE(native->Waiting());
    // The third field is the layout: 1 for OKCancel here, 0 for SubmitOnly in the next test.
    EXPECT_EQ(*native->Waiting(), (sdk::DialogRequest{"Message", "Hello", 1, "", ""}));
    EXPECT_EQ(world->FindActive("PlatformDialog"), PlatformDialog::Instance()->GetObject());
    ASSERT_TRUE(native->Answer(false));
    EXPECT_EQ(negatives, 0) << "not inside the answer";
    world.Frames(1);
    EXPECT_EQ(negatives, 1);
    EXPECT_EQ(positives, 0);
    EXPECT_FALSE(native->Waiting());
    EXPECT_FALSE(native->Answer(true)) << "nothing waits any more";
}

// Under OKCancel the answer false runs the negative callback. A dialog with one button has no such
// outcome, so the same answer counts as positive.
TEST_F(DialogFixture, SubmitOnlyAnsweredNegativelyRunsThePositiveCallback) {
    Show(PlatformDialog::Type::SubmitOnly);
    EXPECT_EQ(native->Waiting()->layout, 0);
    ASSERT_TRUE(native->Answer(false));
    world.Frames(1);
    EXPECT_EQ(positives, 1);
    EXPECT_EQ(negatives, 0);
}

// Both answers arrive before a frame runs, so the second comes while the first is still
// undelivered. The direct OnPositive call afterwards shows that a used callback is no longer
// stored: the count stays at 1.
TEST_F(DialogFixture, ADoubleAnswerRunsTheCallbackOnce) {
    Show(PlatformDialog::Type::OKCancel);
    sdk::SendDialogAnswer(true);
    sdk::SendDialogAnswer(true);
    world.Frames(2);
    EXPECT_EQ(positives, 1);
    PlatformDialog::Instance()->OnPositive("");
    EXPECT_EQ(positives, 1);
}

// The native request outlives the scene and still accepts an answer, but the callback was stored
// in the dialog object of scene A and is gone with it.
TEST_F(DialogFixture, AnAnswerAfterASceneChangeRunsNothing) {
    Show(PlatformDialog::Type::OKCancel);
    world->LoadScene("B");
    world.Frames(1);
    ASSERT_TRUE(native->Answer(true));
    world.Frames(2);
    EXPECT_EQ(positives, 0);
    // The next use makes a new dialog object in the new scene, with nothing stored.
    PlatformDialog* fresh = PlatformDialog::Instance();
    EXPECT_FALSE(fresh->positiveDelegate);
}

// The second Show stores its callback while the first is still running, so delivery must not clear
// the stored callback after the call. The first adds 1 and the second 10, which gives 11.
TEST_F(DialogFixture, ACallbackMayOpenTheNextDialog) {
    PlatformDialog::Show("Message", "first", PlatformDialog::Type::SubmitOnly, [this] {
        ++positives;
        PlatformDialog::Show("Message", "second", PlatformDialog::Type::SubmitOnly, [this] { positives += 10; });
    });
    native->Answer(true);
    world.Frames(1);
    ASSERT_TRUE(native->Waiting());
    EXPECT_EQ(native->Waiting()->message, "second");
    native->Answer(true);
    world.Frames(1);
    EXPECT_EQ(positives, 11);
}

TEST(DialogScriptTest, AnswerLinesTakeOneOfTwoWords) {
    std::string error;
    std::istringstream good("answer positive\nanswer negative\n");
    auto steps = platform::ParseScript(good, error, [](std::string_view) { return false; });
    ASSERT_TRUE(steps) << error;
    ASSERT_EQ(steps->size(), 2u);
    EXPECT_EQ((*steps)[0].kind, platform::ScriptStep::Kind::Answer);
    EXPECT_TRUE((*steps)[0].positive);
    EXPECT_FALSE((*steps)[1].positive);
    // A missing word, an unknown word and a word too many are each refused.
    for (const char* bad : {"answer\n", "answer yes\n", "answer positive now\n"}) {
        std::istringstream in(bad);
        EXPECT_FALSE(platform::ParseScript(in, error, [](std::string_view) { return false; })) << bad;
        EXPECT_NE(error.find("answer"), std::string::npos);
    }
}

TEST(DialogScriptTest, AnAnswerWithoutAWaitingDialogStopsTheSession) {
    support::World world;
    sdk::ScriptedDialog dialog;
    // The answerer holds a reference to the local `dialog`, so it is cleared at the end of the
    // test, before that object goes away.
    platform::SetDialogAnswerer([&dialog](bool p) { return dialog.Answer(p); });
    std::istringstream in("answer positive\n");
    std::string error;
    auto steps = platform::ParseScript(in, error, [](std::string_view) { return false; });
    ASSERT_TRUE(steps);
    std::ostringstream out, err;
    // The same steps run twice: with nothing waiting the session stops with 1, and once a request
    // waits it ends with 0.
    EXPECT_EQ(platform::RunScript(*world, *steps, out, err), 1);
    EXPECT_NE(err.str().find("no dialog waits"), std::string::npos);
    dialog.ShowDialog({"Message", "hi", 0, "", ""});
    std::ostringstream out2, err2;
    EXPECT_EQ(platform::RunScript(*world, *steps, out2, err2), 0) << err2.str();
    platform::SetDialogAnswerer(nullptr);
}

}  // namespace

namespace {

// Without a display the message box cannot come up: the dialog still answers, negatively, at the
// frame after the one in which it was due, and Show has returned long before.
TEST(SdlDialogTest, ABoxThatCannotShowAnswersNegativelyAFrameLater) {
    if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "a real box would wait for a person";
    support::World world;
    sdk::SetNativeDialog(std::make_unique<sdk::SdlMessageDialog>());
    int positives = 0;
    PlatformDialog::Show("Message", "Hello", PlatformDialog::Type::SubmitOnly, [&positives] { ++positives; });
    EXPECT_TRUE(sdk::CurrentNativeDialog().Waiting());
    world.Frames(1);  // the box's turn: it fails to open
    EXPECT_EQ(positives, 0);
    EXPECT_FALSE(sdk::CurrentNativeDialog().Waiting());
    world.Frames(1);
    EXPECT_EQ(positives, 1) << "the negative answer of a one-button dialog runs its callback";
    sdk::SetNativeDialog(nullptr);
}

}  // namespace
