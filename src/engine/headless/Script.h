#pragma once
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Input.h"

namespace engine {

class Engine;

// One line of a scripted session.
struct ScriptStep {
    enum class Kind { Press, Release, Tap, Frames, Wait, Click, Dump, Screenshot, Load, Answer };
    Kind kind = Kind::Frames;
    Key key = Key::Left;
    long frames = 0;        // Frames, and Wait converted to frames
    bool positive = false;  // Answer
    std::string text;       // Click: button name; Screenshot: file; Load: scene
    int line = 0;
};

// Reads a script; on the first bad line returns nothing and says why in `error`.
// `sceneExists` checks the names of `load` lines.
std::optional<std::vector<ScriptStep>> ParseScript(std::istream& in, std::string& error,
                                                   const std::function<bool(std::string_view)>& sceneExists);

// Answers the native dialog that waits for one (the `answer` line); false when none waits.
using DialogAnswerer = std::function<bool(bool positive)>;
void SetDialogAnswerer(DialogAnswerer answerer);

// Runs the steps on the engine. Dumps go to `out` as one JSON line each.
// Returns 0, or 1 when a step could not be carried out (message on `err`).
int RunScript(Engine& engine, const std::vector<ScriptStep>& steps, std::ostream& out, std::ostream& err);

}  // namespace engine
