/*
 * Reads a test script and plays it against the engine. ParseScript turns the whole text into
 * ScriptSteps first, so a mistake on any line is reported before a single step runs. RunScript
 * then goes through the steps in order, queues input as engine events and advances the game only
 * through its frames helper. Dialog answers and replays go through two process-wide callbacks,
 * which must be set before a step that needs them is run.
 */
#include "platform/headless/Script.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <sstream>

#include "engine/Button.h"
#include "engine/Dump.h"
#include "engine/Engine.h"
#include "platform/headless/HeadlessPlatform.h"

namespace platform {

namespace {
// The carriage return is among the stripped characters, so scripts with Windows line ends read the
// same. A line of blanks alone gives an empty string.
std::string Trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Seconds as plain decimals: digits with an optional fraction, nothing else.
std::optional<double> ParseSeconds(std::string_view text) {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // Both sides of a dot need digits: "5" and "0.5" pass, while "5.", ".5" and an empty text are
    // refused.
    if (whole.empty() || (dot != std::string_view::npos && fraction.empty())) return std::nullopt;
    // from_chars alone would also take a minus sign, an exponent, "inf" or "nan"; this check rules
    // them out first. A second dot fails here too, since "1.2.3" leaves "2.3" as its fraction.
    for (std::string_view part : {whole, fraction})
        for (char c : part)
            if (!IsDigit(c)) return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A run of digits too large for a double ends here as an error from from_chars.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Reads one line of at most `limit` bytes (without its end); false at the end
// of the input. A longer line is cut and `tooLong` set.
bool ReadLine(std::istream& in, std::string& line, std::size_t limit, bool& tooLong, std::uint64_t& bytes) {
    line.clear();
    tooLong = false;
    // Bytes are taken straight from the buffer, which does not touch the stream's state, so the
    // end of the input has to be marked by hand below.
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            // A last line without a line end still counts as a line, while a line end at the very
            // end of the input does not produce an extra empty one.
            return any;
        }
        any = true;
        // Past the size limit nothing more is read; the caller refuses the script.
        if (++bytes > MAX_SCRIPT_BYTES) return true;
        if (c == '\n') return true;
        // Bytes past the limit are still consumed up to the line end but not stored, so memory
        // stays bounded and the next call starts on a fresh line.
        if (line.size() < limit)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
}
}  // namespace

std::optional<std::vector<ScriptStep>> ParseScript(std::istream& in, std::string& error,
                                                   const std::function<bool(std::string_view)>& sceneExists) {
    std::vector<ScriptStep> steps;
    std::string raw;
    uint64_t lineNo = 0;
    uint64_t bytes = 0;
    bool tooLong = false;
    while (ReadLine(in, raw, MAX_LINE_BYTES, tooLong, bytes)) {
        ++lineNo;
        // Checked before anything else, because ReadLine may have stopped in the middle of a line.
        // The count runs over the whole script, line ends included.
        if (bytes > MAX_SCRIPT_BYTES) {
            error = "the script is larger than " + std::to_string(MAX_SCRIPT_BYTES / (1024 * 1024)) + " MB";
            return std::nullopt;
        }
        const std::string line = Trim(raw);
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineNo) + ": " + why + ": " + engine::QuoteForMessage(line);
            return std::nullopt;
        };
        if (tooLong) return fail("longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
        // A NUL would cut names and numbers short where they are used.
        if (line.find('\0') != std::string::npos) return fail("a NUL byte");
        // Skipped lines have already been counted, so the numbers in messages match the script as
        // written.
        if (line.empty() || line[0] == '#') continue;
        const auto space = line.find_first_of(" \t");
        const std::string word = line.substr(0, space);
        // Everything after the first word is one argument, so names may hold spaces: "click Play
        // Again" looks for the button "Play Again".
        const std::string arg = space == std::string::npos ? "" : Trim(line.substr(space));
        ScriptStep step;
        step.line = lineNo;
        if (word == "press" || word == "release" || word == "tap") {
            auto key = engine::KeyFromName(arg);
            if (!key) return fail("unknown key (use Left, Right, Up, Down, A, D, S, W, Space or Escape)");
            step.kind = word == "press"     ? ScriptStep::Kind::Press
                        : word == "release" ? ScriptStep::Kind::Release
                                            : ScriptStep::Kind::Tap;
            step.key = *key;
        } else if (word == "frames") {
            // Zero is allowed and runs no frame.
            const auto n = engine::ParseWholeNumber(arg, MAX_FRAMES);
            if (!n) return fail("frames needs a whole number of frames from 0 to " + std::to_string(MAX_FRAMES));
            step.kind = ScriptStep::Kind::Frames;
            step.frames = static_cast<long>(*n);
        } else if (word == "wait") {
            const auto s = ParseSeconds(arg);
            if (!s || *s > MAX_WAIT_SECONDS)
                return fail("wait needs a number of seconds from 0 to " + std::to_string(MAX_WAIT_SECONDS));
            step.kind = ScriptStep::Kind::Wait;
            // Rounds up to whole frames, so a wait is never shorter than asked: 0.51 s is 30.6
            // steps and becomes 31 frames. The small subtraction absorbs rounding in the division,
            // so that 0.5 s stays 30 frames and does not become 31.
            step.frames = static_cast<long>(std::ceil(*s / HeadlessPlatform::STEP - 1e-6));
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
        } else if (word == "replay") {
            if (arg.empty()) return fail("replay needs a file name");
            step.kind = ScriptStep::Kind::Replay;
            step.text = arg;
        } else if (word == "load") {
            // Scenes are checked while parsing, so a misspelt name stops the script before it
            // starts.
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
    if (in.bad()) {
        error = "the script could not be read to its end";
        return std::nullopt;
    }
    return steps;
}

namespace {
// Made at its first use, so it can be set from any point of the start-up. Until then it is empty,
// which RunScript treats as no dialog waiting.
DialogAnswerer& Answerer() {
    static DialogAnswerer answerer;
    return answerer;
}
}  // namespace

void SetDialogAnswerer(DialogAnswerer answerer) { Answerer() = std::move(answerer); }

namespace {
ReplayWriter& Writer() {
    static ReplayWriter writer;
    return writer;
}
}  // namespace

void SetReplayWriter(ReplayWriter writer) { Writer() = std::move(writer); }

// Returns 1 when a step fails or afterFrame returns false, and 0 when the steps are done or the
// game asks to quit, which ends the script early without an error.
int RunScript(engine::Engine& engine, const std::vector<ScriptStep>& steps, std::ostream& out, std::ostream& err,
              const std::function<bool()>& afterFrame) {
    bool stopped = false;
    auto frames = [&](long n) {
        // Both conditions are looked at before each frame, so a long wait ends as soon as the game
        // quits or afterFrame refuses to go on.
        for (long i = 0; i < n && !engine.QuitRequested() && !stopped; ++i) {
            engine.RunFrame();
            if (afterFrame && !afterFrame()) stopped = true;
        }
    };
    for (const ScriptStep& s : steps) {
        // Tested before the quit request, so a run that was stopped reports 1 even if the game
        // asked to quit in the same frame.
        if (stopped) return 1;
        if (engine.QuitRequested()) break;
        switch (s.kind) {
            case ScriptStep::Kind::Press: {
                const engine::Key k = s.key;
                // Only queues the press and runs no frame: the game gets no time to react until a
                // later step runs one, and presses on neighbouring lines wait together.
                engine.QueueEvent([&engine, k] { engine.GetInput().Press(k); });
                break;
            }
            case ScriptStep::Kind::Release: {
                const engine::Key k = s.key;
                engine.QueueEvent([&engine, k] { engine.GetInput().Release(k); });
                break;
            }
            case ScriptStep::Kind::Tap: {
                const engine::Key k = s.key;
                engine.QueueEvent([&engine, k] { engine.GetInput().Press(k); });
                frames(1);
                // Queued after the frame has run, so the key is down for that frame. Queued beside
                // the press, both would be waiting before the same frame.
                engine.QueueEvent([&engine, k] { engine.GetInput().Release(k); });
                break;
            }
            case ScriptStep::Kind::Frames:
            case ScriptStep::Kind::Wait:
                frames(s.frames);
                break;
            case ScriptStep::Kind::Click: {
                // The button is looked up when the step is reached, so one that appears later
                // needs a wait or frames step before the click.
                engine::Button* b = engine.FindButton(s.text);
                if (!b) {
                    err << "line " << s.line << ": no active button named " << engine::QuoteForMessage(s.text) << " (frame "
                        << engine.FrameCount() << ")\n";
                    return 1;
                }
                // The frame between press and release may destroy the button, for example when the
                // press changes the scene. The Ref is asked again in each event, and a button that
                // is gone is skipped.
                engine::Ref<engine::Button> ref(b);
                engine.QueueEvent([&engine, ref] {
                    if (engine::Button* p = ref.Get()) engine.PressButton(*p);
                });
                frames(1);
                engine.QueueEvent([&engine, ref] {
                    if (engine::Button* p = ref.Get()) engine.ReleaseButton(*p, true);
                });
                break;
            }
            case ScriptStep::Kind::Dump:
                out << engine.Dump().dump() << '\n';
                break;
            case ScriptStep::Kind::Screenshot:
                if (!engine.Screenshot(s.text)) {
                    err << "line " << s.line << ": the screenshot could not be written to " << engine::QuoteForMessage(s.text)
                        << '\n';
                    return 1;
                }
                break;
            case ScriptStep::Kind::Load:
                // Runs no frame of its own; steps that depend on the new scene need frames after
                // it.
                engine.LoadScene(s.text);
                break;
            case ScriptStep::Kind::Replay: {
                // This reason stands when no writer is set; a writer is handed the text along with
                // the file name.
                std::string why = "this session keeps no replays";
                if (!Writer() || !Writer()(s.text, why)) {
                    err << "line " << s.line << ": the replay could not be written to "
                        << engine::QuoteForMessage(s.text) << ": " << why << '\n';
                    return 1;
                }
                break;
            }
            case ScriptStep::Kind::Answer:
                // An unset answerer and one that returns false give the same message. The test for
                // an empty function comes first, since calling one would throw.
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
    out.flush();
    // A stop during the last step is only seen here, as the loop has no further step at which to
    // test it.
    return stopped ? 1 : 0;
}

}  // namespace platform
