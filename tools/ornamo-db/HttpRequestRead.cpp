// Reading one HTTP/1.1 request from what a connection sent: its line, its head, its body,
// within the server's limits.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "Server.h"

namespace ornamodb {
namespace {

// Gives -1 for a character that is no hex digit, which Decode takes as the sign to leave the text
// alone.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// %XX sequences decoded (a malformed one stays as it is); "+" is a space in a query only.
std::string Decode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie within the text, so a "%" or "%4" at the very end is copied
        // literally. "%2F" gives 2 * 16 + 15 = 47, a "/", and the two digits are skipped so that
        // decoded output is not decoded again.
        if (c == '%' && i + 2 < text.size()) {
            const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += (plusIsSpace && c == '+') ? ' ' : c;
    }
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Only `value` is lowered, so `token` must be passed in lower case. It may stand anywhere in the
// value.
bool ContainsToken(std::string_view value, std::string_view token) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(token) != std::string::npos;
}

// The result still points into the caller's bytes, so it must be copied before those go away.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

RequestRead Refused(int status, std::string_view why) {
    RequestRead read;
    read.status = RequestRead::Status::Refused;
    read.refusal = status;
    read.why = why;
    return read;
}

}  // namespace

// Keeps no state between calls: the bytes are read from their start each time, and an answer with
// neither Whole nor Refused set means that more are needed. The limits are tested even before the
// head is complete, so an endless line or head is refused early.
RequestRead ReadRequest(std::string_view bytes, const ServerOptions& options) {
    const size_t headEnd = bytes.find("\r\n\r\n");
    const size_t lineEnd = bytes.find("\r\n");
    if ((lineEnd == std::string_view::npos ? bytes.size() : lineEnd) > options.maxLineBytes)
        return Refused(414, "the request line is too long");
    if (headEnd == std::string_view::npos) {
        if (bytes.size() > options.maxHeaderBytes) return Refused(431, "the request headers are too large");
        return {};
    }
    // The limit counts the request line and the four bytes of the closing blank line too.
    if (headEnd + 4 > options.maxHeaderBytes) return Refused(431, "the request headers are too large");
    const std::string_view line = bytes.substr(0, lineEnd);
    // The first and the last space bound the target: in "GET /a HTTP/1.1" they are at 3 and 6,
    // which leaves "/a". A line with one space or none gives equal positions or npos and is
    // refused.
    const size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || line.substr(sp2 + 1).substr(0, 7) != "HTTP/1.")
        return Refused(400, "not an HTTP request");
    RequestRead read;
    HttpRequest& request = read.request;
    request.method = std::string(line.substr(0, sp1));
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const bool http10 = line.substr(sp2 + 1) == "HTTP/1.0";
    // HTTP/1.1 keeps the connection unless told otherwise, HTTP/1.0 closes it; a Connection header
    // below can change either.
    bool keepAlive = !http10, expectContinue = false, chunked = false, lengthBad = false, lengthTwice = false;
    bool lengthSeen = false;
    size_t length = 0;
    // headEnd is where the last header's own line break begins, so the search for an end always
    // succeeds. With no headers lineEnd equals headEnd and the loop does not run.
    for (size_t at = lineEnd + 2; at < headEnd;) {
        const size_t end = bytes.find("\r\n", at);
        const std::string_view header = bytes.substr(at, end - at);
        at = end + 2;
        const size_t colon = header.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = header.substr(0, colon), value = Trim(header.substr(colon + 1));
        if (EqualsNoCase(name, "content-length")) {
            size_t given = 0;
            // from_chars takes neither a sign nor blanks. An empty value or one too large for
            // size_t sets ec, and "12x" stops before the end of the value; each makes the length
            // bad.
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), given);
            lengthBad = lengthBad || ec != std::errc() || p != value.data() + value.size();
            // Two lengths that differ leave the body's end in doubt: whichever one a proxy in
            // front took, the other would read a different request from the same bytes.
            if (lengthSeen && given != length) lengthTwice = true;
            lengthSeen = true;
            length = given;
        } else if (EqualsNoCase(name, "transfer-encoding")) {
            chunked = true;
        } else if (EqualsNoCase(name, "connection")) {
            if (ContainsToken(value, "close")) keepAlive = false;
            if (ContainsToken(value, "keep-alive")) keepAlive = true;
        } else if (EqualsNoCase(name, "accept")) {
            request.accept = std::string(value);
        } else if (EqualsNoCase(name, "content-type")) {
            request.contentType = std::string(value);
        } else if (EqualsNoCase(name, "expect")) {
            expectContinue = ContainsToken(value, "100-continue");
        }
    }
    // Whatever coding the header names, the request is refused, because the body's end is found by
    // Content-Length alone. The verdicts wait until the loop is over, so the order of the headers
    // does not matter.
    if (chunked) return Refused(411, "a request body needs a Content-Length");
    if (lengthBad) return Refused(400, "the Content-Length is not a number");
    if (lengthTwice) return Refused(400, "the request has two different Content-Length headers");
    // Tested before the sum below, which keeps a huge length from overflowing `total`.
    if (length > options.maxBodyBytes) return Refused(413, "the request body is too large");
    const size_t total = headEnd + 4 + length;
    if (bytes.size() < total) {
        // A fresh result is returned, so nothing of the half-read request gets out. It tells the
        // caller the body size to expect and whether the client waits for a "100 Continue" before
        // sending it.
        RequestRead partial;
        partial.expectContinue = expectContinue;
        partial.bodyBytes = length;
        return partial;
    }
    // The target is split while still encoded, so a %3F in the path or a %26 in a value stays data
    // instead of becoming a separator.
    const size_t question = target.find('?');
    request.path = Decode(target.substr(0, question), false);
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        // "a=1&&b" gives ("a", "1") and ("b", ""): empty pairs are skipped, and a name without "="
        // gets an empty value.
        while (!query.empty()) {
            const size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const size_t eq = pair.find('=');
            if (!pair.empty())
                request.params.emplace_back(Decode(pair.substr(0, eq), true),
                                            eq == std::string_view::npos ? "" : Decode(pair.substr(eq + 1), true));
            if (amp == std::string_view::npos) break;
            query.remove_prefix(amp + 1);
        }
    }
    request.body = std::string(bytes.substr(headEnd + 4, length));
    read.status = RequestRead::Status::Whole;
    // Counts head and body only; bytes past it belong to whatever the client sent next.
    read.bytes = total;
    read.bodyBytes = length;
    read.keepAlive = keepAlive;
    return read;
}

namespace {
}  // namespace

// The first of several equal names counts. A missing parameter and an empty one both give an empty
// string.
std::string HttpRequest::Param(std::string_view name) const {
    for (const auto& [key, value] : params)
        if (key == name) return value;
    return {};
}

}  // namespace ornamodb
