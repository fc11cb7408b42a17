/*
 * Turns a key's name into its Key by an exact, case-sensitive search of a fixed table; a name not
 * listed there gives nullopt.
 */
#include "engine/Input.h"

namespace engine {

std::optional<Key> KeyFromName(std::string_view name) {
    static constexpr std::pair<std::string_view, Key> NAMES[] = {
        {"Left", Key::Left}, {"Right", Key::Right}, {"Up", Key::Up}, {"Down", Key::Down},   {"A", Key::A},
        {"D", Key::D},       {"S", Key::S},         {"W", Key::W},   {"Space", Key::Space}, {"Escape", Key::Escape},
    };
    for (auto& [n, k] : NAMES)
        if (n == name) return k;
    return std::nullopt;
}

}  // namespace engine
