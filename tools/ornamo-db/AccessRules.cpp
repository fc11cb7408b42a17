/*
 * Decides whether a read or a write is allowed by a tree of access rules. Parse turns the JSON
 * document into nodes whose rule texts ExprParser compiles into typed expression trees, refusing
 * at load what it does not support. CanRead and CanWrite then walk from the root to the target,
 * keeping rules, snapshots and bound "$" keys in step. Snapshots look at the stored data, or at
 * the data as it would be after the write, without copying the database. An expression that cannot
 * be evaluated throws Fault, which Holds turns into a refusal.
 */
#include "AccessRules.h"

#include <charconv>
#include <cmath>
#include <map>
#include <regex>
#include <vector>

namespace ornamodb {
namespace {

// Null, {} and [] count as nothing stored, while false, 0 and an empty text do exist. The look is
// one level deep: {"a":null} counts as existing, which is why Prune works from the bottom up.
bool JsonExists(const Json* node) {
    return node && !node->is_null() && !((node->is_object() || node->is_array()) && node->empty());
}

// A stored child; arrays are read as objects keyed by index, as the database keeps them.
const Json* ChildOf(const Json* node, std::string_view key) {
    // The result points into the node given, so it lives no longer than that node.
    if (!node) return nullptr;
    if (node->is_object()) {
        auto it = node->find(std::string(key));
        return it == node->end() || it->is_null() ? nullptr : &*it;
    }
    if (node->is_array()) {
        // An index has one spelling: "0" and "10" are read, "01" and the empty key are not.
        if (key.empty() || (key[0] == '0' && key.size() > 1)) return nullptr;
        size_t index = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
        // The whole key has to be digits and in range, so "1x", a number too large for size_t and
        // an index past the end all find nothing.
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

// The snapshot borrows the node; the caller keeps the JSON alive as long as the snapshot or its
// children are in use.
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
    // All three are cleared first, so afterwards at most one of tree and json is set; a node with
    // neither an interior nor a text leaves both null, which reads as nothing stored. Code that
    // finds tree_ set relies on its inner being set too.
    tree = nullptr;
    json = nullptr;
    parsed.reset();
    if (node.inner) {
        tree = &node;
    } else if (node.Leaf()) {
        parsed = std::make_shared<const Json>(Json::parse(node.text));
        json = parsed.get();
    }
}

}  // namespace

// The tree is borrowed like a JSON root. A leaf at the root is parsed here once and then shared by
// the copies of the snapshot.
Snapshot Snapshot::Of(const Tree& tree) {
    Snapshot s;
    TakeTreeNode(tree.Root(), s.tree_, s.node_, s.parsed_);
    return s;
}

Snapshot Snapshot::After(const Json& root, const Path& path, const Json& value) {
    return After(Of(&root), path, value);
}

// Describes the data after the write without applying it. The path and the value are kept by
// address, so both must outlive the snapshot. For a write to a/b, the root and a are Ancestor, b
// and what lies under it are Written, and siblings stay Plain.
Snapshot Snapshot::After(const Snapshot& root, const Path& path, const Json& value) {
    Snapshot s;
    // A write to the root replaces everything, so nothing of the stored side is kept.
    if (path.empty()) {
        s.mode_ = Mode::Written;
        s.node_ = &value;
        return s;
    }
    s = root;
    s.mode_ = Mode::Ancestor;
    s.path_ = &path;
    s.value_ = &value;
    s.depth_ = 0;
    return s;
}

// The child comes back in Plain mode; Child sets another mode when the write passes through it. An
// interior of a Tree holds named children, so objectsOnly matters for the JSON side alone.
Snapshot Snapshot::StoredChild(std::string_view key, bool objectsOnly) const {
    Snapshot s;
    if (tree_) {
        const auto& children = tree_->inner->children;
        auto it = children.find(std::string(key));
        if (it != children.end()) TakeTreeNode(it->second, s.tree_, s.node_, s.parsed_);
        return s;
    }
    s.node_ = objectsOnly ? MemberOf(node_, key) : ChildOf(node_, key);
    // The child points into the parsed text its parent holds, so it shares that text and stays
    // valid after the parent is gone.
    if (s.node_) s.parsed_ = parsed_;
    return s;
}

bool Snapshot::StoredExists() const { return tree_ != nullptr || JsonExists(node_); }

// Builds or copies the value, which for a large interior is costly; Node() gives the cheaper view
// where one exists.
Json Snapshot::StoredVal() const {
    if (tree_) return NodeJson(*tree_);
    return JsonExists(node_) ? *node_ : Json();
}

Snapshot Snapshot::Child(std::string_view key) const {
    Snapshot s;
    switch (mode_) {
        case Mode::Plain: return StoredChild(key, false);
        // Below the written node only the new value counts; the stored data there is replaced as a
        // whole.
        case Mode::Written:
            s.mode_ = Mode::Written;
            s.node_ = ChildOf(node_, key);
            return s;
        case Mode::Ancestor:
            // Off the written path the stored child still stands, but only if its parent was an
            // object. With [1,2] stored at a and a write to a/x, a/0 reads as absent.
            if (key != (*path_)[depth_]) return StoredChild(key, true);
            // The last key of the path leads to the written value itself, whatever was stored
            // there.
            if (depth_ + 1 == path_->size()) {
                s.mode_ = Mode::Written;
                s.node_ = value_;
                return s;
            }
            // The stored side may be empty here, as when a write creates its parents. The mode and
            // path are set all the same, so the walk still reaches the written value.
            s = StoredChild(key, true);
            s.mode_ = Mode::Ancestor;
            s.path_ = path_;
            s.value_ = value_;
            s.depth_ = depth_ + 1;
            return s;
    }
    return s;
}

// Empty parts are skipped, so "a//b", "/a/b" and "a/b/" all lead to the same node, and an empty
// path gives the snapshot itself.
Snapshot Snapshot::ChildPath(std::string_view path) const {
    Snapshot at = *this;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (!part.empty()) at = at.Child(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return at;
}

// Above the write, a node exists if the child on the path exists afterwards or if any other stored
// child does. With {"a":{"b":1}} stored and null written to a/b, b is gone, a has nothing else,
// and so neither a nor the root exists.
bool Snapshot::Exists() const {
    if (mode_ == Mode::Written) return JsonExists(node_);
    if (mode_ == Mode::Plain) return StoredExists();
    const std::string& key = (*path_)[depth_];
    if (Child(key).Exists()) return true;
    if (tree_) {
        for (const auto& [name, child] : tree_->inner->children)
            if (name != key && !child.Missing()) return true;
        return false;
    }
    // A stored scalar or array is replaced by the write passing through it and adds no siblings.
    if (!node_ || !node_->is_object()) return false;
    for (auto it = node_->begin(); it != node_->end(); ++it)
        if (it.key() != key && JsonExists(&it.value())) return true;
    return false;
}

bool Snapshot::HasChildren() const {
    // A node above the write can only be an object, so existing and having children are the same
    // for it.
    if (mode_ == Mode::Ancestor) return Exists();
    if (tree_) return true;
    return JsonExists(node_) && (node_->is_object() || node_->is_array());
}

// Above the write, the stored value is copied and the child on the path is laid over it, level by
// level. With {"a":{"b":1,"c":2}} stored and 5 written to a/b, the value of a is {"b":5,"c":2}.
Json Snapshot::Val() const {
    if (mode_ == Mode::Written) return JsonExists(node_) ? *node_ : Json();
    if (mode_ == Mode::Plain) return StoredVal();
    const std::string& key = (*path_)[depth_];
    // A stored scalar or array gives way to an empty object, in line with Exists and Child.
    Json out = tree_ || (node_ && node_->is_object()) ? StoredVal() : Json::object();
    Json child = Child(key).Val();
    if (child.is_null())
        out.erase(key);
    else
        out[key] = std::move(child);
    // An object left without members is reported as null, as the database keeps no empty nodes.
    return out.empty() ? Json() : out;
}

// Gives the value in place when it exists as one JSON value, else null. Null therefore means
// either that nothing is there or that the value is spread over several pieces; callers that need
// the difference ask Exists or Val.
const Json* Snapshot::Node() const {
    // A Tree's interior is not one JSON value: val() puts it together, is*() know it is an object.
    return mode_ != Mode::Ancestor && !tree_ && JsonExists(node_) ? node_ : nullptr;
}

// Removes what the database would not store, children first, so that an object emptied by its
// children goes as well: {"a":{"b":null},"c":1} becomes {"c":1}.
void Prune(Json& value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            Prune(it.value());
            if (it->is_null())
                it = value.erase(it);
            else
                ++it;
        }
        if (value.empty()) value = nullptr;
    } else if (value.is_array()) {
        // Nulls inside an array stay while any item is left, because removing one would shift the
        // indexes after it: [null,5] keeps 5 at index 1.
        bool any = false;
        for (Json& item : value) {
            Prune(item);
            any = any || !item.is_null();
        }
        if (!any) value = nullptr;  // an array of nothing is nothing, as an empty object
    }
}

// ---------------------------------------------------------------------------
// Expressions

namespace {

// What the reader knows of an expression's value before it is evaluated.
enum class Type : unsigned char { Any, Bool, Number, String, Null, Snapshot, List, Regex };

// Eval has a case for each of these and no default, so a compiler can warn when a new one is left
// out there.
enum class Op : unsigned char {
    Literal, Auth, Data, NewData, Root, Var,
    Not, Neg, And, Or, Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod,
    Member, Index,
    Child, Val, Exists, HasChild, HasChildren, IsNumber, IsString, IsBoolean, Matches,
};

// One node of a compiled rule. The parser fills it once and evaluation only reads it.
struct Expr {
    Op op = Op::Literal;
    // Any means that the type shows only at evaluation, as for auth or val(); the Eval helpers
    // then check the value itself.
    Type type = Type::Any;
    Json literal;      // Literal; HasChildren: the names asked for (null: any child)
    std::string name;  // Member
    size_t slot = 0;   // Var: which "$" key of the path
    // Operands in reading order; for a method or an access the first is what it is applied to and
    // the second, if there is one, its argument.
    std::vector<std::unique_ptr<Expr>> args;
    std::shared_ptr<const std::regex> regex;  // Matches
};
using ExprPtr = std::unique_ptr<Expr>;

}  // namespace

// A rule is either a constant, with its answer in value, or an expression, with expr set.
struct Rule {
    bool constant = false;
    bool value = false;
    std::unique_ptr<Expr> expr;
};

// A null rule was not declared at this node, which is different from a rule that says false: an
// undeclared .validate passes, a false one refuses.
struct AccessRules::Node {
    std::unique_ptr<Rule> read, write, validate;
    std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
    std::unique_ptr<Node> wildcard;  // the "$name" child

