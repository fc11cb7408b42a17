/*
 * Puts a question to the player and routes the answer to one of two callbacks. Show packs its
 * arguments into a Request and gives it to the installed back end, or else to PlatformShow if an
 * engine exists; with neither, no answer is ever called. PlatformShow queues the chosen answer as
 * an engine event, so it runs after Show has returned.
 */
#include "services/ServiceDialog.h"

#include <SDL.h>

#include "engine/Engine.h"
#include "engine/Log.h"

namespace KestrelGame {

namespace {

ServiceDialog::Backend& Installed() {
    static ServiceDialog::Backend backend;
    return backend;
}

void PlatformShow(ServiceDialog::Request r) {
    engine::Engine& e = engine::Engine::Get();
    if (e.IsHeadless()) {
        engine::Log::Info("dialog \"" + r.title + "\": " + r.message);
        e.QueueEvent([positive = std::move(r.positive)] {
            if (positive) positive();
        });
        return;
    }
    const SDL_MessageBoxButtonData okCancel[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "Cancel"},
    };
    // Return and Escape both press the single button, so either key gives id 1.
    const SDL_MessageBoxButtonData submit[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 1, "OK"},
    };
    const bool two = r.type == ServiceDialog::Type::OKCancel;
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = SDL_GetKeyboardFocus();
    data.title = r.title.c_str();
    data.message = r.message.c_str();
    data.numbuttons = two ? 2 : 1;
    data.buttons = two ? okCancel : submit;
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        engine::Log::Warning(std::string("the message dialog could not be shown: ") + SDL_GetError());
        // A dialog that could not be shown counts as Cancel. For SubmitOnly the negative answer is
        // a copy of the positive one, so the caller's action still runs.
        pressed = 0;
    }
    // Answers come later, as from a native dialog, never inside Show.
    ServiceDialog::Answer answer = pressed == 1 ? std::move(r.positive) : std::move(r.negative);
    e.QueueEvent([answer = std::move(answer)] {
        if (answer) answer();
    });
}

}  // namespace

void ServiceDialog::Show(const std::string& title, const std::string& message, Type type, Answer positive,
                         Answer negative) {
    Request r{title, message, type, std::move(positive), std::move(negative)};
    // Any negative answer passed with SubmitOnly is replaced, so closing the dialog by whatever
    // means gives the same result.
    if (type == Type::SubmitOnly) r.negative = r.positive;
    if (Installed()) {
        Installed()(std::move(r));
        return;
    }
    if (engine::Engine::Exists()) PlatformShow(std::move(r));
}

void ServiceDialog::SetBackend(Backend backend) { Installed() = std::move(backend); }

}  // namespace KestrelGame
