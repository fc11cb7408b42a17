// The music loops' stream: the notes of a score synthesized as they play.
#include "art/Music.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/Scores.h"
#include "art/SoundArt.h"
#include "art/Synth.h"

namespace art {

using namespace synth;
using score::Note;
using score::Score;
using score::ScoreOf;

// The notes sounding now, each a voice rendered block by block from its own
// onset (as a whole rendering would), kept in the order the score wrote them.
struct MusicStream::State {
    struct Sounding {
        size_t note;
        int64_t begin;  // loop frame of its onset; below 0 for a note from the last round
        Voice voice;
        int64_t rendered = 0;
        std::array<float, BLOCK> block{};
        int blockFill = 0;
        int blockRead = 0;

        // Copies the voice's next n samples.
        void Pull(float* out, int64_t n) {
            // Refills follow the note's own blocks, however the caller splits its requests, so the
            // samples do not depend on where a chunk or a seek falls. Callers must stay within the
            // voice's length: beyond it a refill adds nothing and the loop cannot advance.
            while (n > 0) {
                if (blockRead == blockFill) {
                    blockFill = static_cast<int>(std::min<int64_t>(BLOCK, voice.Length() - rendered));
                    voice.Render(block.data(), blockFill);
                    rendered += blockFill;
                    blockRead = 0;
                }
                const int k = static_cast<int>(std::min<int64_t>(n, blockFill - blockRead));
                std::copy_n(block.data() + blockRead, k, out);
                out += k;
                blockRead += k;
                n -= k;
            }
        }
    };

    explicit State(const Score& s) : score(s) { slots.reserve(64); }

    // Puts the note in a free slot or a new one. A new one may move the slots in memory, so
    // references to a Sounding must be taken after this call.
    void Start(size_t note, int64_t begin) {
        size_t slot = 0;
        if (!free.empty()) {
            slot = free.back();
            free.pop_back();
            slots[slot].emplace(Sounding{note, begin, Voice(score.notes[note].sound)});
        } else {
            slot = slots.size();
            slots.emplace_back(std::in_place, Sounding{note, begin, Voice(score.notes[note].sound)});
        }
        // Keeps the sounding notes sorted by their index in the score. Float sums depend on their
        // order, so a fixed order gives the same mix whether a note was reached by playing or by
        // seeking.
        const auto at = std::upper_bound(order.begin(), order.end(), note,
                                         [this](size_t n, size_t s) { return n < slots[s]->note; });
        order.insert(at, slot);
    }

    void Seek(int64_t frame) {
        for (size_t s : order) {
            slots[s].reset();
            free.push_back(s);
        }
        order.clear();
        // The second remainder handles negative frames: in a loop of 1000 frames, -1 becomes 999.
        pos = ((frame % score.frames) + score.frames) % score.frames;
        std::array<float, BLOCK> skip;
        for (size_t i = 0; i < score.notes.size(); ++i) {
            const Note& n = score.notes[i];
            // A note can ring past the loop's end, so its onset in the previous round is tried
            // too. With 1000 frames, a note at 950 lasting 100 still sounds at frame 20, with an
            // onset of -50.
            for (int64_t begin : {n.start, n.start - score.frames}) {
                if (begin <= pos && pos < begin + n.length) {
                    Start(i, begin);
                    Sounding& s = *slots[order[Rank(i)]];
                    // A voice cannot jump ahead, so the part already past is rendered and thrown
                    // away.
                    for (int64_t left = pos - begin; left > 0;) {
                        const int64_t k = std::min<int64_t>(left, BLOCK);
                        s.Pull(skip.data(), k);
                        left -= k;
                    }
                }
            }
        }
        // Finds the first onset strictly after pos; notes starting exactly at pos were begun above
        // and would otherwise sound twice.
        next = static_cast<size_t>(std::upper_bound(score.byStart.begin(), score.byStart.end(), pos,
                                                    [this](int64_t p, size_t i) { return p < score.notes[i].start; }) -
                                   score.byStart.begin());
    }

    // Meant for a note that is sounding: 0 is also the answer when it is not found.
    size_t Rank(size_t note) const {
        for (size_t r = 0; r < order.size(); ++r) {
            if (slots[order[r]]->note == note) {
                return r;
            }
        }
        return 0;
    }

