#pragma once
#include <memory>
#include <string_view>

#include "DbQuery.h"
#include "Tree.h"

// The tree as the access rules see it. No I/O.
namespace ornamodb {

// A read-only look at one node of a tree, as a rule sees it through `data`,
// `newData` and `root`: either the tree as stored (a JSON value, or the database's
// own Tree), or the tree as a write would leave it (the stored tree with one path
// replaced), answered without copying it. A kept text of the Tree is parsed when a
// rule looks into it. The trees, the path and the value it was made from must outlive it.
class Snapshot {
public:
    // The node of a stored tree (nullptr: none).
    [[nodiscard]] static Snapshot Of(const Json* node);
    // The root of the database's tree.
    [[nodiscard]] static Snapshot Of(const Tree& tree);
    // The root of `root` after `value` is written at `path` (null deletes).
    [[nodiscard]] static Snapshot After(const Json& root, const Path& path, const Json& value);
    // The same for a stored root given as a snapshot (of a Tree or of JSON).
    [[nodiscard]] static Snapshot After(const Snapshot& root, const Path& path, const Json& value);

    [[nodiscard]] Snapshot Child(std::string_view key) const;
    // A child path of keys joined with "/".
    [[nodiscard]] Snapshot ChildPath(std::string_view path) const;
    [[nodiscard]] bool Exists() const;
    [[nodiscard]] bool HasChildren() const;
    // The node's value as JSON (null when it does not exist).
    [[nodiscard]] Json Val() const;
    // The value when it is one node of a tree, without copying; nullptr when there
    // is none or when it must be put together from the old tree and the written value.
    [[nodiscard]] const Json* Node() const;
    // What keeps Node() alive beyond this snapshot (nullptr: the tree itself does).
    [[nodiscard]] const std::shared_ptr<const Json>& Holder() const { return parsed_; }

private:
    // The stored side (Plain, Ancestor): its child `key`; `objectsOnly` skips arrays.
    [[nodiscard]] Snapshot StoredChild(std::string_view key, bool objectsOnly) const;
    [[nodiscard]] bool StoredExists() const;
    [[nodiscard]] Json StoredVal() const;

    enum class Mode : unsigned char { Plain, Ancestor, Written };
    Mode mode_ = Mode::Plain;
    const Json* node_ = nullptr;  // Plain, Ancestor: the stored node; Written: the written one
    const ornamodb::Node* tree_ = nullptr;  // Plain, Ancestor: the stored node when it is a Tree's interior
    std::shared_ptr<const Json> parsed_;    // the kept text `node_` lies in
    const Path* path_ = nullptr;  // Ancestor: the written path, of which `depth_` keys lead here
    const Json* value_ = nullptr;  // Ancestor: the written value
    size_t depth_ = 0;
};

// Drops null members and empty objects, as a write stores the value; an empty
// object, or an array of nulls only, becomes null.
void Prune(Json& value);

}  // namespace ornamodb
