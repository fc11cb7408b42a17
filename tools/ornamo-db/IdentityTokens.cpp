// The identity service's tokens: base64url, signing and checking them, and what a rule sees of one.
#include "Identity.h"
#include "IdentityDetail.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

namespace ornamodb {

using namespace identity_detail;

// Writes three bytes as four characters and adds no '=' at the end. The single byte 0xFF becomes
// "_w": its high six bits are 63, and its low two, filled up with four zeros, are 48.
std::string Base64Url(std::string_view bytes) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
    }
    return out;
}

// Gathers six bits per character and gives out a byte once eight are there. "_w" yields 0xFF with
// four zero bits left over; "_x" would leave a 1 there and is refused. Padding with '=' is refused
// too, as it is not in the alphabet.
std::optional<std::string> FromBase64Url(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    // A lone last character carries six bits, too few for a byte, so no encoder makes such a
    // length.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
        // Bits already given out may shift off the top of the buffer; only the low `bits` bits
        // still count, and there are never more than 12.
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // The bits left over must be zero, so that each text has one decoding only.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of each byte comes first, which gives 64 lower-case digits in all.
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

// The signature covers the encoded text, header and dot included, not the JSON. dump() throws when
// a claim holds text that is not valid UTF-8.
std::string SignToken(std::string_view key, const Json& claims) {
    static const std::string HEADER = Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    const std::string signedPart = HEADER + "." + Base64Url(claims.dump());
    return signedPart + "." + Base64Url(Hmac(key, signedPart));
}

// Gives the claims only when each check holds, and nullopt otherwise without saying which one
// failed. The signature is checked before any JSON is parsed, so text from a stranger does not
// reach the parser.
std::optional<Json> VerifyToken(std::string_view key, std::string_view token, int64_t now, int64_t lifetime) {
    const size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = token.find('.', first + 1);
    // There must be exactly two dots.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
    const auto signature = FromBase64Url(token.substr(second + 1));
    // Computed over the text as it came; encoding the parsed JSON again could give other bytes.
    const std::string expected = Hmac(key, token.substr(0, second));
    // The sizes must match first, because CRYPTO_memcmp reads the same length from both sides. It
    // takes the same time wherever the bytes differ, so timing does not tell how much of a guess
    // was right.
    if (!signature || signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0)
        return std::nullopt;
    // Signed by us; still, only the one algorithm we sign with is taken.
    const auto header = FromBase64Url(token.substr(0, first));
    const auto payload = FromBase64Url(token.substr(first + 1, second - first - 1));
    if (!header || !payload) return std::nullopt;
    const Json head = Json::parse(*header, nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which is not an object and so
    // ends here as well.
    if (!head.is_object() || head.value("alg", Json()) != "HS256") return std::nullopt;
    Json claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    const Json exp = claims.value("exp", Json()), iat = claims.value("iat", Json()), sub = claims.value("sub", Json());
    // A token ends at `exp` itself: with exp = 1000 it is refused at now = 1000. No clock skew is
    // granted here, only for `iat` below.
    if (!exp.is_number_integer() || exp.get<int64_t>() <= now) return std::nullopt;
    if (!iat.is_number_integer() || iat.get<int64_t>() > now + CLOCK_SKEW_SECONDS) return std::nullopt;
    // No token holds longer than this server makes them: not one signed for longer (under a
    // longer --token-lifetime, or with a key that got out), nor one dated ahead.
    const int64_t issued = iat.get<int64_t>(), expires = exp.get<int64_t>();
    // With now = 1000 and a lifetime of 3600, a token with iat = 1300 and exp = 4900 just passes
    // both tests; exp = 4901 fails both.
    if (expires - issued > lifetime || expires > now + lifetime + CLOCK_SKEW_SECONDS) return std::nullopt;
    if (claims.value("iss", Json()) != TOKEN_ISSUER) return std::nullopt;
    if (claims.value("aud", Json()) != TOKEN_AUDIENCE) return std::nullopt;
    // AuthOf takes `sub` as the uid without a check of its own, so an absent or empty one must end
    // here.
    if (!sub.is_string() || sub.get_ref<const std::string&>().empty()) return std::nullopt;
    return claims;
}

// Expects claims that VerifyToken let through: at("sub") throws when there is none. The provider
// stays "custom" unless the claims name one as a string.
Json AuthOf(const Json& claims) {
    Json provider = "custom";
    if (auto f = claims.find("firebase"); f != claims.end() && f->is_object())
        if (auto p = f->find("sign_in_provider"); p != f->end() && p->is_string()) provider = *p;
    return Json{{"uid", claims.at("sub")}, {"provider", provider}, {"token", claims}};
}

}  // namespace ornamodb
