/*
 * Holds a JSON document as nodes that are either compact JSON text or a sorted map of children
 * with optional order indexes, and answers reads and ordered queries mostly by splicing stored
 * text rather than building JSON. Reads first find where the path ends, which may be inside a
 * node's text, and then append the answer under a record budget. A write ranks the children on its
 * path before the change and updates their parents' indexes afterwards. A bulk load puts leaves in
 * without indexing, so the indexes must be built once loading ends and before queries rely on
 * them.
 */
#include "Tree.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace ornamodb {
namespace {

// At most this many members, none an object, and an object is kept as one text.
constexpr size_t MAX_LEAF_MEMBERS = 32;

// Writes compact text on one line, with line breaks inside strings escaped, which the line-based
// output of WriteLeaves depends on. Invalid UTF-8 is replaced rather than thrown on.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Decides the form of a value. Scalars and arrays of whatever length stay text, as do small flat
// objects: {"a":1,"b":[2]} is one text, while {"a":{"b":1}} becomes an interior node whose child
// "a" is the text {"b":1}.
bool KeepsAsText(const Json& value) {
    if (!value.is_object()) return true;
    if (value.size() > MAX_LEAF_MEMBERS) return false;
    return std::none_of(value.begin(), value.end(), [](const Json& member) { return member.is_object(); });
}

Json ParseLeaf(const std::string& text) { return Json::parse(text); }

// Objects all rank alike, so one empty object stands for any of them.
Json RankValue(const Json* value) {
    // A child without the ranked value still gets an entry, under null, so an index covers the
    // children that lack the field too.
    if (!value) return nullptr;
    if (value->is_object()) return Json::object();
    return *value;
}

bool NumericStart(char c) { return c == '-' || (c >= '0' && c <= '9'); }

// The stored values an answer may still take; each leaf takes one.
struct Budget {
    size_t left = SIZE_MAX;
    void Take(size_t n = 1) {
        // Checked before subtracting, so the unsigned count cannot wrap. With 2 left, two leaves
        // pass and the third throws.
        if (n > left) throw DbError(TOO_LARGE);
        left -= n;
    }
};

void AppendNode(std::string& out, const Node& node, Budget& budget);

// Joins the children's stored texts without parsing them. When the budget runs out midway the
// exception leaves `out` half written, so the caller must drop it.
void AppendInterior(std::string& out, const Interior& inner, Budget& budget) {
    out += '{';
    bool first = true;
    for (const auto& [key, child] : inner.children) {
        if (!first) out += ',';
        first = false;
        AppendKey(out, key);
        out += ':';
        AppendNode(out, child, budget);
    }
    out += '}';
}

void AppendNode(std::string& out, const Node& node, Budget& budget) {
    if (node.inner) {
        AppendInterior(out, *node.inner, budget);
    } else if (node.text.empty()) {
        out += "null";
    } else {
        budget.Take();
        out += node.text;
    }
}


// Where a path ends: a node, or a leaf with the rest of the path inside its text.
struct Place {
    const Node* node = nullptr;
    size_t depth = 0;  // path parts consumed on reaching `node`
};

// Walks down until the path is used up or a node without children is reached. For a/b/c where b is
// a leaf, it returns b with depth 2, and the caller looks up "c" in b's JSON. An absent child or
// an empty tree gives a null `node`.
Place Locate(const Node& root, const Path& path) {
    Place place{&root, 0};
    while (place.depth < path.size() && place.node->inner) {
        const auto& children = place.node->inner->children;
        auto it = children.find(path[place.depth]);
        if (it == children.end()) return {};
        place = {&it->second, place.depth + 1};
    }
    if (place.node->Missing()) return {};
    return place;
}

// Writes the chosen children as one object in key order. They may arrive in rank order from an
// index or backwards from a limitToLast scan, hence the sort; too many children are refused before
// that work is done.
void AppendChildren(std::string& out, std::vector<std::pair<const std::string*, const Node*>>& kept, Budget& budget) {
    if (kept.size() > budget.left) throw DbError(TOO_LARGE);
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return KeyLess()(*a.first, *b.first); });
    out += '{';
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out += ',';
        AppendKey(out, *kept[i].first);
        out += ':';
        AppendNode(out, *kept[i].second, budget);
    }
    out += '}';
}

