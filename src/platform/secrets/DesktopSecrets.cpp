#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/secrets/SecretStore.h"

namespace platform {
namespace {

#ifndef ORNAMO_SECRET_LIBRARY
#define ORNAMO_SECRET_LIBRARY "libsecret-1.so.0"
#endif

// The functions of libsecret (and GLib's under it) the store calls. The library is
// loaded when a session bus is there to ask, not with the program: a game without
// one never maps it and the libraries it brings.
struct SecretApi {
    decltype(&::secret_password_lookup_sync) lookup_sync = nullptr;
    decltype(&::secret_password_free) password_free = nullptr;
    decltype(&::secret_password_store_sync) store_sync = nullptr;
    decltype(&::secret_password_clear_sync) clear_sync = nullptr;
    decltype(&::g_error_free) error_free = nullptr;
};

SecretApi& Secret() {
    static SecretApi api;
    return api;
}

// Loads libsecret once per process (never unloaded); false when it or one of its
// functions is missing (then there is no desktop secret store, as without a bus).
bool LoadSecret() {
    static const bool loaded = [] {
        void* library = dlopen(ORNAMO_SECRET_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!library) return false;
        SecretApi api;
        bool complete = true;
        // GLib's function is found through libsecret, which links it.
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            if (!function) complete = false;
        };
        find(api.lookup_sync, "secret_password_lookup_sync");
        find(api.password_free, "secret_password_free");
        find(api.store_sync, "secret_password_store_sync");
        find(api.clear_sync, "secret_password_clear_sync");
        find(api.error_free, "g_error_free");
        if (complete) Secret() = api;
        return complete;
    }();
    return loaded;
}

// One item per player of this game, found by the service it signs in to.
const SecretSchema* Schema() {
    static const SecretSchema schema = {"org.ornamo.Ornamo.DatabaseToken",
                                        SECRET_SCHEMA_NONE,
                                        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

class DesktopSecrets final : public SecretStore {
public:
    std::optional<std::string> Load(const std::string& account) override {
        GError* error = nullptr;
        gchar* found = Secret().lookup_sync(Schema(), nullptr, &error, "account", account.c_str(), nullptr);
        if (error) Secret().error_free(error);
        if (!found) return std::nullopt;
        std::string secret(found);
        Secret().password_free(found);  // wipes it
        if (secret.empty()) return std::nullopt;
        return secret;
    }

    bool Save(const std::string& account, const std::string& secret) override {
        Erase();
        GError* error = nullptr;
        const gboolean ok = Secret().store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Ornamo leaderboard sign-in",
                                                       secret.c_str(), nullptr, &error, "account", account.c_str(),
                                                       nullptr);
        if (error) Secret().error_free(error);
        return ok;
    }

    void Erase() override {
        GError* error = nullptr;
        // No attribute: every item of the schema.
        Secret().clear_sync(Schema(), nullptr, &error, nullptr);
        if (error) Secret().error_free(error);
    }

    std::string Describe() const override { return "the desktop's secret store"; }
};

}  // namespace

std::unique_ptr<SecretStore> MakeDesktopSecrets() {
    // Without a session bus there is no service to ask, and no bus is started for one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus || !LoadSecret()) return nullptr;
    // One look-up that finds nothing tells whether a secret service answers at all
    // (a bus may hold none, or one that refuses us).
    GError* error = nullptr;
    gchar* found = Secret().lookup_sync(Schema(), nullptr, &error, "account", "", nullptr);
    if (found) Secret().password_free(found);
    if (error) {
        Secret().error_free(error);
        return nullptr;
    }
    return std::make_unique<DesktopSecrets>();
}

}  // namespace platform
