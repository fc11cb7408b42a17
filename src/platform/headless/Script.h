#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/CommandText.h"
#include "engine/Input.h"

namespace engine {
class Engine;
}  // namespace engine

namespace platform {


// One line of a scripted session.
struct ScriptStep {
    enum class Kind { Press, Release, Tap, Frames, Wait, Click, Dump, Screenshot, Load, Answer, Replay };
    Kind kind = Kind::Frames;
    engine::Key key = engine::Key::Left;
    long frames = 0;        // Frames, and Wait converted to frames
    bool positive = false;  // Answer
    std::string text;       // Click: button name; Screenshot, Replay: file; Load: scene
    uint64_t line = 0;
};

// Limits of what a script may be; a script beyond them is refused before anything runs.
inline constexpr uint64_t MAX_SCRIPT_BYTES = 16u * 1024 * 1024;
inline constexpr std::size_t MAX_LINE_BYTES = 4096;
inline constexpr uint64_t MAX_FRAMES = 100000000;
inline constexpr int MAX_WAIT_SECONDS = 1000000;
// Reads a script; on the first bad line returns nothing and says why in `error`.
// `sceneExists` checks the names of `load` lines.
std::optional<std::vector<ScriptStep>> ParseScript(std::istream& in, std::string& error,
                                                   const std::function<bool(std::string_view)>& sceneExists);

// Answers the native dialog that waits for one (the `answer` line); false when none waits.
using DialogAnswerer = std::function<bool(bool positive)>;
void SetDialogAnswerer(DialogAnswerer answerer);

// Writes the replay of the session's last game to a file (the `replay` line); false, with
// why in `error`, when there is none or it cannot be written.
using ReplayWriter = std::function<bool(const std::string& file, std::string& error)>;
void SetReplayWriter(ReplayWriter writer);

// Runs the steps on the engine. Dumps go to `out` as one JSON line each.
// `afterFrame`, when given, runs after every frame; when it returns false the
// session stops (it has said why). Returns 0, or 1 when a step could not be
// carried out or `afterFrame` stopped the session (message on `err`).
int RunScript(engine::Engine& engine, const std::vector<ScriptStep>& steps, std::ostream& out, std::ostream& err,
              const std::function<bool()>& afterFrame = {});

}  // namespace platform
