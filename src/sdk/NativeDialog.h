#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sdk {

// What the phone's own dialog is asked to show. `layout` is the number of the button layout:
// 0 one button, 1 confirm and cancel.
struct DialogRequest {
    std::string title;
    std::string message;
    int layout = 0;
    std::string positiveLabel;  // empty: the platform's own text
    std::string negativeLabel;
    [[nodiscard]] bool operator==(const DialogRequest&) const = default;
};

// Whoever takes the dialog's answer: the scene object named DIALOG_OBJECT gets it as a
// message, as the phone's native side would send it.
class DialogReceiver {
public:
    virtual ~DialogReceiver() = default;
    virtual void OnPositive(const std::string& data) = 0;
    virtual void OnNegative(const std::string& data) = 0;
};
inline constexpr const char* DIALOG_OBJECT = "PlatformDialog";

// Delivers an answer at the next frame's event step to the active object named DIALOG_OBJECT
// (its DialogReceiver components). When no such object exists by then, nothing runs.
void SendDialogAnswer(bool positive);

// The phone's own dialog, outside the scene: one dialog at a time; a new one replaces the last.
class NativeDialog {
public:
    virtual ~NativeDialog() = default;
    virtual void ShowDialog(const DialogRequest& request) = 0;
    virtual void Dismiss() = 0;
    // The dialog shown (or about to be) that has not been answered.
    [[nodiscard]] virtual std::optional<DialogRequest> Waiting() const = 0;
};

// The dialog in use; a scripted one (headless) until SetNativeDialog installs another.
[[nodiscard]] NativeDialog& CurrentNativeDialog();
void SetNativeDialog(std::unique_ptr<NativeDialog> dialog);

// Desktop: an SDL message box with the title and the layout's buttons. It is shown at the next
// frame boundary (the box is modal and holds the frame loop while it is up), and its answer is
// sent at the frame after. Closing the box without a button is the negative answer.
class SdlMessageDialog final : public NativeDialog {
public:
    void ShowDialog(const DialogRequest& request) override;
    void Dismiss() override;
    [[nodiscard]] std::optional<DialogRequest> Waiting() const override { return waiting_; }
    // Puts the box up now and sends its answer; run at a frame boundary.
    void ShowNow();

private:
    std::optional<DialogRequest> waiting_;
    bool queued_ = false;
};

// A dialog the host puts up beside the game without holding its frames (a page's
// overlay in a browser): `show` puts up the request, with its labels filled in, and
// calls `answer` once when a button is pressed; `dismiss` takes it down unanswered.
// An answer to a dialog replaced or dismissed meanwhile is dropped.
class HostDialog final : public NativeDialog {
public:
    using Answer = std::function<void(bool positive)>;
    using Show = std::function<void(const DialogRequest& request, Answer answer)>;
    HostDialog(Show show, std::function<void()> dismiss) : show_(std::move(show)), dismiss_(std::move(dismiss)) {}

    void ShowDialog(const DialogRequest& request) override;
    void Dismiss() override;
    [[nodiscard]] std::optional<DialogRequest> Waiting() const override { return waiting_; }

private:
    Show show_;
    std::function<void()> dismiss_;
    std::optional<DialogRequest> waiting_;
    uint64_t shown_ = 0;  // which dialog an answer belongs to
};

// Headless and tests: shows nothing and waits for Answer (the script's `answer` line).
class ScriptedDialog final : public NativeDialog {
public:
    void ShowDialog(const DialogRequest& request) override {
        waiting_ = request;
        ++shown;
    }
    void Dismiss() override { waiting_.reset(); }
    [[nodiscard]] std::optional<DialogRequest> Waiting() const override { return waiting_; }
    // Sends the answer; false when no dialog waits.
    bool Answer(bool positive);

    int shown = 0;

private:
    std::optional<DialogRequest> waiting_;
};

}  // namespace sdk
