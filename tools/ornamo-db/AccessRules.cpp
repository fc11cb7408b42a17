/*
 * Decides whether a read or a write at a path is allowed, by walking a tree of rules and the data
 * side by side from the root. Parse builds the tree once and throws DbError on a document it can't
 * accept. CanRead stops at the first rule that grants; CanWrite also checks the value as it would
 * be after the write, on the way down and then, through ValidateBelow, inside the written value. A
 * Scope carries the current data, the new data and the keys matched by "$" names to each rule's
 * evaluation.
 */
#include "AccessRules.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "RuleEval.h"
#include "RuleExpr.h"
#include "RuleParser.h"

// The rules as a tree of nodes, read from the rules document, and the walk down it
// that a read or a write takes.
namespace ornamodb {

using rules::Holds;
using rules::IsVariableName;
using rules::Kind;
using rules::ParseRule;
using rules::Rule;
using rules::Scope;

struct AccessRules::Node {
    // A null pointer means the node has no rule of that kind: it grants nothing, and for .validate
    // it refuses nothing.
    std::unique_ptr<Rule> read, write, validate;
    std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
    std::unique_ptr<Node> wildcard;  // the "$name" child

    // A child named exactly wins over the "$name" child, even if it holds no rules itself. With
    // children "admin" and "$uid", the key "admin" never reaches "$uid". Returns null when neither
    // fits.
    [[nodiscard]] const Node* Find(std::string_view key, bool& isWildcard) const {
        auto it = children.find(key);
        isWildcard = it == children.end();
        return isWildcard ? wildcard.get() : it->second.get();
    }
};

namespace {

// Recursive: place is the path so far, used in error messages, and vars holds the "$" names bound
// above this node, outermost first, for ParseRule to resolve.
std::unique_ptr<AccessRules::Node> ParseNode(const Json& rules, const std::string& place, std::vector<std::string>& vars) {
    const std::string at = place.empty() ? "/" : place;
    if (!rules.is_object()) throw DbError(at + ": the rules of a node are an object");
    auto node = std::make_unique<AccessRules::Node>();
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        const std::string& key = it.key();
        const std::string here = place + "/" + key;
        if (key == ".read") {
            node->read = ParseRule(*it, here, vars, Kind::Read);
        } else if (key == ".write") {
            node->write = ParseRule(*it, here, vars, Kind::Write);
        } else if (key == ".validate") {
            node->validate = ParseRule(*it, here, vars, Kind::Validate);
        } else if (key == ".indexOn") {
            continue;  // the index rules read it
        } else if (!key.empty() && key[0] == '.') {
            throw DbError(here + ": the rule kind " + key + " is not supported by this server");
        } else if (key[0] == '$') {
            if (!IsVariableName(key)) throw DbError(here + ": not a variable name");
            if (node->wildcard) throw DbError(here + ": a node has at most one \"$\" key");
            for (const std::string& bound : vars)
                if (bound == key) throw DbError(here + ": " + key + " is already a key of this path");
            // Bound only while the subtree is parsed, so siblings don't see the name and the order
            // of keys in the document doesn't matter.
            vars.push_back(key);
            node->wildcard = ParseNode(*it, here, vars);
            vars.pop_back();
        } else {
            if (!IsValidKey(key)) throw DbError(here + ": not a key the database can hold");
            node->children.emplace(key, ParseNode(*it, here, vars));
        }
    }
    return node;
}

using Vars = std::vector<std::string_view>;

// Every written node below one that was checked, with rules of its own, must pass its .validate.
bool ValidateBelow(const AccessRules::Node& node, const Snapshot& data, const Snapshot& newData, Scope& scope,
                   Vars& vars) {
    const Json* fresh = newData.Node();
    // A plain value or a missing one has no children left to check.
    if (!fresh || !(fresh->is_object() || fresh->is_array())) return true;
    auto each = [&](const std::string& key) {
        bool wild = false;
        const AccessRules::Node* child = node.Find(key, wild);
        if (!child) return true;
        const Snapshot childNew = newData.Child(key);
        // Rules are matched against what the write leaves behind; a key that will not exist is not
        // validated.
        if (!childNew.Exists()) return true;
        const Snapshot childOld = data.Child(key);
        // The view points into the caller's string, which for an array index is a temporary that
        // lives just until this call ends, so it must be popped before returning.
        if (wild) vars.push_back(key);
        // Set anew for each child, because the recursion below leaves the scope pointing at a
        // deeper node.
        scope.data = childOld;
        scope.newData = childNew;
        scope.vars = &vars;
        bool ok = !child->validate || Holds(*child->validate, scope);
        ok = ok && ValidateBelow(*child, childOld, childNew, scope, vars);
        if (wild) vars.pop_back();
        return ok;
    };
    if (fresh->is_object()) {
        for (auto it = fresh->begin(); it != fresh->end(); ++it)
            if (!each(it.key())) return false;
    } else {
        // Array elements are matched by their index as a key: "0", "1" and so on.
        for (size_t i = 0; i < fresh->size(); ++i)
            if (!each(std::to_string(i))) return false;
    }
    return true;
}

}  // namespace

