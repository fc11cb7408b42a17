/*
 * Turns SDL controller events into key presses and releases on engine::Input. Handle finds the pad
 * by instance id through PadFor, drops reports that change nothing, and passes real changes to
 * Hold, directly for buttons and through SetStick for the left stick. Hold counts how many
 * controls of a pad hold a key, so the input hears only the first press and the last release. Each
 * pad owns one source bit from the time PadFor creates it until Remove gives the bit back.
 */
#include "platform/desktop/SdlGamepads.h"

#include <SDL.h>

#include <string>

#include "engine/Log.h"

namespace platform {

namespace {
// Two buttons may share a key, as B and the right shoulder do; Hold's count keeps that right.
// Buttons without a key are still consumed by Handle.
std::optional<engine::Key> ButtonKey(uint8_t button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return engine::Key::Left;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return engine::Key::Right;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return engine::Key::Down;
        case SDL_CONTROLLER_BUTTON_A:
            return engine::Key::Up;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return engine::Key::Space;
        case SDL_CONTROLLER_BUTTON_START:
            return engine::Key::Escape;
        default:
            return std::nullopt;
    }
}
}  // namespace

// Runs when a Pad is erased or pads_ is destroyed, so a controller stored in a pad needs no
// closing by hand.
void SdlGamepads::ControllerCloser::operator()(_SDL_GameController* c) const { SDL_GameControllerClose(c); }

SdlGamepads::SdlGamepads() = default;
SdlGamepads::~SdlGamepads() = default;

SdlGamepads::Pad* SdlGamepads::PadFor(int32_t instance) {
    if (auto it = pads_.find(instance); it != pads_.end()) return &it->second;
    // A pad whose arrival was missed (opened before us) still plays.
    Pad pad;
    // Takes the lowest free bit, from 2 up to 1 << 31; the next shift gives 0 and ends the search
    // with no source set.
    for (uint32_t bit = 2; bit != 0; bit <<= 1)
        if (!(sourcesInUse_ & bit)) {
            pad.source = bit;
            break;
        }
    if (!pad.source) return nullptr;  // more pads than sources: the extra ones are ignored
    sourcesInUse_ |= pad.source;
    return &pads_.emplace(instance, std::move(pad)).first->second;
}

// With B and the right shoulder both down the count for Space is 2. Letting go of B makes it 1 and
// sends nothing; letting go of the shoulder makes it 0 and sends the release. Callers must report
// each change once, or the count drifts.
void SdlGamepads::Hold(Pad& pad, engine::Key key, bool held, engine::Input& input) {
    uint8_t& n = pad.holds[static_cast<size_t>(key)];
    if (held) {
        if (n++ == 0) input.Press(key, pad.source);
    } else if (n > 0 && --n == 0) {
        input.Release(key, pad.source);
    }
}

void SdlGamepads::SetStick(Pad& pad, Stick which, bool held, engine::Input& input) {
    bool& state = pad.stick[static_cast<size_t>(which)];
    // Axis events arrive for every small movement; without this check each would add another hold.
    if (state == held) return;
    state = held;
    const engine::Key key = which == Stick::Left ? engine::Key::Left : which == Stick::Right ? engine::Key::Right : engine::Key::Down;
    Hold(pad, key, held, input);
}

void SdlGamepads::Remove(int32_t instance, engine::Input& input) {
    auto it = pads_.find(instance);
    if (it == pads_.end()) return;
    // Unplugged with a direction held: the brick must not slide on.
    for (size_t k = 0; k < KEYS; ++k)
        if (it->second.holds[k]) input.Release(static_cast<engine::Key>(k), it->second.source);
    // The bit may go to the next pad, so the held keys must be released under it first.
    sourcesInUse_ &= ~it->second.source;
    pads_.erase(it);
}

bool SdlGamepads::Handle(const SDL_Event& e, engine::Input& input) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // `which` is a device index here, an instance id everywhere else.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) {
                engine::Log::Warning(std::string("a gamepad could not be opened: ") + SDL_GetError());
                return true;
            }
            const int32_t id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            // PadFor may return a pad made earlier by a button or axis event, with no controller
            // yet; it adopts this one and keeps its source and held keys.
            if (Pad* pad = PadFor(id); pad && !pad->controller) {
                pad->controller.reset(c);
                const char* name = SDL_GameControllerName(c);
                engine::Log::Info(std::string("gamepad connected: ") + (name ? engine::Log::Outside(name) : std::string("unnamed")));
            } else {
                SDL_GameControllerClose(c);  // already open, or no source left for it
            }
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED:
            if (pads_.count(e.cdevice.which)) engine::Log::Info("gamepad disconnected");
            Remove(e.cdevice.which, input);
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            Pad* pad = PadFor(e.cbutton.which);
            // The button number indexes a fixed array, so larger numbers are ignored.
            if (!pad || e.cbutton.button >= pad->buttons.size()) return true;
            const bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            bool& state = pad->buttons[e.cbutton.button];
            if (state == down) return true;  // a repeated report
            state = down;
            if (auto key = ButtonKey(e.cbutton.button)) Hold(*pad, *key, down, input);
            return true;
        }
        case SDL_CONTROLLERAXISMOTION: {
            Pad* pad = PadFor(e.caxis.which);
            if (!pad) return true;
            const int v = e.caxis.value;
            // The threshold depends on the present state: 12000 does not press a direction, but
            // keeps one already held. It takes more than 16000 to press, and 10000 or less to let
            // go.
            auto beyond = [](bool held, int amount) { return held ? amount > STICK_RELEASE : amount > STICK_PRESS; };
            auto& s = pad->stick;
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
                // Left is the negative half of the axis, so the value is negated; v is an int, so
                // even -32768 can be. Both directions are updated on each event, so a jump from
                // one side to the other also releases the old key.
                SetStick(*pad, Stick::Left, beyond(s[static_cast<size_t>(Stick::Left)], -v), input);
                SetStick(*pad, Stick::Right, beyond(s[static_cast<size_t>(Stick::Right)], v), input);
            } else if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
                // Down only: pushing the stick up must not do anything by accident.
                SetStick(*pad, Stick::Down, beyond(s[static_cast<size_t>(Stick::Down)], v), input);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace platform
