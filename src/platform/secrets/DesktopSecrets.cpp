#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "platform/secrets/SecretStore.h"

namespace platform {
namespace {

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
        gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "account", account.c_str(), nullptr);
        if (error) g_error_free(error);
        if (!found) return std::nullopt;
        std::string secret(found);
        secret_password_free(found);  // wipes it
        if (secret.empty()) return std::nullopt;
        return secret;
    }

    bool Save(const std::string& account, const std::string& secret) override {
        Erase();
        GError* error = nullptr;
        const gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, "Ornamo leaderboard sign-in",
                                                       secret.c_str(), nullptr, &error, "account", account.c_str(),
                                                       nullptr);
        if (error) g_error_free(error);
        return ok;
    }

    void Erase() override {
        GError* error = nullptr;
        // No attribute: every item of the schema.
        secret_password_clear_sync(Schema(), nullptr, &error, nullptr);
        if (error) g_error_free(error);
    }

    std::string Describe() const override { return "the desktop's secret store"; }
};

}  // namespace

std::unique_ptr<SecretStore> MakeDesktopSecrets() {
    // Without a session bus there is no service to ask, and no bus is started for one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return nullptr;
    // One look-up that finds nothing tells whether a secret service answers at all
    // (a bus may hold none, or one that refuses us).
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "account", "", nullptr);
    if (found) secret_password_free(found);
    if (error) {
        g_error_free(error);
        return nullptr;
    }
    return std::make_unique<DesktopSecrets>();
}

}  // namespace platform