// Emits one line per leaf, path then tab then text, as in /a/b, a tab and 5. `path` is one buffer
// shared by the whole recursion, so each level must cut it back to its own length before the next
// child.
void AppendLeaves(std::string& out, const Node& node, std::string& path) {
    if (node.Leaf()) {
        out += path.empty() ? "/" : path;
        out += '\t';
        out += node.text;
        out += '\n';
        return;
    }
    if (!node.inner) return;
    const size_t length = path.size();
    for (const auto& [key, child] : node.inner->children) {
        path += '/';
        path += key;
        AppendLeaves(out, child, path);
        path.resize(length);
    }
}

// The rank values of one child for every index of its parent, parsing a leaf once
// (not at all when its value is given as `known`).
std::vector<Json> RankValues(const Interior& parent, const Node& child, const Json* known = nullptr) {
    std::vector<Json> values;
    values.reserve(parent.indexes.size());
    Json parsed;
    if (child.Leaf() && !known) parsed = ParseLeaf(child.text);
    // Stays null for an interior child even when `known` is given; ValueOf then walks the child's
    // own nodes instead of a parsed leaf.
    const Json* leaf = child.Leaf() ? (known ? known : &parsed) : nullptr;
    for (const OrderIndex& index : parent.indexes) values.push_back(index.ValueOf(child, leaf));
    return values;
}

}  // namespace

Json NodeJson(const Node& node) {
    if (node.Missing()) return nullptr;
    if (node.Leaf()) return ParseLeaf(node.text);
    Json object = Json::object();
    for (const auto& [key, child] : node.inner->children) object[key] = NodeJson(child);
    return object;
}

// This order sorts the child maps and breaks ties in the indexes, so the shortcut has to agree
// with CompareKeys for the pairs it takes; otherwise lookups would miss keys that are there.
bool KeyLess::operator()(const std::string& a, const std::string& b) const {
    // Only keys that start with a digit or "-" can read as integers.
    if (!a.empty() && !b.empty() && !NumericStart(a[0]) && !NumericStart(b[0])) return a < b;
    return CompareKeys(a, b) < 0;
}

