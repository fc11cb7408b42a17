// The database identity service's answers (sign-in and refresh): any bytes give a usable set
// of tokens with a lifetime in range, or nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "leaderboard/data/DatabaseIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto tokens = DatabaseIdentity::ReadAnswer(body);
    if (tokens && (tokens->idToken.empty() || tokens->refreshToken.empty() || tokens->expiresIn <= 0 ||
                   tokens->expiresIn > 366LL * 86400))
        __builtin_trap();
    return 0;
}
