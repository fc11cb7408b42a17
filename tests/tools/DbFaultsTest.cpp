// What the local database server does at each fault of its disk, its files, its clients
// and its descriptors, against a real ornamo-db process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Journal.h"
#include "tests/support/DbServer.h"

namespace {

using nlohmann::json;
using support::Wire;
using Clock = std::chrono::steady_clock;

json Body(const support::WireAnswer& answer) { return json::parse(answer.body, nullptr, false); }

int PortOf(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// The keys of an object, for a short account of a difference.
std::string Keys(const json& value) {
    if (!value.is_object()) return value.dump().substr(0, 80);
    std::string keys;
    for (const auto& [key, _] : value.items()) keys += key + " ";
    return keys;
}

// The server reads `expected` at `path` (told by their keys where not: the values are long).
void ExpectHolds(const support::DbServer& server, const std::string& path, const json& expected) {
    const json now = Body(Wire("GET", server.Url() + path));
    EXPECT_TRUE(now == expected) << "holds " << Keys(now) << "| expected " << Keys(expected);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A raw loopback connection; `receiveBuffer` small makes the server's answers wait in its socket.
class Client {
public:
    explicit Client(int port, int receiveBuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    [[nodiscard]] bool Connected() const { return connected_; }
    [[nodiscard]] int Fd() const { return fd_; }
    // Sends everything, however long the server takes to read it.
    bool Send(const std::string& bytes) {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
        }
        return true;
    }
    // Bytes waiting to be read.
    [[nodiscard]] int Waiting() const {
        int n = 0;
        ::ioctl(fd_, FIONREAD, &n);
        return n;
    }
    // Reads until `answers` whole answers arrived, the peer closed, or `seconds` passed;
    // `each` sees the bytes as they come.
    std::string Receive(int answers, int seconds = 10, const std::function<void()>& each = {}) {
        std::string in;
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        int count = 0;
        size_t at = 0;
        while (count < answers && Clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<size_t>(n));
            while (Next(in, at)) ++count;
            if (each) each();
        }
        return in;
    }
    // Steps `at` over the whole answer there (with a Content-Length), if it is whole.
    static bool Next(const std::string& in, size_t& at, std::vector<int>* statuses = nullptr) {
        const size_t head = in.find("\r\n\r\n", at);
        if (head == std::string::npos) return false;
        const size_t cl = in.find("Content-Length: ", at);
        if (cl == std::string::npos || cl > head) return false;
        const size_t end = head + 4 + std::stoul(in.substr(cl + 16, 20));
        if (in.size() < end) return false;
        if (statuses) statuses->push_back(std::stoi(in.substr(at + 9, 3)));
        at = end;
        return true;
    }
    // Whole answers in `in`.
    static int Answers(const std::string& in, std::vector<int>* statuses = nullptr) {
        int count = 0;
        for (size_t at = 0; Next(in, at, statuses);) ++count;
        return count;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string PutRequest(const std::string& path, const std::string& body) {
    return "PUT " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs ornamo-db to its end (at most 10 s) and gives its exit status and error output.
std::pair<int, std::string> RunToEnd(std::vector<std::string> args) {
    int err[2];
    if (::pipe(err) != 0) return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    args.insert(args.begin(), ORNAMO_DB_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, ORNAMO_DB_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    std::string text;
    int status = -1;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (rc == 0 && Clock::now() < deadline) {
        pollfd p{err[0], POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char buffer[512];
            const ssize_t n = ::read(err[0], buffer, sizeof buffer);
            if (n > 0) text.append(buffer, static_cast<size_t>(n));
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (rc == 0 && ::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
    }
    ::close(err[0]);
    return {status, text};
}

// Starts ornamo-db on `data` and expects it to refuse: exit status 1 and its message.
std::string Refusal(const std::string& data, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--port", "0", "--data", data};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto [status, text] = RunToEnd(args);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << ": " << text;
    return text;
}

// Every file of the folder with its bytes, for seeing that nothing was changed.
std::map<std::string, std::string> Files(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename() != "server.log" && entry.path().extension() != ".lock")
            files[entry.path().filename().string()] = support::ReadBytes(entry.path().string());
    return files;
}

// --- Answers only after the sync

// The answers of a connection whose socket is full wait there; the requests that arrive
// meanwhile (or wait for a sign-in answered on a worker) are answered once it drains, and
// their writes must be on disk first: a kill right after the answer keeps them.
TEST(DbFaults, AWriteAnsweredAfterAStalledSocketDrainsIsOnDisk) {
    struct Case {
        const char* what;
        bool signInBetween;
    };
    const Case cases[] = {{"a write sent while the answers wait in a full socket", false},
                          {"a write after a sign-in request, all sent at once", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::DbServer server;
        ASSERT_EQ(Wire("PUT", server.Url() + "/big.json", json(std::string(1u << 20, 'b')).dump()).status, 200);
        Client client(PortOf(server.Url()), 4096);
        ASSERT_TRUE(client.Connected());
        // Small requests, 8 MB of answers: more than the sockets hold.
        constexpr int BIG = 8;
        std::string first;
        for (int i = 0; i < BIG; ++i) first += "GET /big.json HTTP/1.1\r\nHost: x\r\n\r\n";
        const std::string last = PutRequest("/last.json", "\"kept\"");
        if (c.signInBetween) first += "POST /v1/token HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}" + last;
        ASSERT_TRUE(client.Send(first));
        if (!c.signInBetween) {
            // Once the answers start to arrive the server is sending them; the write comes after.
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (client.Waiting() == 0 && Clock::now() < deadline) std::this_thread::yield();
            ASSERT_TRUE(client.Send(last));
        }
        const int expected = BIG + 1 + (c.signInBetween ? 1 : 0);
        const std::string answers = client.Receive(expected, 20);
        std::vector<int> statuses;
        ASSERT_EQ(Client::Answers(answers, &statuses), expected);
        EXPECT_EQ(statuses.back(), 200);
        EXPECT_EQ(answers.substr(answers.size() - 6), "\"kept\"");
        server.Stop(SIGKILL);
        server.Start();
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/last.json")), json("kept")) << "answered, so on disk";
    }
}

// --- A full disk

// A small file system of its own, mounted for one test (as root) and removed with it.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        std::error_code ec;
        std::filesystem::create_directories(dir_.Path() / "disk", ec);
        path_ = (dir_.Path() / "disk").string();
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    [[nodiscard]] bool Mounted() const { return mounted_; }
    [[nodiscard]] std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Takes every byte left; Free gives them back.
    void Fill() {
        const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        static const std::string chunk(64 * 1024, 'f');
        size_t size = chunk.size();
        while (size > 0) {
            const ssize_t n = ::write(fd, chunk.data(), size);
            if (n <= 0) size /= 2;
        }
        ::close(fd);
    }
    void Free() { ::unlink(File("filler").c_str()); }

private:
    support::TempDir dir_{"ornamo-db-disk"};
    std::string path_;
    bool mounted_ = false;
};

TEST(DbFaults, AFullDiskRefusesWritesWithoutTraceAndWritingResumesOnceThereIsRoom) {
    SmallDisk disk("6m");
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root?)";
    // Snapshots are wanted often, so that they too meet the full disk.
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--compact-after", "200000"}, false);
    server.SetDataFile(disk.File("data.json"));
    server.Start();
    const std::string value = json(std::string(50000, 'v')).dump();
    json kept = json::object();
    int refusedAt = -1;
    for (int i = 0; i < 400 && refusedAt < 0; ++i) {
        const long status = Wire("PUT", server.Url() + "/T/k" + std::to_string(i) + ".json", value).status;
        if (status == 200) kept["k" + std::to_string(i)] = value.substr(1, value.size() - 2);
        if (status == 500) refusedAt = i;
        if (i == 20) disk.Fill();
    }
    ASSERT_GE(refusedAt, 0) << "the disk never filled";
    const std::string refusedKey = "k" + std::to_string(refusedAt);
    EXPECT_EQ(Wire("GET", server.Url() + "/T/" + refusedKey + ".json").body, "null") << "a refused write leaves no trace";
    ExpectHolds(server, "/T.json", kept);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Wire("PUT", server.Url() + "/T/later.json", value).status, 500);
    const std::string log = support::ReadBytes(server.LogFile());
    EXPECT_EQ(Count(log, "writes are refused"), 1u) << "said once, not per write: " << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;

    // Room again: writing goes on (tried again within moments), and says so.
    disk.Free();
    long status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while ((status = Wire("PUT", server.Url() + "/T/again.json", "1").status) != 200 && Clock::now() < deadline) {
    }
    ASSERT_EQ(status, 200);
    kept["again"] = 1;
    EXPECT_NE(support::ReadBytes(server.LogFile()).find("written again"), std::string::npos);

    // What was answered 200 is kept, what was answered 500 is not, across a kill.
    server.Stop(SIGKILL);
    server.Start();
    ExpectHolds(server, "/T.json", kept);

    // And on a full disk it starts, to serve reads.
    disk.Fill();
    server.Stop(SIGTERM);
    server.Start();
    ExpectHolds(server, "/T.json", kept);
    disk.Free();
    server.Stop(SIGKILL);
    server.Start();
    ExpectHolds(server, "/T.json", kept);
}

// The disk filled by the data itself, snapshots and all: what was answered 200 is kept,
// and the server starts again on the full disk.
TEST(DbFaults, ADiskFilledByItsOwnWritesStillStartsWithEverythingAnswered) {
    SmallDisk disk("6m");
    if (!disk.Mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (not root?)";
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--compact-after", "100000"}, false);
    server.SetDataFile(disk.File("data.json"));
    server.Start();
    const std::string value = json(std::string(40000, 'w')).dump();
    json kept = json::object();
    int refused = 0;
    for (int i = 0; i < 600 && refused < 20; ++i) {
        const long status = Wire("PUT", server.Url() + "/T/k" + std::to_string(i) + ".json", value).status;
        if (status == 200) kept["k" + std::to_string(i)] = value.substr(1, value.size() - 2);
        refused += status == 500;
        ASSERT_TRUE(status == 200 || status == 500) << status;
    }
    ASSERT_GT(refused, 0) << "the disk never filled";
    ExpectHolds(server, "/T.json", kept);
    for (int signal : {SIGKILL, SIGTERM}) {
        server.Stop(signal);
        server.Start();
        ExpectHolds(server, "/T.json", kept);
    }
    EXPECT_EQ(Count(support::ReadBytes(server.LogFile()), "writes are refused"), 1u) << "said once in the first run";
}

// --- Damaged, unknown and stale files

// Five writes, then the server killed: the data's files as they are then.
std::string FiveWritesAndAKill(support::DbServer& server) {
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Wire("PUT", server.Url() + "/T/k" + std::to_string(i) + ".json", "\"" + std::string(40, 'a' + i) + "\"").status, 200);
    server.Stop(SIGKILL);
    return support::ReadBytes(server.DataFile() + ".journal");
}

// Where each record of a journal starts.
std::vector<size_t> RecordStarts(const std::string& journal) {
    std::vector<size_t> starts;
    size_t at = ornamodb::ReadJournalHead(journal).bytes;
    ornamodb::ReadRecords(journal, [&](ornamodb::JournalRecord&& r) {
        starts.push_back(at);
        at += 16 + ornamodb::PathText(r.path).size() + 1 + r.value.size();
    });
    return starts;
}

TEST(DbFaults, ADamagedRecordInTheMiddleStopsTheStartAndRecoverSetsTheRestAside) {
    struct Damage {
        const char* what;
        size_t into;  // bytes into the second record
    };
    const Damage table[] = {{"a changed byte in the value", 30}, {"a changed length", 1}, {"a changed sequence number", 9}};
    for (const Damage& damage : table) {
        SCOPED_TRACE(damage.what);
        support::DbServer server;
        std::string journal = FiveWritesAndAKill(server);
        const std::vector<size_t> starts = RecordStarts(journal);
        ASSERT_EQ(starts.size(), 5u);
        const size_t at = starts[1] + damage.into;
        journal[at] = static_cast<char>(journal[at] ^ 0x5a);
        support::WriteBytes(server.DataFile() + ".journal", journal);
        const auto before = Files(server.Dir().Path());

        const std::string message = Refusal(server.DataFile());
        EXPECT_NE(message.find(server.DataFile() + ".journal"), std::string::npos) << message;
        EXPECT_NE(message.find("offset " + std::to_string(starts[1])), std::string::npos) << message;
        EXPECT_EQ(Files(server.Dir().Path()), before) << "nothing was changed";

        server.SetExtraArgs({"--recover"});
        server.Start();
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/T.json")), json({{"k0", std::string(40, 'a')}}));
        const std::string aside = server.DataFile() + ".journal.damaged-" + std::to_string(starts[1]);
        EXPECT_EQ(support::ReadBytes(aside), journal.substr(starts[1], ornamodb::EndOfData(journal) - starts[1]))
            << "the rest is kept for a person to look at";
        const std::string log = support::ReadBytes(server.LogFile());
        EXPECT_NE(log.find(aside), std::string::npos) << log;
        // It writes on, and the next start needs no flag.
        ASSERT_EQ(Wire("PUT", server.Url() + "/T/z.json", "1").status, 200);
        server.Stop(SIGKILL);
        server.SetExtraArgs({});
        server.Start();
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/T/z.json")), json(1));
    }
}

TEST(DbFaults, AJournalOfAnotherFormIsRefusedAndKept) {
    std::string records;
    ornamodb::AppendRecord(records, 1, {"a"}, "1");
    ornamodb::AppendRecord(records, 2, {"b"}, "2");
    const std::string table[] = {
        std::string("SQLite format 3\0", 16) + std::string(4000, '\x01'),
        "#ornamo-db journal 9 after=0\n" + records,
        std::string(512, '\x7f') + records,
        "#ornamo-db journal 2 after=x\n" + records,
    };
    for (const std::string& journal : table) {
        SCOPED_TRACE(journal.substr(0, 28));
        support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
        support::WriteBytes(server.DataFile() + ".journal", journal);
        const auto before = Files(server.Dir().Path());
        const std::string message = Refusal(server.DataFile());
        EXPECT_NE(message.find(server.DataFile() + ".journal"), std::string::npos) << message;
        EXPECT_EQ(Files(server.Dir().Path()), before) << "kept as it is";
        // --recover moves it aside whole and starts without it.
        server.SetExtraArgs({"--recover"});
        server.Start();
        EXPECT_EQ(Wire("GET", server.Url() + "/.json").body, "null");
        EXPECT_EQ(support::ReadBytes(server.DataFile() + ".journal.unknown"), journal);
    }
}

TEST(DbFaults, FilesOfTheFormatBeforeMarksStillOpen) {
    support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
    // A snapshot without checksum and a journal without header, as they were written before.
    support::WriteBytes(server.DataFile(), "#ornamo-db snapshot 1 seq=2\n/a\t1\n/b\t{\"c\":2}\n#end 2\n");
    std::string journal;
    ornamodb::AppendRecord(journal, 1, {"old"}, "0");  // already in the snapshot
    ornamodb::AppendRecord(journal, 3, {"d"}, "\"x\"");
    support::WriteBytes(server.DataFile() + ".journal", journal + std::string(8192, '\0'));
    server.Start();
    const json expected = {{"a", 1}, {"b", {{"c", 2}}}, {"d", "x"}};
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), expected);
    ASSERT_EQ(Wire("PUT", server.Url() + "/e.json", "5").status, 200);
    server.Stop(SIGKILL);
    server.Start();
    json more = expected;
    more["e"] = 5;
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), more);
}

// Waits (with a generous limit) until the snapshot holds write `seq`.
bool SnapshotReaches(const std::string& file, uint64_t seq) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const std::string bytes = support::ReadBytes(file);
        uint64_t at = 0;
        try {
            ornamodb::ReadSnapshot(bytes, at, [](ornamodb::Path&&, std::string&&) {});
            if (at >= seq) return true;
        } catch (const ornamodb::DbError&) {
        }
        std::this_thread::yield();
    }
    return false;
}