// Defaulted here and not in the header, since destroying or moving the tree needs the complete
// Node type.
AccessRules::AccessRules() = default;
AccessRules::~AccessRules() = default;
AccessRules::AccessRules(AccessRules&&) noexcept = default;
AccessRules& AccessRules::operator=(AccessRules&&) noexcept = default;

AccessRules AccessRules::Parse(const Json& document) {
    if (!document.is_object()) throw DbError("the rules are not a JSON object");
    auto it = document.find("rules");
    if (it == document.end()) throw DbError("the rules have no \"rules\" object");
    if (document.size() != 1) throw DbError("the rules document holds more than its \"rules\" object");
    std::vector<std::string> vars;
    AccessRules rules;
    rules.root_ = ParseNode(*it, "", vars);
    return rules;
}

bool AccessRules::CanRead(const Json& root, const Path& path, const Json* auth) const {
    // With no rules parsed, root_ is null and everything is allowed; this test also keeps the walk
    // below from following a null root.
    return !root_ || CanRead(Snapshot::Of(&root), path, auth);
}

bool AccessRules::CanRead(const Tree& root, const Path& path, const Json* auth) const {
    return !root_ || CanRead(Snapshot::Of(root), path, auth);
}

bool AccessRules::CanWrite(const Json& root, const Path& path, const Json& value, const Json* auth) const {
    return !root_ || CanWrite(Snapshot::Of(&root), path, value, auth);
}

bool AccessRules::CanWrite(const Tree& root, const Path& path, const Json& value, const Json* auth) const {
    return !root_ || CanWrite(Snapshot::Of(root), path, value, auth);
}

bool AccessRules::CanRead(const Snapshot& root, const Path& path, const Json* auth) const {
    Vars vars;
    Scope scope;
    scope.auth = auth;
    scope.root = root;
    scope.vars = &vars;
    Snapshot data = scope.root;
    const Node* node = root_.get();
    for (size_t depth = 0;; ++depth) {
        scope.data = data;
        // A grant covers everything beneath it. For /users/u1/name, a .read that holds on
        // /users/$uid ends the walk at depth 2 with vars = {"u1"}, and rules on name are not
        // consulted.
        if (node->read && Holds(*node->read, scope)) return true;
        if (depth == path.size()) return false;
        bool wild = false;
        node = node->Find(path[depth], wild);
        if (!node) return false;
        // Values are pushed in the order ParseNode bound the names, so the positions in both lists
        // agree.
        if (wild) vars.push_back(path[depth]);
        data = data.Child(path[depth]);
    }
}

bool AccessRules::CanWrite(const Snapshot& root, const Path& path, const Json& value, const Json* auth) const {
    Vars vars;
    Scope scope;
    scope.auth = auth;
    scope.root = root;
    scope.vars = &vars;
    Snapshot data = scope.root;
    // The whole tree as it would be after the write, so rules above the written node see the
    // change too.
    Snapshot newData = Snapshot::After(root, path, value);
    const Node* node = root_.get();
    bool permitted = false;
    // From the root down to the written node: any .write may grant it, and every
    // .validate on the way must hold for what the node will be.
    for (size_t depth = 0;; ++depth) {
        scope.data = data;
        scope.newData = newData;
        const bool exists = newData.Exists();
        // Already granted higher up, and nothing will exist from here down, as in a delete: no
        // .validate is left to apply.
        if (permitted && !exists) return true;
        // Once granted, deeper .write rules are not evaluated and can't take the grant back.
        if (!permitted && node->write) permitted = Holds(*node->write, scope);
        if (exists && node->validate && !Holds(*node->validate, scope)) return false;
        if (depth == path.size()) break;
        bool wild = false;
        const Node* next = node->Find(path[depth], wild);
        if (!next) return permitted;  // no rule below: nothing more to validate
        if (wild) vars.push_back(path[depth]);
        node = next;
        data = data.Child(path[depth]);
        newData = newData.Child(path[depth]);
    }
    // Only rules from the root to the written node can grant: a .write on /users/$uid doesn't
    // allow writing /users as a whole.
    if (!permitted) return false;
    return ValidateBelow(*node, data, newData, scope, vars);
}

}  // namespace ornamodb