// Escapes just the quote and the backslash. Other characters go out as they are, so the result is
// valid JSON only for keys without control characters.
void AppendKey(std::string& out, const std::string& key) {
    out += '"';
    for (char c : key) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

// --- OrderIndex

bool OrderIndex::Serves(const Query& query) const {
    // Key order is not served by an index, since the child map is already sorted that way.
    if (query.order == Query::Order::Value) return byValue_;
    return query.order == Query::Order::Child && !byValue_ && query.child == child_;
}

// Follows the indexed path through interior nodes and, on meeting a leaf, finishes the lookup
// inside its JSON. For the path stats/score and a child whose "stats" is the leaf {"score":7}, the
// first step moves to that leaf and the second finds 7. `parsed`, when given, must be the JSON of
// `node` itself.
Json OrderIndex::ValueOf(const Node& node, const Json* parsed) const {
    if (byValue_) return node.inner ? Json::object() : RankValue(parsed);
    const Node* at = &node;
    for (size_t i = 0; i < child_.size(); ++i) {
        if (at->inner) {
            const auto& children = at->inner->children;
            auto it = children.find(child_[i]);
            if (it == children.end()) return nullptr;
            at = &it->second;
            // The parsed JSON belonged to the node just left, so it must not be used for the
            // child.
            parsed = nullptr;
            continue;
        }
        // Inside a leaf: the rest of the path is looked up in its JSON.
        Json own;
        if (!parsed) {
            own = ParseLeaf(at->text);
            parsed = &own;
        }
        return RankValue(Find(*parsed, Path(child_.begin() + static_cast<std::ptrdiff_t>(i), child_.end())));
    }
    if (at->inner) return Json::object();
    if (parsed) return RankValue(parsed);
    const Json own = ParseLeaf(at->text);
    return RankValue(&own);
}

// Orders entries by value, then by key, so children with equal values stay distinct. The key is
// read through the child pointer, so an entry must leave the index before its child is destroyed.
bool OrderIndex::Less::operator()(const Entry& a, const Entry& b) const {
    const int c = CompareValues(a.value, b.value);
    if (c != 0) return c < 0;
    return KeyLess()(a.child->first, b.child->first);
}

// A bound has no key: edge -1 places it before the entries of equal value, +1 after them. Over the
// values 3, 5, 5, 8, a lower bound of 5 with -1 lands on the first 5, and an upper bound of 5 with
// +1 lands on 8.
bool OrderIndex::Less::operator()(const Entry& a, const Bound& b) const {
    const int c = CompareValues(a.value, *b.value);
    return c != 0 ? c < 0 : b.edge > 0;
}

bool OrderIndex::Less::operator()(const Bound& a, const Entry& b) const {
    const int c = CompareValues(*a.value, b.value);
    return c != 0 ? c < 0 : a.edge < 0;
}

// A probe follows the same value-then-key order as two entries do, so it finds one exact entry
// without needing a Child to point at.
bool OrderIndex::Less::operator()(const Entry& a, const Probe& b) const {
    const int c = CompareValues(a.value, *b.value);
    if (c != 0) return c < 0;
    return KeyLess()(a.child->first, *b.key);
}

bool OrderIndex::Less::operator()(const Probe& a, const Entry& b) const {
    const int c = CompareValues(*a.value, b.value);
    if (c != 0) return c < 0;
    return KeyLess()(*a.key, b.child->first);
}

// `value` must be the rank the entry was inserted with, not the child's present one; if no entry
// matches, nothing happens.
void OrderIndex::Erase(const Json& value, const std::string& key) {
    // Found by the value and the key's text, neither copied.
    auto it = entries_.find(Probe{&value, &key});
    if (it != entries_.end()) entries_.erase(it);
}

// Sorting in the index's own order first lets each insertion go at the end, where the hint makes
// it cheap. The values are moved out, so `entries` is spent afterwards.
void OrderIndex::Fill(std::vector<std::pair<Json, const Child*>>& entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const int c = CompareValues(a.first, b.first);
        return c != 0 ? c < 0 : KeyLess()(a.second->first, b.second->first);
    });
    for (auto& [value, key] : entries) entries_.emplace_hint(entries_.end(), Entry{std::move(value), key});
}

// Returns the children in the query's value range in rank order, at most `most` of them. equalTo
// sets both ends and takes precedence over startAt and endAt; limitToLast takes precedence over
// limitToFirst.
std::vector<const Child*> OrderIndex::Select(const Query& query, size_t most) const {
    std::vector<const Child*> keys;
    const Json* low = query.equalTo ? &*query.equalTo : query.startAt ? &*query.startAt : nullptr;
    const Json* high = query.equalTo ? &*query.equalTo : query.endAt ? &*query.endAt : nullptr;
    // With reversed ends, such as startAt 5 and endAt 3, `from` could lie beyond `to`, and the
    // loops below would not meet their stopping point.
    if (low && high && CompareValues(*low, *high) > 0) return keys;
    auto from = low ? entries_.lower_bound(Bound{low, -1}) : entries_.begin();
    auto to = high ? entries_.upper_bound(Bound{high, +1}) : entries_.end();
    if (query.limitToLast) {
        const size_t limit = std::min(static_cast<size_t>(*query.limitToLast), most);
        // Walks back from the upper end so that the highest ranks are kept, then restores
        // ascending order.
        for (auto it = to; it != from && keys.size() < limit;) keys.push_back((--it)->child);
        std::reverse(keys.begin(), keys.end());
        return keys;
    }
    const size_t limit = std::min(query.limitToFirst ? static_cast<size_t>(*query.limitToFirst) : SIZE_MAX, most);
    for (auto it = from; it != to && keys.size() < limit; ++it) keys.push_back(it->child);
    return keys;
}

// --- Tree