TEST(DbFaults, AChangedSnapshotIsRefused) {
    struct Change {
        const char* what;
        std::string from, to;
    };
    const Change table[] = {{"a changed digit", "1234", "1235"}, {"a renamed key", "/T/q\t", "/T/r\t"}};
    for (const Change& change : table) {  // NOLINT
        SCOPED_TRACE(change.what);
        // A file of the old form is converted to a snapshot at start.
        support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
        support::WriteBytes(server.DataFile(), R"({"T": {"p": {"score": 1234}, "q": {"name": "x"}}})");
        server.Start();
        server.Stop(SIGTERM);
        std::string snapshot = support::ReadBytes(server.DataFile());
        const size_t at = snapshot.find(change.from);
        ASSERT_NE(at, std::string::npos) << snapshot;
        snapshot.replace(at, change.from.size(), change.to);
        support::WriteBytes(server.DataFile(), snapshot);
        const auto before = Files(server.Dir().Path());
        const std::string message = Refusal(server.DataFile());
        EXPECT_NE(message.find("checksum"), std::string::npos) << message;
        EXPECT_EQ(Files(server.Dir().Path()), before);
    }
}

TEST(DbFaults, AnOlderSnapshotBesideANewerEmptyJournalIsRefused) {
    // Every write asks for a snapshot, which empties the journal.
    support::DbServer server(support::DbServer::DEFAULT_RULES, {"--compact-after", "1"});
    ASSERT_EQ(Wire("PUT", server.Url() + "/a.json", "1").status, 200);
    ASSERT_TRUE(SnapshotReaches(server.DataFile(), 1));
    const std::string older = support::ReadBytes(server.DataFile());
    // Longer than the snapshot, so that the journal outgrows it.
    ASSERT_EQ(Wire("PUT", server.Url() + "/b.json", json(std::string(300, 'b')).dump()).status, 200);
    ASSERT_TRUE(SnapshotReaches(server.DataFile(), 2));
    server.Stop(SIGTERM);
    std::vector<size_t> none;
    ASSERT_EQ(RecordStarts(support::ReadBytes(server.DataFile() + ".journal")), none) << "the journal is empty";
    support::WriteBytes(server.DataFile(), older);
    const auto before = Files(server.Dir().Path());
    const std::string message = Refusal(server.DataFile());
    EXPECT_NE(message.find("older snapshot"), std::string::npos) << message;
    EXPECT_EQ(Files(server.Dir().Path()), before);
}

