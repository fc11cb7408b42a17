/*
 * Turns a recorded game into bytes and back, and keeps the record while a game is played. Recorder
 * gathers runs of equal steps and a list of controls; Write packs them into a head, a body of
 * mostly variable-length numbers and a checksum over all that precedes it. Read goes through the
 * same fields in the same order, so a change to one side needs the same change to the other. Its
 * Reader marks a failure instead of stopping, and Read settles on one refusal at the end. The
 * base64 pair carries such bytes as text.
 */
#include "game/Replay.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace replay {

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = MakeCrcTable();

constexpr size_t HEAD_BYTES = sizeof(MAGIC) + 1;
constexpr size_t CRC_BYTES = 4;

// Seven bits to a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02 in
// hex, and a number below 128 takes one byte.
void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The bits of a float and back (memcpy: the browser's standard library has no bit_cast).
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Folds the sign into the lowest bit so that small negatives stay short as varints: 0, -1, 1, -2
// become 0, 1, 2, 3. Cast straight to unsigned, -1 would take ten bytes.
uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// Reads the body; runs out → the replay is cut, a value out of bounds → altered.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : b_(b) {}
    bool cut = false;
    bool bad = false;
    std::string why;

    // A failure leaves a mark and the call still returns a number, which may lie above `max`, so
    // the caller must look at Failed() before it relies on the value.
    uint64_t Varint(uint64_t max) {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (at_ >= b_.size()) {
                cut = true;
                return 0;
            }
            const uint8_t byte = b_[at_++];
            // The tenth byte holds the 64th bit only.
            if (shift == 63 && byte > 1) {
                Bad("a number longer than 64 bits");
                return 0;
            }
            v |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80)) {
                // One way to write each number: the shortest, as the writer does.
                if (shift > 0 && byte == 0) Bad("a number not in its shortest form");
                if (v > max) Bad("a number out of its range");
                return v;
            }
        }
        Bad("a number longer than 64 bits");
        return 0;
    }
    uint8_t Byte() {
        if (at_ >= b_.size()) {
            cut = true;
            return 0;
        }
        return b_[at_++];
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    void Bad(std::string w) {
        if (!bad) why = std::move(w);
        bad = true;
    }
    [[nodiscard]] bool Failed() const { return cut || bad; }
    [[nodiscard]] size_t At() const { return at_; }

private:
    std::span<const uint8_t> b_;
    size_t at_ = 0;
};

ReadResult Refuse(Refusal r, std::string message) {
    ReadResult out;
    out.refusal = r;
    out.message = std::move(message);
    return out;
}

}  // namespace

const char* RefusalName(Refusal r) {
    switch (r) {
        case Refusal::None:
            return "none";
        case Refusal::Cut:
            return "cut";
        case Refusal::Altered:
            return "altered";
        case Refusal::TooLarge:
            return "too large";
        case Refusal::OtherVersion:
            return "other version";
        case Refusal::NotReplay:
            return "not a replay";
    }
    return "?";
}

uint64_t Replay::Frames() const {
    uint64_t n = 0;
    for (const StepRun& s : steps) n += s.frames;
    return n;
}

double Replay::Seconds() const {
    uint64_t ticks = 0;
    // Widened before multiplying, since a long run can pass 32 bits. The time scale plays no part:
    // 60 frames of 120 ticks are one second at any scale.
    for (const StepRun& s : steps) ticks += static_cast<uint64_t>(s.frames) * s.ticks;
    return static_cast<double>(ticks) / static_cast<double>(TICKS_PER_SECOND);
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> Write(const Replay& r) {
    std::vector<uint8_t> out;
    out.reserve(64 + r.steps.size() * 8 + r.events.size() * 3);
    out.insert(out.end(), MAGIC, MAGIC + sizeof(MAGIC));
    out.push_back(FORMAT_VERSION);
    PutVarint(out, r.rulesVersion);
    PutVarint(out, r.seed);
    PutVarint(out, ZigZag(r.startTicks));
    PutVarint(out, r.steps.size());
    for (const StepRun& s : r.steps) {
        PutVarint(out, s.frames);
        const bool scaled = s.scale != 1.0f;
        // The lowest bit says whether four bytes of scale follow, so a scale of 1 costs nothing:
        // 120 ticks are written as 240 at scale 1, and as 241 plus the float's bits at 0.5.
        PutVarint(out, (static_cast<uint64_t>(s.ticks) << 1) | (scaled ? 1u : 0u));
        if (scaled) PutU32(out, FloatBits(s.scale));
    }
    PutVarint(out, r.events.size());
    uint32_t last = 0;
    for (const Event& e : r.events) {
        // Frames are written as the distance from the event before, so the events must stand in
        // order of frame; a step back would wrap to a huge distance that Read refuses. Frames 5,
        // 5, 9 become 5, 0, 4.
        PutVarint(out, e.frame - last);
        last = e.frame;
        // Control in the low four bits, phase in the next two, source in the top two: Rotate,
        // Update, Screen is 6 + 16 + 128 = 150.
        out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(e.control) | (static_cast<uint8_t>(e.phase) << 4) |
                                           (static_cast<uint8_t>(e.source) << 6)));
    }
    PutVarint(out, ZigZag(r.claim.score));
    PutVarint(out, ZigZag(r.claim.level));
    PutVarint(out, ZigZag(r.claim.rows));
    out.push_back(r.claim.over ? 1 : 0);
    PutU32(out, r.claim.digest);
    // Crc32 runs over `out` before PutU32 adds to it, so the sum covers the magic, the version and
    // the whole body but not itself.
    PutU32(out, Crc32(out));
    return out;
}

