/*
 * Sends text, exceptions and streamable values to the engine's error log while one shared flag is
 * on, and does no formatting while it is off.
 */
#pragma once
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Log.h"

namespace KestrelGame {

// The switchable error log: silent unless a build turns ENABLE on.
class LogUtils {
public:
    static inline bool ENABLE = false;

    static void e(std::string_view message) {
        if (ENABLE) engine::Log::Error(message);
    }
    static void e(const std::exception& error) { e(std::string_view(error.what())); }
    template <class T>
    static void e(const T& value) {
        if (!ENABLE) return;
        // A derived exception binds to this template, not to the std::exception overload.
        if constexpr (std::is_base_of_v<std::exception, T>) {
            engine::Log::Error(value.what());
        } else {
            std::ostringstream s;
            s << value;
            engine::Log::Error(s.str());
        }
    }
};

}  // namespace KestrelGame
