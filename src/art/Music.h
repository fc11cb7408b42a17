#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

// The music loops, synthesized as they play: a stream gives the same samples
// as MakeMusic, and loops without a seam, holding only the notes that sound.
namespace art {

float MeasureMusicPeak(std::string_view name);

class MusicStream {
public:
    // Throws std::invalid_argument for a name it does not know.
    explicit MusicStream(std::string_view name);
    ~MusicStream();
    MusicStream(const MusicStream&) = delete;
    MusicStream& operator=(const MusicStream&) = delete;

    // Frames of one loop.
    [[nodiscard]] int64_t Frames() const;
    [[nodiscard]] int64_t Position() const;
    // Moves to a frame of the loop (taken modulo its length).
    void Seek(int64_t frame);
    // Writes the next `frames` interleaved stereo frames, wrapping at the loop's end.
    void Render(int16_t* interleaved, int64_t frames);

private:
    friend float MeasureMusicPeak(std::string_view name);
    struct State;
    std::unique_ptr<State> state_;
};

// Frames of one loop of that music; throws std::invalid_argument for an unknown name.
[[nodiscard]] int64_t MusicFrames(std::string_view name);
// The largest magnitude of the unscaled mix over one loop, as the score states it
// and as rendering measures it; the two must agree for the loop's level to be right.
[[nodiscard]] float MusicPeak(std::string_view name);
[[nodiscard]] float MeasureMusicPeak(std::string_view name);

}  // namespace art