std::unique_ptr<Interior> Tree::NewInterior(const Path& at) const {
    auto inner = std::make_unique<Interior>();
    for (const std::string& name : rules_.IndexedOn(at)) {
        if (name == ".value") {
            inner->indexes.emplace_back(Path{}, true);
        } else {
            Path child = ParseChildPath(name);
            // An index name that does not parse to a path of valid keys is passed over; queries by
            // it fall back to the plain scan.
            if (!child.empty() && std::all_of(child.begin(), child.end(), IsValidKey))
                inner->indexes.emplace_back(std::move(child), false);
        }
    }
    return inner;
}

// Builds the node for `value`, choosing text or children afresh at each level. `at` is the path of
// the node being built, needed to find its index rules; it is extended for each child and has its
// old length again on return.
Node Tree::Make(const Json& value, Path& at) const {
    Node node;
    if (value.is_null()) return node;
    if (KeepsAsText(value)) {
        node.text = Dump(value);
        node.text.shrink_to_fit();  // kept for long: without the slack of its growth
        return node;
    }
    node.inner = NewInterior(at);
    auto& children = node.inner->children;
    for (auto it = value.begin(); it != value.end(); ++it) {
        at.push_back(it.key());
        children.emplace(it.key(), Make(it.value(), at));
        at.pop_back();
    }
    // Done once the children are in place, because the entries point into the child map. The
    // Interior is on the heap, so those pointers stay good when `node` is moved to its final
    // place.
    if (!unindexed_) IndexTree(*node.inner);
    return node;
}

