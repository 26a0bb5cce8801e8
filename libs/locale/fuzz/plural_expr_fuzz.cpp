// Compiles arbitrary text as a plural-form rule and checks it against a
// second evaluator written separately: a precedence-climbing parser into a
// flat node table, with its arithmetic done in 128 bits and cut to 64. Both
// must agree on whether the text is a rule and on its value at every probed
// count. The compiler may refuse a valid rule only for its size or nesting.

#include <quelm/locale/gnu_gettext_lambda.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using i64 = std::int64_t;
using i128 = __int128;

// Keeps the low 64 bits, so results wrap as two's complement: the largest i64 plus 1 becomes the
// smallest. The detour through unsigned types makes the reduction modulo 2^64.
i64 cut(i128 v) { return i64(std::uint64_t(static_cast<unsigned __int128>(v))); }

enum kind { k_num, k_var, k_not, k_neg, k_bin, k_cond };

// Children are indices into reference::nodes, with -1 for unused. Unary nodes use a, binary nodes
// a and b, and k_cond holds the condition in a, the true branch in b and the false branch in c.
struct node {
    kind k;
    std::string op;  // binary operator text
    i64 value = 0;
    int a = -1, b = -1, c = -1;
};

struct token {
    std::string text;  // "n", "num", an operator, or "" for the end
    i64 value = 0;
};

// Never fails: an unknown character becomes a one-character token, which the parser then refuses.
std::vector<token> tokenize(std::string const& s) {
    std::vector<token> out;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
        if (i == s.size()) break;
        // Two-character operators are tried first, otherwise "<=" would split into "<" and "=".
        std::string const two = s.substr(i, 2);
        if (two == "&&" || two == "||" || two == "<=" || two == ">=" || two == "==" || two == "!=") {
            out.push_back({two});
            i += 2;
        } else if (s[i] >= '0' && s[i] <= '9') {
            i128 v = 0;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                v = v * 10 + (s[i] - '0');
                // Saturates at each digit, so 4294967296 reads as 4294967295 and a digit run of
                // any length cannot overflow v.
                if (v > 4294967295) v = 4294967295;
                ++i;
            }
            out.push_back({"num", i64(v)});
        } else {
            out.push_back({std::string(1, s[i])});
            ++i;
        }
    }
    // The end token has precedence 0 and primary() doesn't step past it, so peek() stays in range.
    out.push_back({""});
    return out;
}

struct reference {
    std::vector<token> toks;
    std::size_t pos = 0;
    std::vector<node> nodes;
    // Counts the open conditional() and primary() calls together, which bounds the parser's
    // recursion.
    int depth = 0;
    bool too_deep = false;

    std::string const& peek() const { return toks[pos].text; }

    static int precedence(std::string const& op) {
        if (op == "||") return 1;
        if (op == "&&") return 2;
        if (op == "==" || op == "!=") return 3;
        if (op == "<" || op == ">" || op == "<=" || op == ">=") return 4;
        if (op == "+" || op == "-") return 5;
        if (op == "*" || op == "/" || op == "%") return 6;
        return 0;
    }

    // Operands are added before the node that uses them. Indices stay good when the vector grows,
    // where pointers would not.
    int add(node n) {
        nodes.push_back(n);
        return int(nodes.size()) - 1;
    }

    // Both branches recurse here, so "a ? b : c ? d : e" groups to the right. A missing ":" or a
    // failed branch makes the whole result empty.
    std::optional<int> conditional() {
        if (++depth > 400) {
            too_deep = true;
            return std::nullopt;
        }
        auto c = climb(1);
        if (c && peek() == "?") {
            ++pos;
            auto t = conditional();
            if (!t || peek() != ":") c.reset();
            else {
                ++pos;
                auto f = conditional();
                if (!f) c.reset();
                else c = add({k_cond, "", 0, *c, *t, *f});
            }
        }
        --depth;
        return c;
    }

