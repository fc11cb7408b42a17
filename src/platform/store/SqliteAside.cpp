// Setting a damaged store aside, and keeping the newest few of those set aside.
#include "platform/store/SqliteFile.h"

namespace platform::sqlite {

std::string Timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool NameTaken(const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

// Moves an unreadable store and its journals out of the way; returns the new
// name of the store file.
std::optional<std::string> MoveAside(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string base = path + ".unreadable-" + Timestamp();
    std::string aside = base;
    for (int counter = 2; NameTaken(aside) || NameTaken(aside + "-wal"); ++counter)
        aside = base + "-" + std::to_string(counter);

    std::error_code ec;
    fs::rename(path, aside, ec);
    if (ec) {
        engine::Log::Error("Prefs: could not move the unreadable store '" + path + "' to '" + aside + "': " + ec.message());
        return std::nullopt;
    }
    // A journal left beside the fresh store would be replayed into it, so it goes
    // with the file it belongs to, or at least away.
    for (const char* suffix : {"-wal", "-journal"}) {
        const std::string from = path + suffix;
        if (!NameTaken(from)) continue;
        fs::rename(from, aside + suffix, ec);
        if (ec) fs::remove(from, ec);
        if (ec) engine::Log::Error("Prefs: could not remove '" + from + "': " + ec.message());
    }
    // The -shm file is only an index of the -wal, rebuilt from it on open.
    if (NameTaken(path + "-shm")) {
        fs::remove(path + "-shm", ec);
        if (ec) engine::Log::Error("Prefs: could not remove '" + path + "-shm': " + ec.message());
    }
    return aside;
}

constexpr std::size_t KEEP_ASIDE = 3;

// Files set aside pile up with every damaged store; the newest few are kept
// for whoever wants to look into them, with their journals.
void PruneAside(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path store(path);
    const std::string prefix = store.filename().string() + ".unreadable-";
    struct Aside {
        std::string stamp;
        unsigned long counter = 1;
        fs::path file;
    };
    std::vector<Aside> found;
    std::error_code ec;
    for (fs::directory_iterator it(store.parent_path().empty() ? "." : store.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        // YYYYMMDD-HHMMSS, then perhaps -N
        if (rest.size() < 15 || rest[8] != '-') continue;
        bool digits = true;
        for (std::size_t k = 0; k < 15; ++k)
            digits = digits && (k == 8 || std::isdigit(static_cast<unsigned char>(rest[k])));
        if (!digits) continue;
        Aside aside{rest.substr(0, 15), 1, it->path()};
        if (rest.size() > 15) {
            const std::string counter = rest.substr(16);
            if (rest[15] != '-' || counter.empty() || counter.size() > 9 ||
                counter.find_first_not_of("0123456789") != std::string::npos)
                continue;
            aside.counter = std::stoul(counter);
        }
        found.push_back(std::move(aside));
    }
    if (found.size() <= KEEP_ASIDE) return;
    std::sort(found.begin(), found.end(), [](const Aside& a, const Aside& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.counter > b.counter;
    });
    for (std::size_t k = KEEP_ASIDE; k < found.size(); ++k) {
        for (const char* suffix : {"", "-wal", "-journal"}) {
            fs::remove(found[k].file.string() + suffix, ec);
            if (ec)
                engine::Log::Error("Prefs: could not remove the old store '" + found[k].file.string() + suffix +
                           "': " + ec.message());
        }
    }
}

}  // namespace platform::sqlite
