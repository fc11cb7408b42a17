/*
 * Turns a text script, one command a line, into steps and plays them against an engine.
 * ParseScript gives up at the first bad line, so a script is either wholly accepted or not run.
 * RunScript takes the steps in order: key and button input is queued as events, and frames pass
 * only in the steps that run them. Answer steps go through a single answerer shared by the whole
 * process, which has to be set with SetDialogAnswerer beforehand.
 */
#include "engine/headless/Script.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/headless/HeadlessPlatform.h"

namespace engine {

namespace {
// Carriage returns count as blanks, so scripts with Windows line ends parse alike; text made only
// of blanks gives an empty string.
std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}
}  // namespace

std::optional<std::vector<ScriptStep>> ParseScript(std::istream& in, std::string& error,
                                                   const std::function<bool(std::string_view)>& sceneExists) {
    std::vector<ScriptStep> steps;
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        const std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        // Everything after the first word is one argument, inner blanks included: "click Play
        // Again" looks for a button named "Play Again".
        const std::string arg = space == std::string::npos ? "" : Trim(line.substr(space));
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why + ": " + line;
            return std::nullopt;
        };
        ScriptStep step;
        step.line = lineNo;
        if (word == "press" || word == "release" || word == "tap") {
            auto key = KeyFromName(arg);
            if (!key) return fail("unknown key (use Left, Right, Up, Down, A, D, S, W, Space or Escape)");
            step.kind = word == "press"     ? ScriptStep::Kind::Press
                        : word == "release" ? ScriptStep::Kind::Release
                                            : ScriptStep::Kind::Tap;
            step.key = *key;
        } else if (word == "frames") {
            char* end = nullptr;
            const long n = std::strtol(arg.c_str(), &end, 10);
            // The empty check is needed because strtol reads nothing from an empty string and
            // leaves end at its terminator, which would pass as 0.
            if (arg.empty() || *end != '\0' || n < 0 || n > 100000000)
                return fail("frames needs a whole number of frames");
            step.kind = ScriptStep::Kind::Frames;
            step.frames = n;
        } else if (word == "wait") {
            char* end = nullptr;
            const double s = std::strtod(arg.c_str(), &end);
            // Written as !(s >= 0.0) so that NaN, which strtod accepts, is refused too.
            if (arg.empty() || *end != '\0' || !(s >= 0.0) || s > 1e6) return fail("wait needs a number of seconds");
            step.kind = ScriptStep::Kind::Wait;
            // Rounds up so that at least the asked time passes: with a STEP of 0.02, 0.05 seconds
            // is 2.5 steps and becomes 3 frames. The small subtraction keeps a quotient that
            // rounding left just above a whole number from costing an extra frame.
            step.frames = static_cast<long>(std::ceil(s / HeadlessPlatform::STEP - 1e-6));
        } else if (word == "click") {
            if (arg.empty()) return fail("click needs a button name");
            step.kind = ScriptStep::Kind::Click;
            step.text = arg;
        } else if (word == "dump") {
            if (!arg.empty()) return fail("dump takes nothing");
            step.kind = ScriptStep::Kind::Dump;
        } else if (word == "screenshot") {
            if (arg.empty()) return fail("screenshot needs a file name");
            step.kind = ScriptStep::Kind::Screenshot;
            step.text = arg;
        } else if (word == "load") {
            if (arg.empty() || !sceneExists(arg)) return fail("no such scene");
            step.kind = ScriptStep::Kind::Load;
            step.text = arg;
        } else if (word == "answer") {
            if (arg != "positive" && arg != "negative") return fail("answer needs positive or negative");
            step.kind = ScriptStep::Kind::Answer;
            step.positive = arg == "positive";
        } else {
            return fail("unknown command");
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

namespace {
// A static inside a function is built on first use, so an answerer can be set even while other
// globals are still being initialised.
DialogAnswerer& Answerer() {
    static DialogAnswerer answerer;
    return answerer;
}
}  // namespace

void SetDialogAnswerer(DialogAnswerer answerer) { Answerer() = std::move(answerer); }

int RunScript(Engine& engine, const std::vector<ScriptStep>& steps, std::ostream& out, std::ostream& err) {
    // Stops early once the engine is asked to quit, so a long wait does not run on after that.
    auto frames = [&](long n) {
        for (long i = 0; i < n && !engine.QuitRequested(); ++i) engine.RunFrame();
    };
    for (const ScriptStep& s : steps) {
        if (engine.QuitRequested()) break;
        switch (s.kind) {
            case ScriptStep::Kind::Press: {
                const Key k = s.key;
                // The step runs no frame itself; a later step has to. The key is captured by value
                // because the event may outlive this step.
                engine.QueueEvent([&engine, k] { engine.GetInput().Press(k); });
                break;
            }
            case ScriptStep::Kind::Release: {
                const Key k = s.key;
                engine.QueueEvent([&engine, k] { engine.GetInput().Release(k); });
                break;
            }
            // One frame runs between press and release, so the two are not queued for the same
            // frame. The release is still queued when the step ends.
            case ScriptStep::Kind::Tap: {
                const Key k = s.key;
                engine.QueueEvent([&engine, k] { engine.GetInput().Press(k); });
                frames(1);
                engine.QueueEvent([&engine, k] { engine.GetInput().Release(k); });
                break;
            }
            case ScriptStep::Kind::Frames:
            case ScriptStep::Kind::Wait:
                frames(s.frames);
                break;
            case ScriptStep::Kind::Click: {
                Button* b = engine.FindButton(s.text);
                if (!b) {
                    err << "line " << s.line << ": no active button named " << s.text << " (frame "
                        << engine.FrameCount() << ")\n";
                    return 1;
                }
                // The button may be destroyed before either event runs, so both hold a Ref and do
                // nothing if it has gone.
                Ref<Button> ref(b);
                engine.QueueEvent([&engine, ref] {
                    if (Button* p = ref.Get()) engine.PressButton(*p);
                });
                frames(1);
                engine.QueueEvent([&engine, ref] {
                    if (Button* p = ref.Get()) engine.ReleaseButton(*p, true);
                });
                break;
            }
            case ScriptStep::Kind::Dump:
                out << engine.Dump().dump() << '\n';
                break;
            case ScriptStep::Kind::Screenshot:
                if (!engine.Screenshot(s.text)) {
                    err << "line " << s.line << ": the screenshot could not be written to " << s.text << '\n';
                    return 1;
                }
                break;
            case ScriptStep::Kind::Load:
                engine.LoadScene(s.text);
                break;
            case ScriptStep::Kind::Answer:
                // Fails both when no answerer was set and when the one set returns false.
                if (!Answerer() || !Answerer()(s.positive)) {
                    err << "line " << s.line << ": no dialog waits for an answer (frame " << engine.FrameCount()
                        << ")\n";
                    return 1;
                }
                // The answer arrives in the next frame, as a button press on the dialog would.
                frames(1);
                break;
        }
    }
    // A script cut short by a quit request also ends here and returns 0; a click, screenshot or
    // answer that fails returns 1.
    out.flush();
    return 0;
}

}  // namespace engine
