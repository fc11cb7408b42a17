#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Http.h"

// What every HTTP transport holds to, whatever carries the bytes.
namespace engine::http {

// Far above any leaderboard page or picture; a larger answer is a broken or hostile server.
inline constexpr size_t MAX_RESPONSE_BYTES = 8u * 1024u * 1024u;

// A NUL would cut the text the transport hands on; CR/LF would let a value smuggle extra headers.
[[nodiscard]] bool HasControlBreak(std::string_view text);
// Whether the "Name: value" line names `name` (case aside).
[[nodiscard]] bool HeaderNamed(std::string_view header, std::string_view name);
// Whether one of the "Name: value" lines names `name` (case aside).
[[nodiscard]] bool HasHeader(const std::vector<std::string>& headers, std::string_view name);
[[nodiscard]] const char* MethodName(HttpRequest::Method method);
// Every byte but the unreserved ones (letters, digits, "-._~") as %XX: safe as a
// path segment, a query value and a form value alike.
[[nodiscard]] std::string PercentEncode(std::string_view text);
// Ends the request as failed with `error`, logged (cleaned, the address without its query,
// which may carry credentials).
void Fail(HttpRequest& request, std::string error);

}  // namespace engine::http
