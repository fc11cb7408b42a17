/*
 * Converts a stored database value into a typed preference according to its type tag. Each branch
 * returns as soon as the value fits its tag; otherwise the row leaves without a value and with a
 * problem text.
 */
#include "engine/PrefsRow.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace engine {

PrefsRow ReadPrefsRow(std::string_view type, const StoredValue& stored) {
    PrefsRow row;
    if (type == "int") {
        if (const int64_t* number = std::get_if<int64_t>(&stored)) {
            // 3000000000 reads as 2147483647 with clamped set.
            const int64_t clampedNumber = std::clamp<int64_t>(*number, INT_MIN, INT_MAX);
            row.clamped = clampedNumber != *number;
            row.value = static_cast<int>(clampedNumber);
            return row;
        }
    } else if (type == "float") {
        // SQLite cannot hold a NaN; it is written as NULL.
        if (std::holds_alternative<StoredNull>(stored)) {
            row.value = std::numeric_limits<float>::quiet_NaN();
            return row;
        }
        std::optional<double> number;
        if (const double* d = std::get_if<double>(&stored)) number = *d;
        // A whole number stored under a float tag is accepted and widened.
        if (const int64_t* i = std::get_if<int64_t>(&stored)) number = static_cast<double>(*i);
        if (number) {
            constexpr double HIGHEST = std::numeric_limits<float>::max();
            double value = *number;
            // Clamping precedes the cast, since converting a finite double beyond the float range
            // is undefined. 1e300 becomes the largest float, while an infinity passes through
            // unchanged.
            if (std::isfinite(value) && std::fabs(value) > HIGHEST) {
                value = std::copysign(HIGHEST, value);
                row.clamped = true;
            }
            row.value = static_cast<float>(value);
            return row;
        }
    } else if (type == "string") {
        if (const std::string* text = std::get_if<std::string>(&stored)) {
            row.value = *text;
            return row;
        }
    } else {
        row.problem = "its type is unknown to this version";
        return row;
    }
    // Reached when the tag is known but the stored kind is not one it accepts.
    row.problem = "its value does not match its type";
    return row;
}

}  // namespace engine
