#pragma once
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DbQuery.h"

// The access rules' expressions as the reader leaves them for the evaluator. Internal
// to the rules: AccessRules.h is the public face.
namespace ornamodb::rules {

// What the reader knows of an expression's value before it is evaluated.
enum class Type : unsigned char { Any, Bool, Number, String, Null, Snapshot, List, Regex };

enum class Op : unsigned char {
    Literal, Auth, Data, NewData, Root, Var,
    Not, Neg, And, Or, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod,
    Member, Index,
    Child, Val, Exists, HasChild, HasChildren, IsNumber, IsString, IsBoolean, Matches,
};

struct Expr {
    Op op = Op::Literal;
    Type type = Type::Any;
    Json literal;      // Literal; HasChildren: the names asked for (null: any child)
    std::string name;  // Member
    size_t slot = 0;   // Var: which "$" key of the path
    std::vector<std::unique_ptr<Expr>> args;
    std::shared_ptr<const std::regex> regex;  // Matches
};
using ExprPtr = std::unique_ptr<Expr>;

// One .read, .write or .validate: a constant, or an expression.
struct Rule {
    bool constant = false;
    bool value = false;
    std::unique_ptr<Expr> expr;
};

// Which rule an expression is read for: newData is known only to .write and .validate.
enum class Kind : unsigned char { Read, Write, Validate };

}  // namespace ornamodb::rules
