// A replay played again: no window, no sound, no network, as fast as it goes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "engine/CommandText.h"
#include "game/Replay.h"
#include "game/ReplayPlayer.h"
#include "main/Native.h"

namespace program {

// Refuses by file type, then by size, and only then reads and replays. Messages go to standard
// error, so standard output holds the JSON line or nothing.
int RunVerify(const std::string& path) {
    std::error_code ec;
    // A missing path gives a status that is not a regular file, so it is refused by the same test
    // as a folder.
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::is_regular_file(status))
        return Usage("the replay is not a file that can be read: " + engine::QuoteForMessage(path));
    const auto size = std::filesystem::file_size(path, ec);
    // When the size cannot be asked, this test is skipped and the limit in the read loop bounds
    // the memory instead.
    if (!ec && size > replay::MAX_BYTES) {
        std::cerr << "ornamo: the replay " << engine::QuoteForMessage(path) << " is refused (too large): it is "
                  << size << " bytes, more than the " << replay::MAX_BYTES << " a replay may be\n";
        return EXIT_USAGE;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return Usage("the replay cannot be read: " + engine::QuoteForMessage(path));
    // One byte past the limit is enough to tell that a file grew meanwhile.
    std::vector<uint8_t> bytes;
    // A failed file_size returns the largest possible number, which must not reach reserve.
    bytes.reserve(static_cast<size_t>(ec ? 0 : size));
    char c;
    while (bytes.size() <= replay::MAX_BYTES && in.get(c)) bytes.push_back(static_cast<uint8_t>(c));
    // Reaching the end of the file also stops get(), but sets only eof and fail; bad means that
    // reading itself broke off, and a partial replay must not be judged.
    if (in.bad()) return Usage("the replay cannot be read to its end: " + engine::QuoteForMessage(path));
    const replay::Verdict v = replay::Verify(bytes);
    if (!v.whole) {
        std::cerr << "ornamo: the replay " << engine::QuoteForMessage(path) << " is refused ("
                  << replay::RefusalName(v.refusal) << "): " << v.message << '\n';
        return EXIT_USAGE;
    }
    std::cout << replay::VerdictJson(v) << '\n';
    return 0;
}

}  // namespace program