    // A named child wins over the "$" child: with "admin" and "$user" side by side, the key admin
    // gets the first and binds no variable. isWildcard is also true when nothing is found, so
    // callers look at the pointer first.
    [[nodiscard]] const Node* Find(std::string_view key, bool& isWildcard) const {
        auto it = children.find(key);
        isWildcard = it == children.end();
        return isWildcard ? wildcard.get() : it->second.get();
    }
};

namespace {

enum class Kind : unsigned char { Read, Write, Validate };

// "$" counts as a letter here so that path variables are read as ordinary names; IsVariableName
// keeps it to the front of a declared key.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(char c) {
    std::string out(3, '\'');
    out[1] = c;
    return out;
}

std::string TypeName(Type t) {
    switch (t) {
        case Type::Any: return "a value";
        case Type::Bool: return "a boolean";
        case Type::Number: return "a number";
        case Type::String: return "a text";
        case Type::Null: return "null";
        case Type::Snapshot: return "a snapshot";
        case Type::List: return "a list";
        case Type::Regex: return "a regular expression";
    }
    return "a value";
}

// Writes one to four bytes by the size of the code point. U+00E9 takes two: 0xC0 | 3 = 0xC3, then
// 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one rule expression: literals, `auth`, `data`, `newData`, `root`, the
// path's "$" keys, member and index access, the snapshot methods, text `length`
// and `matches()`, arithmetic, comparisons, `!`, `&&` and `||`. Anything else is
// refused with its column.
class ExprParser {
public:
    // The text is viewed and vars is held by reference, so both must outlive the parser. The kind
    // decides whether newData may be named.
    ExprParser(std::string_view text, std::string place, const std::vector<std::string>& vars, Kind kind)
        : text_(text), place_(std::move(place)), vars_(vars), kind_(kind) {}

