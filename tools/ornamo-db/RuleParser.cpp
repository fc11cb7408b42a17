/*
 * Turns the JSON value of one access rule into a constant or a typed expression tree, by recursive
 * descent over a single forward-moving cursor. Each precedence level has its own function, from
 * `||` down to literals and names; it reads operands through the next tighter level and loops over
 * its own operators, which therefore group to the left. Nodes are type-checked as they are built,
 * and a value known only at evaluation has the type Any, which most checks let pass. The first
 * error throws DbError with the rule's place and column, so no partial tree gets out. The names a
 * "$" key may have are checked here too.
 */
#include "RuleParser.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace ornamodb::rules {
namespace {

// `$` counts as a letter, so `$uid` is read as one name. The ranges are plain ASCII, independent
// of the locale, and leave out the bytes of other UTF-8 characters.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool IsIdentPart(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Quoted(char c) {
    std::string out(3, '\'');
    out[1] = c;
    return out;
}

// The names carry their article because they are set straight into messages, as in "'+' cannot
// take a boolean".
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

// Splits the code point into groups of six bits from the low end, with the length marked in the
// first byte: 0x20AC becomes E2 82 AC. Half a surrogate pair would be encoded like any other
// number, so the caller has to refuse it.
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
    // The text and the key names are referred to, not copied, so both must outlive the parser.
    ExprParser(std::string_view text, std::string place, const std::vector<std::string>& vars, Kind kind)
        : text_(text), place_(std::move(place)), vars_(vars), kind_(kind) {}

    ExprPtr ParseRule() {
        ExprPtr e = ParseOr();
        SkipSpace();
        // The levels stop at the first thing that is not one of their operators, so leftovers such
        // as the second word of `true true` show up only here.
        if (pos_ < text_.size()) Fail(pos_, "unexpected " + Quoted(text_[pos_]));
        // A value of unknown type, such as `auth.admin`, is let through; the evaluator takes it as
        // false unless it turns out to be a boolean.
        if (e->type != Type::Bool && e->type != Type::Any) Fail(0, "the rule is " + TypeName(e->type) + ", not a boolean");
        return e;
    }

