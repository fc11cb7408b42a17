/*
 * Works on JSON trees held in memory: it checks and splits keys and paths, orders values and keys,
 * picks the children a query asks for, looks up index rules and writes values into a tree. A query
 * passes through ParseQuery, which refuses contradictory parameters, then SelectKeys, which
 * filters, sorts and cuts in that order; RunQuery turns the kept keys into an object. SelectKeys
 * relies on the checks ParseQuery makes on the bounds. Put normalizes a value before storing it,
 * so a value made only of nulls and empty objects acts as a delete. Refused input ends in a
 * DbError, and the rules document inside Rules is what is kept between calls.
 */
#include "DbQuery.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>

namespace ornamodb {
namespace {

// Decodes each sequence to its code point, since the bit patterns alone would let through forms
// that UTF-8 forbids. The lead byte gives the number of continuation bytes and the first bits of
// the value.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, which also keeps the loop
        // below from reading past the end.
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point.
        static constexpr uint32_t LOWEST[] = {0, 0x80, 0x800, 0x10000};
        // LOWEST is indexed by the number of continuation bytes. C0 80 decodes to 0, below the
        // 0x80 that a two-byte form must reach, so it is refused.
        if (cp < LOWEST[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// false and true get ranks of their own, so CompareValues orders them without looking at the value
// again. Arrays share the last rank with objects.
int Rank(const Json& v) {
    if (v.is_null()) return 0;
    if (v.is_boolean()) return v.get<bool>() ? 2 : 1;
    if (v.is_number()) return 3;
    if (v.is_string()) return 4;
    return 5;
}

// Every JSON number the parser gives (64-bit integers, doubles) is exact as a long
// double, so one comparison orders them all consistently, as a sort needs.
long double NumberValue(const Json& v) {
    // Unsigned has to be asked first: is_number_integer() is true for unsigned values too, and one
    // above the signed range would come out negative through int64_t.
    if (v.is_number_unsigned()) return static_cast<long double>(v.get<uint64_t>());
    if (v.is_number_integer()) return static_cast<long double>(v.get<int64_t>());
    return static_cast<long double>(v.get<double>());
}

int CompareNumbers(const Json& a, const Json& b) {
    const long double x = NumberValue(a), y = NumberValue(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Accepts only the one canonical spelling of a 32-bit integer, so two different keys never give
// the same number and CompareKeys never calls them equal. "7" and "-7" are integers; "007", "-0"
// and "+7" stay texts.
std::optional<int32_t> IntegerKey(const std::string& key) {
    // Eleven characters is the longest that can fit: "-2147483648".
    if (key.empty() || key.size() > 11) return std::nullopt;
    const bool negative = key[0] == '-';
    const std::string_view digits = std::string_view(key).substr(negative ? 1 : 0);
    if (digits.empty() || (digits[0] == '0' && (digits.size() > 1 || negative))) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
    if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
    // "2147483648" passes the length check but is one past the range, so it is ordered as text.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Empty parts are skipped, so "/a//b/" gives {"a", "b"}, and "" or "/" gives the empty path. The
// parts are not checked as keys; ParsePath and ParseQuery do that themselves.
Path SplitChildPath(std::string_view text) {
    Path path;
    size_t start = 0;
    // start may equal the size after a trailing slash; substr then gives an empty part and the
    // loop ends.
    while (start <= text.size()) {
        const size_t slash = text.find('/', start);
        const std::string_view part = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!part.empty()) path.emplace_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return path;
}

Json ParseParam(const std::string& name, const std::string& value) {
    // With exceptions switched off, malformed text comes back as a discarded value, which becomes
    // a DbError instead of the library's own exception.
    Json parsed = Json::parse(value, nullptr, false);
    if (parsed.is_discarded())
        throw DbError(name +
                      " must be a JSON value (a text in double quotes, a number, "
                      "true, false or null)");
    return parsed;
}

int64_t ParseLimit(const std::string& name, const std::string& value) {
    int64_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    // The check on end refuses trailing characters such as "10x". from_chars does read a minus
    // sign, so zero and negative numbers are caught by n < 1.
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() || n < 1 ||
        n > std::numeric_limits<int32_t>::max())
        throw DbError(name + " must be a positive integer");
    return n;
}

// The value a query orders a child by.
const Json& OrderValue(const Json& child, const Query& query) {
    // Static because a reference is returned: a child without the ordered path counts as null and
    // sorts before all others, and the reference must outlive this call.
    static const Json NONE;
    if (query.order == Query::Order::Value) return child;
    const Json* at = Find(child, query.child);
    return at ? *at : NONE;
}

// When ordering by key the filter must hold a string, or get<std::string>() throws a JSON type
// error; ParseQuery refuses other bounds for that order.
int CompareToFilter(const std::string& key, const Json& child, const Json& filter, const Query& query) {
    if (query.order == Query::Order::Key) return CompareKeys(key, filter.get<std::string>());
    return CompareValues(OrderValue(child, query), filter);
}

// The database keeps numbers as numbers, not as the text they were written in: a whole
// number (1e3, 1000.0, 2147483647.0000001 once read as a double) is served as an integer.
// Doubles past the 64-bit integers stay doubles.
void WholeAsInteger(Json& value) {
    const double v = value.get<double>();
    constexpr double LIMIT = 9223372036854775808.0;  // 2^63
    // The range is checked before the cast, as casting a double outside int64_t is undefined.
    // -2^63 fits and passes; 2^63 does not and stays a double.
    if (!std::isfinite(v) || std::trunc(v) != v || v >= LIMIT || v < -LIMIT) return;
    value = static_cast<int64_t>(v);
}

// Works from the leaves up, so a parent sees its children already pruned: in {"a": {"b": null}},
// "a" first becomes {} and is then erased. An outermost object may be left empty; the caller deals
// with it, be it the loop here or Normalize.
void Prune(Json& value) {
    if (value.is_number_float()) {
        WholeAsInteger(value);
        return;
    }
    if (value.is_array()) {
        // An array of nothing is nothing, as an empty object is.
        bool any = false;
        for (Json& item : value) {
            Prune(item);
            // Items are set to null rather than erased, which would shift the index of every later
            // item.
            if (item.is_object() && item.empty()) item = nullptr;
            any = any || !item.is_null();
        }
        if (!any) value = nullptr;
        return;
    }
    if (!value.is_object()) return;
    for (auto it = value.begin(); it != value.end();) {
        Prune(it.value());
        // erase() returns the iterator after the removed member, so only the other branch
        // advances.
        if (it->is_null() || (it->is_object() && it->empty()))
            it = value.erase(it);
        else
            ++it;
    }
}

}  // namespace

// Turns the empty outermost object that Prune can leave into null: {"a": {}} becomes {} and then
// null, which Put takes as a delete.
void Normalize(Json& value) {
    Prune(value);
    if (value.is_object() && value.empty()) value = nullptr;
}

// Length is tested before the UTF-8 scan, so an overlong key costs nothing. Looking at single
// bytes afterwards is enough, because the bytes of a multi-byte character are all 0x80 or above
// and cannot match a forbidden ASCII one.
bool IsValidKey(std::string_view key) {
    if (key.empty() || key.size() > MAX_KEY_BYTES || !IsValidUtf8(key)) return false;
    return std::none_of(key.begin(), key.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7f || ch == '.' || ch == '$' || ch == '#' || ch == '[' || ch == ']' || ch == '/';
    });
}

// A missing suffix answers 404, a bad key the default 400. Only one suffix is removed:
// "/a.json.json" leaves the key "a.json", refused for its dot.
Path ParsePath(std::string_view path) {
    constexpr std::string_view SUFFIX = ".json";
    if (path.size() < SUFFIX.size() || path.substr(path.size() - SUFFIX.size()) != SUFFIX)
        throw DbError("the address must end in .json", 404);
    path.remove_suffix(SUFFIX.size());
    Path parts = SplitChildPath(path);
    for (const std::string& part : parts)
        if (!IsValidKey(part))
            throw DbError("Invalid path: \"" + std::string(path) +
                          "\" holds a key that a "
                          "database cannot hold (\".\", \"#\", \"$\", \"[\", \"]\" or control "
                          "characters)");
    return parts;
}

Path ParseChildPath(std::string_view text) { return SplitChildPath(text); }

std::string PathText(const Path& path) {
    if (path.empty()) return "/";
    std::string text;
    for (const std::string& part : path) text += "/" + part;
    return text;
}

// Returns -1, 0 or 1. Values of different kinds are decided by rank alone, so any number comes
// before any string. A result of 0 does not mean the same content: two objects always compare
// equal.
int CompareValues(const Json& a, const Json& b) {
    const int ra = Rank(a), rb = Rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 3) return CompareNumbers(a, b);
    if (ra == 4) {
        // std::string compares bytes as unsigned, which for UTF-8 is the order of the code points,
        // with no regard to language or case.
        const int c = a.get_ref<const std::string&>().compare(b.get_ref<const std::string&>());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;  // null, each boolean and objects are equal among themselves: the key decides
}

// "9" comes before "10" by value, both come before "a", and "007" is ordered as text. Only
// identical keys compare equal, which makes this a dependable last tie-break for sorting.
int CompareKeys(const std::string& a, const std::string& b) {
    const auto ia = IntegerKey(a), ib = IntegerKey(b);
    if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    if (ia) return -1;
    if (ib) return 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Parameters may come in any order, so each is checked by itself in the loop and the rules between
// them only after it.
Query ParseQuery(const std::vector<std::pair<std::string, std::string>>& params) {
    static const std::set<std::string, std::less<>> KNOWN = {"orderBy", "startAt",      "endAt",
                                                             "equalTo", "limitToFirst", "limitToLast",
                                                             "shallow"};
    std::set<std::string, std::less<>> seen;
    Query query;
    bool anyFilter = false;
    for (const auto& [name, value] : params) {
        // Skipped before the duplicate check, so an unknown parameter may be repeated.
        if (!KNOWN.count(name)) continue;
        if (!seen.insert(name).second) throw DbError(name + " may be given only once");
        if (name == "orderBy") {
            const Json order = ParseParam(name, value);
            if (!order.is_string()) throw DbError("orderBy must be a valid JSON encoded path");
            const std::string& text = order.get_ref<const std::string&>();
            if (text == "$key") {
                query.order = Query::Order::Key;
            } else if (text == "$value") {
                query.order = Query::Order::Value;
            } else if (text == "$priority") {
                throw DbError("ordering by priority is not supported by this server");
            } else {
                query.child = SplitChildPath(text);
                if (query.child.empty()) throw DbError("orderBy must be a valid JSON encoded path");
                // Also refuses other names starting with "$", since no key may hold that
                // character.
                for (const std::string& part : query.child)
                    if (!IsValidKey(part)) throw DbError("orderBy must be a valid JSON encoded path");
                query.order = Query::Order::Child;
            }
            continue;
        }
        // Only "true" asks for the keys; any other value reads the node whole, as before.
        if (name == "shallow") {
            query.shallow = value == "true";
            continue;
        }
        // Reached by limits and bounds only; orderBy and shallow have already continued, so
        // shallow=true is accepted without an orderBy.
        anyFilter = true;
        if (name == "limitToFirst") {
            query.limitToFirst = ParseLimit(name, value);
        } else if (name == "limitToLast") {
            query.limitToLast = ParseLimit(name, value);
        } else {
            Json bound = ParseParam(name, value);
            if (bound.is_object() || bound.is_array()) throw DbError("Constraint index field must be a JSON primitive");
            (name == "startAt" ? query.startAt : name == "endAt" ? query.endAt : query.equalTo) = std::move(bound);
        }
    }
    if (anyFilter && query.order == Query::Order::None)
        throw DbError("orderBy must be defined when other query parameters are defined");
    if (query.shallow && query.order != Query::Order::None)
        throw DbError("Mixing 'shallow' and querying parameters is not supported");
    if (query.limitToFirst && query.limitToLast) throw DbError("limitToFirst and limitToLast cannot both be set");
    if (query.equalTo && (query.startAt || query.endAt))
        throw DbError("equalTo cannot be combined with startAt or endAt");
    if (query.order == Query::Order::Key) {
        for (const auto* bound : {&query.startAt, &query.endAt, &query.equalTo})
            if (*bound && !(*bound)->is_string())
                throw DbError("when ordering by key, startAt, endAt and equalTo must be texts");
    }
    return query;
}

// Looks at every child, then sorts what passed and applies the limit last, so a limit counts only
// children that match the filters. A leaf, an array or null gives no keys.
std::vector<std::string> SelectKeys(const Json& node, const Query& query) {
    if (!node.is_object()) return {};
    // Points into node rather than copying, so sorting moves two pointers per child however large
    // the child is.
    struct Child {
        const std::string* key;
        const Json* value;
    };
    std::vector<Child> kept;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string& key = it.key();
        const Json& value = it.value();
        // Tests whether a bound is present, not its value: equalTo=null keeps the children whose
        // ordered value is null or missing.
        if (query.equalTo && CompareToFilter(key, value, *query.equalTo, query) != 0) continue;
        if (query.startAt && CompareToFilter(key, value, *query.startAt, query) < 0) continue;
        if (query.endAt && CompareToFilter(key, value, *query.endAt, query) > 0) continue;
        kept.push_back({&key, &value});
    }
    std::sort(kept.begin(), kept.end(), [&](const Child& a, const Child& b) {
        if (query.order != Query::Order::Key) {
            const int c = CompareValues(OrderValue(*a.value, query), OrderValue(*b.value, query));
            if (c != 0) return c < 0;
        }
        // Equal values fall back to the key, so the order is total and a limit cuts at the same
        // place each time.
        return CompareKeys(*a.key, *b.key) < 0;
    });
    size_t from = 0, to = kept.size();
    if (query.limitToFirst) to = std::min(to, static_cast<size_t>(*query.limitToFirst));
    // The last children keep their ascending order: with 5 kept and limitToLast=2, from is 3 and
    // the keys at 3 and 4 are returned. Without the size check the unsigned subtraction would wrap
    // around.
    if (query.limitToLast && kept.size() > static_cast<size_t>(*query.limitToLast))
        from = kept.size() - static_cast<size_t>(*query.limitToLast);
    std::vector<std::string> keys;
    for (size_t i = from; i < to; ++i) keys.push_back(*kept[i].key);
    return keys;
}

// An object in which nothing matches gives an empty object, while a node that is not an object
// gives null.
Json RunQuery(const Json& node, const Query& query) {
    if (!node.is_object()) return nullptr;
    Json answer = Json::object();
    for (const std::string& key : SelectKeys(node, query)) answer[key] = node.at(key);
    return answer;
}

// Checks the outer shape only and keeps a copy of "rules". What lies beneath may have any shape,
// so RuleAt and IndexedOn test types as they go.
Rules Rules::Parse(const Json& document) {
    if (!document.is_object()) throw DbError("the rules are not a JSON object");
    auto it = document.find("rules");
    if (it == document.end() || !it->is_object()) throw DbError("the rules have no \"rules\" object");
    Rules rules;
    rules.rules_ = *it;
    return rules;
}

// At each level an exact name wins over a "$" name, and the choice is final: if the exact branch
// ends further down, the wildcard beside it is not tried. The pointer leads into rules_.
const Json* Rules::RuleAt(const Path& path) const {
    const Json* at = &rules_;
    for (const std::string& key : path) {
        if (!at->is_object()) return nullptr;
        auto exact = at->find(key);
        if (exact != at->end()) {
            at = &*exact;
            continue;
        }
        const Json* wildcard = nullptr;
        // With several "$" names at one level, the last one met is used.
        for (auto it = at->begin(); it != at->end(); ++it)
            if (!it.key().empty() && it.key()[0] == '$') wildcard = &it.value();
        at = wildcard;
        if (!at) return nullptr;
    }
    return at;
}

// Reads the rule of this very node; an ".indexOn" on a parent does not carry down. It may be one
// string or an array, and entries that are not strings are skipped.
std::vector<std::string> Rules::IndexedOn(const Path& path) const {
    std::vector<std::string> names;
    const Json* at = RuleAt(path);
    if (!at || !at->is_object()) return names;
    auto on = at->find(".indexOn");
    if (on == at->end()) return names;
    if (on->is_string()) names.push_back(on->get<std::string>());
    if (on->is_array())
        for (const Json& name : *on)
            if (name.is_string()) names.push_back(name.get<std::string>());
    return names;
}

// Ordering by key, or no ordering, needs no index. The path is that of the node whose children are
// ordered, not of a child.
void Rules::CheckIndex(const Path& path, const Query& query) const {
    if (query.order != Query::Order::Child && query.order != Query::Order::Value) return;
    std::string needed = ".value";
    if (query.order == Query::Order::Child) {
        needed.clear();
        // Rebuilt from the split path, so orderBy "/a//b" looks for a rule named "a/b". The rule's
        // own text has to match exactly.
        for (const std::string& part : query.child) needed += (needed.empty() ? "" : "/") + part;
    }
    for (const std::string& name : IndexedOn(path))
        if (name == needed) return;
    throw DbError("Index not defined, add \".indexOn\": \"" + needed + "\", for path \"" + PathText(path) +
                  "\", to the rules");
}

// An empty path gives root itself. Only objects are descended into, so a path through an array or
// a leaf finds nothing. The pointer leads into root and is good only while that part of the tree
// stays unchanged.
const Json* Find(const Json& root, const Path& path) {
    const Json* at = &root;
    for (const std::string& key : path) {
        if (!at->is_object()) return nullptr;
        auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// The depth is tested before descending, which also bounds the recursion. Starting at 31, {"a": 1}
// passes with its leaf at 32, while {"a": {"b": 1}} reaches 33 and throws.
void CheckValue(const Json& value, size_t depthOfPath) {
    if (depthOfPath > static_cast<size_t>(MAX_DEPTH)) throw DbError("Data is nested too deeply");
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!IsValidKey(it.key()))
                throw DbError("Invalid data; couldn't parse key beginning at \"" + it.key().substr(0, 40) + "\"");
            CheckValue(it.value(), depthOfPath + 1);
        }
    } else if (value.is_array()) {
        for (const Json& item : value) CheckValue(item, depthOfPath + 1);
    }
}

// Normalizes first, so {"x": null} takes the delete branch just as null does. The result is a copy
// of what is stored, not a reference into the tree.
Json Put(Json& root, const Path& path, Json value) {
    Normalize(value);
    if (path.empty()) {
        root = std::move(value);
        return root;
    }
    if (value.is_null()) {
        // Deleting: remove the member, then every parent left empty.
        std::vector<Json*> chain{&root};
        for (size_t i = 0; i + 1 < path.size(); ++i) {
            Json* at = chain.back();
            // A missing parent means there is nothing to delete, and the tree stays as it was.
            if (!at->is_object()) return nullptr;
            auto it = at->find(path[i]);
            if (it == at->end()) return nullptr;
            chain.push_back(&*it);
        }
        if (chain.back()->is_object()) chain.back()->erase(path.back());
        // chain[i] is the member path[i - 1] of chain[i - 1]. Going from the deepest up lets one
        // removal empty the next parent: deleting a/b/c from {"a": {"b": {"c": 1}}} removes "b",
        // then "a", and the root becomes null.
        for (size_t i = chain.size(); i-- > 1;) {
            if (chain[i]->is_object() && chain[i]->empty()) chain[i - 1]->erase(path[i - 1]);
        }
        if (root.is_object() && root.empty()) root = nullptr;
        return nullptr;
    }
    Json* at = &root;
    for (const std::string& key : path) {
        // A leaf on the way gives way to an object: writing 1 at a/b over {"a": 5} leaves {"a":
        // {"b": 1}}. The null member that operator[] creates for a new key becomes an object here
        // in the next round.
        if (!at->is_object()) *at = Json::object();
        at = &(*at)[key];
    }
    *at = std::move(value);
    return *at;
}

}  // namespace ornamodb
