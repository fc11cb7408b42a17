#pragma once
#include <memory>
#include <string>
#include <vector>

#include "DbQuery.h"
#include "RuleExpr.h"

// Reading one rule of a rules document. Internal to the rules.
namespace ornamodb::rules {

// A rule given as `text` (a boolean, or an expression in a text) at `place`, below
// the path's "$" keys `vars`. Throws DbError naming the place and column of anything
// it cannot check exactly.
[[nodiscard]] std::unique_ptr<Rule> ParseRule(const Json& text, const std::string& place,
                                              const std::vector<std::string>& vars, Kind kind);

// Whether a key of a rules document names a variable ("$name").
[[nodiscard]] bool IsVariableName(const std::string& key);

}  // namespace ornamodb::rules
