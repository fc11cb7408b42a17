// Draws the country flags for the browser build, which has no SVG renderer: every
// flag "xx.svg" (two lowercase letters) of SVG-FOLDER is drawn with the game's own
// SVG renderer at HEIGHT pixels (its width from the flag's proportions) and written
// as OUT-FOLDER/xx.png with the game's own PNG writer.
//   web-flags SVG-FOLDER OUT-FOLDER HEIGHT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/render/ImageDecode.h"
#include "platform/render/Screenshot.h"
#include "platform/render/SvgDecode.h"

namespace {

// Turns a folder of flag SVGs into PNGs of one common height. The main function checks the
// arguments, gathers and sorts the matching names, makes the output folder, then hands the flags
// one by one to DrawFlag. That reads, measures, renders, encodes and writes a flag, and gives a
// failure back as text for main to print after the file's path. The first failure ends the run
// with exit code 1.
bool IsFlagName(const std::string& name) {
    // The length test comes first so the index reads stay in bounds: "fr.svg" passes, "FR.svg" and
    // "fra.svg" do not.
    return name.size() == 6 && name[0] >= 'a' && name[0] <= 'z' && name[1] >= 'a' && name[1] <= 'z' &&
           name.compare(2, 4, ".svg") == 0;
}

// Draws one flag; false with the reason in `error`.
bool DrawFlag(const std::filesystem::path& svgFile, const std::filesystem::path& pngFile, int height,
              std::string& error) {
    std::ifstream in(svgFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A failed open shows here. An empty file does not, since that sets the fail bit on `text` and
    // not on `in`; it goes on to SvgAspect as an empty string.
    if (!in) {
        error = "cannot be read";
        return false;
    }
    const std::string svg = text.str();
    const std::optional<float> aspect = platform::SvgAspect(svg);
    if (!aspect) {
        error = "is no picture with a size";
        return false;
    }
    // The aspect is width over height: at height 60 an aspect of 1.5 gives 90. The clamp keeps a
    // very narrow flag at least one pixel wide and a very wide one within the decoder's limit.
    const int width = std::clamp(static_cast<int>(std::lround(static_cast<float>(height) * *aspect)), 1,
                                 platform::MAX_DECODED_SIDE);
    const std::optional<engine::PixelData> pixels = platform::RenderSvg(svg, width, height);
    if (!pixels) {
        error = "cannot be drawn";
        return false;
    }
    std::vector<unsigned char> png;
    if (!platform::EncodePng(*pixels, png)) {
        error = "cannot be encoded";
        return false;
    }
    return platform::WriteWholeFile(pngFile.string(), png.data(), png.size(), error);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: web-flags SVG-FOLDER OUT-FOLDER HEIGHT\n");
        return 2;
    }
    const std::filesystem::path from = argv[1], to = argv[2];
    const int height = std::atoi(argv[3]);
    // atoi gives 0 for text that is no number, so this range turns it down too.
    if (height < 8 || height > platform::MAX_DECODED_SIDE) {
        std::fprintf(stderr, "web-flags: HEIGHT must be from 8 to %d\n", platform::MAX_DECODED_SIDE);
        return 2;
    }
    std::error_code ec;
    std::vector<std::string> names;
    // Given `ec`, a folder that cannot be opened yields an empty range instead of an exception, so
    // the check after the loop must come before the one for no names.
    for (const auto& entry : std::filesystem::directory_iterator(from, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsFlagName(name)) names.push_back(name);
    }
    if (ec) {
        std::fprintf(stderr, "web-flags: %s cannot be listed: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    if (names.empty()) {
        std::fprintf(stderr, "web-flags: %s holds no flag (xx.svg)\n", argv[1]);
        return 1;
    }
    // Directory order is unspecified; sorting makes the order of work, and so the first failure
    // reported, repeatable.
    std::sort(names.begin(), names.end());
    std::filesystem::create_directories(to, ec);
    // The return value is false for a folder that already exists, so only `ec` tells a real
    // failure.
    if (ec) {
        std::fprintf(stderr, "web-flags: %s cannot be made: %s\n", argv[2], ec.message().c_str());
        return 1;
    }
    for (const std::string& name : names) {
        std::string error;
        const std::filesystem::path png = to / (name.substr(0, 2) + ".png");
        if (!DrawFlag(from / name, png, height, error)) {
            std::fprintf(stderr, "web-flags: %s %s\n", (from / name).c_str(), error.c_str());
            // PNGs written before the failure stay in the output folder.
            return 1;
        }
    }
    std::printf("web-flags: %zu flags drawn at %d pixels high into %s\n", names.size(), height, argv[2]);
    return 0;
}
