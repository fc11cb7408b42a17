#pragma once
// What the identity service's parts share: its secrets (keys, random bytes, files only
// their owner reads) and the numbers its tokens and sessions log agree on.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Identity.h"

namespace ornamodb::identity_detail {

// A token's times may be this far ahead of the server's clock.
inline constexpr int64_t CLOCK_SKEW_SECONDS = 300;
// The first line of the sessions log; a file without it is of the first form (one object).
inline constexpr const char* SESSION_LOG_HEAD = "#ornamo-db sessions 1\n";

// The identity service's error answer, as the hosted one gives it.
[[nodiscard]] IdentityAnswer Error(const std::string& message, int status = 400);
// The members of an application/x-www-form-urlencoded text.
[[nodiscard]] std::map<std::string, std::string> ParseForm(std::string_view text);
[[nodiscard]] std::string Hmac(std::string_view key, std::string_view data);
[[nodiscard]] std::string RandomBytes(size_t n);
// Replaces `path` in one step with a file that only its owner can read or write.
void WriteSecretFile(const std::string& path, std::string_view bytes);
// Reads a file that must be readable by its owner only; nullopt when there is none.
[[nodiscard]] std::optional<std::string> ReadSecretFile(const std::string& path);

}  // namespace ornamodb::identity_detail
