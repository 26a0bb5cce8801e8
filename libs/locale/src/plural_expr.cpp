// Compiles and evaluates the plural-form rules of gettext catalogs.

#include <quelm/locale/gnu_gettext_lambda.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quelm::locale::gnu_gettext::lambda {

expr::~expr() = default;

namespace {

// Hostile catalogs carry the rule; real ones stay far below these bounds
// (the longest known rules have a few dozen nodes and nest six deep). The
// parser, evaluation and destruction all recurse over the tree, so both its
// nesting and its size are capped.
constexpr int max_nesting = 64;
// The nesting bound alone does not limit the tree's depth: a chain such as n+n+n grows one level
// to the left per operator while the parser's depth stays the same. This cap limits it: 512
// operands with 511 operators make 1023 nodes, and one more "+n" is refused.
constexpr int max_nodes = 1024;

using value_type = std::int64_t;
using unsigned_type = std::uint64_t;

// The arithmetic of the rules: wrapping, and defined for every operand pair.
value_type apply(std::negate<long long>, value_type v) {
    // Unsigned subtraction wraps where signed negation would overflow, so INT64_MIN maps to
    // itself.
    return value_type(unsigned_type(0) - unsigned_type(v));
}
value_type apply(std::logical_not<long long>, value_type v) { return v == 0 ? 1 : 0; }
value_type apply(std::multiplies<long long>, value_type a, value_type b) {
    return value_type(unsigned_type(a) * unsigned_type(b));
}
value_type apply(std::plus<long long>, value_type a, value_type b) {
    return value_type(unsigned_type(a) + unsigned_type(b));
}
value_type apply(std::minus<long long>, value_type a, value_type b) {
    return value_type(unsigned_type(a) - unsigned_type(b));
}
// Division and remainder are only reached with a non-zero divisor.
value_type apply(std::divides<long long>, value_type a, value_type b) {
    if (b == -1) return apply(std::negate<long long>(), a);  // INT64_MIN / -1 wraps to itself
    return a / b;
}
value_type apply(std::modulus<long long>, value_type a, value_type b) {
    // INT64_MIN % -1 is undefined in C++, and any remainder by -1 is 0 anyway.
    if (b == -1) return 0;
    return a % b;
}
// Takes the comparisons and the logical and/or, whose function objects yield a truth value. The
// arithmetic ones never come here, because overload resolution prefers the exact non-template
// overloads above.
template <class Compare>
value_type apply(Compare cmp, value_type a, value_type b) {
    return cmp(a, b) ? 1 : 0;
}

// Leaf for the variable n, the count whose plural form is wanted.
class identity final : public expr {
public:
    value_type evaluate(value_type n) const override { return n; }
};

class number final : public expr {
public:
    explicit number(value_type value) : value_(value) {}
    value_type evaluate(value_type) const override { return value_; }

private:
    value_type value_;
};

// Op is a standard function object used as a tag: apply() picks the arithmetic by its type, so the
// node stores nothing but its operand.
template <class Op>
class unary final : public expr {
public:
    explicit unary(plural_ptr operand) : operand_(std::move(operand)) {}
    value_type evaluate(value_type n) const override { return apply(Op(), operand_->evaluate(n)); }

private:
    plural_ptr operand_;
};

// GuardZero is set for division and remainder only, where a zero right operand has to be caught
// before apply().
template <class Op, bool GuardZero>
class binary final : public expr {
public:
    binary(plural_ptr left, plural_ptr right) : left_(std::move(left)), right_(std::move(right)) {}
    value_type evaluate(value_type n) const override {
        // Both sides are evaluated even for && and ||. Evaluation has no side effects and a zero
        // divisor yields 0, so the missing short circuit cannot change the result.
        value_type const l = left_->evaluate(n);
        value_type const r = right_->evaluate(n);
        if (GuardZero && r == 0) return 0;
        return apply(Op(), l, r);
    }

private:
    plural_ptr left_;
    plural_ptr right_;
};

// Only the chosen branch is evaluated. A rule like n==1 ? 0 : 1 gives 0 for n = 1 and 1 for every
// other count.
class conditional final : public expr {
public:
    conditional(plural_ptr condition, plural_ptr if_true, plural_ptr if_false)
        : condition_(std::move(condition)),
          if_true_(std::move(if_true)),
          if_false_(std::move(if_false)) {}
    value_type evaluate(value_type n) const override {
        return condition_->evaluate(n) != 0 ? if_true_->evaluate(n) : if_false_->evaluate(n);
    }

private:
    plural_ptr condition_;
    plural_ptr if_true_;
    plural_ptr if_false_;
};

// Single-character operators use their own character code as token. The named tokens start at 256,
// above any char value, so the two kinds cannot collide.
enum token : int {
    end = 0,
    greater_equal = 256,
    less_equal = 257,
    equal = 258,
    not_equal = 259,
    logical_and = 260,
    logical_or = 261,
    number_token = 262,
    variable = 263,
};

// Turns an operator token into its node and takes ownership of both operands.
plural_ptr make_binary(int op, plural_ptr left, plural_ptr right) {
    switch (op) {
    case '*': return std::make_unique<binary<std::multiplies<long long>, false>>(std::move(left), std::move(right));
    case '/': return std::make_unique<binary<std::divides<long long>, true>>(std::move(left), std::move(right));
    case '%': return std::make_unique<binary<std::modulus<long long>, true>>(std::move(left), std::move(right));
    case '+': return std::make_unique<binary<std::plus<long long>, false>>(std::move(left), std::move(right));
    case '-': return std::make_unique<binary<std::minus<long long>, false>>(std::move(left), std::move(right));
    case '<': return std::make_unique<binary<std::less<long long>, false>>(std::move(left), std::move(right));
    case '>': return std::make_unique<binary<std::greater<long long>, false>>(std::move(left), std::move(right));
    case less_equal: return std::make_unique<binary<std::less_equal<long long>, false>>(std::move(left), std::move(right));
    case greater_equal: return std::make_unique<binary<std::greater_equal<long long>, false>>(std::move(left), std::move(right));
    case equal: return std::make_unique<binary<std::equal_to<long long>, false>>(std::move(left), std::move(right));
    case not_equal: return std::make_unique<binary<std::not_equal_to<long long>, false>>(std::move(left), std::move(right));
    case logical_and: return std::make_unique<binary<std::logical_and<long long>, false>>(std::move(left), std::move(right));
    case logical_or: return std::make_unique<binary<std::logical_or<long long>, false>>(std::move(left), std::move(right));
    // Reached only if a grammar level accepts a token that has no case here, so a new operator
    // must be added in both places.
    default: throw std::logic_error("Unexpected binary operator");
    }
}

// Splits the rule text into tokens with one token of lookahead: get() shows the current token and
// step() moves to the next. The text is not copied and must outlive the tokenizer.
class plural_tokenizer {
public:
    explicit plural_tokenizer(char const* text) : pos_(text) { step(); }