    // The grammar runs from ParseOr, which binds loosest, down to ParsePrimary. The whole text
    // must be used up: "true false" fails at column 6. A result of type Any is let through, and
    // Holds refuses it if it turns out not to be a boolean.
    ExprPtr ParseRule() {
        ExprPtr e = ParseOr();
        SkipSpace();
        if (pos_ < text_.size()) Fail(pos_, "unexpected " + Quoted(text_[pos_]));
        if (e->type != Type::Bool && e->type != Type::Any) Fail(0, "the rule is " + TypeName(e->type) + ", not a boolean");
        return e;
    }

private:
    // Positions count from zero inside the parser and from one in messages, in bytes of the rule
    // text.
    [[noreturn]] void Fail(size_t at, const std::string& message) const {
        throw DbError(place_ + ", column " + std::to_string(at + 1) + ": " + message);
    }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Consumes `op` when it comes next (and is not the start of a longer operator).
    bool Take(std::string_view op) {
        // Spaces are skipped even when the operator does not match, so pos_ then stands on the
        // next token. Callers rely on that when they look at the character themselves.
        SkipSpace();
        if (text_.substr(pos_, op.size()) != op) return false;
        const char after = pos_ + op.size() < text_.size() ? text_[pos_ + op.size()] : '\0';
        // Keeps "<" from taking the front of "<=" and "!" the front of "!=", which would leave a
        // stray "=" behind.
        if ((op == "=" || op == "!" || op == "<" || op == ">") && after == '=') return false;
        if ((op == "&" && after == '&') || (op == "|" && after == '|')) return false;
        pos_ += op.size();
        return true;
    }

    void Expect(char c) {
        SkipSpace();
        if (pos_ >= text_.size() || text_[pos_] != c)
            Fail(pos_, std::string("expected '") + c + "'" + (pos_ >= text_.size() ? " at the end" : ""));
        ++pos_;
    }

    static ExprPtr Make(Op op, Type type) {
        auto e = std::make_unique<Expr>();
        e->op = op;
        e->type = type;
        return e;
    }

    // Checks an operand as far as its type is known. Any passes when some plain type is allowed,
    // but not where a snapshot, list or regular expression is needed, since no value found at
    // evaluation can be one of those.
    void NeedType(const Expr& e, size_t at, std::initializer_list<Type> allowed, const std::string& what) const {
        if (e.type == Type::Any) {
            for (Type t : allowed)
                if (t != Type::Snapshot && t != Type::List && t != Type::Regex) return;
        }
        for (Type t : allowed)
            if (e.type == t) return;
        Fail(at, what + " cannot take " + TypeName(e.type));
    }

    ExprPtr Binary(Op op, Type type, ExprPtr left, ExprPtr right) {
        ExprPtr e = Make(op, type);
        e->args.push_back(std::move(left));
        e->args.push_back(std::move(right));
        return e;
    }

    ExprPtr ParseOr() {
        // Operators of one level group to the left: a || b || c becomes (a || b) || c. The other
        // binary levels below work the same way.
        ExprPtr left = ParseAnd();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            if (!Take("||")) return left;
            ExprPtr right = ParseAnd();
            // The operands are checked once the right one is read, but the message points at the
            // operator.
            NeedType(*left, at, {Type::Bool}, "'||'");
            NeedType(*right, at, {Type::Bool}, "'||'");
            left = Binary(Op::Or, Type::Bool, std::move(left), std::move(right));
        }
    }