ReadResult Read(std::span<const uint8_t> bytes) {
    if (bytes.size() > MAX_BYTES)
        return Refuse(Refusal::TooLarge, "the replay is " + std::to_string(bytes.size()) + " bytes, more than the " +
                                             std::to_string(MAX_BYTES) + " a replay may be");
    if (bytes.size() < sizeof(MAGIC) || std::memcmp(bytes.data(), MAGIC, sizeof(MAGIC)) != 0) {
        // A beginning of the magic is a replay cut within its first bytes.
        const size_t n = std::min(bytes.size(), sizeof(MAGIC));
        if (n == 0 || std::memcmp(bytes.data(), MAGIC, n) == 0)
            return Refuse(Refusal::Cut, "the replay is cut short in its header");
        return Refuse(Refusal::NotReplay, "not a replay (it does not begin with ORNR)");
    }
    if (bytes.size() < HEAD_BYTES) return Refuse(Refusal::Cut, "the replay is cut short in its header");
    const uint8_t version = bytes[sizeof(MAGIC)];
    if (version != FORMAT_VERSION)
        return Refuse(Refusal::OtherVersion, "the replay is of format version " + std::to_string(version) +
                                                 "; this build reads version " + std::to_string(FORMAT_VERSION));

    Reader in(bytes.subspan(HEAD_BYTES));
    Replay r;
    r.rulesVersion = static_cast<uint32_t>(in.Varint(UINT32_MAX));
    r.seed = static_cast<uint32_t>(in.Varint(UINT32_MAX));
    r.startTicks = UnZigZag(in.Varint(UINT64_MAX));
    const uint64_t runs = in.Varint(MAX_FRAMES);
    uint64_t frames = 0;
    for (uint64_t i = 0; i < runs && !in.Failed(); ++i) {
        StepRun s;
        s.frames = static_cast<uint32_t>(in.Varint(MAX_FRAMES));
        const uint64_t word = in.Varint((static_cast<uint64_t>(MAX_STEP_TICKS) << 1) | 1);
        s.ticks = static_cast<uint32_t>(word >> 1);
        if (word & 1) {
            s.scale = BitsFloat(in.U32());
            // A scale of 0 passes. Exactly 1 does not, because the writer marks it by the flag bit
            // alone, and a step must have one way to be written.
            if (!std::isfinite(s.scale) || s.scale < 0.0f || s.scale == 1.0f) in.Bad("a time scale out of its range");
        }
        if (s.frames == 0) in.Bad("an empty run of steps");
        frames += s.frames;
        if (frames > MAX_FRAMES) in.Bad("more than " + std::to_string(MAX_FRAMES) + " frames");
        r.steps.push_back(s);
    }
    // An event takes two bytes or more, so a true count cannot exceed the size of the whole.
    const uint64_t events = in.Varint(bytes.size());
    uint64_t frame = 0;
    for (uint64_t i = 0; i < events && !in.Failed(); ++i) {
        frame += in.Varint(MAX_FRAMES);
        const uint8_t code = in.Byte();
        if (in.Failed()) break;
        Event e;
        e.frame = static_cast<uint32_t>(frame);
        const uint8_t control = code & 0x0F, phase = (code >> 4) & 0x03;
        // Four bits can say 10 to 15 and two bits 3, which name nothing here. The source needs no
        // check: its two bits have four values and all four are named.
        if (control >= CONTROL_COUNT || phase >= PHASE_COUNT) in.Bad("an unknown control");
        if (frame > frames) in.Bad("a control after the last frame");
        e.control = static_cast<Control>(control);
        e.phase = static_cast<Phase>(phase);
        e.source = static_cast<Source>(code >> 6);
        r.events.push_back(e);
    }
    // UnZigZag turns the largest number let through, 4294967295, into -2147483648 and the one
    // below it into 2147483647, so the cast to int loses nothing.
    r.claim.score = static_cast<int>(UnZigZag(in.Varint(UINT32_MAX)));
    r.claim.level = static_cast<int>(UnZigZag(in.Varint(UINT32_MAX)));
    r.claim.rows = static_cast<int>(UnZigZag(in.Varint(UINT32_MAX)));
    const uint8_t over = in.Byte();
    if (over > 1) in.Bad("an unknown end mark");
    r.claim.over = over == 1;
    r.claim.digest = in.U32();
    // The checksum should begin where the reading stopped. The Reader's span includes those last
    // four bytes, so a shortened replay may read into them; then too few are left and it counts as
    // cut.
    const size_t body = HEAD_BYTES + in.At();
    // The checksum first: a flipped bit is an alteration, whatever it did to the layout.
    if (!in.cut && bytes.size() >= body + CRC_BYTES) {
        uint32_t stored = 0;
        for (size_t i = 0; i < CRC_BYTES; ++i) stored |= static_cast<uint32_t>(bytes[body + i]) << (8 * i);
        if (stored != Crc32(bytes.first(body)))
            return Refuse(Refusal::Altered, "the replay was altered: its checksum does not match");
        if (bytes.size() != body + CRC_BYTES) return Refuse(Refusal::Altered, "the replay was altered: bytes after its end");
    } else {
        return Refuse(Refusal::Cut, "the replay is cut short (" + std::to_string(bytes.size()) + " bytes)");
    }
    if (in.bad) return Refuse(Refusal::Altered, "the replay was altered: " + in.why);
    ReadResult out;
    out.replay = std::move(r);
    return out;
}