    int get() const { return token_; }
    // Meaningful only while get() is number_token; other tokens leave the previous number in
    // place.
    value_type value() const { return value_; }

    void step() {
        while (*pos_ == ' ' || *pos_ == '\t' || *pos_ == '\n' || *pos_ == '\r') ++pos_;
        char const c = pos_[0];
        // The second character is read only when the first is not the terminator, so the scan
        // never runs past the end of the text.
        char const d = c ? pos_[1] : '\0';
        int two = 0;
        // Two-character operators are tried first; otherwise "<=" would come out as '<' followed
        // by '='.
        if (c == '&' && d == '&') two = logical_and;
        else if (c == '|' && d == '|') two = logical_or;
        else if (c == '<' && d == '=') two = less_equal;
        else if (c == '>' && d == '=') two = greater_equal;
        else if (c == '=' && d == '=') two = equal;
        else if (c == '!' && d == '=') two = not_equal;
        if (two) {
            token_ = two;
            pos_ += 2;
        } else if (c == 'n') {
            token_ = variable;
            ++pos_;
        } else if (c >= '0' && c <= '9') {
            std::uint64_t v = 0;
            for (; *pos_ >= '0' && *pos_ <= '9'; ++pos_) {
                v = v * 10 + unsigned(*pos_ - '0');
                // For example, 4294967296 is stored as 4294967295. Clamping after each digit keeps
                // v * 10 + 9 well within 64 bits, however many digits follow.
                if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;  // saturates, and cannot overflow
            }
            token_ = number_token;
            value_ = value_type(v);
        } else if (c == '\0') {
            // The position stays on the terminator, so further steps keep returning end. The
            // parser relies on this where it steps before checking for an error.
            token_ = end;
        } else {
            // Unknown characters become tokens too, and the parser rejects them because no grammar
            // rule accepts them. A lone '&' or '=' ends that way, as does a byte from 0x80 up,
            // which turns negative here.
            token_ = static_cast<signed char>(c);
            ++pos_;
        }
    }

private:
    char const* pos_;
    int token_ = end;
    value_type value_ = 0;
};

// Recursive descent parser with one method per precedence level, from ?: (loosest) through ||, &&,
// equality, relation, sum and product to the unary operators. Each method returns its subtree, or
// null on a syntax error or an exceeded bound; callers pass null straight up, and the partial
// trees are freed by their owners.
class plural_parser {
public:
    explicit plural_parser(char const* text) : t_(text) {}

    plural_ptr compile() {
        plural_ptr root = cond_expr();
        // Leftover tokens make the whole rule invalid: "n 1" parses n and then fails here.
        if (!root || t_.get() != end) return nullptr;
        return root;
    }

private:
    // Counts one node against the size bound; false once it is exceeded.
    bool count_node() { return ++nodes_ <= max_nodes; }

