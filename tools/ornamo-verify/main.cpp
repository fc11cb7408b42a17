// ornamo-verify: plays again every replay players send to the database and writes their
// leaderboard record only when the replay earns it. No window, no sound.
#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#include "Verifier.h"

namespace {

// Turns the command line into a run of the verifier. Arguments are parsed and the settings loaded
// before signals, curl or the verifier are touched, so a bad call ends early with this code. After
// that, --once makes a single pass whose result picks exit code 0 or 1. Without it, the main
// thread follows the replays while a second thread waits for a stop signal, and the two share one
// atomic flag.
constexpr int EXIT_USAGE = 2;

void PrintHelp() {
    std::cout << "ornamo-verify - plays players' replays again and writes the scores they earn\n"
                 "\n"
                 "usage: ornamo-verify --settings FILE [--once]\n"
                 "\n"
                 "  --help           show this help\n"
                 "  --settings FILE  the database, the token endpoint, the service account and\n"
                 "                   where its secret is (see docs/verified-board.md)\n"
                 "  --once           judge every replay there is now, then end (exit 1 when the\n"
                 "                   replays could not be read)\n"
                 "\n"
                 "Without --once it follows the replays until SIGINT or SIGTERM: by the database's\n"
                 "event stream, or by polling at \"pollSeconds\". The secret is never taken from\n"
                 "the command line.\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string settingsFile;
    bool once = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            PrintHelp();
            return 0;
        } else if (a == "--settings" && i + 1 < argc) {
            // Stepping i past the value keeps the loop from reading it as an option. A --settings
            // with nothing after it fails the bound check and ends in the error branch below.
            settingsFile = argv[++i];
        } else if (a == "--once") {
            once = true;
        } else {
            std::cerr << "ornamo-verify: unknown or incomplete argument " << a << "\n(try ornamo-verify --help)\n";
            return EXIT_USAGE;
        }
    }
    if (settingsFile.empty()) {
        std::cerr << "ornamo-verify: --settings FILE is needed\n(try ornamo-verify --help)\n";
        return EXIT_USAGE;
    }
    ornamoverify::Settings settings;
    if (std::string error; !ornamoverify::LoadSettings(settingsFile, settings, error)) {
        std::cerr << "ornamo-verify: " << error << '\n';
        return EXIT_USAGE;
    }
    // Stop signals are taken by a thread of our own, blocked before any other starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits its creator's mask, so blocking must come before any thread starts.
    // One started earlier could still take SIGINT with its default action and end the process
    // before sigwait sees it.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    ornamoverify::Verifier verifier(std::move(settings));
    if (once) {
        const bool read = verifier.PassOverAll();
        curl_global_cleanup();
        return read ? 0 : 1;
    }
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stop = true;
    });
    verifier.Follow(stop);
    // The stopper holds references to stop and stopSignals, so it must end before these locals do.
    stopper.join();
    curl_global_cleanup();
    return 0;
}
