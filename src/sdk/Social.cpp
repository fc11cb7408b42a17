/*
 * Keeps the one social SDK the program uses in a single slot and implements its test double. The
 * slot fills itself with a desktop SDK when it is read while empty. The double records calls and
 * changes its login state at once, but hands results to Later, which queues them as engine events;
 * without an engine that work is dropped.
 */
#include "sdk/Social.h"

#include "engine/Engine.h"
#include "sdk/DesktopSocial.h"

namespace sdk {

namespace {
std::unique_ptr<Social>& Slot() {
    static std::unique_ptr<Social> social;
    return social;
}
}  // namespace

Social& CurrentSocial() {
    if (!Slot()) Slot() = std::make_unique<DesktopSocial>(std::string());
    return *Slot();
}

void SetSocial(std::unique_ptr<Social> social) { Slot() = std::move(social); }

void Later(std::function<void()> work) {
    if (engine::Engine::Exists()) engine::Engine::Get().QueueEvent(std::move(work));
}

void FakeSocial::Init(InitDelegate onInitComplete, HideDelegate /*onHideUnity*/) {
    initialized = true;
    if (onInitComplete) Later(std::move(onInitComplete));
}

void FakeSocial::LogInWithReadPermissions(const std::vector<std::string>& permissions, LoginDelegate callback) {
    loginPermissions.push_back(permissions);
    LoginResult result;
    // A failed login leaves loggedIn and userId as they were, so an earlier login survives it.
    if (loginError) {
        result.error = *loginError;
    } else {
        loggedIn = true;
        userId = loginUserId;
    }
    if (callback) Later([callback, result] { callback(result); });
}

void FakeSocial::API(const std::string& path, GraphDelegate callback) {
    requests.push_back(path);
    GraphResult result = answer ? answer(path) : GraphResult{std::string(), {}, {}};
    auto deliver = [callback, result] {
        if (callback) callback(result);
    };
    if (holdAnswers)
        held_.push_back(std::move(deliver));
    else
        Later(std::move(deliver));
}

void FakeSocial::Release() {
    // holdAnswers stays as set, so requests made after this are held again.
    auto held = std::move(held_);
    held_.clear();
    for (auto& h : held) Later(std::move(h));
}

}  // namespace sdk
