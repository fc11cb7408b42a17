// The game's sound effects, each a short recipe of notes.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/SoundArt.h"
#include "art/Synth.h"

namespace art {

namespace {

using namespace synth;

// About 0.708 of full scale. FinishEffect brings each effect to this peak, so the gains in a
// recipe only set the balance between its own layers.
constexpr float EFFECT_PEAK_DB = -3.0f;

// A float stereo mix of one effect, one plane per channel; notes are
// rendered straight into it.
class Canvas {
public:
    explicit Canvas(int64_t frameCount)
        : frames(frameCount),
          left(static_cast<size_t>(frameCount), 0.0f),
          right(static_cast<size_t>(frameCount), 0.0f) {}

    // Renders a sound block by block through a small stack buffer and mixes each block into both
    // planes. One voice object serves the whole loop, since successive Render calls continue the
    // same note. Voice cannot be deduced from the argument, so the Play overloads below name it.
    template <class Sound, class Voice>
    void Play(int64_t start, const Sound& sound) {
        const auto [gl, gr] = PanGains(sound.pan, sound.gain);
        Voice voice(sound);
        std::array<float, BLOCK> block;
        for (int64_t done = 0; done < voice.Length();) {
            const int n = static_cast<int>(std::min<int64_t>(BLOCK, voice.Length() - done));
            voice.Render(block.data(), n);
            Add(start + done, block.data(), n, gl, gr);
            done += n;
        }
    }