    ExprPtr ParseAnd() {
        ExprPtr left = ParseEquality();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            if (!Take("&&")) return left;
            ExprPtr right = ParseEquality();
            NeedType(*left, at, {Type::Bool}, "'&&'");
            NeedType(*right, at, {Type::Bool}, "'&&'");
            left = Binary(Op::And, Type::Bool, std::move(left), std::move(right));
        }
    }

    ExprPtr ParseEquality() {
        ExprPtr left = ParseRelational();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            Op op;
            // The longer spelling is tried first, as "==" would match the front of "===". Both
            // mean the same comparison, without conversion.
            if (Take("===") || Take("=="))
                op = Op::Eq;
            else if (Take("!==") || Take("!="))
                op = Op::Ne;
            else
                return left;
            ExprPtr right = ParseRelational();
            for (const Expr* side : {left.get(), right.get()})
                NeedType(*side, at, {Type::Bool, Type::Number, Type::String, Type::Null}, "a comparison");
            left = Binary(op, Type::Bool, std::move(left), std::move(right));
        }
    }

    ExprPtr ParseRelational() {
        ExprPtr left = ParseAdditive();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            Op op;
            if (Take("<="))
                op = Op::Le;
            else if (Take(">="))
                op = Op::Ge;
            else if (Take("<"))
                op = Op::Lt;
            else if (Take(">"))
                op = Op::Gt;
            else
                return left;
            ExprPtr right = ParseAdditive();
            for (const Expr* side : {left.get(), right.get()})
                NeedType(*side, at, {Type::Number, Type::String, Type::Null}, "a comparison");
            left = Binary(op, Type::Bool, std::move(left), std::move(right));
        }
    }

    ExprPtr ParseAdditive() {
        ExprPtr left = ParseMultiplicative();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            Op op;
            if (Take("+"))
                op = Op::Add;
            else if (Take("-"))
                op = Op::Sub;
            else
                return left;
            ExprPtr right = ParseMultiplicative();
            Type type = Type::Number;
            if (op == Op::Add) {
                for (const Expr* side : {left.get(), right.get()})
                    NeedType(*side, at, {Type::Number, Type::String}, "'+'");
                // Two operands of the same known type keep it. Otherwise the type is Any and Eval
                // decides, so a number added to an auth member is checked only when the rule runs.
                type = left->type == right->type ? left->type : Type::Any;
            } else {
                for (const Expr* side : {left.get(), right.get()}) NeedType(*side, at, {Type::Number}, "'-'");
            }
            left = Binary(op, type, std::move(left), std::move(right));
        }
    }

    ExprPtr ParseMultiplicative() {
        ExprPtr left = ParseUnary();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            Op op;
            if (Take("*"))
                op = Op::Mul;
            else if (Take("/"))
                op = Op::Div;
            else if (Take("%"))
                op = Op::Mod;
            else
                return left;
            ExprPtr right = ParseUnary();
            for (const Expr* side : {left.get(), right.get()})
                NeedType(*side, at, {Type::Number}, Quoted(text_[at]));
            left = Binary(op, Type::Number, std::move(left), std::move(right));
        }
    }

    ExprPtr ParseUnary() {
        SkipSpace();
        const size_t at = pos_;
        // Bounds the reader's and the evaluator's recursion.
        struct Nesting {
            // Counts through a reference to depth_ and counts back in the destructor, so each way
            // out of ParseUnary, a throw included, restores it. Parentheses, indexes and method
            // arguments come back through here too.
            explicit Nesting(int& depth) : depth(++depth) {}
            ~Nesting() { --depth; }
            int& depth;
        } nesting(depth_);
        // A bare true is at depth 1 and each pair of parentheses adds one, so 63 pairs around it
        // still pass and 64 do not.
        if (depth_ > MAX_NESTING) Fail(at, "the expression is nested too deeply");
        if (Take("!")) {
            // The operand is one unary expression, so !a == b reads as (!a) == b, while !a.b
            // negates the member.
            ExprPtr operand = ParseUnary();
            NeedType(*operand, at, {Type::Bool}, "'!'");
            ExprPtr e = Make(Op::Not, Type::Bool);
            e->args.push_back(std::move(operand));
            return e;
        }
        if (Take("-")) {
            ExprPtr operand = ParseUnary();
            NeedType(*operand, at, {Type::Number}, "'-'");
            ExprPtr e = Make(Op::Neg, Type::Number);
            e->args.push_back(std::move(operand));
            return e;
        }
        return ParsePostfix();
    }

    // Reads a value and then any chain of [..], .name and .name(..), wrapping what it has so far
    // at each step: auth.token.email becomes Member(Member(auth, token), email).
    ExprPtr ParsePostfix() {
        ExprPtr e = ParsePrimary();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            if (Take("[")) {
                ExprPtr index = ParseOr();
                Expect(']');
                // Only a value of unknown type may be indexed; a snapshot is refused here, as its
                // children are read by child().
                if (e->type != Type::Any) Fail(at, "'[ ]' cannot be used on " + TypeName(e->type));
                NeedType(*index, at, {Type::String, Type::Number}, "'[ ]'");
                ExprPtr access = Make(Op::Index, Type::Any);
                access->args.push_back(std::move(e));
                access->args.push_back(std::move(index));
                e = std::move(access);
                continue;
            }
            if (!Take(".")) return e;
            SkipSpace();
            const size_t nameAt = pos_;
            while (pos_ < text_.size() && IsIdentPart(text_[pos_])) ++pos_;
            const std::string name(text_.substr(nameAt, pos_ - nameAt));
            if (name.empty() || !IsIdentStart(name[0])) Fail(nameAt, "expected a name after '.'");
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == '(') {
                ++pos_;
                e = ParseMethod(std::move(e), name, nameAt);
                continue;
            }
            // On a known text, length is a number already at load. On a value of type Any it
            // becomes a plain member access, and Eval gives the text length if the value proves to
            // be a text.
            if (e->type == Type::String && name == "length") {
                ExprPtr access = Make(Op::Member, Type::Number);
                access->name = name;
                access->args.push_back(std::move(e));
                e = std::move(access);
                continue;
            }
            if (e->type == Type::Snapshot)
                Fail(nameAt, "a snapshot has no member '" + name + "' (child('" + name + "') reads a child)");
            if (e->type != Type::Any) Fail(nameAt, TypeName(e->type) + " has no member '" + name + "'");
            ExprPtr access = Make(Op::Member, Type::Any);
            access->name = name;
            access->args.push_back(std::move(e));
            e = std::move(access);
        }
    }

    // After "name(": the method's arguments and ")".
    ExprPtr ParseMethod(ExprPtr self, const std::string& name, size_t at) {
        static const std::map<std::string, std::pair<Op, Type>, std::less<>> SNAPSHOT_METHODS = {
            {"child", {Op::Child, Type::Snapshot}},      {"val", {Op::Val, Type::Any}},
            {"exists", {Op::Exists, Type::Bool}},        {"hasChild", {Op::HasChild, Type::Bool}},
            {"hasChildren", {Op::HasChildren, Type::Bool}}, {"isNumber", {Op::IsNumber, Type::Bool}},
            {"isString", {Op::IsString, Type::Bool}},    {"isBoolean", {Op::IsBoolean, Type::Bool}},
        };
        // matches() stands apart because its argument is a regular expression literal, which the
        // expression grammar cannot read.
        if (name == "matches") {
            NeedType(*self, at, {Type::String}, "matches()");
            ExprPtr e = Make(Op::Matches, Type::Bool);
            e->regex = ParseRegex();
            Expect(')');
            e->args.push_back(std::move(self));
            return e;
        }
        auto it = SNAPSHOT_METHODS.find(name);
        if (it == SNAPSHOT_METHODS.end()) Fail(at, "the method " + name + "() is not supported by this server");
        // A value of type Any is refused as well: auth.exists() fails at load, since only a
        // snapshot has these methods.
        if (self->type != Type::Snapshot) Fail(at, name + "() needs a snapshot, not " + TypeName(self->type));
        ExprPtr e = Make(it->second.first, it->second.second);
        e->args.push_back(std::move(self));
        SkipSpace();
        const size_t argAt = pos_;
        if (e->op == Op::Child || e->op == Op::HasChild) {
            ExprPtr arg = ParseOr();
            NeedType(*arg, argAt, {Type::String}, name + "()");
            e->args.push_back(std::move(arg));
        } else if (e->op == Op::HasChildren && !(pos_ < text_.size() && text_[pos_] == ')')) {
            e->literal = ParseNameList();
        }
        Expect(')');
        return e;
    }

    // hasChildren's list: [ 'a', 'b/c', ... ] of literal texts.
    Json ParseNameList() {
        SkipSpace();
        const size_t at = pos_;
        if (!Take("[")) Fail(at, "hasChildren() takes a list of names in [ ]");
        Json names = Json::array();
        SkipSpace();
        if (Take("]")) return names;
        for (;;) {
            SkipSpace();
            const size_t itemAt = pos_;
            // Only literal texts are accepted, so the names are fixed at load and Eval has nothing
            // to compute for them.
            if (pos_ >= text_.size() || (text_[pos_] != '\'' && text_[pos_] != '"'))
                Fail(itemAt, "hasChildren() takes literal names");
            names.push_back(ParseString());
            if (Take("]")) return names;
            if (!Take(",")) Fail(pos_, "expected ',' or ']'");
        }
    }

    std::shared_ptr<const std::regex> ParseRegex() {
        SkipSpace();
        const size_t at = pos_;
        if (pos_ >= text_.size() || text_[pos_] != '/') Fail(at, "matches() takes a regular expression /.../");
        ++pos_;
        std::string pattern;
        // Inside [ ] a slash does not end the expression, so /[/]x/ has the pattern [/]x.
        bool inClass = false;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(at, "the regular expression is not closed");
            const char c = text_[pos_++];
            if (c == '\\') {
                if (pos_ >= text_.size()) Fail(at, "the regular expression is not closed");
                // An escape is copied with its backslash, because the regex library reads it
                // itself. Taking both characters at once also keeps \/ from ending the expression.
                pattern += c;
                pattern += text_[pos_++];
                continue;
            }
            if (c == '[') inClass = true;
            if (c == ']') inClass = false;
            if (c == '/' && !inClass) break;
            pattern += c;
        }
        auto flags = std::regex::ECMAScript;
        while (pos_ < text_.size() && IsIdentPart(text_[pos_])) {
            // The one flag known is i. Any other letter or digit right after the closing slash is
            // refused rather than ignored.
            if (text_[pos_] != 'i') Fail(pos_, "the regular expression flag " + Quoted(text_[pos_]) + " is not supported");
            flags |= std::regex::icase;
            ++pos_;
        }
        try {
            return std::make_shared<const std::regex>(pattern, flags);
        } catch (const std::regex_error&) {
            // The library's error becomes a DbError, so the message has the place and column like
            // the others.
            Fail(at, "the regular expression is not valid");
        }
    }

    // The caller has checked that pos_ stands on a quote; the text runs to the next unescaped
    // quote of the same kind.
    std::string ParseString() {
        const size_t at = pos_;
        const char quote = text_[pos_++];
        std::string out;
        for (;;) {
            if (pos_ >= text_.size()) Fail(at, "the text is not closed");
            const char c = text_[pos_++];
            if (c == quote) return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) Fail(at, "the text is not closed");
            const char e = text_[pos_++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case '0': out += '\0'; break;
                case 'u': {
                    // pos_ is already past the "u", so pos_ - 2 points the message at the
                    // backslash.
                    if (pos_ + 4 > text_.size()) Fail(pos_ - 2, "a \\u escape needs four hex digits");
                    uint32_t cp = 0;
                    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, cp, 16);
                    // All four characters must be hex digits: from_chars stops early at the g of
                    // 00g1, and the escape is refused.
                    if (ec != std::errc() || end != text_.data() + pos_ + 4) Fail(pos_ - 2, "a \\u escape needs four hex digits");
                    // Surrogates have no UTF-8 form of their own, so a character beyond U+FFFF is
                    // written directly in the text and not as a pair of escapes.
                    if (cp >= 0xD800 && cp <= 0xDFFF) Fail(pos_ - 2, "a \\u escape of half a character");
                    pos_ += 4;
                    AppendUtf8(out, cp);
                    break;
                }
                default: out += e; break;  // \\ \' \" \/ and the like stand for themselves
            }
        }
    }

    ExprPtr ParsePrimary() {
        SkipSpace();
        const size_t at = pos_;
        if (pos_ >= text_.size()) Fail(at, "the rule ends where a value was expected");
        const char c = text_[pos_];
        if (Take("(")) {
            ExprPtr e = ParseOr();
            Expect(')');
            return e;
        }
        if (c == '\'' || c == '"') {
            ExprPtr e = Make(Op::Literal, Type::String);
            e->literal = ParseString();
            return e;
        }
        // A number may start with a dot, as .5 does. A minus sign is not part of it; ParseUnary
        // handles that.
        if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
            size_t end = pos_;
            while (end < text_.size() && (IsDigit(text_[end]) || text_[end] == '.')) ++end;
            if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
                ++end;
                if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
                while (end < text_.size() && IsDigit(text_[end])) ++end;
            }
            // Refuses 12abc as a whole instead of reading 12 and tripping over the rest.
            if (end < text_.size() && IsIdentPart(text_[end])) Fail(end, "unexpected " + Quoted(text_[end]) + " in a number");
            double value = 0;
            auto [stop, ec] = std::from_chars(text_.data() + pos_, text_.data() + end, value);
            // The scan above is generous and this check is strict: from_chars stops at the second
            // dot of 1.2.3 and at the e of 1e, short of the end, so both are refused.
            if (ec != std::errc() || stop != text_.data() + end) Fail(at, "not a number");
            pos_ = end;
            ExprPtr e = Make(Op::Literal, Type::Number);
            e->literal = value;
            return e;
        }
        if (IsIdentStart(c)) {
            size_t end = pos_;
            while (end < text_.size() && IsIdentPart(text_[end])) ++end;
            const std::string name(text_.substr(pos_, end - pos_));
            pos_ = end;
            return Identifier(name, at);
        }
        Fail(at, "unexpected " + Quoted(c));
    }

    ExprPtr Identifier(const std::string& name, size_t at) {
        if (name == "true" || name == "false") {
            ExprPtr e = Make(Op::Literal, Type::Bool);
            e->literal = name == "true";
            return e;
        }
        // A new Expr has a null literal, so nothing has to be set for null.
        if (name == "null") return Make(Op::Literal, Type::Null);
        if (name == "auth") return Make(Op::Auth, Type::Any);
        if (name == "root") return Make(Op::Root, Type::Snapshot);
        if (name == "data") return Make(Op::Data, Type::Snapshot);
        if (name == "newData") {
            // A read has no data after a write, so the name is refused at load instead of giving
            // an empty snapshot.
            if (kind_ == Kind::Read) Fail(at, "newData is known only to .write and .validate");
            return Make(Op::NewData, Type::Snapshot);
        }
        if (name[0] == '$') {
            // The slot is the place of the "$" key among those bound from the root down. CanRead,
            // CanWrite and ValidateBelow push the actual keys in that same order, and Eval depends
            // on it.
            for (size_t i = 0; i < vars_.size(); ++i) {
                if (vars_[i] == name) {
                    ExprPtr e = Make(Op::Var, Type::String);
                    e->slot = i;
                    return e;
                }
            }
            Fail(at, "unknown variable " + name + " (no key of the path is called so)");
        }
        Fail(at, "the name '" + name + "' is not supported by this server");
    }

    static constexpr int MAX_NESTING = 64;

    std::string_view text_;
    size_t pos_ = 0;
    int depth_ = 0;
    std::string place_;
    const std::vector<std::string>& vars_;
    Kind kind_;
};

