#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/Sprite.h"

namespace sdk {

// The outcome of a login: logged in, or why not (the network's error text; it may be empty).
struct LoginResult {
    bool cancelled = false;
    std::string error;
};

// The answer of a graph request: an error text, or a result dictionary, or a picture.
struct GraphResult {
    std::optional<std::string> error;
    nlohmann::json resultDictionary;  // a JSON object when the answer was one
    std::optional<engine::PixelData> texture;
};

// The social network's SDK, as the game uses it. Every callback comes in a later frame on the
// main thread, never inside the call that asked for it.
class Social {
public:
    using InitDelegate = std::function<void()>;
    using HideDelegate = std::function<void(bool isGameShown)>;
    using LoginDelegate = std::function<void(const LoginResult&)>;
    using GraphDelegate = std::function<void(const GraphResult&)>;

    virtual ~Social() = default;
    virtual void Init(InitDelegate onInitComplete, HideDelegate onHideUnity) = 0;
    [[nodiscard]] virtual bool IsInitialized() const = 0;
    virtual void ActivateApp() = 0;
    virtual void LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginDelegate callback) = 0;
    // Whether this copy of the game can log in at all (the network is configured); a login
    // asked of a copy that cannot only answers that it is not available.
    [[nodiscard]] virtual bool LoginAvailable() const { return true; }
    [[nodiscard]] virtual bool IsLoggedIn() const = 0;
    // The user id of the current access token; empty when nobody is logged in.
    [[nodiscard]] virtual std::string AccessTokenUserId() const = 0;
    // GET of a graph path ("/me?fields=name").
    virtual void API(const std::string& path, GraphDelegate callback) = 0;
    // The code the player enters elsewhere while a login waits for it; empty otherwise.
    [[nodiscard]] virtual std::string PendingLoginCode() const { return {}; }
    // The current access token, for exchanging at the database's identity service; empty
    // when nobody is logged in. Never logged, shown or stored.
    [[nodiscard]] virtual std::string AccessToken() const { return {}; }
};

// The SDK in use; a desktop one without an endpoint until SetSocial installs another.
[[nodiscard]] Social& CurrentSocial();
void SetSocial(std::unique_ptr<Social> social);

// Runs `work` at the next frame's event step (when an engine runs).
void Later(std::function<void()> work);

// Test double: tests say who is logged in and what each graph path answers.
class FakeSocial final : public Social {
public:
    bool initialized = false;
    bool loggedIn = false;
    std::string userId;
    // The next login: succeeds as `loginUserId`, or fails with `loginError`.
    std::optional<std::string> loginError;
    std::string loginUserId = "1001";
    std::string accessToken = "fake-access-token";
    // Whether the copy is one that can log in (LoginAvailable).
    bool loginAvailable = true;
    // Answers graph paths; without it every request fails with an empty error text.
    std::function<GraphResult(const std::string& path)> answer;
    // Holds graph answers until Release(); a login or request then still arrives a frame later.
    bool holdAnswers = false;

    std::vector<std::string> requests;
    std::vector<std::vector<std::string>> loginPermissions;
    int activations = 0;

    void Init(InitDelegate onInitComplete, HideDelegate onHideUnity) override;
    [[nodiscard]] bool IsInitialized() const override { return initialized; }
    void ActivateApp() override { ++activations; }
    void LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginDelegate callback) override;
    [[nodiscard]] bool LoginAvailable() const override { return loginAvailable; }
    [[nodiscard]] bool IsLoggedIn() const override { return loggedIn; }
    [[nodiscard]] std::string AccessTokenUserId() const override { return loggedIn ? userId : std::string(); }
    [[nodiscard]] std::string AccessToken() const override { return loggedIn ? accessToken : std::string(); }
    void API(const std::string& path, GraphDelegate callback) override;
    // Sends every held answer.
    void Release();

private:
    std::vector<std::function<void()>> held_;
};

}  // namespace sdk
