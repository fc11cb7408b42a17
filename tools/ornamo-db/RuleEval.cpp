/*
 * Decides whether one parsed access rule holds, by walking its expression tree against the user,
 * snapshots and path keys of the scope. Eval and its typed helpers call each other: each node
 * yields a tagged Value, and a helper unwraps the one kind its caller needs or throws Fault.
 * Values are not converted between kinds, so a mismatch surfaces as inequality or as a Fault. A
 * Fault abandons the whole walk and ends in Holds, which answers false, so no part of a rule can
 * recover from it.
 */
#include "RuleEval.h"

#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <utility>

namespace ornamodb::rules {
namespace {

// A rule that cannot be evaluated (a member of null, a comparison of a text with a
// number...) is false, as on the hosted database.
struct Fault {};

// The result of one node: `kind` says which of the other fields counts. Scalars are copied in,
// while objects and arrays are pointed to.
struct Value {
    enum class Kind : unsigned char { Null, Bool, Number, String, Tree, Snap };
    Kind kind = Kind::Null;
    bool b = false;
    double n = 0;
    std::string s;
    const Json* tree = nullptr;  // an object or array (of `auth`, or a val())
    // Keeps the document that `tree` points into alive. It is null where somebody else holds the
    // JSON, as the caller does for `auth`.
    std::shared_ptr<const Json> owned;
    Snapshot snap;
};

// The owner is kept for objects and arrays alone, since a scalar's copy needs nothing behind it.
// JSON null falls to the default and stays Null.
Value FromJson(const Json& j, std::shared_ptr<const Json> owner = nullptr) {
    Value v;
    switch (j.type()) {
        case Json::value_t::boolean:
            v.kind = Value::Kind::Bool;
            v.b = j.get<bool>();
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            v.kind = Value::Kind::Number;
            v.n = j.get<double>();
            break;
        case Json::value_t::string:
            v.kind = Value::Kind::String;
            v.s = j.get_ref<const std::string&>();
            break;
        case Json::value_t::object:
        case Json::value_t::array:
            v.kind = Value::Kind::Tree;
            v.tree = &j;
            v.owned = std::move(owner);
            break;
        default:
            break;
    }
    return v;
}

// The length of a text as the rules count it: in UTF-16 units.
double Utf16Length(const std::string& s) {
    // Counts each byte that starts a character, and a four-byte character once more because UTF-16
    // needs two units for it. "a€😀" has 1 + 3 + 4 bytes and gives 1 + 1 + 2 = 4.
    double n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) n += 1;
        if ((c & 0xF8) == 0xF0) n += 1;
    }
    return n;
}

Value Eval(const Expr& e, const Scope& scope);

// There is no truthiness: null, 0 or a text here is a fault, not false. So `!auth.admin` fails the
// rule when a signed-in user has no such member, instead of passing it.
bool EvalBool(const Expr& e, const Scope& scope) {
    Value v = Eval(e, scope);
    if (v.kind != Value::Kind::Bool) throw Fault{};
    return v.b;
}

double EvalNumber(const Expr& e, const Scope& scope) {
    Value v = Eval(e, scope);
    if (v.kind != Value::Kind::Number) throw Fault{};
    return v.n;
}

std::string EvalString(const Expr& e, const Scope& scope) {
    Value v = Eval(e, scope);
    if (v.kind != Value::Kind::String) throw Fault{};
    return std::move(v.s);
}

Snapshot EvalSnap(const Expr& e, const Scope& scope) {
    Value v = Eval(e, scope);
    if (v.kind != Value::Kind::Snap) throw Fault{};
    return v.snap;
}

Value Bool(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.b = b;
    return v;
}

Value Number(double n) {
    Value v;
    v.kind = Value::Kind::Number;
    v.n = n;
    return v;
}

Value Snap(Snapshot s) {
    Value v;
    v.kind = Value::Kind::Snap;
    v.snap = s;
    return v;
}

