#include "sdk/NativeDialog.h"

#include <SDL.h>

#include <vector>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace sdk {

namespace {

std::unique_ptr<NativeDialog>& Slot() {
    static std::unique_ptr<NativeDialog> dialog;
    return dialog;
}

// Button ids of the message box.
constexpr int POSITIVE = 1;
constexpr int NEGATIVE = 0;

}  // namespace

void SendDialogAnswer(bool positive) {
    if (!engine::Engine::Exists()) return;
    engine::Engine::Get().QueueEvent([positive] {
        if (!engine::Engine::Exists()) return;
        engine::Object* target = engine::Engine::Get().FindActive(DIALOG_OBJECT);
        if (!target) return;
        std::vector<engine::Ref<engine::Behaviour>> receivers;
        for (auto& c : target->Components())
            if (dynamic_cast<DialogReceiver*>(c.get())) receivers.emplace_back(c.get());
        for (auto& ref : receivers) {
            auto* receiver = dynamic_cast<DialogReceiver*>(ref.Get());
            if (!receiver) continue;
            if (positive)
                receiver->OnPositive("");
            else
                receiver->OnNegative("");
        }
    });
}

NativeDialog& CurrentNativeDialog() {
    if (!Slot()) Slot() = std::make_unique<ScriptedDialog>();
    return *Slot();
}

void SetNativeDialog(std::unique_ptr<NativeDialog> dialog) { Slot() = std::move(dialog); }

bool ScriptedDialog::Answer(bool positive) {
    if (!waiting_) return false;
    waiting_.reset();
    SendDialogAnswer(positive);
    return true;
}

void SdlMessageDialog::ShowDialog(const DialogRequest& request) {
    waiting_ = request;
    if (queued_ || !engine::Engine::Exists()) return;
    queued_ = true;
    // Not inside the caller: Show must return at once, and the box holds the loop while it is up.
    // The dialog in use is looked up again then: it may have been replaced meanwhile.
    engine::Engine::Get().QueueEvent([] {
        if (auto* dialog = dynamic_cast<SdlMessageDialog*>(&CurrentNativeDialog())) dialog->ShowNow();
    });
}

void SdlMessageDialog::Dismiss() { waiting_.reset(); }

void SdlMessageDialog::ShowNow() {
    queued_ = false;
    if (!waiting_) return;  // dismissed before it came up
    const DialogRequest request = *waiting_;
    const std::string positive = request.positiveLabel.empty() ? "OK" : request.positiveLabel;
    const std::string negative = request.negativeLabel.empty() ? "Cancel" : request.negativeLabel;
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.push_back({SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, POSITIVE, positive.c_str()});
    if (request.layout == 1) buttons.push_back({SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, NEGATIVE, negative.c_str()});
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = SDL_GetKeyboardFocus();
    data.title = request.title.c_str();
    data.message = request.message.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        engine::Log::Warning(std::string("the message box could not be shown: ") + SDL_GetError());
        pressed = -1;
    }
    // A newer dialog replaced this one while it was up: its own answer comes with its own box.
    if (waiting_ && *waiting_ == request) waiting_.reset();
    SendDialogAnswer(pressed == POSITIVE);
}

void HostDialog::ShowDialog(const DialogRequest& request) {
    waiting_ = request;
    // Numbered across every host dialog, so no answer can pass for a later dialog's.
    static uint64_t shownSoFar = 0;
    const uint64_t shown = shown_ = ++shownSoFar;
    DialogRequest labelled = request;
    if (labelled.positiveLabel.empty()) labelled.positiveLabel = "OK";
    if (labelled.negativeLabel.empty()) labelled.negativeLabel = "Cancel";
    if (!show_) return;
    // The answer may come after this dialog object was replaced: it finds the one in use then.
    show_(labelled, [shown](bool positive) {
        auto* dialog = dynamic_cast<HostDialog*>(&CurrentNativeDialog());
        if (!dialog || dialog->shown_ != shown || !dialog->waiting_) return;
        dialog->waiting_.reset();
        SendDialogAnswer(positive);
    });
}

void HostDialog::Dismiss() {
    if (!waiting_) return;
    waiting_.reset();
    shown_ = 0;
    if (dismiss_) dismiss_();
}

}  // namespace sdk
