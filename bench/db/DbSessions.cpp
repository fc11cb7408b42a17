// dbsessions: what one sign-in and one refresh cost ornamo-db's identity service at N stored
// sessions (scripts/bench-db). The sessions are written as the service's log, the social
// network is a function that knows every token, and each sign-in is synced as the server
// syncs it.
//   dbsessions DIR N [SIGN_INS]      prints "sessions=N sign_in_p50_us=... sign_in_p99_us=...
//                                    refresh_p50_us=... refresh_p99_us=..."
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Identity.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point since) { return std::chrono::duration<double, std::micro>(Clock::now() - since).count(); }

double At(std::vector<double>& v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: dbsessions DIR N [SIGN_INS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Text that is not a number reads as 0, which leaves a log with only its header line.
    const long sessions = std::atol(argv[2]);
    const int signIns = argc > 3 ? std::atoi(argv[3]) : 200;
    const std::string data = dir + "/sessions-bench.json";
    const std::string file = ornamodb::RefreshTokenFile(data);
    // Removing a file that does not exist is no error, so a first run passes here too.
    std::filesystem::remove(file);
    std::filesystem::remove(ornamodb::SigningKeyFile(data));
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    {
        // The enclosing block closes the stream, so the whole log is written out before the
        // identity service is constructed on it.
        std::ofstream out(file);
        out << "#ornamo-db sessions 1\n";
        for (long i = 0; i < sessions; ++i) {
            // Session 0 is social id 1000000, uid u1000000 and refresh token r1000000. The log
            // holds only the token's hash, so the refresh loop below must rebuild the same text.
            const std::string social = std::to_string(1'000'000 + i), uid = "u" + social;
            out << ornamodb::Json{{"user", social}, {"uid", uid}}.dump() << '\n'
                << ornamodb::Json{{"add", ornamodb::Sha256Hex("r" + social)}, {"uid", uid}, {"socialId", social},
                                  {"name", "P"}, {"issued", i + 1}, {"created", now}}
                       .dump()
                << '\n';
        }
    }
    ::chmod(file.c_str(), 0600);
    ornamodb::Identity::Options options;
    options.dataFile = data;
    options.social = [](const std::string& token) -> std::optional<ornamodb::SocialUser> {
        return ornamodb::SocialUser{token, "P"};
    };
    ornamodb::Identity identity(std::move(options));
    std::vector<double> signIn, refresh;
    for (int i = 0; i < signIns; ++i) {
        // Tokens run from 0 to 999, below the seeded ids, so the first 1000 sign-ins bring ids the
        // log lacks; i = 1000 repeats token 0.
        const std::string body = ornamodb::Json{{"postBody", "access_token=" + std::to_string(i % 1000) + "&providerId=facebook.com"},
                                                {"requestUri", "http://localhost"}}
                                     .dump();
        auto t = Clock::now();
        if (identity.SignInWithIdp("", body).status != 200) return 1;
        signIn.push_back(Micros(t));
        // Cycles through the seeded tokens: with N = 3, i = 4 sends r1000001, so a token must
        // still work when its turn returns. The max avoids a modulo by zero when N is 0.
        const std::string form = "grant_type=refresh_token&refresh_token=r" + std::to_string(1'000'000 + i % std::max(1L, sessions));
        t = Clock::now();
        const int status = identity.Refresh("", form, "application/x-www-form-urlencoded").status;
        // With no stored sessions the token is unknown, so the refusal is timed instead of ending
        // the run.
        if (sessions > 0 && status != 200) return 1;
        refresh.push_back(Micros(t));
    }
    std::printf("sessions=%ld sign_in_p50_us=%.0f sign_in_p99_us=%.0f refresh_p50_us=%.0f refresh_p99_us=%.0f\n", sessions,
                At(signIn, 0.5), At(signIn, 0.99), At(refresh, 0.5), At(refresh, 0.99));
    std::filesystem::remove(file);
    std::filesystem::remove(ornamodb::SigningKeyFile(data));
    return 0;
}