// Values of different kinds are unequal, not a fault: `1 == '1'` is false, and `!=` on them is
// true.
bool Equal(const Value& a, const Value& b) {
    if (a.kind == Value::Kind::Snap || b.kind == Value::Kind::Snap) throw Fault{};
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.b == b.b;
        case Value::Kind::Number: return a.n == b.n;
        case Value::Kind::String: return a.s == b.s;
        // Identity, not content: two objects with the same members are equal only when both values
        // point at the same JSON node.
        case Value::Kind::Tree: return a.tree == b.tree;
        case Value::Kind::Snap: break;
    }
    return false;
}

// -1, 0, 1 for two numbers or two texts (2: unordered); throws for anything else.
int Order(const Value& a, const Value& b) {
    // Makes `<=` and `>=` true for null with null, and `<` and `>` false. Null against a number
    // still ends in the fault below.
    if (a.kind == Value::Kind::Null && b.kind == Value::Kind::Null) return 0;
    if (a.kind == Value::Kind::Number && b.kind == Value::Kind::Number) {
        if (std::isnan(a.n) || std::isnan(b.n)) return 2;  // every comparison with NaN is false
        return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
    }
    if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
        // Compares bytes, which for UTF-8 is code point order: 'Z' comes before 'a', and '10'
        // before '9'.
        const int c = a.s.compare(b.s);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    throw Fault{};
}

