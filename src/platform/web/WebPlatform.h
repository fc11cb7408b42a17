#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/FramePacer.h"
#include "engine/Platform.h"
#include "platform/device/SdlWindow.h"
#include "platform/web/PageText.h"

namespace platform {

namespace web {
// What the page ships beside the program (the files of its data package).
inline constexpr const char* REGULAR_FONT = "/fonts/DejaVuSans.ttf";
inline constexpr const char* BOLD_FONT = "/fonts/DejaVuSans-Bold.ttf";
// The folder of the country flags (xx.png) beside the page, relative to its address.
inline constexpr const char* FLAG_ADDRESS = "flags/";

// Notes that a step of the start is done, for the page's measurement (ornamoMarks).
void MarkStart(const char* step);

// The page's dialog over the canvas, with one button or two; `answer` runs once,
// with whether the positive button was pressed, unless the dialog is replaced or
// dismissed first.
void ShowPageDialog(const std::string& title, const std::string& message, bool twoButtons,
                    const std::string& positive, const std::string& negative, std::function<void(bool)> answer);
void DismissPageDialog();
}  // namespace web

struct WebOptions {
    std::string title = "Ornamo";
    long httpTimeoutSeconds = 30;  // time limit of every HTTP request
};

// A browser page: the canvas filling the page at the device's pixels, frames
// called by the browser as it paints (never waiting inside one), touch with
// any number of fingers, the mouse and the keyboard, the game's own mixer's sound that
// starts with the first touch, fetch for HTTP, new tabs for addresses. A page
// hidden or frozen is a player gone away: the engine hears it at once and runs
// one frame so that the game pauses and saves before the browser stops the page.
class WebPlatform final : public engine::Platform {
public:
    // Throws std::runtime_error when the canvas gets no renderer.
    explicit WebPlatform(const WebOptions& options);
    ~WebPlatform() override;

    [[nodiscard]] double Now() const override;
    [[nodiscard]] double WallClockOrigin() const override { return clockOrigin_; }
    bool PollEvents(engine::Engine& engine, engine::Input& input) override;
    void Present(engine::Engine& engine) override;
    void WaitForNextFrame(int targetFrameRate) override;
    bool DriveFrames(std::function<bool()> frame) override;
    [[nodiscard]] engine::ScreenSize Screen() const override;
    [[nodiscard]] engine::AudioOutput& Audio() override;
    std::unique_ptr<engine::HttpTransport> MakeTransport() override;
    bool OpenAddress(const std::string& address) override;
    [[nodiscard]] bool NetworkReachable() const override;
    [[nodiscard]] bool IsHeadless() const override { return false; }
    [[nodiscard]] float PixelsPerPoint() const override { return window_.Scale().x > 0 ? window_.Scale().x : 1.0f; }
    // A page is closed by the browser, never by the game.
    [[nodiscard]] bool CanQuit() const override { return false; }
    bool Screenshot(engine::Engine& engine, const std::string& path) override;

    // The page was hidden or frozen (true), or is back (false); from the page's events.
    void SetAway(bool away);
    // The texts cut to their width in the last picture, as JSON: [{text, shown, px, bold, width, limit}].
    [[nodiscard]] std::string FittedTexts();

private:
    static void BrowserFrame(void* self);
    void RunOneFrame();
    void FitToPage();
    void FitToSafeArea(engine::Engine& engine, float sx, float sy);

    // Before the window, so that it outlives the drawing.
    web::PageText pageText_;
    // First of the rest, so that it goes last.
    SdlWindow window_;
    std::function<bool()> frame_;
    double start_ = 0.0;       // the page's clock (ms) at start
    engine::FramePacer pacer_;  // which of the page's paints run a frame
    double clockOrigin_ = 0.0;
    long httpTimeoutSeconds_ = 30;
    int pageWidth_ = 0, pageHeight_ = 0;
    // The page's safe-area insets (CSS pixels: top, right, bottom, left) last given to the engine,
    // and the frames until they are read again.
    float insets_[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    int insetsCountdown_ = 0;
    bool away_ = false;
    bool inFrame_ = false;
    bool broken_ = false;  // the canvas has no renderer: the frames stop
    int targetFrameRate_ = 60;
};

}  // namespace platform
