#pragma once
#include <memory>
#include <string>

#include "DbQuery.h"
#include "RuleView.h"
#include "Tree.h"

// Who may read and write what: the ".read", ".write" and ".validate" rules of the
// database's rules format, checked as the hosted database checks them. No I/O.
namespace ornamodb {

class AccessRules {
public:
    // Everything may be read and written (no rules given).
    AccessRules();
    ~AccessRules();
    AccessRules(AccessRules&&) noexcept;
    AccessRules& operator=(AccessRules&&) noexcept;

    // Reads the ".read", ".write" and ".validate" rules of a rules document
    // ({"rules": {...}}). Throws DbError naming the place ("/Leaderboard/$id/.write,
    // column 12: ...") of anything it cannot check exactly: an unknown rule kind, a rule
    // that is neither a boolean nor an expression, or an expression beyond the set it
    // evaluates. A rule is never taken for true or false on a guess.
    [[nodiscard]] static AccessRules Parse(const Json& document);

    // `auth` is the signed-in user ({"uid", "provider", "token": claims}), nullptr for none.
    [[nodiscard]] bool CanRead(const Json& root, const Path& path, const Json* auth) const;
    [[nodiscard]] bool CanRead(const Tree& root, const Path& path, const Json* auth) const;
    // Whether `value` (already pruned) may be written at `path` of the stored tree `root`.
    [[nodiscard]] bool CanWrite(const Json& root, const Path& path, const Json& value, const Json* auth) const;
    [[nodiscard]] bool CanWrite(const Tree& root, const Path& path, const Json& value, const Json* auth) const;

    struct Node;

private:
    [[nodiscard]] bool CanRead(const Snapshot& root, const Path& path, const Json* auth) const;
    [[nodiscard]] bool CanWrite(const Snapshot& root, const Path& path, const Json& value, const Json* auth) const;
    std::unique_ptr<Node> root_;  // nullptr: open
};

}  // namespace ornamodb