// ---------------------------------------------------------------------------
// Evaluation

// A rule that cannot be evaluated (a member of null, a comparison of a text with a
// number...) is false, as on the hosted database.
struct Fault {};

// The result of evaluating an expression. The kind says which one of the other fields counts.
struct Value {
    enum class Kind : unsigned char { Null, Bool, Number, String, Tree, Snap };
    Kind kind = Kind::Null;
    bool b = false;
    double n = 0;
    std::string s;
    const Json* tree = nullptr;  // an object or array (of `auth`, or a val())
    // Keeps the JSON behind tree alive when the value holds it itself; it is null when the
    // caller's data or the rule does.
    std::shared_ptr<const Json> owned;
    Snapshot snap;
};

// Scalars are copied and containers only pointed to, so a caller passes an owner when nothing else
// keeps the container alive. Every number becomes a double, so integers beyond 2^53 can lose their
// last digits.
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
    double n = 0;
    for (unsigned char c : s) {
        // Each byte that is not a continuation byte starts a character and counts one. A four-byte
        // character counts one more for its surrogate pair, so a two-byte accented letter has
        // length 1 and an emoji such as U+1F600 length 2.
        if ((c & 0xC0) != 0x80) n += 1;
        if ((c & 0xF8) == 0xF0) n += 1;
    }
    return n;
}