private:
    // `at` counts bytes from 0 and the message counts from 1, so a character of several bytes
    // before the error moves the column by more than one.
    [[noreturn]] void Fail(size_t at, const std::string& message) const {
        throw DbError(place_ + ", column " + std::to_string(at + 1) + ": " + message);
    }

    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Consumes `op` when it comes next (and is not the start of a longer operator).
    bool Take(std::string_view op) {
        // Spaces are skipped even when the answer is no. Callers that report a column therefore
        // skip them first and note the position before they call.
        SkipSpace();
        if (text_.substr(pos_, op.size()) != op) return false;
        const char after = pos_ + op.size() < text_.size() ? text_[pos_ + op.size()] : '\0';
        // Keeps a short operator from eating half of a longer one: in `a != b` the `!` is not
        // taken as a negation, and in `a <= b` the `<` is left for the `<=` test.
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

    // `at` is the place to report, usually the operator's and not the operand's.
    void NeedType(const Expr& e, size_t at, std::initializer_list<Type> allowed, const std::string& what) const {
        // An unknown value passes if it could turn out to be one of the allowed types. Snapshots,
        // lists and regular expressions do not come out of JSON, so for those Any is not enough.
        if (e.type == Type::Any) {
            for (Type t : allowed)
                if (t != Type::Snapshot && t != Type::List && t != Type::Regex) return;
        }
        for (Type t : allowed)
            if (e.type == t) return;
        Fail(at, what + " cannot take " + TypeName(e.type));
    }

    // The left operand is args[0] and the right args[1]. The evaluator counts on this for `-` and
    // `/`, and for which side `&&` and `||` try first.
    ExprPtr Binary(Op op, Type type, ExprPtr left, ExprPtr right) {
        ExprPtr e = Make(op, type);
        e->args.push_back(std::move(left));
        e->args.push_back(std::move(right));
        return e;
    }

    // The loosest level, and so the entry for anything nested: brackets, an index, a method's
    // argument. `a || b && c` becomes Or(a, And(b, c)), and `a || b || c` becomes Or(Or(a, b), c).
    ExprPtr ParseOr() {
        ExprPtr left = ParseAnd();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            if (!Take("||")) return left;
            ExprPtr right = ParseAnd();
            // Both operands are checked before they are moved into the new node, since they are
            // null afterwards.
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
            // The three-character form has to be tried first: `==` would match the start of `===`
            // and leave a stray `=`. Both give the same operation, because the evaluator does not
            // convert between kinds.
            if (Take("===") || Take("=="))
                op = Op::Eq;
            else if (Take("!==") || Take("!="))
                op = Op::Ne;
            else
                return left;
            ExprPtr right = ParseRelational();
            // The loop goes over raw pointers because an initializer list would have to copy the
            // unique_ptrs. A snapshot is refused here: `data == null` has to be written
            // `data.val() == null`.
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
            // Booleans have no order, so `1 < 2 < 3` is refused at the second `<`, whose left side
            // is already a boolean. Null is let in because the evaluator orders null with null.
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
                // Two numbers give a number and two texts a text. A mixed or unknown pair is left
                // open, so `1 + 'a'` is accepted here and becomes a fault when evaluated.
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
            // The message takes the operator from the text itself, so `at` must be its exact
            // position, after the spaces.
            for (const Expr* side : {left.get(), right.get()})
                NeedType(*side, at, {Type::Number}, Quoted(text_[at]));
            left = Binary(op, Type::Number, std::move(left), std::move(right));
        }
    }

    // A prefix binds tighter than the binary operators but looser than member access: `!a == b` is
    // `(!a) == b`, while `!data.exists()` negates the call's result. Calling itself for the
    // operand allows `!!a`.
    ExprPtr ParseUnary() {
        SkipSpace();
        const size_t at = pos_;
        // Bounds the reader's and the evaluator's recursion.
        struct Nesting {
            // Counts up on entry and, through the destructor, down again on each way out,
            // including a thrown error.
            explicit Nesting(int& depth) : depth(++depth) {}
            ~Nesting() { --depth; }
            int& depth;
        } nesting(depth_);
        // Brackets, index expressions, arguments and repeated prefixes all come back through here,
        // one level deeper each. The outermost operand is level 1, so a value inside 63 pairs of
        // brackets is accepted and one inside 64 is refused.
        if (depth_ > MAX_NESTING) Fail(at, "the expression is nested too deeply");
        if (Take("!")) {
            ExprPtr operand = ParseUnary();
            NeedType(*operand, at, {Type::Bool}, "'!'");
            ExprPtr e = Make(Op::Not, Type::Bool);
            e->args.push_back(std::move(operand));
            return e;
        }
        if (Take("-")) {
            ExprPtr operand = ParseUnary();
            NeedType(*operand, at, {Type::Number}, "'-'");
            // Number literals carry no sign of their own, so `-5` is a Neg node over 5.
            ExprPtr e = Make(Op::Neg, Type::Number);
            e->args.push_back(std::move(operand));
            return e;
        }
        return ParsePostfix();
    }

    // Each round wraps what was read so far as the first argument of a new node:
    // `data.child('a').val()` ends as Val(Child(data, 'a')).
    ExprPtr ParsePostfix() {
        ExprPtr e = ParsePrimary();
        for (;;) {
            SkipSpace();
            const size_t at = pos_;
            if (Take("[")) {
                ExprPtr index = ParseOr();
                Expect(']');
                // Indexing is for values whose type is still open, such as `auth` or the result of
                // `val()`. Even a text known to be one is refused.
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
            // The scan above also takes digits, so a name that starts with one, as in `auth.1a`,
            // is caught here.
            if (name.empty() || !IsIdentStart(name[0])) Fail(nameAt, "expected a name after '.'");
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == '(') {
                ++pos_;
                e = ParseMethod(std::move(e), name, nameAt);
                continue;
            }
            // On a known text the length is a number at once, so `$id.length + true` is refused
            // while reading. On an unknown value `length` becomes an ordinary member below, and
            // the evaluator sorts out which it is.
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
        // Each method's operation and result type. `child` gives a snapshot again, which is what
        // lets calls be chained; `val` leaves the snapshot for a JSON value of unknown type.
        static const std::map<std::string, std::pair<Op, Type>, std::less<>> SNAPSHOT_METHODS = {
            {"child", {Op::Child, Type::Snapshot}},      {"val", {Op::Val, Type::Any}},
            {"exists", {Op::Exists, Type::Bool}},        {"hasChild", {Op::HasChild, Type::Bool}},
            {"hasChildren", {Op::HasChildren, Type::Bool}}, {"isNumber", {Op::IsNumber, Type::Bool}},
            {"isString", {Op::IsString, Type::Bool}},    {"isBoolean", {Op::IsBoolean, Type::Bool}},
        };
        // Handled apart from the table because it works on a text, not on a snapshot, and its
        // argument is a pattern that the expression levels cannot read.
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
        // An unknown value is not accepted in place of a snapshot, so `data.val().exists()` is
        // refused.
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
            // Without a list the literal stays null, which asks for any child at all.
            // `hasChildren([])` stores an empty array instead, and the evaluator tells the two
            // apart.
            e->literal = ParseNameList();
        }
        // Also turns down arguments for methods that take none: `data.exists(1)` stops at the 1.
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
            // ParseString takes whatever stands at the cursor as its opening quote, so the quote
            // is checked here. This also refuses a comma before the closing bracket, as in
            // `['a',]`.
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
        // Inside [ ] a slash is an ordinary character: `/[/]x/` gives the pattern `[/]x`.
        bool inClass = false;
        for (;;) {
            if (pos_ >= text_.size() || text_[pos_] == '\n') Fail(at, "the regular expression is not closed");
            const char c = text_[pos_++];
            // The backslash is kept, since the regex library has to see it. Taking the next
            // character along with it keeps `\/` from closing the pattern and `\]` from closing a
            // class.
            if (c == '\\') {
                if (pos_ >= text_.size()) Fail(at, "the regular expression is not closed");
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
            if (text_[pos_] != 'i') Fail(pos_, "the regular expression flag " + Quoted(text_[pos_]) + " is not supported");
            flags |= std::regex::icase;
            ++pos_;
        }
        try {
            // The pattern is compiled once, while the rule is read, so a bad one is reported with
            // its column and evaluation only searches.
            return std::make_shared<const std::regex>(pattern, flags);
        } catch (const std::regex_error&) {
            Fail(at, "the regular expression is not valid");
        }
    }

    // The cursor must be on the opening quote. That same character closes the text, so the other
    // kind of quote can stand inside unescaped.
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
                    // This check keeps the pointers below within the text. The cursor is already
                    // past the `u`, so two back is the backslash, where the error is reported.
                    if (pos_ + 4 > text_.size()) Fail(pos_ - 2, "a \\u escape needs four hex digits");
                    uint32_t cp = 0;
                    auto [end, ec] = std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, cp, 16);
                    if (ec != std::errc() || end != text_.data() + pos_ + 4) Fail(pos_ - 2, "a \\u escape needs four hex digits");
                    // A pair of escapes for one character beyond U+FFFF is refused at its first
                    // half; such a character can be written directly in the text.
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
            // Brackets leave no node behind: they matter only through the shape of the tree they
            // produce.
            ExprPtr e = ParseOr();
            Expect(')');
            return e;
        }
        if (c == '\'' || c == '"') {
            ExprPtr e = Make(Op::Literal, Type::String);
            e->literal = ParseString();
            return e;
        }
        if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
            // The scan is generous and leaves the judgement to from_chars: `1.2.3` is taken whole,
            // the conversion stops after `1.2`, and the rest makes it an error. `1e` fails the
            // same way.
            size_t end = pos_;
            while (end < text_.size() && (IsDigit(text_[end]) || text_[end] == '.')) ++end;
            if (end < text_.size() && (text_[end] == 'e' || text_[end] == 'E')) {
                ++end;
                if (end < text_.size() && (text_[end] == '+' || text_[end] == '-')) ++end;
                while (end < text_.size() && IsDigit(text_[end])) ++end;
            }
            // Without this `12abc` would read as 12, and the error would speak of an unexpected
            // character after a complete value.
            if (end < text_.size() && IsIdentPart(text_[end])) Fail(end, "unexpected " + Quoted(text_[end]) + " in a number");
            double value = 0;
            auto [stop, ec] = std::from_chars(text_.data() + pos_, text_.data() + end, value);
            // A number too large for a double, such as 1e999, is refused here as well.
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

    // The cursor is already past the name, so `at` keeps its start for the messages. Whole names
    // are compared: `dataset` is not `data` with something after it.
    ExprPtr Identifier(const std::string& name, size_t at) {
        if (name == "true" || name == "false") {
            ExprPtr e = Make(Op::Literal, Type::Bool);
            e->literal = name == "true";
            return e;
        }
        // The node's literal is left as it was created, which is JSON null.
        if (name == "null") return Make(Op::Literal, Type::Null);
        // Left open because it is null without a signed-in user and otherwise whatever JSON the
        // scope holds.
        if (name == "auth") return Make(Op::Auth, Type::Any);
        if (name == "root") return Make(Op::Root, Type::Snapshot);
        if (name == "data") return Make(Op::Data, Type::Snapshot);
        if (name == "newData") {
            if (kind_ == Kind::Read) Fail(at, "newData is known only to .write and .validate");
            return Make(Op::NewData, Type::Snapshot);
        }
        if (name[0] == '$') {
            for (size_t i = 0; i < vars_.size(); ++i) {
                if (vars_[i] == name) {
                    ExprPtr e = Make(Op::Var, Type::String);
                    // The position in the list, not the name, goes into the node, so evaluation
                    // needs no lookup by name. If a name occurs twice, the first one is used.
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

}  // namespace

// The tree that comes back holds its own copies of names, literals and patterns, so the JSON text
// and the key names may go away afterwards.
std::unique_ptr<Rule> ParseRule(const Json& text, const std::string& place, const std::vector<std::string>& vars,
                                Kind kind) {
    auto rule = std::make_unique<Rule>();
    // Only a JSON boolean becomes a constant. The text "true" is parsed like any other expression
    // and gives a literal node.
    if (text.is_boolean()) {
        rule->constant = true;
        rule->value = text.get<bool>();
        return rule;
    }
    if (!text.is_string()) throw DbError(place + ": a rule is true, false or an expression in a text");
    rule->expr = ExprParser(text.get_ref<const std::string&>(), place, vars, kind).ParseRule();
    return rule;
}

// Accepts `$uid` and `$a_1`; refuses `$` alone, `$1` and `$a$b`.
bool IsVariableName(const std::string& key) {
    if (key.size() < 2 || key[0] != '$' || !IsIdentStart(key[1])) return false;
    // Starts at 1 because the letter test above also lets a second `$` through: `$$a` passes it
    // and is refused here.
    for (size_t i = 1; i < key.size(); ++i)
        if (!IsIdentPart(key[i]) || key[i] == '$') return false;
    return true;
}

}  // namespace ornamodb::rules