    std::optional<int> climb(int min_prec) {
        auto lhs = primary();
        while (lhs && precedence(peek()) >= min_prec && precedence(peek()) > 0) {
            std::string const op = peek();
            ++pos;
            // Asking for one level higher makes equal operators group to the left: in "7-2-1" the
            // inner call takes 2 and stops at the second "-", giving (7-2)-1 = 4.
            auto rhs = climb(precedence(op) + 1);
            if (!rhs) return std::nullopt;
            lhs = add({k_bin, op, 0, *lhs, *rhs});
        }
        return lhs;
    }

    std::optional<int> primary() {
        if (++depth > 400) {
            too_deep = true;
            return std::nullopt;
        }
        std::optional<int> r;
        token const t = toks[pos];
        if (t.text == "!" || t.text == "-") {
            ++pos;
            // The operand is another primary, so unary operators bind tighter than binary ones:
            // "!n==0" means (!n)==0.
            if (auto o = primary()) r = add({t.text == "!" ? k_not : k_neg, "", 0, *o});
        } else if (t.text == "(") {
            ++pos;
            auto inner = conditional();
            if (inner && peek() == ")") {
                ++pos;
                r = inner;
            }
        } else if (t.text == "num") {
            ++pos;
            r = add({k_num, "", t.value});
        } else if (t.text == "n") {
            ++pos;
            r = add({k_var});
        }
        --depth;
        return r;
    }

    i64 eval(int i, i64 n) const {
        node const& x = nodes[std::size_t(i)];
        switch (x.k) {
        case k_num: return x.value;
        case k_var: return n;
        case k_not: return eval(x.a, n) == 0;
        case k_neg: return cut(-i128(eval(x.a, n)));
        case k_cond: return eval(x.a, n) ? eval(x.b, n) : eval(x.c, n);
        case k_bin: break;
        }
        // In 128 bits no operation on two 64-bit values overflows. The smallest i64 divided by -1
        // gives 2^63, which cut() wraps back to the smallest i64.
        i128 const l = eval(x.a, n), r = eval(x.b, n);
        std::string const& op = x.op;
        if (op == "+") return cut(l + r);
        if (op == "-") return cut(l - r);
        if (op == "*") return cut(l * r);
        if (op == "/") return r == 0 ? 0 : cut(l / r);
        if (op == "%") return r == 0 ? 0 : cut(l % r);
        if (op == "<") return l < r;
        if (op == ">") return l > r;
        if (op == "<=") return l <= r;
        if (op == ">=") return l >= r;
        if (op == "==") return l == r;
        if (op == "!=") return l != r;
        if (op == "&&") return l != 0 && r != 0;
        // Only "||" is left here, since climb() stores just the operators precedence() knows.
        return l != 0 || r != 0;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string text(reinterpret_cast<char const*>(data), size);
    // compile() takes a C string, so the text ends at the first NUL for both evaluators.
    text = text.substr(0, text.find('\0'));

    auto const ours = quelm::locale::gnu_gettext::lambda::compile(text.c_str());

    reference ref;
    ref.toks = tokenize(text);
    auto const root = ref.conditional();
    // Chains such as "n+n+n" deepen the tree without raising depth, so the node limit is what
    // bounds the recursion of eval().
    if (ref.too_deep || ref.nodes.size() > 4000) return 0;
    // Parsing must also reach the end token: "n 1" yields a root but leaves a number over, so it
    // is no rule.
    bool const valid = root && ref.peek().empty();

    if (!valid) {
        check(!ours);
        return 0;
    }
    if (!ours) {
        // The count includes the end token, so a valid rule of up to 62 real tokens must compile.
        check(ref.toks.size() >= 64);  // refused only for its size or nesting
        return 0;
    }
    constexpr i64 counts[] = {0, 1, 2, 11, 21, 111, -1, std::numeric_limits<i64>::min(),
                              std::numeric_limits<i64>::max()};
    for (i64 n : counts) check(ours->evaluate(n) == ref.eval(*root, n));
    return 0;
}