// What the names in a rule stand for at one node. The walkers reuse a single Scope and set data
// and newData anew for each node before judging its rules.
struct Scope {
    // Null when the request is not signed in, which rules see as auth == null.
    const Json* auth = nullptr;
    Snapshot root, data, newData;
    // The texts are views of keys in the path or the written value, valid while the check runs.
    const std::vector<std::string_view>* vars = nullptr;
};

Value Eval(const Expr& e, const Scope& scope);

bool EvalBool(const Expr& e, const Scope& scope) {
    Value v = Eval(e, scope);
    // Nothing is converted to a boolean: null, 0 or a text in its place is a fault, which refuses
    // the whole rule.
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

bool Equal(const Value& a, const Value& b) {
    if (a.kind == Value::Kind::Snap || b.kind == Value::Kind::Snap) throw Fault{};
    // Values of different kinds are unequal rather than a fault, so 1 == '1' is false and auth !=
    // null works on a missing sign-in.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.b == b.b;
        case Value::Kind::Number: return a.n == b.n;
        case Value::Kind::String: return a.s == b.s;
        // Objects and arrays are compared by address, not by content.
        case Value::Kind::Tree: return a.tree == b.tree;
        case Value::Kind::Snap: break;
    }
    return false;
}

// -1, 0, 1 for two numbers or two texts (2: unordered); throws for anything else.
int Order(const Value& a, const Value& b) {
    // Two nulls are equal in order, so null <= null holds, while null < 1 is a fault.
    if (a.kind == Value::Kind::Null && b.kind == Value::Kind::Null) return 0;
    if (a.kind == Value::Kind::Number && b.kind == Value::Kind::Number) {
        if (std::isnan(a.n) || std::isnan(b.n)) return 2;  // every comparison with NaN is false
        return a.n < b.n ? -1 : (a.n > b.n ? 1 : 0);
    }
    if (a.kind == Value::Kind::String && b.kind == Value::Kind::String) {
        // Texts are compared byte by byte, which for UTF-8 is the order of the code points.
        const int c = a.s.compare(b.s);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    throw Fault{};
}

Value Eval(const Expr& e, const Scope& scope) {
    switch (e.op) {
        // A literal belongs to the compiled rule, which outlives the evaluation, so no owner is
        // passed.
        case Op::Literal: return FromJson(e.literal);
        case Op::Auth: return scope.auth ? FromJson(*scope.auth) : Value{};
        case Op::Data: return Snap(scope.data);
        case Op::NewData: return Snap(scope.newData);
        case Op::Root: return Snap(scope.root);
        case Op::Var: {
            Value v;
            v.kind = Value::Kind::String;
            v.s = (*scope.vars)[e.slot];
            return v;
        }
        case Op::Not: return Bool(!EvalBool(*e.args[0], scope));
        case Op::Neg: return Number(-EvalNumber(*e.args[0], scope));
        // The right side is evaluated only if the left is true, so auth != null && auth.uid ==
        // $uid does not fault on a request without a sign-in.
        case Op::And: return Bool(EvalBool(*e.args[0], scope) && EvalBool(*e.args[1], scope));
        // A fault on the left ends the rule even if the right side would be true, so the operand
        // that can fault belongs second.
        case Op::Or: return Bool(EvalBool(*e.args[0], scope) || EvalBool(*e.args[1], scope));
        case Op::Eq: return Bool(Equal(Eval(*e.args[0], scope), Eval(*e.args[1], scope)));
        case Op::Ne: return Bool(!Equal(Eval(*e.args[0], scope), Eval(*e.args[1], scope)));
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge: {
            const int c = Order(Eval(*e.args[0], scope), Eval(*e.args[1], scope));
            // Order gives 2 when one side is NaN, and all four comparisons are then false.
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
            // Division by zero gives NaN instead of infinity, so 5 / 0 > 1 is false.
            return Number(b == 0 ? std::nan("") : a / b);
        }
        case Op::Mod: {
            const double a = EvalNumber(*e.args[0], scope), b = EvalNumber(*e.args[1], scope);
            // The result has the sign of the left side, -7 % 3 being -1; a zero on the right gives
            // NaN.
            return Number(std::fmod(a, b));
        }
        case Op::Member: {
            Value base = Eval(*e.args[0], scope);
            if (base.kind == Value::Kind::String && e.name == "length") return Number(Utf16Length(base.s));
            if (base.kind != Value::Kind::Tree || !base.tree->is_object()) throw Fault{};
            auto it = base.tree->find(e.name);
            // A member that is not there is null, but a member of null is a fault: with no token
            // in auth, auth.token is null and auth.token.email refuses the rule. The owner is
            // passed on so that the inner value stays alive.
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
                // A negative, fractional or too large index reads as null and is not a fault. The
                // check also keeps the cast to size_t below within range.
                if (index.n < 0 || index.n != std::floor(index.n) || index.n >= static_cast<double>(base.tree->size()))
                    return Value{};
                return FromJson((*base.tree)[static_cast<size_t>(index.n)], base.owned);
            }
            throw Fault{};
        }
        case Op::Child: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            const std::string path = EvalString(*e.args[1], scope);
            // ChildPath would give the node itself for an empty path, so that is a fault here and
            // in HasChild.
            if (path.empty()) throw Fault{};
            return Snap(self.ChildPath(path));
        }
        case Op::Val: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            // A value that exists as one JSON value is used in place, together with the text that
            // holds it; only a value in pieces is put together below.
            if (const Json* node = self.Node()) return FromJson(*node, self.Holder());
            auto owned = std::make_shared<const Json>(self.Val());
            // The first argument points into owned and the second keeps it, so the built value
            // lives as long as the result refers to it.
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
            for (const Json& name : e.literal)
                if (!self.ChildPath(name.get_ref<const std::string&>()).Exists()) return Bool(false);
            return Bool(true);
        }
        case Op::IsNumber:
        case Op::IsString:
        case Op::IsBoolean: {
            const Snapshot self = EvalSnap(*e.args[0], scope);
            const Json* node = self.Node();
            // No node means nothing there or an object in pieces, and neither is a number, a text
            // or a boolean.
            if (!node) return Bool(false);
            return Bool(e.op == Op::IsNumber ? node->is_number()
                                             : (e.op == Op::IsString ? node->is_string() : node->is_boolean()));
        }
        // The search accepts a match anywhere in the text, so a rule that means the whole text
        // needs ^ and $.
        case Op::Matches: return Bool(std::regex_search(EvalString(*e.args[0], scope), *e.regex));
    }
    throw Fault{};
}

