/*
 * Shared helpers for HTTP transports: they check and compare text bound for a request, encode text
 * for a URL and end a request that has failed. They keep no state of their own, and only Fail
 * changes the request it is given. HasHeader leaves the comparison to HeaderNamed, while Fail
 * takes the verb for its log line from MethodName.
 */
#include "engine/HttpRules.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/Log.h"

namespace engine::http {

// Blanks between the name and the colon are trimmed, so "Accept : x" matches "accept"; leading
// blanks are not. A line without a colon names nothing.
bool HeaderNamed(std::string_view header, std::string_view name) {
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view key = header.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    // The four-iterator form also compares lengths, so "Content" does not match "Content-Type".
    return std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

bool HasControlBreak(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would
    // stop before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasHeader(const std::vector<std::string>& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [name](const std::string& h) { return HeaderNamed(h, name); });
}

const char* MethodName(HttpRequest::Method method) {
    switch (method) {
        case HttpRequest::Method::PUT:
            return "PUT";
        case HttpRequest::Method::POST:
            return "POST";
        default:
            return "GET";
    }
}

// The request keeps the raw error text; only the log line gets the cleaned copy. Status 0 keeps
// Succeeded() false even when `error` is empty.
void Fail(HttpRequest& request, std::string error) {
    // Without a '?' find gives npos, and substr then keeps the whole address.
    const std::string_view url = std::string_view(request.url).substr(0, request.url.find('?'));
    Log::Warning(std::string("HTTP ") + MethodName(request.method) + " " + Log::Outside(url) +
                 " failed: " + Log::Outside(error));
    request.status = 0;
    request.response.clear();
    request.error = std::move(error);
    request.done = true;
}

// Works byte by byte, so U+00E9 (C3 A9) becomes "%C3%A9". A '%' becomes "%25", so text must be
// encoded only once.
std::string PercentEncode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // A plain char may be negative, and shifting it would index outside HEX.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0f];
        }
    }
    return out;
}

}  // namespace engine::http