// ---------------------------------------------------------------- base64

namespace {
constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int B64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string ToBase64(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make 24 bits, sent as four groups of six; absent bytes count as 0 and their
        // letters become `=`. The single byte 4D (hex) gives 19 and 16, hence `TQ==`.
        const uint32_t n = (static_cast<uint32_t>(bytes[i]) << 16) |
                           (i + 1 < bytes.size() ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                           (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += B64[(n >> 18) & 63];
        out += B64[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? B64[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? B64[n & 63] : '=';
    }
    return out;
}

std::optional<std::vector<uint8_t>> FromBase64(std::string_view text) {
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // One letter left over holds six bits, too few for a byte; two or three left over give one or
    // two bytes.
    if (text.size() % 4 == 1) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const int v = B64Value(c);
        if (v < 0) return std::nullopt;
        // Old bits may fall off the top of `acc`: only the lowest `bits` of them are still to be
        // written. `TQ` brings 12 bits, gives the byte 4D and drops the last four.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

// ---------------------------------------------------------------- recorder

void Recorder::Start(uint32_t rulesVersion, uint32_t seed, int64_t startTicks) {
    replay_.rulesVersion = rulesVersion;
    replay_.seed = seed;
    replay_.startTicks = startTicks;
    replay_.steps.clear();
    replay_.events.clear();
    replay_.steps.reserve(RESERVED_RUNS);
    replay_.events.reserve(RESERVED_EVENTS);
    replay_.claim = {};
    frames_ = 0;
    started_ = true;
}

void Recorder::Step(int64_t ticks, float scale) {
    if (!started_) return;
    // Kept within what Read accepts: below 0 becomes 0, above one hour becomes one hour.
    const auto t = static_cast<uint32_t>(std::clamp<int64_t>(ticks, 0, MAX_STEP_TICKS));
    ++frames_;
    if (!replay_.steps.empty()) {
        StepRun& last = replay_.steps.back();
        // Equal neighbours share a run: steps of 120, 120, 120, 121 become 3 x 120 and 1 x 121.
        // The scale is compared exactly, since playback must get the same float.
        if (last.ticks == t && last.scale == scale) {
            ++last.frames;
            return;
        }
    }
    replay_.steps.push_back({1, t, scale});
}

// Takes the event as it comes: the caller sets its frame and keeps the order that Write needs.
void Recorder::Add(const Event& e) {
    if (started_) replay_.events.push_back(e);
}

}  // namespace replay
