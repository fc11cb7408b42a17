// A scripted session without a window: the script's dumps on standard output, what it
// sounds like in a WAV file if asked.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "art/WavWriter.h"
#include "engine/Audio.h"
#include "engine/CommandText.h"
#include "engine/Engine.h"
#include "game/GameManager.h"
#include "scenes/Scenes.h"
#include "main/Native.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/Script.h"
#include "sdk/NativeDialog.h"

namespace program {

namespace {

// Reads and checks the script of a headless session; nothing (and a message
// on standard error) when it cannot run.
std::optional<std::vector<platform::ScriptStep>> LoadScript(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::is_directory(status)) {
        Usage("the script is a folder, not a file: " + engine::QuoteForMessage(path));
        return std::nullopt;
    }
    if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > platform::MAX_SCRIPT_BYTES) {
            Usage("the script " + engine::QuoteForMessage(path) + " is larger than 16 MB");
            return std::nullopt;
        }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Usage("the script cannot be read: " + engine::QuoteForMessage(path));
        return std::nullopt;
    }
    std::string error;
    auto parsed = platform::ParseScript(in, error, [](std::string_view name) { return scenes::Exists(name); });
    if (!parsed) Usage(engine::QuoteForMessage(path) + ": " + error);
    return parsed;
}

// The replay of the game on screen, or else of the last game of the session, to a file.
bool WriteReplay(engine::Engine& engine, const std::string& file, std::string& error) {
    std::vector<uint8_t> bytes;
    if (const GameManager* gm = engine.FindObjectOfType<GameManager>(); gm && gm->Recording().Started())
        bytes = gm->ReplayBytes();
    else
        bytes = GameManager::LastReplay();
    if (bytes.empty()) {
        error = "no game has been played yet";
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        error = "the file cannot be written";
        return false;
    }
    return true;
}

}  // namespace

int RunHeadless(const Options& options, KestrelGame::AppSettings& settings) {
    auto parsed = LoadScript(*options.script);
    if (!parsed) return EXIT_USAGE;
    const std::vector<platform::ScriptStep> steps = std::move(*parsed);

    // A scripted session keeps data only where it is told to, so runs repeat.
    const std::string dir = settings.dataDir;

    art::WavWriter recording;
    const std::optional<std::string>& recordAudio = options.recordAudio;
    if (recordAudio) {
        std::string error;
        if (!recording.Open(*recordAudio, engine::AUDIO_RATE, error))
            return Usage("the recording cannot be written to " + engine::QuoteForMessage(*recordAudio) + ": " + error);
    }

    auto prepared = PrepareAside(settings, dir);
    // The window size of the settings is the screen that screenshots show.
    auto platform =
        std::make_unique<platform::HeadlessPlatform>(engine::ScreenSize{settings.windowWidth, settings.windowHeight});
    platform->SetHttpTimeout(settings.httpTimeoutSeconds);

    engine::Engine engine(std::move(platform), EngineOptionsFor(Ready(prepared), options, settings, dir));
    if (recordAudio) engine.StartRecording();
    // The database's refresh token stays in the data folder only, so runs repeat.
    StartServices(settings, dir, false);
    auto dialog = std::make_unique<sdk::ScriptedDialog>();
    sdk::ScriptedDialog* scripted = dialog.get();
    sdk::SetNativeDialog(std::move(dialog));
    platform::SetDialogAnswerer([scripted](bool positive) { return scripted->Answer(positive); });
    platform::SetReplayWriter(
        [&engine](const std::string& file, std::string& error) { return WriteReplay(engine, file, error); });
    scenes::RegisterAll(engine);
    engine.LoadScene(scenes::FIRST_SCENE);

    // The sound goes to the file frame by frame, so a long session needs no more
    // memory than a short one.
    std::vector<int16_t> pieces;
    std::string recordError;
    bool recordFailed = false;
    auto writePieces = [&] {
        engine.TakeRecording(pieces);
        return recording.Append(pieces.data(), pieces.size(), recordError);
    };
    std::function<bool()> afterFrame;
    if (recordAudio)
        afterFrame = [&] {
            if (writePieces()) return true;
            recordFailed = true;
            std::cerr << "ornamo: the recording could not be written to " << engine::QuoteForMessage(*recordAudio)
                      << ": " << recordError << "; the session stops\n";
            return false;
        };
    int rc = platform::RunScript(engine, steps, std::cout, std::cerr, afterFrame);
    engine.Shutdown();
    if (recordAudio && !recordFailed && !(writePieces() && recording.Finish(recordError))) {
        std::cerr << "ornamo: the recording could not be written to " << engine::QuoteForMessage(*recordAudio) << ": "
                  << recordError << '\n';
        rc = 1;
    }
    return rc;
}

}  // namespace program