// --- The conversion of the old single-JSON file

// Kills the server as it converts, at each change it makes to its folder in turn (as
// inotify reports them), then starts it whole: the data is the old file's, every time.
TEST(DbFaults, AKillAnywhereInTheConversionLeavesTheOldFileOrTheNewPairWhole) {
    json old;
    for (int i = 0; i < 3000; ++i) old["Leaderboard"]["p" + std::to_string(i)] = {{"Score", i}, {"FbId", std::to_string(i)}};
    const std::string text = old.dump();
    bool pastTheEnd = false;
    for (int kill = 1; !pastTheEnd && kill < 40; ++kill) {
        SCOPED_TRACE("killed at change " + std::to_string(kill));
        // The whole tree is read back at once: more records than one answer holds by default.
        support::DbServer server(support::DbServer::DEFAULT_RULES, {"--max-answer-records", "100000"}, false);
        support::WriteBytes(server.DataFile(), text);
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ::inotify_add_watch(watch, server.Dir().Path().c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE);
        pid_t pid = -1;
        std::vector<std::string> args = {ORNAMO_DB_BINARY, "--port", "0", "--data", server.DataFile()};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&pid, ORNAMO_DB_BINARY, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int seen = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (seen < kill && Clock::now() < deadline) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                if (name.find("server.log") == std::string::npos && name.find(".lock") == std::string::npos) ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(watch);
        pastTheEnd = seen < kill;  // the conversion was over before this many changes
        server.Start();
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), old);
        server.Stop(SIGKILL);
        server.Start();
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), old);
    }
    EXPECT_TRUE(pastTheEnd) << "the conversion makes more changes than were tried";
}

