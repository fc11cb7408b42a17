/*
 * Gives a clip's length and saves samples as a WAV file. WriteWav checks its input, builds the
 * whole file in memory and only then opens the path, so rejected input leaves an existing file
 * untouched.
 */
#include "art/SoundArt.h"

#include <cstdint>
#include <fstream>

namespace art {

double PcmClip::LengthSeconds() const { return static_cast<double>(samples.size() / 2) / SAMPLE_RATE; }

bool WriteWav(const std::string& path, const std::vector<int16_t>& interleavedStereo, int sampleRate) {
    if (interleavedStereo.size() % 2 != 0 || sampleRate <= 0) {
        return false;
    }
    constexpr uint32_t CHANNELS = 2;
    constexpr uint32_t BYTES_PER_SAMPLE = 2;
    const uint64_t dataBytes = static_cast<uint64_t>(interleavedStereo.size()) * BYTES_PER_SAMPLE;
    // The RIFF size field is 32 bits and also counts 36 header bytes.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        return false;
    }
    std::vector<char> bytes;
    bytes.reserve(44 + static_cast<size_t>(dataBytes));
    // Copies exactly four characters, which is why the fmt tag carries a trailing space.
    const auto text = [&](const char* s) { bytes.insert(bytes.end(), s, s + 4); };
    // WAV is little-endian whatever the host is.
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto u16 = [&](uint32_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    const auto rate = static_cast<uint32_t>(sampleRate);
    text("RIFF");
    // Counts what follows this field: the 44-byte header less its first 8 bytes, plus the samples.
    u32(static_cast<uint32_t>(36 + dataBytes));
    text("WAVE");
    text("fmt ");
    u32(16);
    u16(1);  // PCM
    u16(CHANNELS);
    u32(rate);
    u32(rate * CHANNELS * BYTES_PER_SAMPLE);
    u16(CHANNELS * BYTES_PER_SAMPLE);
    u16(BYTES_PER_SAMPLE * 8);
    text("data");
    u32(static_cast<uint32_t>(dataBytes));
    for (int16_t s : interleavedStereo) {
        u16(static_cast<uint16_t>(s));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes, so a late write failure still shows in the result.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace art