    // Mixes the next k frames (k <= BLOCK, not past the loop's end) into left/right.
    void Mix(int k) {
        std::fill_n(left.begin(), k, 0.0f);
        std::fill_n(right.begin(), k, 0.0f);
        while (next < score.byStart.size() && score.notes[score.byStart[next]].start < pos + k) {
            Start(score.byStart[next], score.notes[score.byStart[next]].start);
            ++next;
        }
        std::array<float, BLOCK> mono;
        for (size_t r = 0; r < order.size();) {
            Sounding& s = *slots[order[r]];
            const Note& n = score.notes[s.note];
            // Only the overlap of note and chunk is mixed. With pos 512 and k 256, an onset at 600
            // writes from offset 88.
            const int64_t from = std::max(pos, s.begin);
            const int64_t to = std::min(pos + k, s.begin + n.length);
            if (to > from) {
                s.Pull(mono.data(), to - from);
                AddScaled(left.data() + (from - pos), mono.data(), to - from, n.gainLeft);
                AddScaled(right.data() + (from - pos), mono.data(), to - from, n.gainRight);
            }
            // The erase moves the next note into place r, so r stays put here.
            if (s.begin + n.length <= pos + k) {
                slots[order[r]].reset();
                free.push_back(order[r]);
                order.erase(order.begin() + static_cast<std::ptrdiff_t>(r));
            } else {
                ++r;
            }
        }
        pos += k;
        // Chunk stops at the loop's end, so the test for equality is enough. Notes still ringing
        // get an onset one round earlier: 950 of 1000 becomes -50.
        if (pos == score.frames) {
            pos = 0;
            next = 0;
            for (size_t slot : order) {
                slots[slot]->begin -= score.frames;
            }
        }
    }

    int Chunk(int64_t wanted) const { return static_cast<int>(std::min<int64_t>({wanted, BLOCK, score.frames - pos})); }

    // Held by reference, so the score must outlive this state.
    const Score& score;
    int64_t pos = 0;
    // An index into score.byStart, not into score.notes.
    size_t next = 0;
    std::vector<std::optional<Sounding>> slots;
    std::vector<size_t> free;
    std::vector<size_t> order;  // slots of the sounding notes, in the score's order
    std::array<float, BLOCK> left{};
    std::array<float, BLOCK> right{};
};

// Seeking even to 0 matters: it starts the tails of notes that ring over from the loop's end, so
// the first round sounds like the later ones.
MusicStream::MusicStream(std::string_view name) : state_(std::make_unique<State>(ScoreOf(name))) { state_->Seek(0); }

// Defined here because destroying the unique_ptr needs the complete State.
MusicStream::~MusicStream() = default;

int64_t MusicStream::Frames() const { return state_->score.frames; }

int64_t MusicStream::Position() const { return state_->pos; }

void MusicStream::Seek(int64_t frame) { state_->Seek(frame); }

// Writes left and right samples in turn, so out needs room for twice the frames. A request may run
// past the loop's end and carries on from its start.
void MusicStream::Render(int16_t* out, int64_t frames) {
    State& s = *state_;
    while (frames > 0) {
        const int k = s.Chunk(frames);
        s.Mix(k);
        for (int i = 0; i < k; ++i) {
            out[2 * i] = Quantize(s.left[static_cast<size_t>(i)], s.score.scale);
            out[2 * i + 1] = Quantize(s.right[static_cast<size_t>(i)], s.score.scale);
        }
        out += 2 * k;
        frames -= k;
    }
}

int64_t MusicFrames(std::string_view name) { return ScoreOf(name).frames; }

// Measures the mix before score.scale is applied. One round is enough, because seeking to 0
// already includes the tails from the round before.
float MeasureMusicPeak(std::string_view name) {
    MusicStream::State s(ScoreOf(name));
    s.Seek(0);
    float peak = 0.0f;
    for (int64_t done = 0; done < s.score.frames;) {
        const int k = s.Chunk(s.score.frames - done);
        s.Mix(k);
        for (int i = 0; i < k; ++i) {
            peak = std::max(
                peak, std::max(std::fabs(s.left[static_cast<size_t>(i)]), std::fabs(s.right[static_cast<size_t>(i)])));
        }
        done += k;
    }
    return peak;
}

PcmClip MakeMusic(std::string_view name) {
    MusicStream stream(name);
    PcmClip clip;
    clip.name = std::string(name);
    clip.samples.resize(static_cast<size_t>(stream.Frames()) * 2);
    stream.Render(clip.samples.data(), stream.Frames());
    return clip;
}

}  // namespace art