TEST(DbFaults, AnOldFileBesideALeftoverJournalConvertsAndNoMessageSuggestsLosingData) {
    const json old = {{"a", {{"b", 1}}}};
    {
        // What a conversion cut short by a kill used to leave: an all-zero journal beside the file.
        support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
        support::WriteBytes(server.DataFile(), old.dump());
        support::WriteBytes(server.DataFile() + ".journal", std::string(1u << 20, '\0'));
        server.Start();
        EXPECT_EQ(Body(Wire("GET", server.Url() + "/.json")), old);
    }
    {
        // A journal with writes beside an old-form file: refused, and neither is to be moved away blindly.
        support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
        support::WriteBytes(server.DataFile(), old.dump());
        std::string journal;
        ornamodb::AppendRecord(journal, 1, {"c"}, "2");
        support::WriteBytes(server.DataFile() + ".journal", journal);
        const auto before = Files(server.Dir().Path());
        const std::string message = Refusal(server.DataFile());
        EXPECT_NE(message.find("left as they are"), std::string::npos) << message;
        EXPECT_EQ(message.find("move one of them away"), std::string::npos) << message;
        EXPECT_EQ(Files(server.Dir().Path()), before);
    }
}

// --- Clients that never read, and too many clients

// The server's peak resident memory so far, in bytes.
size_t PeakMemory(pid_t pid) {
    const std::string status = support::ReadBytes("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) * 1024;
}

TEST(DbFaults, AnswersNobodyReadsAreBounded) {
    struct Case {
        int clients;
        int readsEach;
    };
    // Unbounded, each would hold 300 MB of answers at once.
    const Case table[] = {{1, 300}, {30, 10}};
    const std::string node = json(std::string(1u << 20, 'n')).dump();
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back for a while (256 MB by default), which the
    // bound does not govern: the server under test gets a small hold-back.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "quarantine_size_mb=8";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
#endif
    for (const Case& c : table) {
        SCOPED_TRACE(std::to_string(c.clients) + " clients of " + std::to_string(c.readsEach) + " reads");
        support::DbServer server;
        ASSERT_EQ(Wire("PUT", server.Url() + "/big.json", node).status, 200);
        const size_t base = PeakMemory(server.Pid());
        ASSERT_GT(base, 0u);
        std::string reads;
        for (int i = 0; i < c.readsEach; ++i) reads += "GET /big.json HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < c.clients; ++i) {
            clients.push_back(std::make_unique<Client>(PortOf(server.Url())));
            ASSERT_TRUE(clients.back()->Connected());
            ASSERT_TRUE(clients.back()->Send(reads));
        }
        // Every answer arrives in the end, read one client after the other.
        for (auto& client : clients) {
            const std::string answers = client->Receive(c.readsEach, 30);
            ASSERT_EQ(Client::Answers(answers), c.readsEach);
        }
        EXPECT_LT(PeakMemory(server.Pid()), base + (120u << 20)) << "held answers beyond the bound";
    }
}

