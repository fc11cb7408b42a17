/*
 * Checks and converts what arrives from outside for the promotion icons: an address becomes a
 * cache file name or a loopback verdict, a store id is accepted or refused, and image bytes become
 * pixels. The functions share no state and can be called in any order. Malformed input ends in
 * false, an empty optional or a name made from the hash alone.
 */
#include "services/data/PromoIcon.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/render/ImageDecode.h"

namespace KestrelGame::PromoIcon {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// FNV-1a over 128 bits, as 32 hex digits: wide enough that two addresses never meet by chance.
std::string Fnv1a128(std::string_view text) {
    using u128 = unsigned __int128;
    // The standard FNV-1a offset basis, joined from two halves because C++ has no 128-bit integer
    // literal.
    u128 h = (static_cast<u128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
    const u128 prime = (static_cast<u128>(1) << 88) | 0x13bu;
    // Reading bytes as unsigned keeps values above 127 from being sign-extended into the upper
    // bits of the hash.
    for (unsigned char c : text) {
        h ^= c;
        h *= prime;
    }
    // Two halves of 16 zero-padded digits plus the terminator.
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(h >> 64),
                  static_cast<unsigned long long>(h));
    return hex;
}

}  // namespace

std::string CacheName(std::string_view address) {
    const auto slash = address.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? address : address.substr(slash + 1);
    // An address ending in "/" leaves an empty segment, and "x.png?v=2" contains characters that
    // are not allowed; both fall back to the "icon-" form.
    bool plain = !last.empty() && last.size() <= MAX_NAME && last != "." && last != "..";
    for (char c : last) plain = plain && IsNameChar(c);
    // The hash of the whole address keeps two addresses apart even when their last segments
    // match; the segment itself only makes the folder readable.
    const std::string hash = Fnv1a128(address);
    return plain ? hash + "-" + std::string(last) : "icon-" + hash;
}

bool IsLoopback(std::string_view address) {
    const auto scheme = address.find("://");
    if (scheme == std::string_view::npos) return false;
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return false;
        host = rest.substr(1, close - 1);
        return host == "::1";
    }
    host = rest.substr(0, rest.find(':'));
    if (host == "localhost") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    size_t i = 0;
    while (i <= host.size()) {
        const size_t end = std::min(host.find('.', i), host.size());
        const std::string_view part = host.substr(i, end - i);
        // At most three digits also bounds v to 999, so the sum below cannot overflow.
        if (part.empty() || part.size() > 3) return false;
        int v = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        i = end + 1;
    }
    return parts == 4;
}

bool IsPlainPackageId(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    int words = 0;
    size_t i = 0;
    while (i <= id.size()) {
        const size_t end = std::min(id.find('.', i), id.size());
        const std::string_view word = id.substr(i, end - i);
        if (word.empty()) return false;
        for (char c : word)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        const char first = word.front();
        // Checked for every word, not just the first: "com.2048" is refused.
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
        ++words;
        i = end + 1;
    }
    return words >= 2;
}

std::optional<engine::PixelData> Decode(std::string_view bytes) {
    if (bytes.size() > MAX_ICON_BYTES) return std::nullopt;
    return platform::DecodeImage(bytes, MAX_ICON_SIDE);
}

}  // namespace KestrelGame::PromoIcon
