#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/secrets/SecretStore.h"
#include "tests/support/TempDir.h"

// Where the player's refresh token is kept: a file of the data folder only its owner reads,
// replaced whole, and the one used whenever no desktop secret service answers.
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST(FileSecrets, AreKeptInAFileOnlyTheOwnerReadsWhateverTheUmask) {
    support::TempDir dir;
    const std::string file = dir.File("refresh-token");
    const mode_t before = ::umask(0);  // the loosest a player may have
    auto store = platform::MakeFileSecrets(file);
    const bool saved = store->Save("http://127.0.0.1:1", "first-secret");
    ::umask(before);
    ASSERT_TRUE(saved);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(store->Load("http://127.0.0.1:1"), "first-secret");
    EXPECT_EQ(store->Describe(), "a file of the data folder");

    // Replaced whole: one file, no temporary left beside it, the new secret only.
    ASSERT_TRUE(store->Save("http://127.0.0.1:1", "second-secret"));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(store->Load("http://127.0.0.1:1"), "second-secret");
    EXPECT_EQ(support::ReadBytes(file).find("first-secret"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

    // A fresh store on the same file (a later run) reads it back; Erase forgets it.
    auto later = platform::MakeFileSecrets(file);
    EXPECT_EQ(later->Load("http://127.0.0.1:1"), "second-secret");
    later->Erase();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(later->Load("http://127.0.0.1:1"), std::nullopt);
}

// A temporary file left by a crash, or put there to catch the secret, never receives it.
TEST(FileSecrets, ALeftoverTemporaryFileIsReplacedNotWrittenThrough) {
    support::TempDir dir;
    const std::string file = dir.File("refresh-token");
    const std::string elsewhere = dir.Write("elsewhere", "untouched");
    fs::create_symlink(elsewhere, file + ".tmp");
    ASSERT_TRUE(platform::MakeFileSecrets(file)->Save("acct", "the-secret"));
    EXPECT_EQ(support::ReadBytes(elsewhere), "untouched");
    EXPECT_FALSE(fs::exists(fs::symlink_status(file + ".tmp")));
    EXPECT_EQ(platform::MakeFileSecrets(file)->Load("acct"), "the-secret");
}

TEST(FileSecrets, WhatIsNotPlainlyTheOwnersSecretForThisServiceIsNotGivenBack) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const support::TempDir& dir)> make;
    };
    const std::string good = R"({"account":"acct","secret":"s3"})";
    const Case cases[] = {
        {"others may read it",
         [&](const std::string& f, const support::TempDir&) {
             support::WriteBytes(f, good);
             fs::permissions(f, fs::perms(0644));
         }},
        {"the group may read it",
         [&](const std::string& f, const support::TempDir&) {
             support::WriteBytes(f, good);
             fs::permissions(f, fs::perms(0640));
         }},
        {"a link to a file elsewhere",
         [&](const std::string& f, const support::TempDir& d) {
             const std::string target = d.Write("target", good);
             fs::permissions(target, fs::perms(0600));
             fs::create_symlink(target, f);
         }},
        {"kept for another service",
         [&](const std::string& f, const support::TempDir&) {
             support::WriteBytes(f, R"({"account":"other","secret":"s3"})");
             fs::permissions(f, fs::perms(0600));
         }},
        {"an empty secret",
         [&](const std::string& f, const support::TempDir&) {
             support::WriteBytes(f, R"({"account":"acct","secret":""})");
             fs::permissions(f, fs::perms(0600));
         }},
        {"not JSON",
         [&](const std::string& f, const support::TempDir&) {
             support::WriteBytes(f, "acct s3");
             fs::permissions(f, fs::perms(0600));
         }},
        {"a folder",
         [&](const std::string& f, const support::TempDir&) { fs::create_directory(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        const std::string file = dir.File("refresh-token");
        c.make(file, dir);
        EXPECT_EQ(platform::MakeFileSecrets(file)->Load("acct"), std::nullopt);
    }
    // The same file, as it should be, is read.
    support::TempDir dir;
    const std::string file = dir.Write("refresh-token", good);
    fs::permissions(file, fs::perms(0600));
    EXPECT_EQ(platform::MakeFileSecrets(file)->Load("acct"), "s3");
}

TEST(FileSecrets, AFolderThatIsNotThereKeepsNothingAndSaysSo) {
    support::TempDir dir;
    auto store = platform::MakeFileSecrets(dir.File("gone") + "/refresh-token");
    EXPECT_FALSE(store->Save("acct", "s3"));
    EXPECT_EQ(store->Load("acct"), std::nullopt);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A session bus of the test's own, with no secret service on it (and none it could start).
class PrivateBus {
public:
    explicit PrivateBus(const support::TempDir& dir) {
        const std::string socket = dir.File("bus");
        const std::string config = dir.Write(
            "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", ("--config-file=" + config).c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(socket) && std::chrono::steady_clock::now() < deadline && Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fs::exists(socket)) address_ = "unix:path=" + socket;
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus did not come up.
    [[nodiscard]] const std::string& Address() const { return address_; }

private:
    bool Running() { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t pid_ = -1;
    std::string address_;
};

// The desktop's own secret service (gnome-keyring) on a private bus, its keyrings in a folder
// of the test's, the login keyring made and unlocked with a password of the test's.
class KeyringDaemon {
public:
    KeyringDaemon(const support::TempDir& dir, const std::string& bus) : keyrings_(dir.File("keyring-data") + "/keyrings") {
        const std::string data = dir.File("keyring-data"), runtime = dir.File("keyring-run"), home = dir.File("keyring-home");
        for (const std::string& folder : {data, runtime, home}) fs::create_directories(folder);
        fs::permissions(runtime, fs::perms::owner_all);
        int in[2];
        if (::pipe(in) != 0) return;
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            ::setenv("XDG_DATA_HOME", data.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("HOME", home.c_str(), 1);
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        // The password on its input, then the end of it.
        (void)!::write(in[1], PASSWORD, sizeof PASSWORD - 1);
        ::close(in[1]);
    }
    ~KeyringDaemon() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Where it keeps its keyrings.
    [[nodiscard]] const std::string& Keyrings() const { return keyrings_; }

private:
    static constexpr char PASSWORD[] = "keyring of the test";
    pid_t pid_ = -1;
    std::string keyrings_;
};

// Runs `run` in a child process with the session bus at `bus` ("" for none) and gives back
// what it said; empty when the child failed or did not finish within 10 s.
std::string InChild(const std::optional<std::string>& bus, const std::function<std::string()>& run) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
        else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string said = run();
        (void)!::write(out[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ADD_FAILURE() << "the child asking the secret store did not finish";
            said.clear();
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    return said;
}

// Runs the game's choice of store in a child process with the session bus at `bus` ("" for
// none), keeps a secret in it, and gives back how the store described itself; empty when the
// child failed or did not finish within 10 s.
std::string ChosenWith(const std::optional<std::string>& bus, const std::string& dataDir, bool askDesktop,
                       const std::string& secret = "s3") {
    return InChild(bus, [&] {
        auto store = platform::MakePlayerSecrets(dataDir, askDesktop);
        std::string said = store->Describe();
        if (!store->Save("acct", secret) || store->Load("acct") != secret) said = "not kept in " + said;
        return said;
    });
}

// What a later run, with the same bus and data folder, finds kept for the account.
std::string LoadedWith(const std::string& bus, const std::string& dataDir) {
    return InChild(bus, [&] {
        auto store = platform::MakePlayerSecrets(dataDir, true);
        return store->Describe() + ": " + store->Load("acct").value_or("nothing");
    });
}

TEST(PlayerSecrets, AreKeptInTheDataFolderWhenNoSecretServiceAnswers) {
    support::TempDir dir;
    PrivateBus bus(dir);
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon (scripts/setup installs it) did not start";
    struct Case {
        const char* name;
        std::optional<std::string> bus;
        bool askDesktop;
    };
    const Case cases[] = {
        {"no session bus", std::nullopt, true},
        {"an empty bus address", std::string(), true},
        {"a bus address where nothing listens", "unix:path=" + dir.File("nobody"), true},
        {"a bus without a secret service", bus.Address(), true},
        {"a scripted run, which never asks the desktop", bus.Address(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::TempDir data;
        const std::string file = data.File("refresh-token");
        EXPECT_EQ(ChosenWith(c.bus, data.Path().string(), c.askDesktop), "a file of the data folder");
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(platform::MakeFileSecrets(file)->Load("acct"), "s3");
    }
    // Without a data folder the secret lasts the run only.
    EXPECT_EQ(ChosenWith(std::nullopt, "", true), "memory, for this run only");
}

TEST(PlayerSecrets, AreKeptInTheDesktopsSecretServiceWhenOneAnswers) {
    support::TempDir dir;
    PrivateBus bus(dir);
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon (scripts/setup installs it) did not start";
    KeyringDaemon keyring(dir, bus.Address());
    // The service answers once it has made the login keyring and taken its name on the bus.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        answered = InChild(bus.Address(), [] { return platform::MakeDesktopSecrets() ? "yes" : "no"; }) == "yes";
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(answered) << "gnome-keyring-daemon (scripts/setup installs it) did not answer on the bus";

    support::TempDir data;
    const std::string secret = "refresh-7c1e9a4f-kept-by-the-desktop";
    EXPECT_EQ(ChosenWith(bus.Address(), data.Path().string(), true, secret), "the desktop's secret store");
    EXPECT_TRUE(fs::is_empty(data.Path())) << "nothing of it in the data folder";
    // A later run finds it, and only the desktop's store has it, sealed in its keyring.
    EXPECT_EQ(LoadedWith(bus.Address(), data.Path().string()), "the desktop's secret store: " + secret);
    std::string keyrings;
    for (const auto& file : fs::directory_iterator(keyring.Keyrings())) {
        keyrings += support::ReadBytes(file.path().string());
    }
    EXPECT_FALSE(keyrings.empty());
    EXPECT_EQ(keyrings.find(secret), std::string::npos) << "the keyring keeps it encrypted";
}

}  // namespace