// Reads the CPU time the process used so far, in seconds.
double CpuSeconds(pid_t pid) {
    const std::string stat = support::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST(DbFaults, OutOfDescriptorsTheServerShedsConnectionsWithoutSpinning) {
    support::DbServer server(support::DbServer::DEFAULT_RULES, {}, false);
    server.SetFileLimit(256);
    server.Start();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 400; ++i) clients.push_back(std::make_unique<Client>(PortOf(server.Url())));
    // The server takes (and sheds) them; then, over a while, it uses next to no CPU time.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (support::ReadBytes(server.LogFile()).find("out of connections") == std::string::npos && Clock::now() < deadline)
        std::this_thread::yield();
    const double before = CpuSeconds(server.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double used = CpuSeconds(server.Pid()) - before;
    EXPECT_LT(used, 1.0) << "CPU seconds in 2 s of waiting";
    // Said once, however many were shed.
    EXPECT_EQ(Count(support::ReadBytes(server.LogFile()), "out of connections"), 1u) << support::ReadBytes(server.LogFile());
    // Once they go, it serves again.
    clients.clear();
    long status = 0;
    const auto again = Clock::now() + std::chrono::seconds(10);
    while ((status = Wire("PUT", server.Url() + "/a.json", "1").status) != 200 && Clock::now() < again) {
    }
    EXPECT_EQ(status, 200);
}

// --- A second server

TEST(DbFaults, ASecondServerThroughALinkedNameIsRefused) {
    support::DbServer server;
    ASSERT_EQ(Wire("PUT", server.Url() + "/a.json", "1").status, 200);
    const std::string link = server.Dir().File("link.json");
    std::filesystem::create_symlink(server.DataFile(), link);
    const std::string folderLink = server.Dir().File("folder");
    std::filesystem::create_directory_symlink(server.Dir().Path(), folderLink);
    for (const std::string& name : {link, folderLink + "/data.json"}) {
        const std::string message = Refusal(name);
        EXPECT_NE(message.find("in use by another ornamo-db"), std::string::npos) << message;
    }
    EXPECT_EQ(Body(Wire("GET", server.Url() + "/a.json")), json(1)) << "the first one goes on";
}

}  // namespace

