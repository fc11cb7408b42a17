/*
 * Checks the promotion tiles from an icon's address to the picture on screen. The first tests call
 * the icon helpers directly: cache names, loopback addresses, package ids and decoding. The later
 * ones fill the configured list of games, show the tiles, and run frames until no tile is loading;
 * then they look at the sprite, the cache folder, the request counts, the log or the opened store
 * addresses. Icons come over real HTTP from a loopback server, and the cache lives in a temporary
 * data folder. Since a cached icon is used again without a request, the order of showings within a
 * test matters.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/Resources.h"
#include "services/ui/AdsOther.h"
#include "services/data/KestrelConfigs.h"
#include "services/data/PromoIcon.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/Pictures.h"
#include "tests/support/TempDir.h"
#include "platform/net/CurlTransport.h"

namespace {

using KestrelGame::AdsOther;
using KestrelGame::KestrelApp;
namespace PromoIcon = KestrelGame::PromoIcon;

// A PNG of one colour.
std::string MakePng(int w, int h, uint32_t rgba) {
    // The colour is a packed pixel with alpha in the top byte and red in the lowest: 0xff0000ff is
    // opaque red, 0xffff0000 opaque blue. The same layout comes back from decoding, so tests
    // compare pixels with the number they passed in.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
    SDL_FillRect(s, nullptr, rgba);
    support::TempDir dir("ornamo-png");
    const std::string path = dir.File("icon.png");
    IMG_SavePNG(s, path.c_str());
    SDL_FreeSurface(s);
    // The bytes are read into the result while the temporary folder is still in scope.
    return support::ReadBytes(path);
}

// Icons on loopback: each path answers with its own status and body.
class IconServer {
public:
    IconServer() = default;
    void Serve(const std::string& path, std::string body) {
        // The test's thread changes the routes while the server's own threads answer, so each
        // access to the maps takes the lock.
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = std::move(body);
    }
    // Every path not served otherwise answers with this body.
    void ServeAll(std::string body) {
        std::lock_guard<std::mutex> lock(mutex_);
        all_ = std::move(body);
    }
    int Hits(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A path never asked for counts as 0, since the map creates the missing entry.
        return hits_[path];
    }
    [[nodiscard]] std::string Url(const std::string& path) const { return server_.Url(path); }

private:
    void Answer(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted before the route is looked up, so requests that end in a 404 count as well.
        ++hits_[req.path];
        auto it = routes_.find(req.path);
        // A path's own route wins over the common body, and an empty common body means none was
        // set. A route with an empty body still answers 200, which the empty-body case below
        // relies on.
        if (it == routes_.end() && !all_.empty()) {
            res.status = 200;
            res.set_content(all_, "image/png");
            return;
        }
        if (it == routes_.end()) {
            res.status = 404;
            res.set_content("<html>not here</html>", "text/html");
            return;
        }
        res.status = 200;
        res.set_content(it->second, "image/png");
    }

    std::mutex mutex_;
    std::map<std::string, std::string> routes_;
    std::map<std::string, int> hits_;
    std::string all_;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the mutex
    // and maps the handler uses exist before the server and outlive it.
    support::LoopbackServer server_{[this](httplib::Server& s) {
        s.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    }};
};

// ------------------------------------------------------------------ names and ids

struct NameCase {
    const char* name;
    std::string address;
    std::string expected;  // the plain segment kept after the hash; empty: the hash alone
};

// The hash is written as 32 lowercase hexadecimal digits.
constexpr size_t HASH_DIGITS = 32;

class CacheName : public ::testing::TestWithParam<NameCase> {};

// A cache name has one of two forms. With a plain last segment it is the hash, a dash and the
// segment: "stack-1_a.png" has 13 characters, so the name has 32 + 1 + 13 = 46. Otherwise it is
// "icon-" and the hash, 5 + 32 = 37 characters, and nothing of the address shows in it.
TEST_P(CacheName, IsASafeSingleFileName) {
    const std::string name = PromoIcon::CacheName(GetParam().address);
    if (!GetParam().expected.empty()) {
        ASSERT_EQ(name.size(), HASH_DIGITS + 1 + GetParam().expected.size()) << name;
        EXPECT_EQ(name.substr(HASH_DIGITS), "-" + GetParam().expected);
        EXPECT_EQ(name.substr(0, HASH_DIGITS).find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    } else {
        EXPECT_EQ(name.rfind("icon-", 0), 0u) << name;
        EXPECT_EQ(name.size(), 5 + HASH_DIGITS);
    }
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"),
              std::string::npos);
    EXPECT_NE(name, ".");
    EXPECT_NE(name, "..");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CacheName,
    ::testing::Values(NameCase{"plain", "http://h/icons/stack-1_a.png", "stack-1_a.png"},
                      NameCase{"dotDot", "http://h/icons/..", ""}, NameCase{"dot", "http://h/icons/.", ""},
                      NameCase{"trailingSlash", "http://h/icons/", ""},
                      NameCase{"encodedTraversal", "http://h/%2e%2e%2fprefs.db", ""},
                      NameCase{"backslash", "http://h/a\\..\\prefs.db", ""},
                      NameCase{"query", "http://h/icon.png?size=2", ""}, NameCase{"space", "http://h/my icon.png", ""},
                      NameCase{"nul", std::string("http://h/a\0b.png", 16), ""},
                      NameCase{"tooLong", "http://h/" + std::string(101, 'a'), ""},
                      NameCase{"longestAllowed", "http://h/" + std::string(100, 'a'), std::string(100, 'a')},
                      NameCase{"noSlash", "icon.png", "icon.png"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CacheNameHash, DiffersByAddress) {
    EXPECT_NE(PromoIcon::CacheName("http://a/x?1"), PromoIcon::CacheName("http://a/x?2"));
    // The same address must give the same name each time, or a later showing would not find the
    // cached file.
    EXPECT_EQ(PromoIcon::CacheName("http://a/x?1"), PromoIcon::CacheName("http://a/x?1"));
    // Addresses that end in the same file name, or differ in one byte anywhere, never share a file.
    const std::vector<std::string> addresses = {
        "http://h/a/icon.png", "http://h/b/icon.png", "https://h/a/icon.png", "http://h/a/icon.png?", "http://g/a/icon.png",
        "http://h/A/icon.png", "icon.png",            "/icon.png",            "http://h/a//icon.png"};
    // The set drops duplicates, so its size equals the number of addresses only when no two share
    // a name.
    std::set<std::string> names;
    for (const std::string& a : addresses) names.insert(PromoIcon::CacheName(a));
    EXPECT_EQ(names.size(), addresses.size());
    // The same goes for many addresses alike but for a counter.
    names.clear();
    for (int i = 0; i < 20000; ++i) names.insert(PromoIcon::CacheName("http://h/" + std::to_string(i) + "/icon.png"));
    EXPECT_EQ(names.size(), 20000u);
}

TEST(Loopback, CountsOnlyTheMachineItself) {
    // The whole 127.x.x.x range counts, as do "localhost" and the IPv6 loopback, and a user part
    // before the "@" is skipped.
    for (const char* a : {"http://127.0.0.1:8080/i.png", "http://localhost/i.png", "http://[::1]:80/i.png",
                          "http://127.1.2.3/x", "http://user@127.0.0.1/x"})
        EXPECT_TRUE(PromoIcon::IsLoopback(a)) << a;
    for (const char* a : {"http://10.0.0.1/i.png", "http://127.0.0.1.example/x", "http://localhost.example/x",
                          "http://example/127.0.0.1/x", "127.0.0.1/x", "http://127.0.0.256/x", "http://[::2]/x",
                          "http://127.0.0.1@example/x"})
        EXPECT_FALSE(PromoIcon::IsLoopback(a)) << a;
}

TEST(PackageId, OnlyPlainIdsOpenTheStore) {
    // A plain id has at least two parts joined by single dots, made of letters, digits and
    // underscores, and does not start with a digit.
    for (const char* id : {"com.kestrel.stack", "a.b", "org.game_2.x"}) EXPECT_TRUE(PromoIcon::IsPlainPackageId(id));
    for (const char* id : {"", "single", "com..a", ".com.a", "com.a.", "com.a&x=1", "com.a/../b", "1com.a", "com.a b",
                           "com.a#x", "com.a%20"})
        EXPECT_FALSE(PromoIcon::IsPlainPackageId(id)) << id;
}

TEST(IconDecode, TakesPicturesAndRefusesEverythingElse) {
    const std::string png = MakePng(8, 6, 0xff0000ffu);
    auto px = PromoIcon::Decode(png);
    ASSERT_TRUE(px.has_value());
    EXPECT_EQ(px->width, 8);
    EXPECT_EQ(px->height, 6);
    EXPECT_EQ(px->pixels[0], 0xff0000ffu);
    EXPECT_FALSE(PromoIcon::Decode("<html>404</html>"));
    EXPECT_FALSE(PromoIcon::Decode(""));
    // A PNG's signature and header chunk take 8 + 25 = 33 bytes, so 30 bytes end inside the
    // header's checksum.
    EXPECT_FALSE(PromoIcon::Decode(png.substr(0, 30))) << "a cut picture";
    // The front is the picture that decoded above, so it is the total length, over the cap by the
    // size of the PNG, that gets this one refused.
    std::string padded = png + std::string(PromoIcon::MAX_ICON_BYTES, '\0');
    EXPECT_FALSE(PromoIcon::Decode(padded)) << "over the size cap";
    // One pixel over the side limit is refused, while exactly the limit is accepted below.
    EXPECT_FALSE(PromoIcon::Decode(MakePng(PromoIcon::MAX_ICON_SIDE + 1, 1, 0xffffffffu)));
    // Icons have a cap of their own, above the one for other outside pictures.
    EXPECT_TRUE(PromoIcon::Decode(MakePng(PromoIcon::MAX_ICON_SIDE, 1, 0xffffffffu)));
    const std::string jpeg = support::EncodePicture(PromoIcon::MAX_ICON_SIDE, 2, true);
    ASSERT_TRUE(PromoIcon::Decode(jpeg)) << "a JPEG";
    EXPECT_EQ(PromoIcon::Decode(jpeg)->width, PromoIcon::MAX_ICON_SIDE);
    // The same limit holds for the height, here on a picture only 2 pixels wide.
    EXPECT_FALSE(PromoIcon::Decode(support::EncodePicture(2, PromoIcon::MAX_ICON_SIDE + 1, true)));
}

// ------------------------------------------------------------------ the tiles

class PromotionTest : public ServicesFixture {
protected:
    void SetUp() override {
        ServicesFixture::SetUp();
        // Booting on the temporary folder puts the icon cache there, so each test starts with
        // none.
        Boot(data.Path().string());
        tiles = scenes::BuildPromotionTiles(*engine, nullptr, {0, 0, 600, 200}, 3);
        exec->Display_Ads = 1;
    }

    // Runs at least one frame, then goes on until no tile is loading. After 600 rounds, at least
    // 1.2 s of sleeping, it gives up without a failure of its own, so the caller's checks must
    // notice an icon that never came.
    void RunUntilLoaded() {
        for (int i = 0; i < 600; ++i) {
            engine->RunFrame();
            bool busy = false;
            for (auto& t : tiles) busy = busy || (t && t->onloadImage);
            if (!busy) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void UseRealNetwork() { engine->SetTransport(platform::MakeCurlTransport()); }
    // The game's own icon shows (not the stand-in of a failed one).
    bool HasIcon(int i) { return Shown(i).value("icon", false); }
    // The tile as its dump tells: {"appPackage", "icon", "standIn"}.
    nlohmann::json Shown(int i) {
        // The dump is keyed by the name of the tile's object, so a tile is looked up by that name
        // rather than by its index.
        nlohmann::json out;
        tiles[static_cast<size_t>(i)]->Dump(out);
        return out["tiles"][tiles[static_cast<size_t>(i)]->GetObject()->name];
    }
    // One pixel is enough to tell the icons apart, because the test pictures are of a single
    // colour. The tile must already have a sprite.
    uint32_t IconPixel(int i) { return tiles[static_cast<size_t>(i)]->image->sprite->generate(1).pixels.at(0); }
    std::vector<std::string> CacheFiles() {
        std::vector<std::string> names;
        // With the error code, a cache folder that does not exist gives an empty list instead of
        // an exception; the tests that expect nothing cached count on this.
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(data.Path().string() + "/" + PromoIcon::CACHE_FOLDER, ec))
            names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }

    support::TempDir data{"ornamo-icons"};
    std::vector<engine::Ref<AdsOther>> tiles;
};

TEST_F(PromotionTest, ThreeTilesAndTwoGamesShowFirstSecondFirst) {
    exec->listApp = {{"com.a.one", "com.a.one", "", ""}, {"com.a.two", "com.a.two", "", ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    const auto& list = exec->listApp;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(tiles[0]->appCap, list[0]);
    EXPECT_EQ(tiles[1]->appCap, list[1]);
    // The list starts over when it is shorter than the row of tiles: the third tile has index 2,
    // and 2 mod 2 is 0.
    EXPECT_EQ(tiles[2]->appCap, list[0]);
    for (auto& t : tiles) EXPECT_TRUE(t->GetObject()->ActiveSelf());
    AdsOther::DisplayOtherAds(tiles, false);
    for (auto& t : tiles) EXPECT_FALSE(t->GetObject()->ActiveSelf());
}

TEST_F(PromotionTest, PromotionOffOrAnEmptyListLeavesTheTilesAlone) {
    exec->listApp = {{"com.a.one", "com.a.one", "", ""}};
    exec->Display_Ads = 0;
    AdsOther::DisplayOtherAds(tiles, true);
    for (auto& t : tiles) EXPECT_FALSE(t->GetObject()->ActiveSelf());
    exec->Display_Ads = 1;
    // The only entry is this game itself, which is not promoted, so the list counts as empty
    // although promotion is on.
    exec->listApp = {{KestrelGame::KestrelConfigs::APP_ID, "x", "", ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    for (auto& t : tiles) EXPECT_FALSE(t->GetObject()->ActiveSelf());
}

TEST_F(PromotionTest, AnIconIsDownloadedOnceCachedAndUsedFromTheCacheLater) {
    IconServer server;
    server.Serve("/icons/stack.png", MakePng(4, 4, 0xff00ff00u));
    UseRealNetwork();
    exec->listApp = {{"com.a.one", "com.a.one", server.Url("/icons/stack.png"), ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(HasIcon(i)) << i;
    const std::vector<std::string> cached = CacheFiles();
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0], PromoIcon::CacheName(server.Url("/icons/stack.png")));
    EXPECT_EQ(cached[0].substr(cached[0].size() - 10), "-stack.png");
    // Three tiles share one address and may each ask for it before the file is cached, so the
    // number of requests is noted here and only compared later.
    const int hits = server.Hits("/icons/stack.png");
    EXPECT_GE(hits, 1);
    // The next showing reads the cache, even when the server now has another picture.
    server.Serve("/icons/stack.png", MakePng(4, 4, 0xffff0000u));
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    EXPECT_EQ(server.Hits("/icons/stack.png"), hits);
    // Still the green of the first picture; blue would mean the second one had been fetched.
    EXPECT_EQ(IconPixel(0), 0xff00ff00u);
}

TEST_F(PromotionTest, TwoGamesWhoseIconsShareAFileNameKeepTheirOwnIcons) {
    IconServer server;
    server.Serve("/a/icon.png", MakePng(2, 2, 0xff0000ffu));
    server.Serve("/b/icon.png", MakePng(2, 2, 0xffff0000u));
    UseRealNetwork();
    // A single tile makes the request counts exact, as no other tile asks for the same icon.
    tiles.resize(1);
    exec->listApp = {{"com.a.one", "com.a.one", server.Url("/a/icon.png"), ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    exec->listApp = {{"com.a.two", "com.a.two", server.Url("/b/icon.png"), ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    EXPECT_EQ(server.Hits("/b/icon.png"), 1);
    EXPECT_EQ(IconPixel(0), 0xffff0000u) << "the second game's own icon";
    const std::vector<std::string> files = CacheFiles();
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& f : files) EXPECT_EQ(f.substr(f.size() - 9), "-icon.png") << f;
    // Both come from the cache next time, each its own.
    exec->listApp = {{"com.a.one", "com.a.one", server.Url("/a/icon.png"), ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    EXPECT_EQ(IconPixel(0), 0xff0000ffu);
    // Still the one request of the first showing, so the red icon came from the file.
    EXPECT_EQ(server.Hits("/a/icon.png"), 1);
}

// Hostile answers never reach the cache; hostile names stay inside its folder.
struct HostileCase {
    const char* name;
    std::string path;
    bool served;
    std::string body;
};

class HostileIcon : public PromotionTest, public ::testing::WithParamInterface<HostileCase> {};

// Covers an error status, an empty body, a body that is no picture and a body one byte over the
// size cap. Each must leave the cache folder without a file and log the failed download.
TEST_P(HostileIcon, IsNotCached) {
    IconServer server;
    // The case that is not served registers no route, so the server answers it with a 404 and an
    // HTML page.
    if (GetParam().served) server.Serve(GetParam().path, GetParam().body);
    UseRealNetwork();
    tiles.resize(1);
    exec->listApp = {{"com.a.one", "com.a.one", server.Url(GetParam().path), ""}};
    support::LogCapture log;
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    EXPECT_FALSE(HasIcon(0));
    // The tile still says it is a game: a plain mark in the icon's place, not an empty frame.
    const engine::Image* img = tiles[0]->image.Get();
    EXPECT_EQ(Shown(0).value("standIn", false), engine::Resources::GetSprite("icon_more") ||
                                                    engine::Resources::GetSprite("icon_play"));
    if (Shown(0).value("standIn", false)) {
        EXPECT_TRUE(img && img->Enabled() && img->sprite);
    }
    EXPECT_TRUE(CacheFiles().empty());
    EXPECT_TRUE(Logged(log, "Download failed")) << LogText(log);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileIcon,
                         ::testing::Values(HostileCase{"notFound", "/missing.png", false, ""},
                                           HostileCase{"emptyBody", "/empty.png", true, ""},
                                           HostileCase{"notAPicture", "/page.png", true, "<html>hello</html>"},
                                           HostileCase{"tooLarge", "/big.png", true,
                                                       std::string(PromoIcon::MAX_ICON_BYTES + 1, 'x')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PromotionTest, HostileFileNamesAreCachedUnderAHashInTheCacheFolder) {
    IconServer server;
    const std::string png = MakePng(2, 2, 0xffffffffu);
    // Any path gets the picture, so it does not matter how the server decodes the escapes in it.
    server.ServeAll(png);
    UseRealNetwork();
    tiles.resize(1);
    // The name is taken from the address as written. The first and third end in segments with a
    // "%", which is not plain, so the hash stands alone. In the second the last slash lies inside
    // the query, which leaves the plain "prefs.db" to follow the hash.
    for (const char* path : {"/x/%2e%2e%2fprefs.db", "/x/icon.png?v=../../prefs.db", "/x/a%5c..%5cprefs.db"}) {
        exec->listApp = {{"com.a.one", "com.a.one", server.Url(path), ""}};
        AdsOther::DisplayOtherAds(tiles, true);
        RunUntilLoaded();
    }
    const auto files = CacheFiles();
    ASSERT_EQ(files.size(), 3u);
    // A hash names each file, followed by the text after the last "/" when that is a plain name.
    int hashOnly = 0, withName = 0;
    for (const std::string& f : files) {
        hashOnly += f.rfind("icon-", 0) == 0 ? 1 : 0;
        // The length is checked first, since subtracting 9 from a shorter size would wrap around.
        withName += f.size() > 9 && f.substr(f.size() - 9) == "-prefs.db" ? 1 : 0;
    }
    EXPECT_EQ(hashOnly, 2);
    EXPECT_EQ(withName, 1);
    // Nothing was written beside the cache folder but the folder itself.
    std::vector<std::string> top;
    for (auto& e : std::filesystem::directory_iterator(data.Path())) top.push_back(e.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{PromoIcon::CACHE_FOLDER});
}

TEST_F(PromotionTest, WithoutANetworkOnlyALoopbackIconLoads) {
    IconServer server;
    server.Serve("/i.png", MakePng(2, 2, 0xffffffffu));
    UseRealNetwork();
    // With the network reported as unreachable, an outside address is given up with a log line,
    // while a loopback address is still requested.
    headless->SetReachable(false);
    tiles.resize(1);
    support::LogCapture log;
    exec->listApp = {{"com.a.one", "com.a.one", "http://10.255.255.1/i.png", ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    EXPECT_TRUE(Logged(log, "No Connection Internet"));
    EXPECT_FALSE(HasIcon(0));
    exec->listApp = {{"com.a.one", "com.a.one", server.Url("/i.png"), ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    RunUntilLoaded();
    EXPECT_TRUE(HasIcon(0));
}

TEST_F(PromotionTest, ATileOpensItsStorePageOnlyForAPlainPackageId) {
    // Nothing is expected to answer at this address; the tap has to work from the package id
    // alone.
    exec->listApp = {{"com.kestrel.stack", "com.kestrel.stack", "http://127.0.0.1:1/never.png", ""}};
    tiles.resize(1);
    AdsOther::DisplayOtherAds(tiles, true);
    // Tapped before its icon has loaded.
    Click("tile1");
    ASSERT_EQ(engine->OpenedAddresses().size(), 1u);
    EXPECT_EQ(engine->OpenedAddresses()[0], "market://details?id=com.kestrel.stack");
    // The "&" would add a parameter to the store address, so this id opens nothing and the count
    // stays at 1.
    tiles[0]->appCap.appPackage = "com.a&referrer=x";
    Click("tile1");
    EXPECT_EQ(engine->OpenedAddresses().size(), 1u);
}

// A tapped tile's store id reaches the log only cleaned: one line, no escape sequence.
TEST_F(PromotionTest, AHostileStoreIdReachesTheLogCleaned) {
    tiles.resize(1);
    exec->listApp = {{"com.a.one", "com.a.one", "", ""}};
    AdsOther::DisplayOtherAds(tiles, true);
    // A control character becomes one space, be it a line feed, an escape byte or the two-byte
    // UTF-8 form of U+009B. A byte that is not valid UTF-8 becomes U+FFFD, written EF BF BD, so
    // two bad bytes give two of them. Text over the limit is cut there and ends in "...". The
    // literal with "31m" is split because the hexadecimal escape would otherwise take in the
    // digits 3 and 1.
    const struct {
        std::string package;
        std::string logged;  // what the line ends with
    } cases[] = {
        {"x\n[error] forged line", "x [error] forged line"},
        {"\x1b[2J\x1b]0;title\x07red", " [2J ]0;title red"},
        {"csi\xc2\x9b" "31m", "csi 31m"},
        {"bad\xff\xfe", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string(400, 'a'), std::string(engine::Log::MAX_OUTSIDE_BYTES, 'a') + "..."},
    };
    for (const auto& c : cases) {
        support::LogCapture log;
        tiles[0]->appCap.appPackage = c.package;
        // None of these ids is plain, so a tap logs one warning and opens no address.
        Click("tile1");
        const auto warnings = log.Texts(engine::LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u) << LogText(log);
        const std::string& line = warnings[0];
        EXPECT_EQ(line.substr(line.size() - c.logged.size()), c.logged) << line;
        // Read as unsigned, so the bytes of U+FFFD, all above 0x7f, are not taken for negative
        // values and pass.
        for (const unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch != 0x7f) << line;
    }
    EXPECT_TRUE(engine->OpenedAddresses().empty());
}

}  // namespace
