#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Http.h"
#include "engine/Ref.h"
#include "sdk/Social.h"

namespace engine {
class Text;
}

namespace sdk {

class SocialPump;

// The desktop's social network: its public HTTP interface under `endpoint` (no trailing slash).
//
// Login is the network's device login: POST {endpoint}/device/login gives a code that the
// player enters at an address shown in the game's own panel; POST {endpoint}/device/login_status
// is polled at the answer's interval until the player confirms, declines or the code expires;
// then GET {endpoint}/me?fields=id,name tells whose token it is. Graph requests are GETs of
// {endpoint}{path} carrying the token in a header; a redirect (the picture path) is followed up
// to MAX_REDIRECTS times, to https only (http to loopback alone, for tests), without the token.
// Pictures (a path "/{id}/picture...") go at most MAX_PICTURES_IN_FLIGHT at a time, in the order
// asked (a board fills its rows from the top, so the rows in view come first), and each one
// read is kept for the run, as the phone SDK keeps them: asked again, it is answered from memory.
//
// The access token lives in memory for the run only: never logged, shown or stored.
class DesktopSocial final : public Social {
public:
    static constexpr int MAX_REDIRECTS = 3;
    static constexpr size_t MAX_PICTURES_IN_FLIGHT = 4;
    // Pictures kept for the run: a board's fifty rows, the own row and the top player's card.
    static constexpr size_t MAX_KEPT_PICTURES = 96;
    // The network's sub-codes of a pending device login and of polling too often.
    static constexpr int PENDING = 1349174;
    static constexpr int SLOW_DOWN = 1349172;
    static constexpr double SLOW_DOWN_STEP = 5.0;
    // Bounds on what the network may ask of the polling, in seconds.
    static constexpr double MIN_INTERVAL = 1.0;
    static constexpr double MAX_INTERVAL = 60.0;
    static constexpr double MAX_EXPIRY = 3600.0;
    // A failed login's error text is this lead-in of exactly 50 characters and then the reason,
    // as the phone SDK's texts are: the screen shows what follows the first 50 characters.
    static constexpr std::string_view ERROR_LEAD = "Logging in with the social network did not work - ";
    static_assert(ERROR_LEAD.size() == 50);
    static constexpr const char* NOT_SET_UP = "Logging in is not available in this copy of the game.";

    // appToken: "APP_ID|CLIENT_TOKEN" the network issued for the game; empty sends none.
    explicit DesktopSocial(std::string endpoint, std::string appToken = {});
    ~DesktopSocial() override;

    void Init(InitDelegate onInitComplete, HideDelegate onHideUnity) override;
    [[nodiscard]] bool IsInitialized() const override { return initialized_; }
    void ActivateApp() override {}
    void LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginDelegate callback) override;
    // Only with an endpoint: without one a login can only answer NOT_SET_UP.
    [[nodiscard]] bool LoginAvailable() const override { return !endpoint_.empty(); }
    [[nodiscard]] bool IsLoggedIn() const override { return !token_.empty(); }
    [[nodiscard]] std::string AccessTokenUserId() const override { return userId_; }
    void API(const std::string& path, GraphDelegate callback) override;
    [[nodiscard]] std::string PendingLoginCode() const override { return login_ ? login_->userCode : std::string(); }
    [[nodiscard]] std::string AccessToken() const override { return token_; }

    // Gives up a waiting login (the panel's cancel button).
    void CancelLogin();
    // One step of the work in flight; the pump calls it every frame.
    void Tick();

private:
    struct Login {
        // Written out: with only defaulted members, clang cannot tell the type is constructible
        // before DesktopSocial itself is complete.
        Login() {}
        enum class Step { Code, Waiting, Polling, Identity } step = Step::Code;
        LoginDelegate callback;
        std::vector<std::string> permissions;
        std::shared_ptr<engine::HttpRequest> request;
        std::string code;
        std::string userCode;
        std::string address;
        double interval = 5.0;
        double nextPoll = 0.0;
        double expires = 0.0;
        std::string token;  // confirmed, until the identity is known
    };
    struct Graph {
        GraphDelegate callback;
        std::shared_ptr<engine::HttpRequest> request;  // null while a picture waits its turn
        int redirects = 0;
        std::string picture;  // a picture's path, the key it is kept under; empty for the rest
    };

    void EnsurePump();
    void Send(const std::shared_ptr<engine::HttpRequest>& request);
    std::shared_ptr<engine::HttpRequest> Post(const std::string& path, const std::string& form);
    void TickLogin();
    void FinishLogin(const std::string& error, bool cancelled = false);
    // True when the graph request is over (answered or failed).
    bool TickGraph(Graph& graph);
    // Starts the waiting pictures while fewer than MAX_PICTURES_IN_FLIGHT are under way.
    void SendPictures();
    std::shared_ptr<engine::HttpRequest> GraphRequest(const std::string& path) const;
    void ShowPanel();
    void HidePanel();

    std::string endpoint_;
    std::string appToken_;
    bool initialized_ = false;
    std::string token_;
    std::string userId_;
    std::optional<Login> login_;
    std::vector<Graph> graphs_;
    // The pictures read this run by path, and the order they came in (the oldest goes first).
    std::unordered_map<std::string, GraphResult> pictures_;
    std::deque<std::string> pictureOrder_;
    engine::Ref<SocialPump> pump_;
    engine::Ref<engine::Object> panel_;
    engine::Ref<engine::Text> panelCode_;
    engine::Ref<engine::Text> panelAddress_;
};

// Runs the desktop social network's work once a frame; it lives across scene loads.
class SocialPump final : public engine::Behaviour {
public:
    DesktopSocial* owner = nullptr;

protected:
    void Update() override {
        if (owner) owner->Tick();
    }
};

// The error text of a network answer ({"error":{"message":..}}), else a text from its status.
[[nodiscard]] std::string NetworkErrorText(const engine::HttpRequest& request);

// An address cut into lines of at most `perLine` characters, each break just after a
// '/', '?', '&', '=' or '.' where there is one, else at the line's length. Nothing
// is dropped: joined again, the lines give the address.
[[nodiscard]] std::vector<std::string> WrapAddress(std::string_view address, size_t perLine);
// Whether a redirect target may be followed: https, or http to the loopback address.
[[nodiscard]] bool RedirectAllowed(const std::string& target);
// Whether a graph path asks for a player's picture ("/{id}/picture", with or without a query).
[[nodiscard]] bool IsPicturePath(std::string_view path);
// Reads a graph answer body: a picture when it is one, else a JSON object. For the fuzzer too.
[[nodiscard]] GraphResult ReadGraphAnswer(const std::string& body);

// What a device login answer tells; nothing when it is unusable.
struct DeviceCode {
    std::string code;
    std::string userCode;
    std::string address;
    double expiresIn = 0;
    double interval = 0;
};
[[nodiscard]] std::optional<DeviceCode> ReadDeviceCode(const std::string& body);

}  // namespace sdk
