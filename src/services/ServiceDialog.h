#pragma once
#include <functional>
#include <string>

namespace KestrelGame {

// The shop's questions and the reward notice, in the platform's own message
// dialog: an SDL message box in the window; in a headless session the dialog is
// logged and answered with its first button in the next frame. Tests install
// their own back end and answer as they like.
//
// This is the shop's one door to the native dialog, shaped like its Show.
class ServiceDialog {
public:
    enum class Type { SubmitOnly = 0, OKCancel = 1 };
    using Answer = std::function<void()>;
    struct Request {
        std::string title;
        std::string message;
        Type type = Type::SubmitOnly;
        Answer positive;
        Answer negative;  // SubmitOnly: the positive answer
    };
    using Backend = std::function<void(Request)>;

    ServiceDialog() = delete;

    static void Show(const std::string& title, const std::string& message, Type type, Answer positive, Answer negative);
    // Empty: back to the platform's dialog.
    static void SetBackend(Backend backend);
};

}  // namespace KestrelGame
