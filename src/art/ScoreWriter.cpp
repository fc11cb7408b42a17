/*
 * Picks the next pitch of a melody. NextPitch lists the scale's pitches within the range, finds
 * the previous note in that list and moves by index, so its distances are scale steps, not
 * semitones. A weak beat moves one or two steps; the other beats search outwards for a chord tone.
 */
#include "art/ScoreWriter.h"

namespace art::score {

namespace {

bool HasPitchClass(const std::vector<int>& pitchClasses, int midi) {
    // The second modulo folds a negative remainder back into 0..11, so -1 gives 11.
    return std::find(pitchClasses.begin(), pitchClasses.end(), ((midi % 12) + 12) % 12) != pitchClasses.end();
}

}  // namespace

int NextPitch(Rng& rng, int previous, Beat beat, bool rising, const std::vector<int>& scale,
              const std::vector<int>& chord, int low, int high) {
    std::vector<int> pool;
    for (int m = low; m <= high; ++m) {
        if (HasPitchClass(scale, m)) {
            pool.push_back(m);
        }
    }
    const int last = static_cast<int>(pool.size()) - 1;
    // Bounces a step off the ends of the range: with last 9, index 10 becomes 8 and -1 becomes 1.
    const auto reflect = [last](int i) { return std::clamp(i < 0 ? -i : (i > last ? 2 * last - i : i), 0, last); };
    const int here =
        std::min(last, static_cast<int>(std::lower_bound(pool.begin(), pool.end(), previous) - pool.begin()));
    const int direction = (rng.Below(4) != 0) == rising ? 1 : -1;
    if (beat == Beat::Weak) {
        const int step = rng.Below(3) == 0 ? 2 : 1;
        return pool[static_cast<size_t>(reflect(here + direction * step))];
    }
    const size_t tones = beat == Beat::Cadence ? std::min<size_t>(2, chord.size()) : chord.size();
    const std::vector<int> goal(chord.begin(), chord.begin() + static_cast<std::ptrdiff_t>(tones));
    // Tries the favoured direction first at each distance and never tries distance 0, so these
    // beats repeat a pitch only when no other chord tone is in range.
    const auto find = [&](int from, int to) {
        for (int distance = from; distance <= to; ++distance) {
            for (int sign : {direction, -direction}) {
                const int i = here + sign * distance;
                if (i >= 0 && i <= last && HasPitchClass(goal, pool[static_cast<size_t>(i)])) {
                    return i;
                }
            }
        }
        return -1;
    };
    // A strong beat sometimes looks two steps away first, which varies the
    // size of its leaps; a cadence takes the nearest resolution.
    const int first = beat == Beat::Strong ? 1 + rng.Below(2) : 1;
    int found = find(first, last);
    if (found < 0) {
        found = find(1, first - 1);
    }
    return pool[static_cast<size_t>(found < 0 ? here : found)];
}

}  // namespace art::score
