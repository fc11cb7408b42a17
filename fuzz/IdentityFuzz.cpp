// Feeds arbitrary bytes to the identity service's readers: an ID token, a sign-in
// request and a refresh request (as a form and as JSON).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Identity.h"

namespace {

// Builds the service on the first call and keeps it for the life of the process, so what one input
// leaves in it is there for the next. The fresh folder from mkdtemp keeps parallel runs off each
// other's data file.
ornamodb::Identity& Service() {
    static ornamodb::Identity* identity = [] {
        char folder[] = "/tmp/ornamo-identity-fuzz-XXXXXX";
        if (!mkdtemp(folder)) __builtin_trap();
        ornamodb::Identity::Options options;
        options.dataFile = std::string(folder) + "/data.json";
        // Only the token "good" signs in, always as the same user, so success needs no network.
        options.social = [](const std::string& token) -> std::optional<ornamodb::SocialUser> {
            if (token != "good") return std::nullopt;
            return ornamodb::SocialUser{"1001", "Ann"};
        };
        // The clock stands still, so no result depends on when the input is run.
        options.clock = [] { return int64_t{1'700'000'000}; };
        return new ornamodb::Identity(std::move(options));
    }();
    return *identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    ornamodb::Identity& identity = Service();

    if (auto auth = identity.Verify(input)) {
        if (!auth->is_object() || !(*auth)["uid"].is_string()) __builtin_trap();
    }
    const auto signIn = identity.SignInWithIdp("", input);
    if (signIn.status == 200 && !signIn.body["idToken"].is_string()) __builtin_trap();
    for (std::string_view type : {"application/x-www-form-urlencoded", "application/json"}) {
        const auto refresh = identity.Refresh("", input, type);
        // A refresh that reports success must hand out a token this same service accepts.
        if (refresh.status == 200 && !identity.Verify(refresh.body["id_token"].get<std::string>())) __builtin_trap();
    }
    const std::string bytes(input);
    // Encoding then decoding must give back the exact bytes, zero bytes and empty input included.
    if (ornamodb::FromBase64Url(ornamodb::Base64Url(bytes)) != bytes) __builtin_trap();
    return 0;
}
