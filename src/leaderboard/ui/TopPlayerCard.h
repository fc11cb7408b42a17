#pragma once

namespace engine {
class Engine;
class Object;
}  // namespace engine

namespace scenes {

// The top-player card's parts, for the panel that shows it.
struct TopPlayerCard {
    engine::Object* box;      // the card, with its PlayerItem
    engine::Object* country;  // the flag and country name, with its CountryItem
    engine::Object* loading;  // the turning ring shown while the top player is on its way
};

// The top player: picture, name, score, flag and country name, in `card` at height `y`
// (with the "TOP PLAYER" caption above it).
TopPlayerCard BuildTopPlayerCard(engine::Engine& e, engine::Object* card, float y);

}  // namespace scenes
