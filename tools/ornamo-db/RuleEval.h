#pragma once
#include <string_view>
#include <vector>

#include "DbQuery.h"
#include "RuleExpr.h"
#include "RuleView.h"

// Evaluating one rule. Internal to the rules.
namespace ornamodb::rules {

// What a rule sees: the signed-in user, the trees and the path's "$" keys.
struct Scope {
    const Json* auth = nullptr;
    Snapshot root, data, newData;
    const std::vector<std::string_view>* vars = nullptr;
};

// Whether `rule` holds; a rule that cannot be evaluated (a member of null, a
// comparison of a text with a number...) is false, as on the hosted database.
[[nodiscard]] bool Holds(const Rule& rule, const Scope& scope);

}  // namespace ornamodb::rules
