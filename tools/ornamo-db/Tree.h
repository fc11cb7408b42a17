#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DbQuery.h"

// The database's tree in memory. A small value (anything but an object, or an object of
// at most a few members that are not objects, such as one leaderboard record) is kept
// as its compact JSON text; any other object keeps its children in key order, with one
// index per ".indexOn" rule that applies to it, kept up to date by every write.
namespace ornamodb {

// The database's order of keys, as std::map wants it.
struct KeyLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Interior;

struct Node {
    std::string text;                 // a leaf's compact JSON; empty when missing or interior
    std::unique_ptr<Interior> inner;  // the children of an open object
    [[nodiscard]] bool Missing() const { return !inner && text.empty(); }
    [[nodiscard]] bool Leaf() const { return !inner && !text.empty(); }
};

// A child as its parent's map holds it: its key and its node.
using Child = std::pair<const std::string, Node>;

// The children of one node ranked by one child path (or by their own value):
// the value that child has, then the key.
class OrderIndex {
public:
    explicit OrderIndex(Path child, bool byValue) : child_(std::move(child)), byValue_(byValue) {}
    [[nodiscard]] bool Serves(const Query& query) const;
    // The value `node` is ranked by; `parsed` is the node's parsed text when it is a leaf.
    [[nodiscard]] Json ValueOf(const Node& node, const Json* parsed) const;
    void Insert(Json value, const Child& child) { entries_.insert(Entry{std::move(value), &child}); }
    void Erase(const Json& value, const std::string& key);
    // Children kept by the query's filters and limits, in ranking order; at most `most`
    // (one more than an answer may hold tells that it holds too many).
    [[nodiscard]] std::vector<const Child*> Select(const Query& query, size_t most = SIZE_MAX) const;
    [[nodiscard]] size_t Size() const { return entries_.size(); }
    // Fills an empty index from entries in any order.
    void Fill(std::vector<std::pair<Json, const Child*>>& entries);

private:
    struct Entry {
        Json value;
        const Child* child;  // as held by the children's map: its key, and its node for answers
    };
    // A search bound: every entry of `value` ranks after (edge -1) or before (edge +1) it.
    struct Bound {
        const Json* value;
        int edge;
    };
    // An entry looked for without copying its value.
    struct Probe {
        const Json* value;
        const std::string* key;
    };
    struct Less {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const;
        bool operator()(const Entry& a, const Bound& b) const;
        bool operator()(const Bound& a, const Entry& b) const;
        bool operator()(const Entry& a, const Probe& b) const;
        bool operator()(const Probe& a, const Entry& b) const;
    };
    Path child_;
    bool byValue_;
    std::set<Entry, Less> entries_;
};

struct Interior {
    std::map<std::string, Node, KeyLess> children;
    std::vector<OrderIndex> indexes;
};

class Tree {
public:
    explicit Tree(const Rules& rules) : rules_(rules) {}

    // Writes a checked, normalized value (null deletes), keeping every index.
    void Write(const Path& path, const Json& value);
    // The node at `path` as JSON text ("null" when missing), appended to `out`. An answer
    // holds at most `maxRecords` stored values (leaves, such as one leaderboard record):
    // past that it throws DbError (TOO_LARGE) having done no more work than that many.
    void Read(const Path& path, std::string& out, size_t maxRecords = SIZE_MAX) const;
    [[nodiscard]] Json ReadJson(const Path& path) const;
    // The node's keys, each with true, in key order ("null" when missing; a leaf value as it is).
    void ReadShallow(const Path& path, std::string& out) const;
    // Runs a query at `path`, the answer appended to `out`; the caller checked its index
    // rule. At most `maxRecords` stored values, as Read.
    void Query(const Path& path, const ornamodb::Query& query, std::string& out, size_t maxRecords = SIZE_MAX) const;

    // Loading: leaves in any order (and writes after them, as a journal replays them), then
    // one pass that builds every index and checks every text. Until then writes keep no
    // index. Throw DbError (or a JSON error) on a text that is not JSON or a place taken by
    // another leaf.
    void LoadLeaf(const Path& path, std::string text);
    void IndexAll();
    // Nodes with at least this many children are indexed by two threads at start.
    static constexpr size_t PARALLEL_FROM = 4096;
    // Every leaf as "PATH\tJSON\n", in key order.
    void WriteLeaves(std::string& out) const;
    [[nodiscard]] bool Empty() const { return root_.Missing(); }
    // Everything goes, as before the first load.
    void Clear() {
        root_ = Node{};
        unindexed_ = false;
    }
    // The root, for looking at the tree in place (the access rules do).
    [[nodiscard]] const Node& Root() const { return root_; }

private:
    Node Make(const Json& value, Path& at) const;
    std::unique_ptr<Interior> NewInterior(const Path& at) const;
    void WriteAt(Node& node, const Path& path, size_t depth, const Json& value, Path& at);
    static void IndexTree(Interior& inner);

    const Rules& rules_;
    Node root_;
    bool unindexed_ = false;  // leaves loaded, IndexAll not yet run
};

// The refusal of an answer that would hold more than an answer may, worded as the hosted
// database words it.
inline constexpr const char* TOO_LARGE =
    "Data requested exceeds the maximum size that can be accessed with a single request.";

// A node and everything below it as JSON (null when missing).
[[nodiscard]] Json NodeJson(const Node& node);

// JSON text of a key, quotes included, appended to `out` (keys hold no control characters).
void AppendKey(std::string& out, const std::string& key);

}  // namespace ornamodb
