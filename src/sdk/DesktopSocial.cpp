/*
 * Runs a device login and graph requests over HTTP without blocking, as small steps taken once a
 * frame. The public calls only queue work: Send makes sure a pump object exists, the pump calls
 * Tick, and Tick advances the one login in login_ and every entry of graphs_ whose answer has
 * arrived. Callbacks go out through Later, after the login or graph entry has given up what they
 * need. The free functions turn answer bodies, redirect targets and addresses into checked values,
 * and hold no state. ShowPanel and HidePanel draw and remove the card with the login code, which
 * exists only while a login is past its first step.
 */
#include "sdk/DesktopSocial.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/Button.h"
#include "engine/Engine.h"
#include "engine/Image.h"
#include "engine/Placing.h"
#include "platform/render/ImageDecode.h"
#include "engine/Text.h"
#include "sdk/TextSafety.h"

namespace sdk {

namespace {

using engine::HttpRequest;

constexpr const char* UNREADABLE = "The social network's answer could not be read.";
constexpr const char* EXPIRED = "The login code has expired.";
constexpr const char* BUSY = "A login is already in progress.";
// These three limits are handed to CutText, so that text from the network stays short enough for
// the game's screens.
constexpr size_t MAX_ERROR_CHARS = 300;
constexpr size_t MAX_CODE_CHARS = 16;
constexpr size_t MAX_ADDRESS_CHARS = 40;

// Expiry and polling times are all points on this clock, so they can be compared with each other.
// It needs a running engine.
double Now() { return engine::Engine::Get().ClockNow(); }

// Parsing runs with exceptions off, so malformed text comes back as a discarded value instead of a
// throw. Arrays, numbers and bare strings are refused too, because the callers go on to look up
// members by key.
std::optional<nlohmann::json> ParseObject(const std::string& body) {
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// A member that is missing or of another type gives an empty string, so callers need one emptiness
// test. The type check comes first because get would throw on a number or null.
std::string StringMember(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The sub-code of an error answer, or 0.
int ErrorSubcode(const std::string& body) {
    auto j = ParseObject(body);
    if (!j) return 0;
    auto e = j->find("error");
    if (e == j->end() || !e->is_object()) return 0;
    auto s = e->find("error_subcode");
    return s != e->end() && s->is_number_integer() ? s->get<int>() : 0;
}

// A missing, non-numeric or non-finite value gives the fallback, and a number is pulled into
// lo..hi. With 5, 1 and 60 for the last three arguments, an answer of 0 becomes 1, 90 becomes 60
// and the string "8" becomes 5.
double Seconds(const nlohmann::json& j, const char* key, double fallback, double lo, double hi) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return fallback;
    return std::clamp(v, lo, hi);
}

std::string Lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which bytes
    // above 127 can be in a plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Characters of the login address that fit one line of the login card, and its most lines.
constexpr size_t ADDRESS_LINE = 30;
constexpr size_t ADDRESS_LINES = 3;

// A line of text across the whole width of its parent, `y` up from its bottom.
engine::Text* Label(engine::Object* parent, const char* name, float y, float h, std::string text, float size,
                    engine::Color color) {
    engine::Object* o = engine::Place(engine::Engine::Get(), name, parent, {0, y, parent->size.x, h});
    return engine::AddText(o, {.text = std::move(text), .size = size, .color = color});
}

}  // namespace

// Takes one line off the front per turn. With "ab/cdefgh" and perLine 4, the slash at index 2 ends
// the first line "ab/"; "cdefgh" has no break character, so it is cut at four into "cdef", and
// "gh" is left.
std::vector<std::string> WrapAddress(std::string_view address, size_t perLine) {
    std::vector<std::string> lines;
    // With 0 the loop could cut off nothing and never end; at least 1 makes each turn shorten the
    // address.
    perLine = std::max<size_t>(perLine, 1);
    while (address.size() > perLine) {
        // The search stops at index perLine - 1 because the break character stays on its line:
        // found there, it makes the line exactly perLine long.
        size_t cut = address.find_last_of("/?&=.", perLine - 1);
        // A break right at the start ("https:/" + "/...") would leave a tiny line.
        cut = cut == std::string_view::npos || cut < perLine / 3 ? perLine : cut + 1;
        lines.emplace_back(address.substr(0, cut));
        address.remove_prefix(cut);
    }
    // An empty address still gives one empty line, so a caller may read lines[0] unasked.
    if (!address.empty() || lines.empty()) lines.emplace_back(address);
    return lines;
}

// The most specific text wins: the transport's own error, then the message meant for users, then
// the general message, and last the bare status. The result is never empty, which matters because
// FinishLogin takes an empty error for success.
std::string NetworkErrorText(const HttpRequest& request) {
    if (!request.error.empty()) return CutText(request.error, MAX_ERROR_CHARS);
    if (auto j = ParseObject(request.response)) {
        auto e = j->find("error");
        if (e != j->end() && e->is_object()) {
            std::string message = StringMember(*e, "error_user_msg");
            if (message.empty()) message = StringMember(*e, "message");
            if (!message.empty()) return CutText(message, MAX_ERROR_CHARS);
        }
    }
    return "The social network answered with status " + std::to_string(request.status) + ".";
}

bool RedirectAllowed(const std::string& target) {
    const std::string t = Lower(target);
    if (t.rfind("https://", 0) == 0) return t.size() > 8;
    if (t.rfind("http://", 0) != 0) return false;
    const std::string rest = t.substr(7);
    const std::string authority = rest.substr(0, rest.find_first_of("/?#"));
    // Text before an '@' is user information and not the host, so such an address would be judged
    // by the wrong name.
    if (authority.find('@') != std::string::npos) return false;
    std::string host;
    if (!authority.empty() && authority[0] == '[') {
        // An IPv6 host contains colons itself, so it ends at its bracket and not at the first
        // colon as the port split below assumes.
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    // The whole host must match: "localhost:8080" is cut to "localhost" and passes, while a longer
    // name that merely begins with "localhost" does not.
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

// For "/4/picture?width=100" the query is dropped, the second slash is at index 2 and the
// remainder is exactly "/picture". "//picture" fails because its id is empty, and "/4/picture/x"
// because something follows.
bool IsPicturePath(std::string_view path) {
    const std::string_view bare = path.substr(0, path.find('?'));
    if (bare.size() < 2 || bare[0] != '/') return false;
    const size_t slash = bare.find('/', 1);
    return slash != std::string_view::npos && slash > 1 && bare.substr(slash) == "/picture";
}

GraphResult ReadGraphAnswer(const std::string& body) {
    GraphResult result;
    // The kind of answer is told from the first bytes of the body, not from a header. A body that
    // starts like a picture but does not decode is an error and is not tried as JSON.
    const bool png = body.size() >= 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    const bool jpeg =
        body.size() >= 2 && static_cast<unsigned char>(body[0]) == 0xff && static_cast<unsigned char>(body[1]) == 0xd8;
    if (png || jpeg) {
        result.texture = platform::DecodeImage(body);
        if (!result.texture) result.error = "The picture could not be read.";
        return result;
    }
    if (auto j = ParseObject(body)) {
        result.resultDictionary = std::move(*j);
        return result;
    }
    result.error = UNREADABLE;
    return result;
}

std::optional<DeviceCode> ReadDeviceCode(const std::string& body) {
    auto j = ParseObject(body);
    if (!j) return std::nullopt;
    DeviceCode d;
    d.code = StringMember(*j, "code");
    d.userCode = StringMember(*j, "user_code");
    d.address = StringMember(*j, "verification_uri");
    // The code goes back into a form field; the rest is only shown, after cleaning.
    if (d.code.empty() || d.code.size() > 512 || d.userCode.empty() || d.address.empty()) return std::nullopt;
    d.userCode = CutText(d.userCode, MAX_CODE_CHARS);
    d.address = CutText(d.address, MAX_ADDRESS_CHARS);
    // Without usable numbers the code lasts 420 seconds and is polled every 5. The bounds keep an
    // interval of 0 from polling on every frame.
    d.expiresIn = Seconds(*j, "expires_in", 420.0, 1.0, DesktopSocial::MAX_EXPIRY);
    d.interval = Seconds(*j, "interval", 5.0, DesktopSocial::MIN_INTERVAL, DesktopSocial::MAX_INTERVAL);
    return d;
}

DesktopSocial::DesktopSocial(std::string endpoint, std::string appToken)
    : endpoint_(std::move(endpoint)), appToken_(std::move(appToken)) {
    // Request paths begin with '/', so a slash left here would be doubled. An endpoint of only
    // slashes and blanks ends up empty, which turns login and graph requests off.
    while (!endpoint_.empty() &&
           (endpoint_.back() == '/' || std::isspace(static_cast<unsigned char>(endpoint_.back()))))
        endpoint_.pop_back();
    while (!endpoint_.empty() && std::isspace(static_cast<unsigned char>(endpoint_.front()))) endpoint_.erase(0, 1);
}

DesktopSocial::~DesktopSocial() {
    // Without an engine its objects are gone (and at exit the handle table may be too).
    if (!engine::Engine::Exists()) return;
    // The pump's object lives on in the engine, so its pointer back must be cleared or its next
    // Update would call a destroyed object. Callbacks still waiting for an answer are not called.
    if (SocialPump* pump = pump_.Get()) pump->owner = nullptr;
    HidePanel();
}

void DesktopSocial::Init(InitDelegate onInitComplete, HideDelegate /*onHideUnity*/) {
    initialized_ = true;
    if (onInitComplete) Later(std::move(onInitComplete));
}

// Works again after the pump's object has gone, since the Ref then gives null. The object must
// outlast scene loads, or requests under way would never be noticed as done.
void DesktopSocial::EnsurePump() {
    if (pump_.Get() || !engine::Engine::Exists()) return;
    engine::Engine& e = engine::Engine::Get();
    engine::Object* o = e.CreateObject("(social)");
    e.DontDestroyOnLoad(o);
    auto* pump = o->AddComponent<SocialPump>();
    pump->owner = this;
    pump_ = pump;
}

// Callers must have checked that the engine exists: EnsurePump returns quietly without one, but
// the line after it does not check.
void DesktopSocial::Send(const std::shared_ptr<HttpRequest>& request) {
    EnsurePump();
    engine::Engine::Get().Send(request);
}

std::shared_ptr<HttpRequest> DesktopSocial::Post(const std::string& path, const std::string& form) {
    auto request = std::make_shared<HttpRequest>();
    request->method = HttpRequest::Method::POST;
    request->url = endpoint_ + path;
    request->body = form;
    Send(request);
    return request;
}

// Sends the request for a code and returns; TickLogin does the rest. A refusal leaves a login
// already under way, and its callback, untouched.
void DesktopSocial::LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginDelegate callback) {
    auto refuse = [&callback](const char* why) {
        if (callback) Later([callback, why] { callback({false, std::string(ERROR_LEAD) + why}); });
    };
    if (endpoint_.empty()) return refuse(NOT_SET_UP);
    if (login_) return refuse(BUSY);
    if (!engine::Engine::Exists()) return;
    login_.emplace();
    login_->callback = std::move(callback);
    login_->permissions = permissions;
    std::string scope;
    // The scope is one comma-separated list, so "a" and "b" give "a,b". It is encoded as a whole
    // afterwards.
    for (const std::string& p : permissions) scope += (scope.empty() ? "" : ",") + p;
    std::string form = "scope=" + EncodeFormValue(scope);
    if (!appToken_.empty()) form += "&access_token=" + EncodeFormValue(appToken_);
    login_->request = Post("/device/login", form);
}

void DesktopSocial::CancelLogin() {
    if (login_) FinishLogin({}, true);
}

// The single way out of a login, whether it succeeded, failed or was cancelled; an empty error
// without cancelled means success. `error` must not refer to a string inside login_, because it is
// read after the reset.
void DesktopSocial::FinishLogin(const std::string& error, bool cancelled) {
    HidePanel();
    // The callback is moved out before the reset destroys it. With login_ already empty when it
    // runs, it can start another login without being told that one is in progress.
    LoginDelegate callback = std::move(login_->callback);
    login_.reset();
    // A cancelled login has no reason to give, as with the phone SDK.
    const std::string text = error.empty() || cancelled ? std::string() : std::string(ERROR_LEAD) + error;
    if (callback) Later([callback, text, cancelled] { callback({cancelled, text}); });
}

void DesktopSocial::Tick() {
    if (login_) TickLogin();
    // Callbacks run later (Later), so the list cannot change under this loop.
    const size_t before = graphs_.size();
    std::erase_if(graphs_, [this](Graph& g) { return TickGraph(g); });
    // Each finished entry may have freed a picture slot, so the next waiting ones start in the
    // same frame.
    if (graphs_.size() != before) SendPictures();
}

// Steps go Code, Waiting, Polling and back to Waiting while the player has not confirmed, then
// Identity. FinishLogin destroys the object `l` refers to, so every call to it must leave the
// function at once.
void DesktopSocial::TickLogin() {
    Login& l = *login_;
    const bool answered = l.request && l.request->done;
    switch (l.step) {
        case Login::Step::Code: {
            if (!answered) return;
            if (!l.request->Succeeded()) return FinishLogin(NetworkErrorText(*l.request));
            auto code = ReadDeviceCode(l.request->response);
            if (!code) return FinishLogin(UNREADABLE);
            l.code = code->code;
            l.userCode = code->userCode;
            l.address = code->address;
            l.interval = code->interval;
            l.expires = Now() + code->expiresIn;
            l.nextPoll = Now() + l.interval;
            l.request.reset();
            l.step = Login::Step::Waiting;
            ShowPanel();
            return;
        }
        case Login::Step::Waiting:
            // Expiry is tested only between polls, so the answer to a poll already sent still
            // counts when it arrives after the deadline.
            if (Now() >= l.expires) return FinishLogin(EXPIRED);
            if (Now() < l.nextPoll) return;
            {
                std::string form = "code=" + EncodeFormValue(l.code);
                if (!appToken_.empty()) form += "&access_token=" + EncodeFormValue(appToken_);
                l.request = Post("/device/login_status", form);
            }
            l.step = Login::Step::Polling;
            return;
        case Login::Step::Polling: {
            if (!answered) return;
            if (l.request->Succeeded()) {
                auto j = ParseObject(l.request->response);
                l.token = j ? StringMember(*j, "access_token") : std::string();
                if (l.token.empty()) return FinishLogin(UNREADABLE);
                auto me = std::make_shared<HttpRequest>();
                me->url = endpoint_ + "/me?fields=id,name";
                me->headers.push_back("Authorization: Bearer " + l.token);
                l.request = me;
                l.step = Login::Step::Identity;
                Send(me);
                return;
            }
            // The body is only searched for a sub-code when the transport itself worked. Pending
            // and slow-down continue the login; any other failure ends it.
            const int subcode = l.request->error.empty() ? ErrorSubcode(l.request->response) : 0;
            if (subcode != PENDING && subcode != SLOW_DOWN) return FinishLogin(NetworkErrorText(*l.request));
            // Each slow-down answer lengthens the wait for the rest of this login: 5 becomes 10,
            // then 15, and 58 becomes 60 at the cap.
            if (subcode == SLOW_DOWN) l.interval = std::min(MAX_INTERVAL, l.interval + SLOW_DOWN_STEP);
            l.request.reset();
            // The wait is counted from the answer, not from the sending, so a slow network never
            // has two polls at once.
            l.nextPoll = Now() + l.interval;
            l.step = Login::Step::Waiting;
            return;
        }
        case Login::Step::Identity: {
            if (!answered) return;
            if (!l.request->Succeeded()) return FinishLogin(NetworkErrorText(*l.request));
            auto j = ParseObject(l.request->response);
            const std::string id = j ? StringMember(*j, "id") : std::string();
            // The id becomes part of addresses and the record's key: only a plain id will do.
            if (!IsPlainId(id)) return FinishLogin(UNREADABLE);
            // Token and id are stored together and only here, so IsLoggedIn is not true before the
            // id is known. A login that fails earlier leaves the previous token and id as they
            // were.
            token_ = std::move(l.token);
            userId_ = id;
            return FinishLogin({});
        }
    }
}

void DesktopSocial::API(const std::string& path, GraphDelegate callback) {
    auto fail = [&callback](std::string why) {
        if (callback) Later([callback, why] { callback({why, {}, {}}); });
    };
    if (endpoint_.empty()) return fail(NOT_SET_UP);
    if (path.empty() || path[0] != '/') return fail("A graph path begins with '/'.");
    if (!engine::Engine::Exists()) return;
    if (IsPicturePath(path)) {
        // A picture is queued without a request; SendPictures gives it one when a slot is free.
        graphs_.push_back({std::move(callback), nullptr, 0, path});
        // A picture already kept in memory causes no Send, so the pump must be ensured here or
        // nothing would deliver it.
        EnsurePump();
        SendPictures();
        return;
    }
    auto request = GraphRequest(path);
    graphs_.push_back({std::move(callback), request, 0, {}});
    Send(request);
}

std::shared_ptr<HttpRequest> DesktopSocial::GraphRequest(const std::string& path) const {
    auto request = std::make_shared<HttpRequest>();
    request->url = endpoint_ + path;
    // The player's token is preferred and the game's own serves before a login. With neither, the
    // request goes out without the header.
    const std::string& token = token_.empty() ? appToken_ : token_;
    if (!token.empty()) request->headers.push_back("Authorization: Bearer " + token);
    return request;
}

// Slots are counted afresh from the list, so there is no counter to keep in step. With six
// pictures asked for at once, four are sent and two wait until an entry is erased.
void DesktopSocial::SendPictures() {
    size_t underWay = 0;
    for (const Graph& g : graphs_)
        if (!g.picture.empty() && g.request) ++underWay;
    for (Graph& g : graphs_) {
        if (underWay >= MAX_PICTURES_IN_FLIGHT) return;
        if (g.picture.empty() || g.request) continue;
        // One read while this waited (the same player on the card and in a row) answers it too:
        // TickGraph delivers it from memory.
        if (pictures_.count(g.picture)) continue;
        g.request = GraphRequest(g.picture);
        ++underWay;
        Send(g.request);
    }
}

bool DesktopSocial::TickGraph(Graph& g) {
    auto deliver = [&g](GraphResult result) {
        // The closure owns a copy of the callback and the result, because Tick erases `g` as soon
        // as this returns true.
        if (g.callback) Later([callback = g.callback, result = std::move(result)] { callback(result); });
        return true;
    };
    if (!g.picture.empty()) {
        auto kept = pictures_.find(g.picture);
        // Memory answers an entry that has not been sent or whose own request is done, which also
        // saves decoding the same picture twice. One still in flight waits for its request to
        // finish.
        if (kept != pictures_.end() && (!g.request || g.request->done)) return deliver(kept->second);
    }
    if (!g.request || !g.request->done) return false;
    const HttpRequest& r = *g.request;
    // Redirects are handled before the success test. One without a target falls through and is
    // judged by that test like any other answer.
    if (r.error.empty() && r.status >= 300 && r.status < 400 && !r.redirect.empty()) {
        // Three redirects are followed, taking the count from 0 to 3; a fourth ends the request
        // with an error.
        if (g.redirects >= MAX_REDIRECTS) return deliver({"Too many redirects.", {}, {}});
        if (!RedirectAllowed(r.redirect)) return deliver({"A redirect to an address that is not https.", {}, {}});
        // The token stays with the network: the picture's host gets a plain request.
        auto next = std::make_shared<HttpRequest>();
        next->url = r.redirect;
        // `r` refers to the old request, which this assignment may free, so the target is copied
        // out first and `r` is not used afterwards.
        g.request = next;
        ++g.redirects;
        Send(next);
        return false;
    }
    if (!r.Succeeded()) return deliver({NetworkErrorText(r), {}, {}});
    GraphResult result = ReadGraphAnswer(r.response);
    // Only decoded pictures are kept, so a failed one is fetched again when next asked for. At the
    // limit of 96 the one stored earliest goes, however recently it was used.
    if (!g.picture.empty() && result.texture) {
        if (pictureOrder_.size() >= MAX_KEPT_PICTURES) {
            pictures_.erase(pictureOrder_.front());
            pictureOrder_.pop_front();
        }
        // The path joins the order only when the map took it, so both always hold the same paths
        // and erasing the front frees a real entry.
        if (pictures_.emplace(g.picture, result).second) pictureOrder_.push_back(g.picture);
    }
    return deliver(std::move(result));
}

// Needs login_ with its code and address filled in, so TickLogin calls it only after copying them
// from the answer.
void DesktopSocial::ShowPanel() {
    HidePanel();
    if (!engine::Engine::Exists()) return;
    engine::Engine& e = engine::Engine::Get();
    const engine::Vec2 canvas = e.Canvas();
    // The shade covers the whole screen, the card keeps to the middle of the safe area.
    engine::Object* root =
        engine::Cover(engine::Place(e, "SocialLogin", nullptr, {0, 0, canvas.x, canvas.y}), engine::Area::Screen);
    e.DontDestroyOnLoad(root);
    engine::AddImage(root, "white", {0, 0, 0, 0.7f});

    constexpr float W = 600, H = 560;
    engine::Object* card = engine::Place(e, "card", root, engine::Anchored{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {W, H}});
    card->area = engine::Area::SafeArea;
    engine::AddImage(card, "card_wide", engine::Color::Rgb(0x222c52));
    const engine::Color white = engine::Color::Rgb(0xffffff);
    const engine::Color muted = engine::Color::Rgb(0x9aa6d6);
    const engine::Color gold = engine::Color::Rgb(0xffd23f);
    Label(card, "title", 470, 60, "LOG IN", 44, white);
    Label(card, "visit", 428, 40, "On your phone or computer, visit", 26, muted);
    // The address wraps inside the card: a short one on one line, a long one over up to
    // three smaller lines ("address", then "address2", "address3"), never cut short.
    std::vector<std::string> lines = WrapAddress(login_->address, ADDRESS_LINE);
    if (lines.size() > ADDRESS_LINES) lines = WrapAddress(login_->address, (login_->address.size() + 2) / 3);
    // The address has the band from 426 down to 336. One line, 44 high, is centred in it at y =
    // 426 - 45 - 22 = 359; two lines are 45 high each, at 381 and 336.
    constexpr float BAND_TOP = 426, BAND_H = 90;
    if (lines.size() == 1) {
        panelAddress_ = Label(card, "address", BAND_TOP - BAND_H * 0.5f - 22, 44, lines[0], 30, white);
    } else {
        const float h = BAND_H / static_cast<float>(lines.size());
        const float size = lines.size() == 2 ? 26.0f : 22.0f;
        static const char* const NAMES[] = {"address", "address2", "address3"};
        for (size_t i = 0; i < lines.size() && i < 3; ++i) {
            engine::Text* t =
                Label(card, NAMES[i], BAND_TOP - h * static_cast<float>(i + 1), h, std::move(lines[i]), size, white);
            if (i == 0) panelAddress_ = t;
        }
    }
    Label(card, "enter", 296, 36, "and enter this code:", 26, muted);
    panelCode_ = Label(card, "code", 206, 90, login_->userCode, 72, gold);
    Label(card, "waiting", 168, 36, "Waiting for you to confirm...", 22, muted);

    // The button is 300 wide on a 600 wide card, so x = 150 centres it.
    engine::Object* cancel = engine::Place(e, "btnSocialCancel", card, {150, 48, 300, 100});
    engine::Image* cancelBg = engine::AddImage(cancel, "card_button", engine::Color::Rgb(0x3a4781));
    auto* button = cancel->AddComponent<engine::Button>();
    button->targetGraphic = cancelBg;
    // The panel never outlives this: the destructor takes it down.
    button->onClick.Connect([this] { CancelLogin(); });
    Label(cancel, "caption", 0, 100, "CANCEL", 34, white);
    panel_ = root;
}

// Also runs when no panel is up, as when a login fails before its code arrives. Without an engine
// only the reference is dropped.
void DesktopSocial::HidePanel() {
    if (engine::Engine::Exists())
        if (engine::Object* p = panel_.Get()) engine::Engine::Get().Destroy(p);
    panel_.Reset();
}

}  // namespace sdk
