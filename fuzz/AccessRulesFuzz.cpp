// Feeds arbitrary rule expressions and written values to the rules reader and
// evaluator of the local database server.
// Input: a rule expression, a blank line, then the value written (JSON).
// The rule is used as .read, .write and .validate at a "$id" key, and as the .validate
// of a child of it; whatever the verdict, the tree seen as written must be the tree
// that the write would store.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "AccessRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using ornamodb::Json;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t blank = input.find("\n\n");
    const std::string expression(input.substr(0, blank));
    const std::string_view valueText = blank == std::string_view::npos ? std::string_view() : input.substr(blank + 2);

    static const Json ROOT = Json::parse(
        R"({"Leaderboard": {"1001": {"CountryCode": "DE", "FbId": "1001", "Score": 30, "UserName": "Ann"}},
            "Config": {"a": [1, 2, {"b": null}]}})");
    static const Json AUTH = Json::parse(
        R"({"uid": "u", "provider": "facebook.com", "token": {"firebase": {"identities": {"facebook.com": ["1001"]}}}})");

    Json value = Json::parse(valueText, nullptr, false);
    if (value.is_discarded()) value = nullptr;
    try {
        ornamodb::CheckValue(value, 2);
    } catch (const ornamodb::DbError&) {
        return 0;
    }
    ornamodb::Prune(value);

    const ornamodb::Path path = {"Leaderboard", "1001"};
    const Json stored = [&] {
        Json copy = ROOT;
        ornamodb::Put(copy, path, value);
        return copy;
    }();
    const ornamodb::Snapshot after = ornamodb::Snapshot::After(ROOT, path, value);
    if (after.Val() != stored) __builtin_trap();

    Json rules = {{"rules",
                   {{"Leaderboard",
                     {{"$id",
                       {{".read", expression.find("newData") == std::string::npos ? Json(expression) : Json(true)},
                        {".write", expression},
                        {".validate", expression},
                        {"Score", {{".validate", expression}}}}}}}}}};
    try {
        const ornamodb::AccessRules access = ornamodb::AccessRules::Parse(rules);
        for (const Json* auth : {static_cast<const Json*>(nullptr), &AUTH}) {
            (void)access.CanRead(ROOT, path, auth);
            (void)access.CanWrite(ROOT, path, value, auth);
            (void)access.CanWrite(ROOT, {"Leaderboard", "1001", "Score"}, value, auth);
        }
    } catch (const ornamodb::DbError&) {
    }
    return 0;
}