    int64_t frames;
    std::vector<float> left;
    std::vector<float> right;

private:
    // Mixes one block, clipped to the canvas. A block starting outside is dropped whole and one
    // crossing the end is cut there; nothing wraps round as it does in ScoreWriter::Add. On 1323
    // frames, 64 samples at 1300 leave 23.
    void Add(int64_t start, const float* src, int64_t count, float gl, float gr) {
        if (start < 0 || start >= frames) {
            return;
        }
        const int64_t n = std::min(count, frames - start);
        AddScaled(left.data() + start, src, n, gl);
        AddScaled(right.data() + start, src, n, gr);
    }
};

void Play(Canvas& canvas, int64_t start, const Tone& t) { canvas.Play<Tone, ToneVoice>(start, t); }

void Play(Canvas& canvas, int64_t start, const Noise& nz) { canvas.Play<Noise, NoiseVoice>(start, nz); }

void Play(Canvas& canvas, int64_t start, const Chime& c) { canvas.Play<Chime, ChimeVoice>(start, c); }

// A struck bar: a few sine partials, the upper ones dying sooner.
Chime BellChime(float freq, float gain, float decay, float pan) {
    // The partials are 1, 2, 3 and 4.16 times the pitch, the last one off the harmonic series. A
    // decay of 0.1 gives them 0.1, 0.06, 0.04 and 0.025. The fifth slot is not set here; Mallet
    // fills it.
    return Chime{.freq = {freq, freq * 2.0f, freq * 3.0f, freq * 4.16f},
                 .level = {1.0f, 0.35f, 0.12f, 0.08f},
                 .decay = {decay, decay * 0.6f, decay * 0.4f, decay * 0.25f},
                 .gain = gain,
                 .pan = pan};
}

void Bell(Canvas& canvas, int64_t start, float freq, float gain, float decay, float pan) {
    Play(canvas, start, BellChime(freq, gain, decay, pan));
}

// A bell with a round body an octave under it.
void Mallet(Canvas& canvas, int64_t start, int midi, float gain, float decay, float pan) {
    Chime chime = BellChime(MidiHz(midi), gain, decay, pan);
    // Twelve semitones down halves the frequency, and the longer decay lets the body outlast the
    // strike.
    chime.freq[4] = MidiHz(midi - 12);
    chime.level[4] = 0.4f;
    chime.decay[4] = decay * 1.2f;
    Play(canvas, start, chime);
}

// Largest magnitude in one plane, 0 for an empty one. The running maxima per lane do not depend on
// each other, so the inner loop suits vector instructions; merging them at the end gives the same
// result as a plain loop.
float Peak(const std::vector<float>& plane) {
    std::array<float, LANES> lane{};
    size_t i = 0;
    for (; i + LANES <= plane.size(); i += LANES) {
        for (size_t m = 0; m < LANES; ++m) {
            lane[m] = std::max(lane[m], std::fabs(plane[i + m]));
        }
    }
    float peak = 0.0f;
    for (; i < plane.size(); ++i) {
        peak = std::max(peak, std::fabs(plane[i]));
    }
    for (float v : lane) {
        peak = std::max(peak, v);
    }
    return peak;
}

PcmClip ToPcm(std::string_view name, const Canvas& canvas, float peakDb) {
    // One scale for both channels, taken from the louder, keeps the stereo balance; separate
    // scales would pull a panned sound towards the middle.
    const float scale = PeakScale(std::max(Peak(canvas.left), Peak(canvas.right)), peakDb);
    PcmClip clip;
    clip.name = std::string(name);
    clip.samples.resize(static_cast<size_t>(canvas.frames) * 2);
    for (size_t i = 0; i < static_cast<size_t>(canvas.frames); ++i) {
        clip.samples[i * 2] = Quantize(canvas.left[i], scale);
        clip.samples[i * 2 + 1] = Quantize(canvas.right[i], scale);
    }
    return clip;
}

// Short linear fades at both ends, so an effect never starts or stops on a step.
PcmClip FinishEffect(std::string_view name, Canvas& canvas) {
    // About 44 and 176 frames. The cap at the canvas length keeps the indices below in range for a
    // very short effect.
    const auto fadeIn = static_cast<size_t>(std::min(Frames(0.001), canvas.frames));
    const auto fadeOut = static_cast<size_t>(std::min(Frames(0.004), canvas.frames));
    const auto frames = static_cast<size_t>(canvas.frames);
    // The first and last frames are multiplied by 0, which also smooths the cut where a voice ran
    // past the canvas. This comes before ToPcm so that the peak is measured on the faded samples.
    for (std::vector<float>* plane : {&canvas.left, &canvas.right}) {
        for (size_t i = 0; i < fadeIn; ++i) {
            (*plane)[i] *= static_cast<float>(i) / static_cast<float>(fadeIn);
        }
        for (size_t i = 0; i < fadeOut; ++i) {
            (*plane)[frames - 1 - i] *= static_cast<float>(i) / static_cast<float>(fadeOut);
        }
    }
    return ToPcm(name, canvas, EFFECT_PEAK_DB);
}

// ---------------------------------------------------------------------------
// Effects

void Click(Canvas& c) {
    // Three layers start together: a falling tone, a quieter one that begins at twice its
    // frequency, and a very short burst of high-passed noise for the attack.
    Play(c, 0,
         Tone{.freq = 2600.0f,
              .glideTo = 1900.0f,
              .glideTime = 0.015f,
              .env = {.attack = 0.0005f, .decay = 0.005f, .gate = 0.02f, .release = 0.006f}});
    Play(c, 0,
         Tone{.freq = 5200.0f,
              .env = {.attack = 0.0003f, .decay = 0.002f, .gate = 0.01f, .release = 0.004f},
              .gain = 0.35f});
    Play(c, 0,
         Noise{.pass = Pass::High,
               .cutoff = 4000.0f,
               .env = {.attack = 0.0002f, .decay = 0.0015f, .gate = 0.006f, .release = 0.003f},
               .gain = 0.5f,
               .seed = 11});
}

void Move(Canvas& c) {
    Play(c, 0,
         Tone{.wave = Wave::Soft,
              .freq = 1150.0f,
              .glideTo = 900.0f,
              .glideTime = 0.03f,
              .env = {.attack = 0.001f, .decay = 0.01f, .gate = 0.035f, .release = 0.01f},
              .cutoff = 3500.0f});
    Play(c, 0,
         Noise{.pass = Pass::Band,
               .cutoff = 2500.0f,
               .damping = 0.5f,
               .env = {.attack = 0.0005f, .decay = 0.003f, .gate = 0.008f, .release = 0.004f},
               .gain = 0.25f,
               .seed = 7});
}

void Change(Canvas& c) {
    // Shared by both tones so that they swell and fade as one. Gate and release add up to 0.09 s,
    // inside the effect's 0.1 s.
    const Adsr env{.attack = 0.002f, .decay = 0.05f, .sustain = 0.3f, .gate = 0.065f, .release = 0.025f};
    Play(c, 0,
         Tone{.wave = Wave::Square,
              .freq = 540.0f,
              .glideTo = 1250.0f,
              .glideTime = 0.06f,
              .env = env,
              .cutoff = 3200.0f,
              .cutoffEnv = 2000.0f,
              .cutoffDecay = 0.04f,
              .gain = 0.8f});
    // Both ends of this glide are twice those above and take the same time, so the two tones rise
    // an octave apart.
    Play(c, 0, Tone{.freq = 1080.0f, .glideTo = 2500.0f, .glideTime = 0.06f, .env = env, .gain = 0.25f});
}

void FastDown(Canvas& c) {
    const Adsr env{.attack = 0.02f, .decay = 0.15f, .sustain = 0.5f, .gate = 0.24f, .release = 0.06f};
    // Two falling noise sweeps, one to each side. Different seeds give unrelated noise, which
    // makes the pair sound wide; with one seed they would nearly merge in the middle.
    Play(c, 0,
         Noise{.pass = Pass::Band,
               .cutoff = 5500.0f,
               .cutoffTo = 300.0f,
               .damping = 0.35f,
               .env = env,
               .pan = -0.3f,
               .seed = 3});
    Play(c, 0,
         Noise{.pass = Pass::Band,
               .cutoff = 5200.0f,
               .cutoffTo = 280.0f,
               .damping = 0.35f,
               .env = env,
               .pan = 0.3f,
               .seed = 5});
    // The glide lasts 0.26 s, longer than the 0.24 s gate, so the pitch is still dropping when the
    // release begins.
    Play(c, 0,
         Tone{.wave = Wave::Soft,
              .freq = 900.0f,
              .glideTo = 110.0f,
              .glideTime = 0.26f,
              .env = {.attack = 0.01f, .decay = 0.12f, .sustain = 0.3f, .gate = 0.24f, .release = 0.06f},
              .cutoff = 2000.0f,
              .gain = 0.5f});
}

void BrickStop(Canvas& c) {
    // The body of the hit is this low tone falling to 55 Hz; the two layers after it have shorter
    // gates and add its edge.
    Play(c, 0,
         Tone{.freq = 150.0f,
              .glideTo = 55.0f,
              .glideTime = 0.07f,
              .env = {.attack = 0.001f, .decay = 0.045f, .gate = 0.13f, .release = 0.025f}});
    Play(c, 0,
         Tone{.wave = Wave::Soft,
              .freq = 300.0f,
              .glideTo = 200.0f,
              .glideTime = 0.02f,
              .env = {.attack = 0.0005f, .decay = 0.012f, .gate = 0.05f, .release = 0.01f},
              .cutoff = 1500.0f,
              .gain = 0.3f});
    Play(c, 0,
         Noise{.pass = Pass::Low,
               .cutoff = 900.0f,
               .env = {.attack = 0.0005f, .decay = 0.008f, .gate = 0.03f, .release = 0.01f},
               .gain = 0.35f,
               .seed = 9});
}

// A rising run of short bright bells, from midi notes, spread across the field.
void Sparkle(Canvas& c, double start, double spacing, const std::vector<int>& notes, float gain, float decay) {
    const size_t count = notes.size();
    for (size_t i = 0; i < count; ++i) {
        // Spreads the run from -0.5 to 0.5; a single note sits in the middle, which also avoids a
        // division by zero. Odd notes are then mirrored at half width, so seven notes give -0.5,
        // 0.17, -0.17, 0, 0.17, -0.17, 0.5.
        const float pan = count > 1 ? -0.5f + static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        Bell(c, Frames(start + spacing * static_cast<double>(i)), MidiHz(notes[i]), gain, decay,
             (i % 2 == 0) ? pan : -pan * 0.5f);
    }
}

void Nice(Canvas& c) {
    Mallet(c, 0, 81, 0.8f, 0.11f, -0.15f);
    Mallet(c, Frames(0.1), 88, 1.0f, 0.12f, 0.15f);
}

void Clean(Canvas& c) {
    Sparkle(c, 0.0, 0.025, {84, 86, 88, 91, 93, 96, 98, 100, 103, 105}, 0.6f, 0.04f);
    // Doubles the run's last note, which falls at 9 * 0.025 = 0.225 s, with twice the decay so
    // that it rings on. A change to the run's spacing, count or top note has to be carried over
    // here.
    Bell(c, Frames(0.225), MidiHz(105), 0.5f, 0.08f, 0.3f);
    Play(c, 0,
         Noise{.pass = Pass::High,
               .cutoff = 5000.0f,
               .cutoffTo = 9000.0f,
               .env = {.attack = 0.01f, .decay = 0.08f, .sustain = 0.2f, .gate = 0.25f, .release = 0.1f},
               .gain = 0.12f,
               .seed = 13});
}

void Good(Canvas& c) {
    Mallet(c, 0, 72, 0.8f, 0.12f, -0.2f);
    Mallet(c, Frames(0.085), 76, 0.85f, 0.12f, 0.0f);
    Mallet(c, Frames(0.17), 79, 1.0f, 0.15f, 0.2f);
    // An octave over the last mallet, struck with it at a quarter of its gain.
    Bell(c, Frames(0.17), MidiHz(91), 0.25f, 0.1f, -0.3f);
}

// Four notes up a major chord, each doubled a chord tone lower, over a held
// triad: the three-row reward.
void Arpeggio4(Canvas& c, const std::array<int, 4>& melody, const std::array<int, 4>& harmony,
               const std::array<int, 3>& triad, double spacing, Wave padWave) {
    // The pan goes -0.3, -0.1, 0.1, 0.3, with the harmony note on the opposite side. The last note
    // is louder and decays longer.
    for (size_t i = 0; i < melody.size(); ++i) {
        const int64_t at = Frames(spacing * static_cast<double>(i));
        const bool last = i + 1 == melody.size();
        const float pan = -0.3f + 0.2f * static_cast<float>(i);
        Mallet(c, at, melody[i], last ? 1.0f : 0.85f, last ? 0.2f : 0.13f, pan);
        Mallet(c, at, harmony[i], 0.35f, 0.12f, -pan);
    }
    // The pad starts with the first note but takes 0.25 s to swell, so it is full about when the
    // fourth lands: 0.225 s at a spacing of 0.075.
    for (size_t i = 0; i < triad.size(); ++i) {
        Play(c, 0,
             Tone{.wave = padWave,
                  .freq = MidiHz(triad[i]),
                  .detuneCents = 7.0f,
                  .env = {.attack = 0.25f, .decay = 0.5f, .sustain = 0.7f, .gate = 0.85f, .release = 0.3f},
                  .cutoff = padWave == Wave::Brass ? 1800.0f : 0.0f,
                  .gain = 0.75f,
                  .pan = -0.4f + 0.4f * static_cast<float>(i)});
    }
}

// D major, with the pad's root an octave below the first melody note.
void Super(Canvas& c) { Arpeggio4(c, {74, 78, 81, 86}, {71, 74, 78, 81}, {62, 66, 69}, 0.075, Wave::Soft); }

// F major: melody and pad lie three semitones above those of Super.
void Great(Canvas& c) { Arpeggio4(c, {77, 81, 84, 89}, {69, 72, 77, 81}, {65, 69, 72}, 0.07, Wave::Brass); }

void Fantastic(Canvas& c) {
    // One chord of the fanfare, times in seconds. The lead note comes first, since the loop below
    // gives index 0 the higher gain.
    struct Hit {
        double at;
        double gate;
        std::vector<int> notes;
    };
    const std::vector<Hit> hits{
        {0.00, 0.07, {67, 64}}, {0.10, 0.07, {67, 64}}, {0.20, 0.07, {67, 64}},
        {0.30, 0.16, {72, 67}}, {0.48, 0.12, {76, 72}}, {0.62, 0.7, {79, 76, 72, 60}},
    };
    for (const Hit& hit : hits) {
        for (size_t v = 0; v < hit.notes.size(); ++v) {
            Play(c, Frames(hit.at),
                 Tone{.wave = Wave::Brass,
                      .freq = MidiHz(hit.notes[v]),
                      .detuneCents = 8.0f,
                      .vibratoHz = 5.5f,
                      .vibratoDepth = 0.003f,
                      .env = {.attack = 0.025f,
                              .decay = 0.12f,
                              .sustain = 0.75f,
                              .gate = static_cast<float>(hit.gate),
                              .release = 0.15f},
                      .cutoff = 900.0f,
                      .cutoffEnv = 3000.0f,
                      .cutoffDecay = 0.12f,
                      .gain = v == 0 ? 0.5f : 0.35f,
                      .pan = v % 2 == 0 ? 0.15f : -0.15f});
        }
    }
    // A low thump under the last chord; its 0.62 s must move with that chord's start.
    Play(c, Frames(0.62),
         Tone{.freq = 90.0f,
              .glideTo = 60.0f,
              .glideTime = 0.1f,
              .env = {.attack = 0.002f, .decay = 0.15f, .gate = 0.4f, .release = 0.1f},
              .gain = 0.4f});
    // The tail: a shower of high pentatonic bells, quieter as it goes.
    constexpr std::array<int, 10> PENTATONIC{84, 86, 88, 91, 93, 96, 98, 100, 103, 105};
    Rng rng(2024);
    constexpr int TAIL = 16;
    for (int i = 0; i < TAIL; ++i) {
        // Runs from 0 to 15/16, so the gain drops from 0.5 to about 0.22. The last bell starts at
        // 0.75 + 0.04 * 15 = 1.35 s, leaving it 0.25 s of the canvas.
        const float fall = static_cast<float>(i) / TAIL;
        Bell(c, Frames(0.75 + 0.04 * i), MidiHz(PENTATONIC[static_cast<size_t>(rng.Below(10))]), 0.5f - 0.3f * fall,
             0.05f, rng.Bipolar() * 0.6f);
    }
    Play(c, Frames(0.65),
         Noise{.pass = Pass::High,
               .cutoff = 7000.0f,
               .env = {.attack = 0.2f, .decay = 0.3f, .sustain = 0.0f, .gate = 0.6f, .release = 0.2f},
               .gain = 0.08f,
               .seed = 17});
}

void GameOver(Canvas& c) {
    // Plays one note of the tune. droop is the ratio of end to start frequency, with 0 for a
    // steady pitch; the glide takes as long as the gate, so a drooping note sinks while it is
    // held.
    const auto lead = [&](double at, int midi, float gate, float gain, float droop) {
        Play(c, Frames(at),
             Tone{.wave = Wave::Square,
                  .freq = MidiHz(midi),
                  .glideTo = droop != 0.0f ? MidiHz(midi) * droop : 0.0f,
                  .glideTime = gate,
                  .vibratoHz = 5.0f,
                  .vibratoDepth = 0.004f,
                  .env = {.attack = 0.01f, .decay = 0.15f, .sustain = 0.6f, .gate = gate, .release = 0.3f},
                  .cutoff = 1400.0f,
                  .gain = gain});
    };
    // E, D, C over thirds below, landing on a drooping A minor.
    lead(0.00, 76, 0.2f, 0.7f, 0.0f);
    lead(0.00, 72, 0.2f, 0.3f, 0.0f);
    lead(0.24, 74, 0.2f, 0.7f, 0.0f);
    lead(0.24, 71, 0.2f, 0.3f, 0.0f);
    lead(0.48, 72, 0.2f, 0.7f, 0.0f);
    lead(0.48, 69, 0.2f, 0.3f, 0.0f);
    // Forty cents down, a ratio of about 0.977: 440 Hz sinks to about 430 Hz. Lead, chord and bass
    // all use it over the same 0.6 s, so they go flat together and keep their intervals.
    const float droop = std::pow(2.0f, -40.0f / 1200.0f);
    lead(0.72, 69, 0.6f, 0.7f, droop);
    for (int midi : {57, 60, 64}) {
        Play(c, Frames(0.72),
             Tone{.wave = Wave::Soft,
                  .freq = MidiHz(midi),
                  .glideTo = MidiHz(midi) * droop,
                  .glideTime = 0.6f,
                  .detuneCents = 6.0f,
                  .env = {.attack = 0.03f, .decay = 0.5f, .sustain = 0.6f, .gate = 0.6f, .release = 0.35f},
                  .gain = 0.3f,
                  .pan = static_cast<float>(midi - 60) * 0.1f});
    }
    Play(c, Frames(0.72),
         Tone{.wave = Wave::Soft,
              .freq = MidiHz(45),
              .glideTo = MidiHz(45) * droop,
              .glideTime = 0.6f,
              .env = {.attack = 0.01f, .decay = 0.5f, .sustain = 0.6f, .gate = 0.6f, .release = 0.35f},
              .gain = 0.5f});
}

void ClaimReward(Canvas& c) {
    // Two coin blips, then a run of bells climbing to a top note that rings out.
    const auto coin = [&](double at, int midi, float decay) {
        // Gate and release follow from the decay: 0.04 gives a gate of 0.14 s, so the second blip
        // at 0.06 s overlaps the first.
        Play(c, Frames(at),
             Tone{.wave = Wave::Square,
                  .freq = MidiHz(midi),
                  .env = {.attack = 0.001f, .decay = decay, .gate = 3.5f * decay, .release = decay},
                  .cutoff = 5000.0f,
                  .gain = 0.6f});
    };
    coin(0.00, 88, 0.04f);
    coin(0.06, 93, 0.06f);
    Sparkle(c, 0.12, 0.04, {95, 97, 100, 102, 105, 107, 109}, 0.35f, 0.05f);
    // Strikes the run's top note again one step after its last bell (0.12 + 7 * 0.04 = 0.40 s),
    // with a longer decay.
    Bell(c, Frames(0.40), MidiHz(109), 0.5f, 0.12f, 0.2f);
    Play(c, Frames(0.1),
         Noise{.pass = Pass::High,
               .cutoff = 7000.0f,
               .env = {.attack = 0.05f, .decay = 0.1f, .gate = 0.25f, .release = 0.08f},
               .gain = 0.05f,
               .seed = 19});
}

// The seconds value sizes the canvas, and whatever a voice has left after it is cut, so it has to
// grow when a recipe's notes do.
struct EffectRecipe {
    std::string_view name;
    double seconds;
    void (*render)(Canvas&);
};

// The order here is the order of EffectNames. Lookups compare the whole name, capitals included.
constexpr std::array<EffectRecipe, 13> EFFECTS{{
    {"s_move", 0.05, Move},
    {"s_fast_down", 0.32, FastDown},
    {"s_change", 0.1, Change},
    {"brick_stop", 0.16, BrickStop},
    {"Nice", 0.7, Nice},
    {"s_clean", 0.62, Clean},
    {"Good", 0.9, Good},
    {"Super", 1.25, Super},
    {"Great", 1.25, Great},
    {"Fantastic", 1.6, Fantastic},
    {"game_over", 1.7, GameOver},
    {"click", 0.03, Click},
    {"claim_reward", 1.0, ClaimReward},
}};

}  // namespace

const std::vector<std::string_view>& EffectNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const EffectRecipe& r : EFFECTS) n.push_back(r.name);
        return n;
    }();
    return names;
}

// Uses the same conversion as the canvas in MakeEffect, so the two lengths agree.
int64_t EffectFrames(std::string_view name) {
    for (const EffectRecipe& recipe : EFFECTS)
        if (recipe.name == name) return Frames(recipe.seconds);
    throw std::invalid_argument("unknown sound effect: " + std::string(name));
}

// Renders onto a silent canvas of the recipe's length, then fades, scales and quantizes in
// FinishEffect. Each call renders anew; nothing is cached.
PcmClip MakeEffect(std::string_view name) {
    for (const EffectRecipe& recipe : EFFECTS) {
        if (recipe.name == name) {
            Canvas canvas(Frames(recipe.seconds));
            recipe.render(canvas);
            return FinishEffect(name, canvas);
        }
    }
    throw std::invalid_argument("unknown sound effect: " + std::string(name));
}

}  // namespace art
