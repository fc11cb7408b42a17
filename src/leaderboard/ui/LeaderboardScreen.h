#pragma once

namespace engine {
class Engine;
class Object;
}  // namespace engine

class LeaderManager;

namespace scenes {

struct LeaderScreen {
    engine::Object* root;  // hidden; activate it and call StartLeader
    LeaderManager* manager;
};

// The leaderboard screen as a hidden full-canvas panel centred in `parent` (the scene root
// when null): title, close button btnCloseLeader, the own row or the login button btnLogin,
// the scrolling list of the best 50 and a spinning loading indicator. Every screen that
// shows the leaderboard builds its own copy with this.
LeaderScreen BuildLeaderboard(engine::Engine& e, engine::Object* parent = nullptr);

// One list row with its LeaderItem: the template of the screen's rows.
engine::Object* MakeLeaderRow(engine::Object* parent);

}  // namespace scenes