Value Eval(const Expr& e, const Scope& scope) {
    switch (e.op) {
        case Op::Literal: return FromJson(e.literal);
        // Without a signed-in user this is null, so `auth != null` is plainly false while
        // `auth.uid` is a fault.
        case Op::Auth: return scope.auth ? FromJson(*scope.auth) : Value{};
        case Op::Data: return Snap(scope.data);
        case Op::NewData: return Snap(scope.newData);
        case Op::Root: return Snap(scope.root);
        case Op::Var: {
            Value v;
            v.kind = Value::Kind::String;
            // The slot was fixed when the rule was read, so the scope's keys must stand in the
            // same order as the names given to the parser.
            v.s = (*scope.vars)[e.slot];
            return v;
        }
        case Op::Not: return Bool(!EvalBool(*e.args[0], scope));
        case Op::Neg: return Number(-EvalNumber(*e.args[0], scope));
        // The right side is evaluated only when the left is true, which lets `auth != null &&
        // auth.uid == $uid` stop before it takes a member of null.
        case Op::And: return Bool(EvalBool(*e.args[0], scope) && EvalBool(*e.args[1], scope));
        // A fault on the left is not rescued by the right: without a user, `auth.uid == 'x' ||
        // true` is false as a whole.
        case Op::Or: return Bool(EvalBool(*e.args[0], scope) || EvalBool(*e.args[1], scope));
        case Op::Eq: return Bool(Equal(Eval(*e.args[0], scope), Eval(*e.args[1], scope)));
        case Op::Ne: return Bool(!Equal(Eval(*e.args[0], scope), Eval(*e.args[1], scope)));
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: {
            const int c = Order(Eval(*e.args[0], scope), Eval(*e.args[1], scope));
            // The unordered answer must be taken out first, or 2 would count as greater in the
            // tests for `>` and `>=`.
            if (c == 2) return Bool(false);
            switch (e.op) {
                case Op::Lt: return Bool(c < 0);
                case Op::Le: return Bool(c <= 0);
                case Op::Gt: return Bool(c > 0);
                default: return Bool(c >= 0);
            }
        }
        case Op::Add: {
            Value a = Eval(*e.args[0], scope), b = Eval(*e.args[1], scope);
            if (a.kind == Value::Kind::Number && b.kind == Value::Kind::Number) return Number(a.n + b.n);
            if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
                a.s += b.s;
                return a;
            }
            throw Fault{};
        }
        case Op::Sub: return Number(EvalNumber(*e.args[0], scope) - EvalNumber(*e.args[1], scope));
        case Op::Mul: return Number(EvalNumber(*e.args[0], scope) * EvalNumber(*e.args[1], scope));
        case Op::Div: {
            const double a = EvalNumber(*e.args[0], scope), b = EvalNumber(*e.args[1], scope);
            // A zero divisor gives NaN, so `1 / 0 > 5` and `1 / 0 < 5` are both false, while `1 /
            // 0 != 5` is true.
            return Number(b == 0 ? std::nan("") : a / b);
        }
        case Op::Mod: {
            const double a = EvalNumber(*e.args[0], scope), b = EvalNumber(*e.args[1], scope);
            // The result takes the sign of the dividend: -7 % 3 is -1. A zero divisor gives NaN.
            return Number(std::fmod(a, b));
        }
        case Op::Member: {
            Value base = Eval(*e.args[0], scope);
            if (base.kind == Value::Kind::String && e.name == "length") return Number(Utf16Length(base.s));
            if (base.kind != Value::Kind::Tree || !base.tree->is_object()) throw Fault{};
            auto it = base.tree->find(e.name);
            // A missing member is null, not a fault, but a member of that null is one. The owner
            // is handed on so that a nested object outlives `base`.
            return it == base.tree->end() ? Value{} : FromJson(*it, base.owned);
        }
        case Op::Index: {
            Value base = Eval(*e.args[0], scope);
            Value index = Eval(*e.args[1], scope);
            if (base.kind == Value::Kind::String && index.kind == Value::Kind::String && index.s == "length")
                return Number(Utf16Length(base.s));
            if (base.kind != Value::Kind::Tree) throw Fault{};
            if (base.tree->is_object() && index.kind == Value::Kind::String) {
                auto it = base.tree->find(index.s);
                return it == base.tree->end() ? Value{} : FromJson(*it, base.owned);
            }
            if (base.tree->is_array() && index.kind == Value::Kind::Number) {
                // A negative, fractional, NaN or too large index reads as null. This must come
                // before the cast below, which is undefined for a negative number or NaN.
                if (index.n < 0 || index.n != std::floor(index.n) || index.n >= static_cast<double>(base.tree->size()))
                    return Value{};
                return FromJson((*base.tree)[static_cast<size_t>(index.n)], base.owned);
            }
            throw Fault{};
        }
        case Op::Child: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            const std::string path = EvalString(*e.args[1], scope);
            if (path.empty()) throw Fault{};
            return Snap(self.ChildPath(path));
        }
        case Op::Val: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            if (const Json* node = self.Node()) return FromJson(*node, self.Holder());
            // With no node to point at, the value is built here. An object or array then points
            // into this copy, so the copy is passed as its own owner to survive the return.
            auto owned = std::make_shared<const Json>(self.Val());
            return FromJson(*owned, owned);
        }
        case Op::Exists: return Bool(EvalSnap(*e.args[0], scope).Exists());
        case Op::HasChild: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            const std::string path = EvalString(*e.args[1], scope);
            if (path.empty()) throw Fault{};
            return Bool(self.ChildPath(path).Exists());
        }
        case Op::HasChildren: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            if (e.literal.is_null()) return Bool(self.HasChildren());
            // Each name asked for must exist, and may be a path such as 'b/c'. An empty list asks
            // for nothing and is true even for a snapshot without children.
            for (const Json& name : e.literal)
                if (!self.ChildPath(name.get_ref<const std::string&>()).Exists()) return Bool(false);
            return Bool(true);
        }
        case Op::IsNumber:
        case Op::IsString:
        case Op::IsBoolean: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            const Json* node = self.Node();
            if (!node) return Bool(false);
            return Bool(e.op == Op::IsNumber ? node->is_number()
                                             : (e.op == Op::IsString ? node->is_string() : node->is_boolean()));
        }
        // A match anywhere in the text is enough: /[0-9]+/ accepts 'a1b', and a rule about the
        // whole text needs ^ and $. The pattern works on bytes, so `.` covers half of 'é'.
        case Op::Matches: return Bool(std::regex_search(EvalString(*e.args[0], scope), *e.regex));
    }
    throw Fault{};
}

}  // namespace

// A constant rule has no expression, so it must be answered first. An expression whose value is
// not a boolean, such as `auth.admin` holding 1, is false as well.
bool Holds(const Rule& rule, const Scope& scope) {
    if (rule.constant) return rule.value;
    try {
        Value v = Eval(*rule.expr, scope);
        return v.kind == Value::Kind::Bool && v.b;
    } catch (const Fault&) {
        return false;
    }
}

}  // namespace ornamodb::rules