// A fault makes the whole rule false wherever it happened, even under a "!": !(auth.uid == 'x')
// does not hold without a sign-in.
bool Holds(const Rule& rule, const Scope& scope) {
    if (rule.constant) return rule.value;
    try {
        Value v = Eval(*rule.expr, scope);
        return v.kind == Value::Kind::Bool && v.b;
    } catch (const Fault&) {
        return false;
    }
}

// ---------------------------------------------------------------------------
// Reading the rules document

std::unique_ptr<Rule> ParseRule(const Json& text, const std::string& place, const std::vector<std::string>& vars,
                                Kind kind) {
    auto rule = std::make_unique<Rule>();
    if (text.is_boolean()) {
        rule->constant = true;
        rule->value = text.get<bool>();
        return rule;
    }
    // Numbers, null, lists and objects are refused at load, so a malformed rule stops the document
    // instead of being dropped.
    if (!text.is_string()) throw DbError(place + ": a rule is true, false or an expression in a text");
    rule->expr = ExprParser(text.get_ref<const std::string&>(), place, vars, kind).ParseRule();
    return rule;
}

// Accepts $uid and $a_1, but not a bare $, $1 or $a$b.
bool IsVariableName(const std::string& key) {
    if (key.size() < 2 || key[0] != '$' || !IsIdentStart(key[1])) return false;
    for (size_t i = 1; i < key.size(); ++i)
        if (!IsIdentPart(key[i]) || key[i] == '$') return false;
    return true;
}

