/*
 * Lets a rule walk and read a stored tree, or that tree with one pending write laid over it, one
 * node at a time. Each step down yields a new Snapshot: above the written path's end it carries
 * the stored node together with the path, value and depth, at the end it switches to the written
 * value, and off the path it is a plain stored node. Existence and value are worked out on demand
 * by recursing down the written path and adding the stored siblings. Prune works apart from this,
 * reducing a JSON value in place.
 */
#include "RuleView.h"

#include <charconv>
#include <memory>
#include <string>

namespace ornamodb {
namespace {

// Looks at one level only: {} and [] count as absent, but {"a":null} counts as present.
bool JsonExists(const Json* node) {
    return node && !node->is_null() && !((node->is_object() || node->is_array()) && node->empty());
}

// A stored child; arrays are read as objects keyed by index, as the database keeps them.
const Json* ChildOf(const Json* node, std::string_view key) {
    if (!node) return nullptr;
    if (node->is_object()) {
        auto it = node->find(std::string(key));
        return it == node->end() || it->is_null() ? nullptr : &*it;
    }
    if (node->is_array()) {
        // An index has one spelling: "0" and "10" pass, while "01" and the empty key name nothing.
        if (key.empty() || (key[0] == '0' && key.size() > 1)) return nullptr;
        size_t index = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
        // The whole key must be digits: "1x" stops before its end, and a number too large for
        // size_t sets `ec`.
        if (ec != std::errc() || end != key.data() + key.size() || index >= node->size()) return nullptr;
        const Json& item = (*node)[index];
        return item.is_null() ? nullptr : &item;
    }
    return nullptr;
}

// A write replaces whatever is not an object on its way, so only objects keep siblings.
const Json* MemberOf(const Json* node, std::string_view key) {
    return node && node->is_object() ? ChildOf(node, key) : nullptr;
}

}  // namespace

Snapshot Snapshot::Of(const Json* node) {
    Snapshot s;
    s.node_ = node;
    return s;
}

namespace {

// A Tree's node as a snapshot's stored side: an interior is looked at in place, a kept
// text is parsed (one record, or one small value) and held by the snapshot.
void TakeTreeNode(const ornamodb::Node& node, const ornamodb::Node*& tree, const Json*& json,
                  std::shared_ptr<const Json>& parsed) {
    // All three are cleared first, so a node that is neither interior nor leaf reads as missing.
    tree = nullptr;
    json = nullptr;
    parsed.reset();
    if (node.inner) {
        tree = &node;
    } else if (node.Leaf()) {
        // The parsed value lives on the heap under shared ownership, so `json` stays valid when
        // the snapshot is copied.
        parsed = std::make_shared<const Json>(Json::parse(node.text));
        json = parsed.get();
    }
}

}  // namespace

Snapshot Snapshot::Of(const Tree& tree) {
    Snapshot s;
    TakeTreeNode(tree.Root(), s.tree_, s.node_, s.parsed_);
    return s;
}

Snapshot Snapshot::After(const Json& root, const Path& path, const Json& value) {
    return After(Of(&root), path, value);
}

Snapshot Snapshot::After(const Snapshot& root, const Path& path, const Json& value) {
    Snapshot s;
    // An empty path replaces the whole root, so nothing of the stored tree is carried along.
    if (path.empty()) {
        s.mode_ = Mode::Written;
        s.node_ = &value;
        return s;
    }
    // The copy brings the stored side, including the hold on a parsed text. From here on an
    // Ancestor keeps `depth_` below the path's size, which makes (*path_)[depth_] the next key
    // towards the write.
    s = root;
    s.mode_ = Mode::Ancestor;
    s.path_ = &path;
    s.value_ = &value;
    s.depth_ = 0;
    return s;
}

Snapshot Snapshot::StoredChild(std::string_view key, bool objectsOnly) const {
    Snapshot s;
    if (tree_) {
        const auto& children = tree_->inner->children;
        auto it = children.find(std::string(key));
        if (it != children.end()) TakeTreeNode(it->second, s.tree_, s.node_, s.parsed_);
        return s;
    }
    s.node_ = objectsOnly ? MemberOf(node_, key) : ChildOf(node_, key);
    // The child points into the same parsed text, so it must share the hold on it or dangle once
    // the parent is gone.
    if (s.node_) s.parsed_ = parsed_;
    return s;
}

bool Snapshot::StoredExists() const { return tree_ != nullptr || JsonExists(node_); }

Json Snapshot::StoredVal() const {
    if (tree_) return NodeJson(*tree_);
    return JsonExists(node_) ? *node_ : Json();
}

Snapshot Snapshot::Child(std::string_view key) const {
    Snapshot s;
    switch (mode_) {
        case Mode::Plain: return StoredChild(key, false);
        case Mode::Written:
            s.mode_ = Mode::Written;
            s.node_ = ChildOf(node_, key);
            return s;
        case Mode::Ancestor:
            // A sibling of the written path. With [1,2] stored at "a" and a write at a/x, a/0 is
            // gone, because the write turns the array into an object.
            if (key != (*path_)[depth_]) return StoredChild(key, true);
            if (depth_ + 1 == path_->size()) {
                s.mode_ = Mode::Written;
                s.node_ = value_;
                return s;
            }
            // The stored child may be missing here. The mode is still Ancestor, so a write at
            // a/b/c into an empty tree is reached through "a" and "b".
            s = StoredChild(key, true);
            s.mode_ = Mode::Ancestor;
            s.path_ = path_;
            s.value_ = value_;
            s.depth_ = depth_ + 1;
            return s;
    }
    return s;
}

Snapshot Snapshot::ChildPath(std::string_view path) const {
    Snapshot at = *this;
    size_t start = 0;
    // Empty parts are skipped, so "/a//b/" leads to the same node as "a/b", and an empty path
    // gives this node itself.
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!part.empty()) at = at.Child(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return at;
}

bool Snapshot::Exists() const {
    if (mode_ == Mode::Written) return JsonExists(node_);
    if (mode_ == Mode::Plain) return StoredExists();
    const std::string& key = (*path_)[depth_];
    // The written side is asked first, then the stored siblings; the stored child at `key` is left
    // out since the write supersedes it. With only {"a":{"b":1}} stored, a null at a/b makes both
    // "a" and the root cease to exist.
    if (Child(key).Exists()) return true;
    if (tree_) {
        for (const auto& [name, child] : tree_->inner->children)
            if (name != key && !child.Missing()) return true;
        return false;
    }
    if (!node_ || !node_->is_object()) return false;
    for (auto it = node_->begin(); it != node_->end(); ++it)
        if (it.key() != key && JsonExists(&it.value())) return true;
    return false;
}

bool Snapshot::HasChildren() const {
    // On the way to the write a node can only be an object, so existing means having children.
    if (mode_ == Mode::Ancestor) return Exists();
    if (tree_) return true;
    return JsonExists(node_) && (node_->is_object() || node_->is_array());
}

Json Snapshot::Val() const {
    if (mode_ == Mode::Written) return JsonExists(node_) ? *node_ : Json();
    if (mode_ == Mode::Plain) return StoredVal();
    const std::string& key = (*path_)[depth_];
    // A stored scalar or array on the path gives way to a fresh object, as in Child.
    Json out = tree_ || (node_ && node_->is_object()) ? StoredVal() : Json::object();
    Json child = Child(key).Val();
    // A null child is removed, not kept as a member: {"a":{"b":1,"c":2}} with null written at a/b
    // gives {"a":{"c":2}}.
    if (child.is_null())
        out.erase(key);
    else
        out[key] = std::move(child);
    return out.empty() ? Json() : out;
}

const Json* Snapshot::Node() const {
    // A Tree's interior is not one JSON value: val() puts it together, is*() know it is an object.
    return mode_ != Mode::Ancestor && !tree_ && JsonExists(node_) ? node_ : nullptr;
}

void Prune(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            // Children go first, so emptiness travels upwards: in {"a":{"b":null}} "a" becomes
            // null, is erased in turn, and the whole value ends as null.
            Prune(it.value());
            if (it->is_null())
                it = value.erase(it);
            else
                ++it;
        }
        if (value.empty()) value = nullptr;
    } else if (value.is_array()) {
        bool any = false;
        // Null items stay in place, since removing them would shift the later indexes: [{},1]
        // becomes [null,1].
        for (Json& item : value) {
            Prune(item);
            any = any || !item.is_null();
        }
        if (!any) value = nullptr;  // an array of nothing is nothing, as an empty object
    }
}

}  // namespace ornamodb
