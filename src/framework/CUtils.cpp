/*
 * Supplies the game's time from the engine and comma-grouped number text, keeping no state.
 */
#include "framework/CUtils.h"

#include "engine/Engine.h"

double CUtils::GetCurrentTime() { return engine::Engine::Get().GameClock(); }

std::string CUtils::FormatN0(long long value) {
    const bool negative = value < 0;
    // Negating as unsigned also handles LLONG_MIN, whose magnitude no long long holds.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    std::string digits = std::to_string(magnitude);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    const size_t lead = digits.size() % 3;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Adding 3 stops i - lead wrapping below zero; "12345" has lead 2, so one comma, before
        // index 2.
        if (i != 0 && (i + 3 - lead) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}
