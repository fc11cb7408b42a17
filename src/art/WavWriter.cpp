/*
 * Streams 16-bit stereo samples to a WAV file whose final size is not known at the start. Open
 * writes a header with a data size of zero, Append adds samples behind it and counts their bytes,
 * and Finish goes back to write the header again with the real count. Errors end in Fail, which
 * closes the file, so later Appends are refused until another Open succeeds.
 */
#include "art/WavWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace art {
namespace {

constexpr uint32_t CHANNELS = 2;
constexpr uint32_t BYTES_PER_SAMPLE = 2;
constexpr uint64_t HEADER_BYTES = 44;
// The RIFF sizes are 32-bit.
constexpr uint64_t MAX_DATA_BYTES = 0xFFFFFFFFull - 36;

void PutU32(unsigned char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
void PutU16(unsigned char* at, uint32_t v) {
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

// The RIFF size leaves out its own first 8 bytes, hence 36 + dataBytes with a 44-byte header. At
// 44100 Hz the byte rate is 44100 * 2 * 2 = 176400 and a frame takes 4 bytes.
std::array<unsigned char, HEADER_BYTES> Header(uint32_t rate, uint32_t dataBytes) {
    std::array<unsigned char, HEADER_BYTES> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutU32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    PutU32(&h[16], 16);
    PutU16(&h[20], 1);  // PCM
    PutU16(&h[22], CHANNELS);
    PutU32(&h[24], rate);
    PutU32(&h[28], rate * CHANNELS * BYTES_PER_SAMPLE);
    PutU16(&h[32], CHANNELS * BYTES_PER_SAMPLE);
    PutU16(&h[34], BYTES_PER_SAMPLE * 8);
    std::memcpy(&h[36], "data", 4);
    PutU32(&h[40], dataBytes);
    return h;
}

}  // namespace

WavWriter::~WavWriter() {
    // Never finished: what is there is no complete file.
    if (file_) {
        std::string ignored;
        Fail(ignored, "");
    }
}

bool WavWriter::Open(const std::string& path, int sampleRate, std::string& error) {
    path_ = path;
    dataBytes_ = 0;
    if (sampleRate <= 0) return Fail(error, "no sample rate");
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) return Fail(error, std::strerror(errno));
    struct stat info {};
    // Known only once the file is open: a pipe leaves this false, so Finish does not seek in it
    // and Fail does not unlink it.
    regular_ = fstat(fileno(file_.get()), &info) == 0 && S_ISREG(info.st_mode);
    const auto header = Header(static_cast<uint32_t>(sampleRate), 0);
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size())
        return Fail(error, std::strerror(errno));
    rate_ = static_cast<uint32_t>(sampleRate);
    return true;
}

bool WavWriter::Append(const int16_t* samples, std::size_t count, std::string& error) {
    if (!file_) return Fail(error, "the file is not open");
    if (count == 0) return true;
    // Checked before writing, so that the total still fits the 32-bit fields Finish casts it to.
    // `count` is single samples, not frames: 100 frames come as 200 and take 400 bytes.
    if (dataBytes_ + count * BYTES_PER_SAMPLE > MAX_DATA_BYTES) return Fail(error, "the recording passed 4 GB");
    // WAV is little-endian whatever the host is.
    std::vector<unsigned char> bytes(count * BYTES_PER_SAMPLE);
    for (std::size_t i = 0; i < count; ++i) PutU16(&bytes[2 * i], static_cast<uint16_t>(samples[i]));
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
        return Fail(error, std::strerror(errno));
    dataBytes_ += bytes.size();
    return true;
}

bool WavWriter::Finish(std::string& error) {
    if (!file_) return Fail(error, "the file is not open");
    std::FILE* f = file_.get();
    const auto header = Header(rate_, static_cast<uint32_t>(dataBytes_));
    // A file that cannot seek (a pipe) keeps the header written first.
    if (regular_) {
        if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0 ||
            std::fwrite(header.data(), 1, header.size(), f) != header.size())
            return Fail(error, std::strerror(errno));
    }
    if (std::fflush(f) != 0) return Fail(error, std::strerror(errno));
    // release() gives up ownership first, so that FileCloser does not close the file a second time
    // and the result of this last close can be checked.
    if (std::fclose(file_.release()) != 0) return Fail(error, std::strerror(errno));
    return true;
}

// Callers turn errno into `why` before the call, so the close in here cannot change the reported
// reason.
bool WavWriter::Fail(std::string& error, const std::string& why) {
    error = why;
    file_.reset();
    if (regular_ && !path_.empty()) ::unlink(path_.c_str());
    regular_ = false;
    return false;
}

}  // namespace art