// Fills the empty indexes of one node in two phases: parse the children into rank values, then
// sort and insert per index. entries[i][c] is the rank of child c in index i; the places are
// allocated beforehand so that threads do not resize shared vectors.
void Tree::IndexTree(Interior& inner) {
    if (inner.indexes.empty()) return;
    const size_t count = inner.children.size();
    std::vector<std::vector<std::pair<Json, const Child*>>> entries(inner.indexes.size());
    for (auto& e : entries) e.resize(count);
    std::vector<const std::pair<const std::string, Node>*> children;
    children.reserve(count);
    // The map cannot be entered at a position, so this list lets a slice start in the middle.
    for (const auto& child : inner.children) children.push_back(&child);

    // A large node (a million records at start) is parsed in two slices and its indexes
    // sorted side by side, one thread each; every thread writes only its own places. More
    // threads would only wait on each other: the server keeps two heaps (see main).
    const size_t slices = count >= PARALLEL_FROM && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    // One place per task, sized for the larger phase. An exception must not leave a thread's
    // function, so it is stored here and rethrown by the caller.
    std::vector<std::exception_ptr> failures(std::max(slices, entries.size()));
    auto parse = [&](size_t slice) {
        try {
            // Neighbouring slices share their boundary, so nothing is skipped or done twice: 5
            // children in two slices give 0 to 1 and 2 to 4.
            for (size_t at = slice * count / slices, end = (slice + 1) * count / slices; at < end; ++at) {
                std::vector<Json> values = RankValues(inner, children[at]->second);
                for (size_t i = 0; i < values.size(); ++i) entries[i][at] = {std::move(values[i]), children[at]};
            }
        } catch (...) {
            failures[slice] = std::current_exception();
        }
    };
    auto fill = [&](size_t i) {
        try {
            inner.indexes[i].Fill(entries[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    auto inTurn = [&](size_t n, const auto& work) {
        if (slices == 1 || n == 1) {
            for (size_t i = 0; i < n; ++i) work(i);
        } else {
            std::vector<std::thread> threads;
            for (size_t i = 0; i < n; ++i) threads.emplace_back(work, i);
            for (std::thread& t : threads) t.join();
        }
        // Reached after the threads are joined. A failed parse throws here, so the fill phase does
        // not run on incomplete ranks.
        for (std::exception_ptr& failure : failures)
            if (failure) std::rethrow_exception(failure);
    };
    inTurn(slices, parse);
    inTurn(entries.size(), fill);
}

// Applies one write and keeps the indexes of the nodes along the path in step. A null `value`
// deletes. Old ranks are gathered before the change because Erase needs them and they cannot be
// worked out afterwards.
void Tree::Write(const Path& path, const Json& value) {
    if (unindexed_) {
        // Loading: IndexAll ranks every child once the last write is in.
        Path where;
        WriteAt(root_, path, 0, value, where);
        return;
    }
    // The children on the path, with their rank values in their parents' indexes.
    struct Link {
        Interior* parent;
        const Child* item;  // the child's key and node as its parent's map holds them
        Node* child;
        bool written;  // the child is the written node itself
        std::vector<Json> ranks;
    };
    std::vector<Link> chain;
    Node* at = &root_;
    size_t found = 0;  // the path's nodes there before the write
    // Stops at the first absent child or at a leaf the path runs into, so `found` below the path's
    // length means that the write may create nodes. Parents without indexes get no link.
    for (; found < path.size() && at->inner; ++found) {
        auto& children = at->inner->children;
        auto it = children.find(path[found]);
        if (it == children.end()) break;
        if (!at->inner->indexes.empty())
            chain.push_back({at->inner.get(), &*it, &it->second, found + 1 == path.size(),
                             RankValues(*at->inner, it->second)});
        at = &it->second;
    }
    if (!value.is_null()) {
        // Nothing on the path goes away, so the links stay valid; an index entry moves only
        // when its rank value changed (and a new child joins every index of its parent).
        Path where;
        WriteAt(root_, path, 0, value, where);
        for (Link& link : chain) {
            // A change deep below can alter the rank of an ancestor's child. If players/ann/score
            // goes from 7 to 9, ann's entry moves in an index of "players" by score, while an
            // index by name is left alone.
            std::vector<Json> ranks = RankValues(*link.parent, *link.child, link.written ? &value : nullptr);
            for (size_t i = 0; i < ranks.size(); ++i) {
                if (ranks[i] == link.ranks[i]) continue;
                link.parent->indexes[i].Erase(link.ranks[i], link.item->first);
                link.parent->indexes[i].Insert(std::move(ranks[i]), *link.item);
            }
        }
        // The whole path existed before, so no parent gained a child.
        if (found == path.size()) return;
    } else {
        // A delete may take children (and their keys) away: they leave the indexes first.
        for (Link& link : chain)
            for (size_t i = 0; i < link.ranks.size(); ++i) link.parent->indexes[i].Erase(link.ranks[i], link.item->first);
        // With the links gone, the loop below treats the surviving children as unindexed and puts
        // them back with fresh ranks.
        chain.clear();
        Path where;
        WriteAt(root_, path, 0, value, where);
    }
    // Children the write made, and (after a delete) those still there, join their parents' indexes.
    at = &root_;
    for (size_t i = 0; i < path.size() && at->inner; ++i) {
        auto& children = at->inner->children;
        auto it = children.find(path[i]);
        // A deleted child ends the walk, as nothing below it remains to be indexed.
        if (it == children.end()) return;
        Interior& parent = *at->inner;
        at = &it->second;
        if (parent.indexes.empty()) continue;
        // Linked children were dealt with above; this leaves those the write created.
        if (std::any_of(chain.begin(), chain.end(), [&](const Link& link) { return link.child == at; })) continue;
        const bool written = i + 1 == path.size();
        std::vector<Json> ranks = RankValues(parent, *at, written ? &value : nullptr);
        for (size_t k = 0; k < ranks.size(); ++k) parent.indexes[k].Insert(std::move(ranks[k]), *it);
    }
}

// Descends to the written place, creating interiors for a value and removing emptied ones after a
// delete. `at` holds the path down to `node`, so that new interiors get the right indexes. It does
// not touch the indexes of existing parents; Write does that.
void Tree::WriteAt(Node& node, const Path& path, size_t depth, const Json& value, Path& at) {
    if (depth == path.size()) {
        node = Make(value, at);
        return;
    }
    if (node.Leaf()) {
        // Into a kept text: written as JSON, then kept in whichever form fits the result.
        Json whole = ParseLeaf(node.text);
        Put(whole, Path(path.begin() + static_cast<std::ptrdiff_t>(depth), path.end()), value);
        // The form may change: {"a":1} with 2 written at b/c becomes {"a":1,"b":{"c":2}}, which
        // has an object member and so turns into an interior node.
        node = Make(whole, at);
        return;
    }
    if (node.Missing()) {
        // Deleting below nothing must not create the path to it.
        if (value.is_null()) return;
        node.inner = NewInterior(at);
    }
    auto& children = node.inner->children;
    auto it = children.find(path[depth]);
    if (it == children.end()) {
        if (value.is_null()) return;
        it = children.emplace(path[depth], Node{}).first;
    }
    at.push_back(path[depth]);
    WriteAt(it->second, path, depth + 1, value, at);
    at.pop_back();
    // Emptiness travels upwards as the recursion returns: deleting the sole leaf a/b/c also
    // removes b and a. An interior that still has children stays one, even when it has become
    // small enough for text.
    if (it->second.Missing()) children.erase(it);
    if (children.empty()) node = Node{};
}

void Tree::Read(const Path& path, std::string& out, size_t maxRecords) const {
    const Place place = Locate(root_, path);
    Budget budget{maxRecords};
    if (!place.node) {
        out += "null";
    } else if (place.depth == path.size()) {
        AppendNode(out, *place.node, budget);
    } else {
        // The path ends inside a leaf, so the text is parsed and just the part asked for is
        // written out again.
        const Json whole = ParseLeaf(place.node->text);
        const Json* inside = Find(whole, Path(path.begin() + static_cast<std::ptrdiff_t>(place.depth), path.end()));
        out += inside ? Dump(*inside) : "null";
    }
}

// Gives an object's keys with true in place of their values, and other values unchanged. For an
// interior node the keys come straight from the map, without parsing a leaf.
void Tree::ReadShallow(const Path& path, std::string& out) const {
    const Place place = Locate(root_, path);
    auto keysOf = [&out](const Json& value) {
        if (!value.is_object()) {
            out += Dump(value);
            return;
        }
        Json keys = Json::object();
        for (const auto& item : value.items()) keys[item.key()] = true;
        out += Dump(keys);
    };
    if (!place.node) {
        out += "null";
    } else if (place.depth == path.size() && place.node->inner) {
        out += '{';
        bool first = true;
        for (const auto& [key, child] : place.node->inner->children) {
            if (!first) out += ',';
            first = false;
            AppendKey(out, key);
            out += ":true";
        }
        out += '}';
    } else if (place.depth == path.size()) {
        keysOf(ParseLeaf(place.node->text));
    } else {
        const Json whole = ParseLeaf(place.node->text);
        const Json* inside = Find(whole, Path(path.begin() + static_cast<std::ptrdiff_t>(place.depth), path.end()));
        if (inside)
            keysOf(*inside);
        else
            out += "null";
    }
}

Json Tree::ReadJson(const Path& path) const {
    const Place place = Locate(root_, path);
    if (!place.node) return nullptr;
    if (place.depth == path.size()) return NodeJson(*place.node);
    const Json whole = ParseLeaf(place.node->text);
    const Json* inside = Find(whole, Path(path.begin() + static_cast<std::ptrdiff_t>(place.depth), path.end()));
    return inside ? *inside : Json();
}

// Tries three ways in turn: the child map for key order, a fitting index, then a scan of the
// node's JSON. The answer is an object in key order even when the children were chosen by rank.
void Tree::Query(const Path& path, const ornamodb::Query& query, std::string& out, size_t maxRecords) const {
    const Place place = Locate(root_, path);
    Budget budget{maxRecords};
    // One more than may be answered is enough to know that the answer is refused.
    const size_t most = maxRecords == SIZE_MAX ? SIZE_MAX : maxRecords + 1;
    if (place.node && place.depth == path.size() && place.node->inner) {
        const Interior& inner = *place.node->inner;
        std::vector<std::pair<const std::string*, const Node*>> kept;
        if (query.order == Query::Order::Key) {
            const auto& children = inner.children;
            auto from = children.begin(), to = children.end();
            if (query.equalTo) {
                from = children.lower_bound(query.equalTo->get<std::string>());
                to = children.upper_bound(query.equalTo->get<std::string>());
            } else {
                if (query.startAt) from = children.lower_bound(query.startAt->get<std::string>());
                if (query.endAt) to = children.upper_bound(query.endAt->get<std::string>());
            }
            // Reversed ends would put `from` after `to`, so the range is made empty before the
            // loops run.
            if (query.startAt && query.endAt && KeyLess()(query.endAt->get<std::string>(), query.startAt->get<std::string>()))
                from = to = children.end();
            if (query.limitToLast) {
                const size_t limit = std::min(static_cast<size_t>(*query.limitToLast), most);
                for (auto it = to; it != from && kept.size() < limit;) {
                    --it;
                    kept.emplace_back(&it->first, &it->second);
                }
            } else {
                const size_t limit = std::min(query.limitToFirst ? static_cast<size_t>(*query.limitToFirst) : SIZE_MAX, most);
                for (auto it = from; it != to && kept.size() < limit; ++it) kept.emplace_back(&it->first, &it->second);
            }
            AppendChildren(out, kept, budget);
            return;
        }
        for (const OrderIndex& index : inner.indexes) {
            if (!index.Serves(query)) continue;
            const std::vector<const Child*> selected = index.Select(query, most);
            if (selected.size() > budget.left) throw DbError(TOO_LARGE);
            // The index holds each child as the map does: no lookup by key.
            for (const Child* child : selected) kept.emplace_back(&child->first, &child->second);
            AppendChildren(out, kept, budget);
            return;
        }
    }
    // A small node kept as text, or one without a fitting index: the plain scan.
    const Json node = ReadJson(path);
    const Json answer = RunQuery(node, query);
    if (answer.is_object()) budget.Take(answer.size());
    out += Dump(answer);
}

// Places one leaf text unparsed, creating the interiors on its path. Leaves in key order make this
// cheap; another order still works, since the position is just a hint.
void Tree::LoadLeaf(const Path& path, std::string text) {
    Node* at = &root_;
    Path prefix;
    for (const std::string& key : path) {
        if (at->Leaf()) throw DbError("a stored value lies inside another");
        if (!at->inner) at->inner = NewInterior(prefix);
        auto& children = at->inner->children;
        // Leaves arrive in key order: the last child is the likely one.
        auto it = children.empty() ? children.end() : std::prev(children.end());
        if (it == children.end() || it->first != key) it = children.try_emplace(children.end(), key);
        at = &it->second;
        prefix.push_back(key);
    }
    // Refuses a second text for the same path, and also a text where children have already been
    // loaded.
    if (!at->Missing()) throw DbError("a stored value is given twice");
    at->text = std::move(text);
    // From here until IndexAll, Write skips index upkeep and new interiors keep empty indexes.
    unindexed_ = true;
}

// Ends a bulk load by checking the leaf texts and filling the indexes. Call it after the last
// LoadLeaf and before Query, which takes an index as complete without checking. If a text is
// refused, the tree stays marked as unindexed.
void Tree::IndexAll() {
    if (!unindexed_) return;  // nothing loaded: every write kept its indexes
    // Indexing parses every leaf below an index; the other leaves are checked here.
    auto visit = [](auto&& self, Node& node) -> void {
        if (!node.inner) {
            if (!Json::accept(node.text)) throw DbError("a stored value is not JSON");
            return;
        }
        // Leaves directly under an indexed node are left to IndexTree, whose parsing throws on bad
        // text, so they are not parsed twice.
        for (auto& [key, child] : node.inner->children)
            if (child.inner || node.inner->indexes.empty()) self(self, child);
        IndexTree(*node.inner);
    };
    visit(visit, root_);
    unindexed_ = false;
}

// Writes the leaves in the order of the child maps, which is the order LoadLeaf handles fastest.
// Interior nodes get no line of their own, as the paths imply them.
void Tree::WriteLeaves(std::string& out) const {
    std::string path;
    AppendLeaves(out, root_, path);
}

}  // namespace ornamodb
