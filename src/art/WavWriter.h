#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace art {

// Writes 16-bit stereo PCM to a WAV file as it is made, so that a long
// recording needs no more memory than one piece of it. Every write is checked;
// a file that could not be written whole is removed.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file with a header that Finish completes; false and a reason in `error`.
    bool Open(const std::string& path, int sampleRate, std::string& error);
    // Appends interleaved stereo samples; false and a reason once the file cannot take them.
    bool Append(const int16_t* samples, std::size_t count, std::string& error);
    // Writes the sizes into the header and closes; false (and the file removed) on failure.
    bool Finish(std::string& error);

    [[nodiscard]] uint64_t DataBytes() const { return dataBytes_; }

private:
    bool Fail(std::string& error, const std::string& why);

    struct FileCloser {
        void operator()(std::FILE* f) const noexcept { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string path_;
    uint64_t dataBytes_ = 0;
    uint32_t rate_ = 0;
    bool regular_ = false;  // only a regular file of ours is removed on failure
};

}  // namespace art
