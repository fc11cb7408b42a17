#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The data rules of the local database server: keys and paths, the database's
// ordering of values, queries, index rules and writes into the tree. No I/O.
namespace ornamodb {

using Json = nlohmann::json;
using Path = std::vector<std::string>;

// A request the database refuses; `what()` is the text of its {"error": ...} answer.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, int status = 400) : std::runtime_error(message), status(status) {}
    int status;
};

inline constexpr size_t MAX_KEY_BYTES = 768;
inline constexpr int MAX_DEPTH = 32;

// Valid UTF-8 of 1 to 768 bytes without ".", "$", "#", "[", "]", "/" or control characters.
[[nodiscard]] bool IsValidKey(std::string_view key);
// "/a/b.json" (already percent-decoded) to {"a", "b"}; "/.json" is the root.
[[nodiscard]] Path ParsePath(std::string_view path);
[[nodiscard]] std::string PathText(const Path& path);  // "/a/b"
// "a/b" (an orderBy child or an ".indexOn" name) to {"a", "b"}, empty parts dropped.
[[nodiscard]] Path ParseChildPath(std::string_view text);

// The database's order of two values: null, false, true, numbers, strings, objects.
[[nodiscard]] int CompareValues(const Json& a, const Json& b);
// Keys that read as 32-bit integers first, by value; then the rest as text.
[[nodiscard]] int CompareKeys(const std::string& a, const std::string& b);

struct Query {
    enum class Order { None, Child, Key, Value };
    Order order = Order::None;
    Path child;  // for Order::Child
    std::optional<Json> startAt, endAt, equalTo;
    std::optional<int64_t> limitToFirst, limitToLast;
    // shallow=true: the node's keys, each with true, instead of what lies under them (a leaf as
    // it is); another value of shallow is no shallow read.
    bool shallow = false;
    [[nodiscard]] bool Filters() const { return order != Order::None; }
};

// Reads the query parameters of a GET (names and percent-decoded values, in the
// order given). Unknown parameters are ignored. Throws DbError on a malformed query.
[[nodiscard]] Query ParseQuery(const std::vector<std::pair<std::string, std::string>>& params);

// The keys of the children of `node` that the query keeps, in the query's order.
[[nodiscard]] std::vector<std::string> SelectKeys(const Json& node, const Query& query);

// The children of `node` that the query keeps, as an object (members in key
// order, which says nothing of the ranking). Null for a missing or leaf node.
[[nodiscard]] Json RunQuery(const Json& node, const Query& query);

// ".indexOn" rules in the database's own rules format:
// {"rules": {"Leaderboard": {".indexOn": ["Score", "FbId"]}}}; "$name" matches any key.
class Rules {
public:
    Rules() = default;
    // Throws DbError when the text is not such a rules document.
    static Rules Parse(const Json& document);
    // Throws DbError ("Index not defined, ...") when the query orders the node at
    // `path` by a child (or by value) that has no index rule.
    void CheckIndex(const Path& path, const Query& query) const;
    // The ".indexOn" names that apply to the node at `path` (".value" or a child path).
    [[nodiscard]] std::vector<std::string> IndexedOn(const Path& path) const;

private:
    [[nodiscard]] const Json* RuleAt(const Path& path) const;

private:
    Json rules_ = Json::object();
};

// The node at `path`, or null when there is none.
[[nodiscard]] const Json* Find(const Json& root, const Path& path);
// Checks a value for writing: keys valid, nesting at most MAX_DEPTH. Throws DbError.
void CheckValue(const Json& value, size_t depthOfPath);
// Drops null members and empty objects, as the database stores a value; an object
// left empty becomes null.
void Normalize(Json& value);
// Writes `value` at `path` (null deletes); empty objects vanish, as in the database.
// Returns what is now stored there.
Json Put(Json& root, const Path& path, Json value);

}  // namespace ornamodb
