#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// RGBA8 pixels, top row first; byte order R, G, B, A.
struct PixelData {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// A picture made by code. It is drawn at the window's resolution: the renderer
// asks the generator for the pixel height it needs (rounded up to a step) and
// keeps the result.
struct Sprite {
    std::string name;
    float aspect = 1.0f;  // width / height
    std::function<PixelData(int pixelHeight)> generate;
};
using SpritePtr = std::shared_ptr<const Sprite>;

}  // namespace engine