// Reads one node and what lies below it. vars holds the "$" keys from the root to here; it is
// shared down the recursion and is back to its former state when the call returns.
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
            // An unknown rule kind is an error rather than a child, so a misspelt .validate cannot
            // pass unnoticed.
            throw DbError(here + ": the rule kind " + key + " is not supported by this server");
        } else if (key[0] == '$') {
            if (!IsVariableName(key)) throw DbError(here + ": not a variable name");
            if (node->wildcard) throw DbError(here + ": a node has at most one \"$\" key");
            // A name bound twice on one path would be ambiguous, as Identifier takes the first
            // match.
            for (const std::string& bound : vars)
                if (bound == key) throw DbError(here + ": " + key + " is already a key of this path");
            // The name is bound while its own subtree is read and removed again, so sibling nodes
            // cannot refer to it.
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
    // The caller passes the written node or one below it, so Node() gives the whole new value; a
    // deleted node or a scalar has nothing below to check.
    const Json* fresh = newData.Node();
    if (!fresh || !(fresh->is_object() || fresh->is_array())) return true;
    auto each = [&](const std::string& key) {
        bool wild = false;
        const AccessRules::Node* child = node.Find(key, wild);
        // A key without rules of its own is accepted together with all that lies below it.
        if (!child) return true;
        const Snapshot childNew = newData.Child(key);
        // Children that will be null or empty are not validated, as a .validate applies to data
        // that will exist.
        if (!childNew.Exists()) return true;
        const Snapshot childOld = data.Child(key);
        if (wild) vars.push_back(key);
        // The recursion overwrites these fields, so each child sets them again before its own rule
        // is judged.
        scope.data = childOld;
        scope.newData = childNew;
        scope.vars = &vars;
        bool ok = !child->validate || Holds(*child->validate, scope);
        ok = ok && ValidateBelow(*child, childOld, childNew, scope, vars);
        // The key is removed whether the check passed or not, so that the next sibling finds its
        // slots right.
        if (wild) vars.pop_back();
        return ok;
    };
    if (fresh->is_object()) {
        for (auto it = fresh->begin(); it != fresh->end(); ++it)
            if (!each(it.key())) return false;
    } else {
        // Array items are judged under the keys "0", "1" and so on. The temporary key lives until
        // each() returns, by which time the view pushed on vars is gone.
        for (size_t i = 0; i < fresh->size(); ++i)
            if (!each(std::to_string(i))) return false;
    }
    return true;
}

}  // namespace

// Node is completed only in this file, so the members that destroy or move one are defined here.
AccessRules::AccessRules() = default;
AccessRules::~AccessRules() = default;
AccessRules::AccessRules(AccessRules&&) noexcept = default;
AccessRules& AccessRules::operator=(AccessRules&&) noexcept = default;

// Accepts a document of the form {"rules": {...}} with nothing beside it, and throws DbError for
// anything else, so no half-read rules are returned.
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
    // Without a parsed document there is no root_ and everything is allowed. The overloads that
    // take Json or Tree test this before they call the Snapshot versions, which use root_ without
    // a check.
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

// A grant at any node from the root to the target is enough, and a deeper rule cannot take it
// back. For users/u1 the .read of the root, of users and of u1 are tried in turn.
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
        if (node->read && Holds(*node->read, scope)) return true;
        if (depth == path.size()) return false;
        bool wild = false;
        node = node->Find(path[depth], wild);
        // No rules reach further down and nothing above has granted the read, so it is refused.
        if (!node) return false;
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
    // The value is taken as it will stand after the write; data and newData then step down
    // together, one showing the old state and the other the new.
    Snapshot newData = Snapshot::After(root, path, value);
    const Node* node = root_.get();
    bool permitted = false;
    // From the root down to the written node: any .write may grant it, and every
    // .validate on the way must hold for what the node will be.
    for (size_t depth = 0;; ++depth) {
        scope.data = data;
        scope.newData = newData;
        const bool exists = newData.Exists();
        // Once the write is granted and the node will be gone, nothing is left below it to
        // validate. The nodes above were judged on the earlier turns of the loop.
        if (permitted && !exists) return true;
        // After the first grant, deeper .write rules are not evaluated, so they cannot withdraw
        // it.
        if (!permitted && node->write) permitted = Holds(*node->write, scope);
        // A deletion passes this by: with null written to a/b, the .validate of b is not asked,
        // while that of a still is if a keeps other children.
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
    // Without a grant on the whole way down the write fails, however well the data validates.
    if (!permitted) return false;
    // The loop judged the nodes down to the target; what the value brings below it is judged here.
    return ValidateBelow(*node, data, newData, scope, vars);
}

}  // namespace ornamodb