    // One more level of recursion; false beyond the nesting bound.
    struct nesting {
        // The destructor undoes the increment on every return, including the failing ones, so
        // depth_ follows the live recursion.
        explicit nesting(int& depth) : depth_(depth) { ++depth_; }
        ~nesting() { --depth_; }
        bool ok() const { return depth_ <= max_nesting; }
        int& depth_;
    };

    // Parses a ?: expression, or just its condition when no '?' follows. Both branches recurse
    // into this method, which makes the operator right-associative: a ? b : c ? d : e groups as a
    // ? b : (c ? d : e).
    plural_ptr cond_expr() {
        nesting level(depth_);
        if (!level.ok()) return nullptr;
        plural_ptr condition = or_expr();
        if (!condition) return nullptr;
        if (t_.get() != '?') return condition;
        t_.step();
        plural_ptr if_true = cond_expr();
        if (!if_true) return nullptr;
        bool const colon = t_.get() == ':';
        t_.step();
        if (!colon) return nullptr;
        plural_ptr if_false = cond_expr();
        if (!if_false || !count_node()) return nullptr;
        return std::make_unique<conditional>(std::move(condition), std::move(if_true),
                                             std::move(if_false));
    }

    // One left-associative binary level: operands from `next`, operators
    // accepted by `is_op`.
    template <class Next, class IsOp>
    plural_ptr binary_level(Next next, IsOp is_op) {
        plural_ptr left = (this->*next)();
        if (!left) return nullptr;
        // Folding into left gives left associativity: 10 - 3 - 2 becomes (10 - 3) - 2 = 5. The
        // operator must be saved before step() replaces the current token.
        while (is_op(t_.get())) {
            int const op = t_.get();
            t_.step();
            plural_ptr right = (this->*next)();
            if (!right || !count_node()) return nullptr;
            left = make_binary(op, std::move(left), std::move(right));
        }
        return left;
    }

    plural_ptr or_expr() {
        return binary_level(&plural_parser::and_expr, [](int t) { return t == logical_or; });
    }
    plural_ptr and_expr() {
        return binary_level(&plural_parser::eq_expr, [](int t) { return t == logical_and; });
    }
    plural_ptr eq_expr() {
        return binary_level(&plural_parser::rel_expr,
                            [](int t) { return t == equal || t == not_equal; });
    }
    plural_ptr rel_expr() {
        return binary_level(&plural_parser::add_expr, [](int t) {
            return t == '<' || t == '>' || t == less_equal || t == greater_equal;
        });
    }
    plural_ptr add_expr() {
        return binary_level(&plural_parser::mul_expr, [](int t) { return t == '+' || t == '-'; });
    }
    plural_ptr mul_expr() {
        return binary_level(&plural_parser::unary_expr,
                            [](int t) { return t == '*' || t == '/' || t == '%'; });
    }

    // Parses prefix operators, parentheses, numbers and n. Each prefix operator recurses, so "!!n"
    // nests two unary nodes and binds tighter than any binary operator.
    plural_ptr unary_expr() {
        nesting level(depth_);
        if (!level.ok()) return nullptr;
        int const tok = t_.get();
        if (tok == '!' || tok == '-') {
            t_.step();
            plural_ptr operand = unary_expr();
            if (!operand || !count_node()) return nullptr;
            if (tok == '!') return std::make_unique<unary<std::logical_not<long long>>>(std::move(operand));
            return std::make_unique<unary<std::negate<long long>>>(std::move(operand));
        }
        if (tok == '(') {
            t_.step();
            // Parentheses restart at the loosest level and add no node. Each pair costs two
            // nesting levels, one here and one in cond_expr: 31 pairs around n reach exactly 64,
            // and a 32nd pair is refused.
            plural_ptr inner = cond_expr();
            if (!inner) return nullptr;
            bool const closed = t_.get() == ')';
            t_.step();
            if (!closed) return nullptr;
            return inner;
        }
        if (tok == number_token) {
            value_type const v = t_.value();
            t_.step();
            if (!count_node()) return nullptr;
            return std::make_unique<number>(v);
        }
        if (tok == variable) {
            t_.step();
            if (!count_node()) return nullptr;
            return std::make_unique<identity>();
        }
        // Any other token, including the end of the text, cannot start an operand; this is how an
        // empty rule or a trailing operator fails.
        return nullptr;
    }

    plural_tokenizer t_;
    int depth_ = 0;
    int nodes_ = 0;
};

}  // namespace

// Returns the root of the compiled rule, owned by the caller, or null when the text is null,
// malformed or beyond the bounds.
plural_ptr compile(char const* text) {
    if (!text) return nullptr;
    return plural_parser(text).compile();
}

}  // namespace quelm::locale::gnu_gettext::lambda