namespace {

// --- A kill at each change of the files

// A short session of writes (with snapshots taken all along), the server killed at the
// k-th change it makes to its folder (a journal write, a file made, renamed or removed, as
// inotify reports them): after a restart every write answered 200 is there, whole, and
// none that was never sent.
TEST(DbFaults, AKillAtEachChangeOfTheFilesLosesNoAcknowledgedWrite) {
    for (int kill = 1; kill <= 60; kill += kill < 20 ? 1 : 4) {
        SCOPED_TRACE("killed at change " + std::to_string(kill));
        support::DbServer server(support::DbServer::DEFAULT_RULES, {"--compact-after", "400"});
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ::inotify_add_watch(watch, server.Dir().Path().c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE);
        std::atomic<bool> stop{false};
        std::atomic<int> lastAcked{-1}, lastSent{-1};
        std::thread writer([&] {
            for (int i = 0; !stop && i < 100000; ++i) {
                lastSent = i;
                const json value = {{"i", i}, {"pad", std::string(static_cast<size_t>(i % 90), 'p')}};
                if (Wire("PUT", server.Url() + "/T/k" + std::to_string(i) + ".json", value.dump()).status != 200) break;
                lastAcked = i;
            }
        });
        int seen = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (seen < kill && Clock::now() < deadline) {
            pollfd p{watch, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            alignas(inotify_event) char buffer[4096];
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n && seen < kill;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                if (name != "server.log" && name.find(".lock") == std::string::npos) ++seen;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        server.Stop(SIGKILL);
        stop = true;
        writer.join();
        ::close(watch);
        ASSERT_EQ(seen, kill) << "the session made fewer changes";
        server.Start();
        const json all = Body(Wire("GET", server.Url() + "/T.json"));
        for (int i = 0; i <= lastAcked; ++i) {
            const std::string key = "k" + std::to_string(i);
            ASSERT_TRUE(all.is_object() && all.contains(key)) << key << " was acknowledged";
            ASSERT_EQ(all[key]["i"], i) << key;
        }
        EXPECT_FALSE(all.is_object() && all.contains("k" + std::to_string(lastSent + 1))) << "never sent";
        ASSERT_EQ(Wire("PUT", server.Url() + "/T/after.json", "1").status, 200) << "and it writes on";
    }
}

}  // namespace
