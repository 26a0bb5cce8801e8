#pragma once

// vorlix: a small parser-combinator engine, in which the XML archives'
// input grammar is written.
//
// Parsers are values composed from primitives with operators:
//
//   a >> b    sequence: a, then b from where a stopped
//   a | b     alternative: a; if a fails, b from the starting position
//   *a        zero or more a
//   +a        one or more a
//   !a        a, or nothing
//   p[f]      p; when p matches, f is called at once with what p matched
//             (the range [first, last), or a number parser's value); the
//             call is not undone when an enclosing parser fails later
//
// with the primitives char_lit (one character), str_lit (a literal text),
// char_set<char> (a set of 256 bits, one per unsigned byte value),
// char_set<wchar_t> (a range list of code values), uint_parser and
// int_parser (one or more decimal or hexadecimal digits, the value within
// the bounds of its type), and rule, which holds any parser behind a
// virtual interface. A character or a NUL-terminated text on either side
// of a binary operator is taken as char_lit or str_lit; the text is not
// copied and must outlive the parser.
//
// Matching is greedy and deterministic, as in a parsing-expression
// grammar: a repetition takes all it can and never gives characters back
// (+a >> b fails when a took what b needed), an alternative commits to its
// first matching branch. A parser returns the number of characters it
// consumed, or no_match. A failed parser may leave the position anywhere;
// the enclosing alternative, optional or repetition restores it.
//
// Rules are held by reference, so a rule may name rules defined later, and
// itself. A rule that names itself recurses once per nesting level of its
// input: a grammar with such rules must bound the nesting itself. A rule
// that is not defined never matches. A parser type of one's own that holds
// rules lists them with each_rule(f), as the composites do: a rule brings
// the rules its parser names up to date with itself, and enters them
// without testing them again.
//
// Literals and sets compare characters by their code value: a char by its
// unsigned byte value (0x80-0xFF are 0x80-0xFF), a wchar_t by its value as
// unsigned. Matching allocates nothing; only actions may.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <quelm/exception/shared_ptr.hpp>

#if defined(__GNUC__)
#define QUELM_VORLIX_INLINE __attribute__((always_inline)) inline
#define QUELM_VORLIX_NOINLINE __attribute__((noinline))
#else
#define QUELM_VORLIX_INLINE inline
#define QUELM_VORLIX_NOINLINE
#endif

namespace quelm::vorlix {

// The number of characters a parser consumed, or no_match.
using match_length = std::int64_t;
inline constexpr match_length no_match = -1;

// The code value of a character (see the header comment).
inline constexpr std::uint32_t code_of(char c) {
    return static_cast<unsigned char>(c);
}
inline constexpr std::uint32_t code_of(wchar_t c) {
    return static_cast<std::uint32_t>(c);
}

// Parsing state: the caller's position, advanced in place, and the end.
template <class Iterator>
struct scanner {
    using iterator = Iterator;
    using char_type =
        std::remove_cv_t<std::remove_reference_t<decltype(*std::declval<Iterator>())>>;

    Iterator& first;
    Iterator last;

    bool at_end() const { return first == last; }
};

// ---------------------------------------------------------------------------
// Parser values derive from parser<Derived>, which marks them for the
// operators.

struct parser_base {};

template <class Derived>
struct parser : parser_base {
    Derived const& derived() const { return static_cast<Derived const&>(*this); }

    template <class F>
    auto operator[](F f) const;
};

template <class T>
inline constexpr bool is_parser_v = std::is_base_of_v<parser_base, std::decay_t<T>>;

// Number parsers, and any parser that produces a value for its action,
// declare value_type and parse(scanner, value).
template <class P, class = void>
struct has_value : std::false_type {};
template <class P>
struct has_value<P, std::void_t<typename P::value_type>> : std::true_type {};

// What a parser can do at a position, by the character there: it may
// succeed or call an action only when that character is in `starts`
// (code values below 256 by bit, all others together by `high`), unless
// `anything` is set; `empty` says it may succeed consuming nothing. A rule
// that has neither `anything` nor the next character in `starts` is not
// run: it fails, or matches nothing when `empty` (which a parser that can
// match nothing always does here: none of these parsers fails after an
// empty match of its subject). Matching is the same with or without this
// test; it only spares the calls that would fail at once.
//
// `form` says more of some parsers, whose match at a character below 256
// then follows from `starts` alone (they call no action): `one` matches
// exactly one character, the next, when it is in `starts`; `run` matches
// the longest run of characters in `starts` (none, or at least one when
// `empty` is not set); `one_then_run` (a sequence of the two) matches one
// character in `starts`, then the longest run of characters in `rest`
// (none only when `rest_empty` is set). A rule whose parser has such a
// form matches in place instead of calling it, where it can meet no
// character above 255: the parser has no member there (neither `high` nor
// `rest_high` is set), or the scanner's characters are bytes. A
// composite's form is `other` unless it says otherwise.
struct first_info {
    enum shape : std::uint8_t { other, one, run, one_then_run };

    std::uint64_t low[4] = {};
    bool high = false;
    bool empty = false;
    bool anything = false;
    shape form = other;
    // The run of a one_then_run form, as `low`, `high` and `empty` are.
    std::uint64_t rest[4] = {};
    bool rest_high = false;
    bool rest_empty = false;

    first_info or_empty() const {
        first_info f = *this;
        f.empty = true;
        f.form = other;
        return f;
    }
    first_info of_form(shape s) const {
        first_info f = *this;
        f.form = s;
        return f;
    }
    static first_info all() {
        first_info f;
        f.anything = true;
        return f;
    }
    void add(std::uint32_t c) {
        if (c < 256)
            low[c >> 6] |= std::uint64_t(1) << (c & 63);
        else
            high = true;
    }
    void add(first_info const& o) {
        for (std::size_t i = 0; i < 4; ++i) low[i] |= o.low[i];
        high |= o.high;
        anything |= o.anything;
    }
    bool in_rest(std::uint32_t c) const { return c < 256 && ((rest[c >> 6] >> (c & 63)) & 1); }
    // Whether a parser with this information can be passed over at a
    // position whose next character is c (or at the end, c = none).
    bool skips(bool at_end, std::uint32_t c) const {
        if (anything) return false;
        if (at_end) return true;
        return c < 256 ? !((low[c >> 6] >> (c & 63)) & 1) : !high;
    }
};

// The first_info of a parser: its own, or anything for a parser that does
// not say.
template <class P, class = void>
struct has_first : std::false_type {};
template <class P>
struct has_first<P, std::void_t<decltype(std::declval<P const&>().first())>> : std::true_type {};

template <class P>
first_info first_of(P const& p) {
    if constexpr (has_first<P>::value)
        return p.first();
    else
        return first_info::all();
}

namespace impl {

// Calls f with each rule that p names directly (through its operands).
// Composites list their operands' rules with each_rule; a parser that does
// not declare it names none.
template <class P, class F, class = void>
struct names_rules : std::false_type {};
template <class P, class F>
struct names_rules<
    P, F, std::void_t<decltype(std::declval<P const&>().each_rule(std::declval<F const&>()))>>
    : std::true_type {};

template <class P, class F>
void each_rule_of(P const& p, F const& f) {
    if constexpr (names_rules<P, F>::value) p.each_rule(f);
}

}  // namespace impl

// ---------------------------------------------------------------------------
// Primitives.

template <class Char>
struct char_lit : parser<char_lit<Char>> {
    Char ch;
    constexpr explicit char_lit(Char c) : ch(c) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        if (scan.at_end() || code_of(*scan.first) != code_of(ch)) return no_match;
        ++scan.first;
        return 1;
    }
    first_info first() const {
        first_info f;
        f.add(code_of(ch));
        f.form = first_info::one;
        return f;
    }
    // The end of the run of matching characters from first.
    template <class It>
    QUELM_VORLIX_INLINE It span(It first, It last) const {
        while (first != last && code_of(*first) == code_of(ch)) ++first;
        return first;
    }
};

template <class Char>
struct str_lit : parser<str_lit<Char>> {
    Char const* begin;
    Char const* end;
    explicit str_lit(Char const* text)
        : begin(text), end(text + std::char_traits<Char>::length(text)) {}

    // Characters that agreed stay consumed when a later one differs.
    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        for (Char const* p = begin; p != end; ++p, ++scan.first)
            if (scan.at_end() || code_of(*scan.first) != code_of(*p)) return no_match;
        return end - begin;
    }
    first_info first() const {
        first_info f;
        if (begin == end)
            f.empty = true;
        else
            f.add(code_of(*begin));
        return f;
    }
};

// A set of code values as sorted, disjoint, non-adjacent closed ranges.
class range_list {
public:
    struct range {
        std::uint32_t first, last;
        bool operator==(range const& o) const { return first == o.first && last == o.last; }
    };

    // Adds r (first <= last), merging it with every range it overlaps or
    // touches.
    void set(range r) {
        std::size_t i = upper(r.first);
        if (i > 0 && std::uint64_t(m_ranges[i - 1].last) + 1 >= r.first) {
            if (m_ranges[i - 1].last >= r.last) return;  // covered already
            --i;
        }
        std::size_t j = i;
        std::uint32_t first = r.first, last = r.last;
        while (j < m_ranges.size() && m_ranges[j].first <= std::uint64_t(last) + 1) {
            first = std::min(first, m_ranges[j].first);
            last = std::max(last, m_ranges[j].last);
            ++j;
        }
        if (j > i) {
            m_ranges[i] = range{first, last};
            m_ranges.erase(m_ranges.begin() + std::ptrdiff_t(i + 1),
                           m_ranges.begin() + std::ptrdiff_t(j));
        } else {
            m_ranges.insert(m_ranges.begin() + std::ptrdiff_t(i), range{first, last});
        }
    }

    // Removes the values of r (first <= last): a range holding r strictly
    // inside is split, ranges partly covered are shortened, ranges wholly
    // covered are removed.
    void clear(range r) {
        std::size_t i = upper(r.first);
        if (i > 0 && m_ranges[i - 1].last >= r.first) --i;
        std::size_t j = i;
        while (j < m_ranges.size() && m_ranges[j].first <= r.last) ++j;
        if (j == i) return;
        range const head = m_ranges[i], tail = m_ranges[j - 1];
        std::vector<range> keep;
        if (head.first < r.first) keep.push_back(range{head.first, r.first - 1});
        if (tail.last > r.last) keep.push_back(range{r.last + 1, tail.last});
        m_ranges.erase(m_ranges.begin() + std::ptrdiff_t(i), m_ranges.begin() + std::ptrdiff_t(j));
        m_ranges.insert(m_ranges.begin() + std::ptrdiff_t(i), keep.begin(), keep.end());
    }

    // Everything in [0, max] that is not in this set.
    range_list complement(std::uint32_t max) const {
        range_list c;
        c.m_ranges.push_back(range{0, max});
        for (range const& x : m_ranges) {
            if (x.first > max) break;
            c.clear(range{x.first, std::min(x.last, max)});
        }
        return c;
    }

    bool test(std::uint32_t c) const {
        std::size_t const i = upper(c);
        return i > 0 && c <= m_ranges[i - 1].last;
    }

    std::vector<range> const& ranges() const { return m_ranges; }

private:
    // Index of the first range whose first is above c.
    std::size_t upper(std::uint32_t c) const {
        std::size_t lo = 0, hi = m_ranges.size();
        while (lo < hi) {
            std::size_t const mid = (lo + hi) / 2;
            if (m_ranges[mid].first <= c)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    std::vector<range> m_ranges;
};

template <class Char>
class basic_char_set;

template <>
class basic_char_set<char> {
public:
    void set(unsigned char c) { m_bits[c >> 6] |= std::uint64_t(1) << (c & 63); }
    bool test(unsigned char c) const { return (m_bits[c >> 6] >> (c & 63)) & 1; }
    basic_char_set& operator|=(basic_char_set const& o) {
        for (std::size_t i = 0; i < 4; ++i) m_bits[i] |= o.m_bits[i];
        return *this;
    }
    first_info first() const {
        first_info f;
        for (std::size_t i = 0; i < 4; ++i) f.low[i] = m_bits[i];
        return f;
    }

private:
    std::uint64_t m_bits[4] = {};
};

// A range list, with the members below 256 also as bits: most text is
// tested with one bit.
template <>
class basic_char_set<wchar_t> {
public:
    void set(range_list::range r) {
        m_ranges.set(r);
        for (std::uint32_t c = r.first; c <= std::min<std::uint32_t>(r.last, 255); ++c)
            m_low[c >> 6] |= std::uint64_t(1) << (c & 63);
    }
    void clear(range_list::range r) {
        m_ranges.clear(r);
        for (std::uint32_t c = r.first; c <= std::min<std::uint32_t>(r.last, 255); ++c)
            m_low[c >> 6] &= ~(std::uint64_t(1) << (c & 63));
    }
    bool test(std::uint32_t c) const {
        return c < 256 ? (m_low[c >> 6] >> (c & 63)) & 1 : m_ranges.test(c);
    }
    std::vector<range_list::range> const& ranges() const { return m_ranges.ranges(); }
    range_list complement(std::uint32_t max) const { return m_ranges.complement(max); }

    first_info first() const {
        first_info f;
        for (std::size_t i = 0; i < 4; ++i) f.low[i] = m_low[i];
        f.high = !ranges().empty() && ranges().back().last >= 256;
        return f;
    }

private:
    range_list m_ranges;
    std::uint64_t m_low[4] = {};
};

namespace impl {

// Where a char_set keeps its set: the 256 bits in place; a range list
// behind a shared count, copied when a copy that shares it is changed.
template <class Char>
class set_storage;

template <>
class set_storage<char> {
public:
    basic_char_set<char> const& get() const { return m_set; }
    basic_char_set<char>& modify() { return m_set; }

private:
    basic_char_set<char> m_set;
};

template <>
class set_storage<wchar_t> {
public:
    set_storage() : m_set(new basic_char_set<wchar_t>()) {}
    basic_char_set<wchar_t> const& get() const { return *m_set; }
    basic_char_set<wchar_t>& modify() {
        if (m_set.use_count() != 1) m_set.reset(new basic_char_set<wchar_t>(*m_set));
        return *m_set;
    }

private:
    quelm::shared_ptr<basic_char_set<wchar_t>> m_set;
};

}  // namespace impl

// One character of a set. A set is a value: a change never shows in a
// copy. A wide set's copies share their ranges until one of them is
// changed (copy on write), so building and copying parsers that hold
// sets is cheap.
//
//   char_set<char>: 256 bits. A definition range compares its bounds as
//     signed bytes, so one that would cross from 0x7F to 0x80 adds nothing
//     (write " -\x7f\x80-\xff"). s | t and s | c are unions.
//   char_set<wchar_t>: a range list over the values of wchar_t as
//     unsigned; ~s is the complement within all of them. s | t is a union;
//     s | c is an alternative (a parser), not a union.
//
// Definition strings: each character is a member; a character c followed
// by "-" and a character d adds the range c-d instead, and d may begin
// the next range (a-c-e is a-e); a "-" first or last is a member. A range
// whose end is below its start adds nothing, not even its bounds.
template <class Char>
class char_set : public parser<char_set<Char>> {
public:
    using set_type = basic_char_set<Char>;

    char_set() = default;
    explicit char_set(Char const* definition) : char_set() {
        for (Char const* p = definition; *p;) {
            if (p[1] == Char('-') && p[2] != Char(0)) {
                add_range(p[0], p[2]);
                p += 2;
                // The range's end may begin the next range (a-c-e).
                if (!(p[1] == Char('-') && p[2] != Char(0))) ++p;
            } else {
                add_range(p[0], p[0]);
                ++p;
            }
        }
    }

    bool test(Char c) const { return test_code(code_of(c)); }

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        if (scan.at_end() || !test_code(code_of(*scan.first))) return no_match;
        ++scan.first;
        return 1;
    }

    set_type const& get() const { return m_store.get(); }
    first_info first() const {
        first_info f = get().first();
        f.form = first_info::one;
        return f;
    }

    // The end of the run of members from first.
    template <class It>
    QUELM_VORLIX_INLINE It span(It first, It last) const {
        set_type const& s = get();
        if constexpr (std::is_same_v<Char, char>) {
            while (first != last && code_of(*first) < 256 &&
                   s.test(static_cast<unsigned char>(code_of(*first))))
                ++first;
        } else {
            while (first != last && s.test(code_of(*first))) ++first;
        }
        return first;
    }

    // Direct access, making the set private first.
    set_type& modify() { return m_store.modify(); }

private:
    bool test_code(std::uint32_t c) const {
        if constexpr (std::is_same_v<Char, char>)
            return c < 256 && get().test(static_cast<unsigned char>(c));
        else
            return get().test(c);
    }

    void add_range(Char first, Char last) {
        if constexpr (std::is_same_v<Char, char>) {
            for (int c = static_cast<signed char>(first); c <= static_cast<signed char>(last); ++c)
                modify().set(static_cast<unsigned char>(c));
        } else {
            if (code_of(first) <= code_of(last)) modify().set({code_of(first), code_of(last)});
        }
    }

    impl::set_storage<Char> m_store;
};

inline char_set<char> operator|(char_set<char> a, char_set<char> const& b) {
    a.modify() |= b.get();
    return a;
}
inline char_set<char> operator|(char_set<char> a, char c) {
    a.modify().set(static_cast<unsigned char>(c));
    return a;
}
inline char_set<wchar_t> operator|(char_set<wchar_t> a, char_set<wchar_t> const& b) {
    if (&a.get() != &b.get())
        for (range_list::range const& r : b.get().ranges()) a.modify().set(r);
    return a;
}
inline char_set<wchar_t> operator~(char_set<wchar_t> const& s) {
    char_set<wchar_t> c;
    range_list const l =
        s.get().complement(std::numeric_limits<std::make_unsigned_t<wchar_t>>::max());
    for (range_list::range const& r : l.ranges()) c.modify().set(r);
    return c;
}

// One or more digits in Radix (10 or 16); fails when the value leaves T.
// Digits are ASCII only, "a"-"f" and "A"-"F" in hexadecimal.
template <class T, unsigned Radix, int MinDigits = 1, int MaxDigits = -1>
struct uint_parser : parser<uint_parser<T, Radix, MinDigits, MaxDigits>> {
    static_assert(std::is_unsigned_v<T> && (Radix == 10 || Radix == 16) && MinDigits == 1 &&
                  MaxDigits == -1);
    using value_type = T;

    static int digit(std::uint32_t c) {
        if (c >= '0' && c <= '9') return int(c - '0');
        if constexpr (Radix == 16) {
            if (c >= 'a' && c <= 'f') return int(c - 'a') + 10;
            if (c >= 'A' && c <= 'F') return int(c - 'A') + 10;
        }
        return -1;
    }

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan, T& value) const {
        constexpr T max = std::numeric_limits<T>::max();
        T v = 0;
        match_length n = 0;
        for (int d; !scan.at_end() && (d = digit(code_of(*scan.first))) >= 0; ++scan.first, ++n) {
            if (v > (max - T(d)) / Radix) return no_match;
            v = T(v * Radix + T(d));
        }
        if (n == 0) return no_match;
        value = v;
        return n;
    }
    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        T v;
        return parse(scan, v);
    }
    first_info first() const {
        first_info f;
        for (std::uint32_t c = 0; c < 128; ++c)
            if (digit(c) >= 0) f.add(c);
        return f;
    }
};

// An optional "+" or "-", then one or more decimal digits; fails when the
// value leaves T. A sign without a digit fails and gives the sign back.
template <class T, unsigned Radix = 10, int MinDigits = 1, int MaxDigits = -1>
struct int_parser : parser<int_parser<T, Radix, MinDigits, MaxDigits>> {
    static_assert(std::is_signed_v<T> && Radix == 10 && MinDigits == 1 && MaxDigits == -1);
    using value_type = T;

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan, T& value) const {
        using U = std::make_unsigned_t<T>;
        auto const start = scan.first;
        bool negative = false;
        match_length sign = 0;
        if (!scan.at_end() && (code_of(*scan.first) == '-' || code_of(*scan.first) == '+')) {
            negative = code_of(*scan.first) == '-';
            ++scan.first;
            sign = 1;
        }
        // The magnitude's bound: |min| for a negative number.
        U const max = U(std::numeric_limits<T>::max()) + (negative ? 1u : 0u);
        U v = 0;
        match_length n = 0;
        for (; !scan.at_end() && code_of(*scan.first) - '0' < 10; ++scan.first, ++n) {
            U const d = U(code_of(*scan.first) - '0');
            if (v > (max - d) / 10) return no_match;
            v = U(v * 10 + d);
        }
        if (n == 0) {
            scan.first = start;
            return no_match;
        }
        value = negative ? T(U(0) - v) : T(v);
        return sign + n;
    }
    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        T v;
        return parse(scan, v);
    }
    first_info first() const {
        first_info f;
        for (char c : {'+', '-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})
            f.add(code_of(c));
        return f;
    }
};

// ---------------------------------------------------------------------------
// Rules.

template <class Scanner>
class rule;

namespace impl {

template <class Scanner>
struct abstract_parser {
    virtual ~abstract_parser() = default;
    virtual match_length parse(Scanner& scan) const = 0;
    virtual std::unique_ptr<abstract_parser> duplicate() const = 0;
    virtual first_info first() const = 0;
    // Brings every rule the parser names up to date (see rule::first).
    virtual void refresh_rules() const = 0;
};

// The scanner of a rule's own call. Its rule was up to date when the call
// was made, and so is every rule its parser names (a rule brings those up
// to date with itself), so entering them needs no test.
template <class Scanner>
struct fresh_scanner : Scanner {};

// What a rule's direct call gives back: the match length (or no_match)
// and the position after it. The position goes in and out by value, so
// that the callee keeps it in a register rather than in the caller's
// memory.
template <class Iterator>
struct step {
    match_length length;
    Iterator pos;
};

template <class P, class Scanner>
struct concrete_parser final : abstract_parser<Scanner> {
    using iterator = typename Scanner::iterator;
    P p;
    explicit concrete_parser(P const& subject) : p(subject) {}
    match_length parse(Scanner& scan) const override { return p.parse(scan); }
    // The same, for the rule that owns this parser, when it is up to date.
    static step<iterator> call(void const* self, iterator first, iterator last) {
        fresh_scanner<Scanner> scan{{first, last}};
        match_length const m = static_cast<concrete_parser const*>(self)->p.parse(scan);
        return {m, first};
    }
    std::unique_ptr<abstract_parser<Scanner>> duplicate() const override {
        return std::make_unique<concrete_parser>(p);
    }
    first_info first() const override { return first_of(p); }
    void refresh_rules() const override {
        each_rule_of(p, [](rule<Scanner> const& r) { r.first(); });
    }
};

// How a composite holds a rule: by its address.
template <class Scanner>
struct rule_ref : parser<rule_ref<Scanner>> {
    rule<Scanner> const* r;
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const { return r->parse(scan); }
    QUELM_VORLIX_INLINE match_length parse(fresh_scanner<Scanner>& scan) const {
        return r->parse_fresh(scan);
    }
    first_info first() const { return r->first(); }
    template <class F>
    void each_rule(F const& f) const {
        f(*r);
    }
};

// Counts the assignments of rules: what a rule knows of the rules it names
// holds until the next one.
inline std::atomic<std::uint64_t> rule_generation{1};

}  // namespace impl

// A parser of any shape behind a virtual interface. Assigning a parser
// replaces the rule's parser; a rule must outlive the parsers naming it.
template <class Scanner>
class rule : public parser<rule<Scanner>> {
    using iterator = typename Scanner::iterator;

public:
    rule() = default;
    rule(rule const&) = delete;
    rule& operator=(rule const&) = delete;

    template <class P, class = std::enable_if_t<is_parser_v<P>>>
    rule& operator=(P const& p);

    // Inlined where the rule is named: what the next character says (see
    // first_info): call the parser, give what the call would give where it
    // is spared, or match in place by the parser's form.
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        if (m_generation != impl::rule_generation.load(std::memory_order_relaxed)) refresh();
        return parse_fresh(scan);
    }

    // A heap copy of the rule's parser (null when the rule is undefined).
    std::unique_ptr<impl::abstract_parser<Scanner>> duplicate() const {
        return m_parser ? m_parser->duplicate() : nullptr;
    }

    // What the rule's parser can do (first_info), worked out again after
    // any rule was assigned, with the rules it names. An undefined rule
    // never matches; a rule met again while its own is being worked out
    // counts as anything.
    first_info const& first() const {
        if (m_generation != impl::rule_generation.load(std::memory_order_relaxed)) refresh();
        return m_first;
    }

private:
    friend struct impl::rule_ref<Scanner>;

    // parse, for a rule known to be up to date.
    QUELM_VORLIX_INLINE match_length parse_fresh(Scanner& scan) const {
        std::uint8_t const what = m_next[scan.at_end() ? end_slot : slot(*scan.first)];
        if (what >= give_empty) return what == give_empty ? 0 : no_match;
        if (what == call_parser) {
            impl::step<iterator> const r = m_parser_call(m_parser.get(), scan.first, scan.last);
            scan.first = r.pos;
            return r.length;
        }
        if (what == take_one) {
            ++scan.first;
            return 1;
        }
        iterator p = scan.first;
        iterator const start = p;
        if (what == take_run) {
            do ++p;
            while (p != scan.last && m_next[slot(*p)] == take_run);
        } else {  // take_one_then_run
            iterator const rest = ++p;
            while (p != scan.last && m_first.in_rest(code_of(*p))) ++p;
            if (p == rest && !m_first.rest_empty) {
                scan.first = p;  // where the sequence itself fails
                return no_match;
            }
        }
        scan.first = p;
        return p - start;
    }

    QUELM_VORLIX_NOINLINE void refresh() const {
        m_generation = impl::rule_generation.load(std::memory_order_relaxed);
        m_first = first_info::all();
        std::fill(std::begin(m_next), std::end(m_next), call_parser);
        m_first = m_parser ? m_parser->first() : first_info();
        // By the next character's code value (below 256), any other value,
        // the end: where the call is spared, what it would give; where it
        // is not, the call, or the match the parser's form gives. A form
        // holds only where no character above 255 can come.
        constexpr bool bytes = sizeof(typename Scanner::char_type) == 1;
        bool const high =
            m_first.high || (m_first.form == first_info::one_then_run && m_first.rest_high);
        first_info::shape const form = high && !bytes ? first_info::other : m_first.form;
        std::uint8_t const spared = m_first.empty ? give_empty : give_fail;
        std::uint8_t const taken = form == first_info::one            ? take_one
                                   : form == first_info::run          ? take_run
                                   : form == first_info::one_then_run ? take_one_then_run
                                                                      : call_parser;
        for (std::uint32_t c = 0; c <= end_slot; ++c)
            m_next[c] = m_first.skips(c == end_slot, c) ? spared : taken;
        // The rules named here are entered without a test (fresh_scanner).
        if (m_parser) m_parser->refresh_rules();
    }

    static impl::step<iterator> match_none(void const*, iterator first, iterator) {
        return {no_match, first};
    }

    static constexpr std::uint32_t high_slot = 256, end_slot = 257;
    template <class Char>
    static std::uint32_t slot(Char c) {
        return std::min<std::uint32_t>(code_of(c), high_slot);
    }
    enum : std::uint8_t {
        call_parser,
        take_one,
        take_run,
        take_one_then_run,
        give_empty,
        give_fail
    };

    // The members parse reads first.
    mutable std::uint64_t m_generation = 0;
    // The parser's own parse, called directly.
    impl::step<iterator> (*m_parser_call)(void const*, iterator, iterator) = &match_none;
    std::unique_ptr<impl::abstract_parser<Scanner>> m_parser;
    mutable std::uint8_t m_next[end_slot + 1] = {};
    mutable first_info m_first;
};

// ---------------------------------------------------------------------------
// Operands: a parser, a rule (held by reference), a character or a text.

template <class P, class = std::enable_if_t<is_parser_v<P>>>
P const& as_parser(P const& p) {
    return p;
}
template <class Scanner>
impl::rule_ref<Scanner> as_parser(rule<Scanner> const& r) {
    impl::rule_ref<Scanner> ref;
    ref.r = &r;
    return ref;
}
inline char_lit<char> as_parser(char c) {
    return char_lit<char>(c);
}
inline char_lit<wchar_t> as_parser(wchar_t c) {
    return char_lit<wchar_t>(c);
}
inline str_lit<char> as_parser(char const* s) {
    return str_lit<char>(s);
}
inline str_lit<wchar_t> as_parser(wchar_t const* s) {
    return str_lit<wchar_t>(s);
}

template <class T>
using as_parser_t = std::decay_t<decltype(as_parser(std::declval<T const&>()))>;

template <class Scanner>
template <class P, class>
rule<Scanner>& rule<Scanner>::operator=(P const& p) {
    using concrete = impl::concrete_parser<as_parser_t<P>, Scanner>;
    m_parser = std::make_unique<concrete>(as_parser(p));
    m_parser_call = &concrete::call;
    impl::rule_generation.fetch_add(1, std::memory_order_relaxed);
    return *this;
}

// ---------------------------------------------------------------------------
// Composites.

template <class A, class B>
struct sequence : parser<sequence<A, B>> {
    A a;
    B b;
    sequence(A const& x, B const& y) : a(x), b(y) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        match_length const m = a.parse(scan);
        if (m < 0) return no_match;
        match_length const n = b.parse(scan);
        if (n < 0) return no_match;
        return m + n;
    }
    first_info first() const {
        first_info const head = first_of(a);
        first_info f = head.of_form(first_info::other);
        if (!f.empty) {
            if (head.form == first_info::one) {
                first_info const tail = first_of(b);
                if (tail.form == first_info::run) {
                    f.form = first_info::one_then_run;
                    std::copy(std::begin(tail.low), std::end(tail.low), std::begin(f.rest));
                    f.rest_high = tail.high;
                    f.rest_empty = tail.empty;
                }
            }
            return f;
        }
        first_info const g = first_of(b);
        f.add(g);
        f.empty = g.empty;
        return f;
    }
    template <class G>
    void each_rule(G const& g) const {
        impl::each_rule_of(a, g);
        impl::each_rule_of(b, g);
    }
};

template <class A, class B>
struct alternative : parser<alternative<A, B>> {
    A a;
    B b;
    alternative(A const& x, B const& y) : a(x), b(y) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        auto const save = scan.first;
        match_length const m = a.parse(scan);
        if (m >= 0) return m;
        scan.first = save;
        return b.parse(scan);
    }
    first_info first() const {
        first_info f = first_of(a).of_form(first_info::other);
        first_info const g = first_of(b);
        f.add(g);
        f.empty = f.empty || g.empty;
        return f;
    }
    template <class G>
    void each_rule(G const& g) const {
        impl::each_rule_of(a, g);
        impl::each_rule_of(b, g);
    }
};

namespace impl {

// Matches a as often as it can after a first match of length `total`.
template <class P, class = void>
struct has_span : std::false_type {};
template <class P>
struct has_span<P, std::void_t<decltype(std::declval<P const&>().span(
                       std::declval<char const*>(), std::declval<char const*>()))>>
    : std::true_type {};

template <class A, class Scanner>
QUELM_VORLIX_INLINE match_length repeat(A const& a, Scanner& scan, match_length total) {
    if constexpr (has_span<A>::value) {
        // One character at a time: the run of them.
        auto const end = a.span(scan.first, scan.last);
        total += end - scan.first;
        scan.first = end;
        return total;
    }
    for (;;) {
        auto const save = scan.first;
        match_length const m = a.parse(scan);
        if (m < 0) {
            scan.first = save;
            return total;
        }
        total += m;
        // A subject that matches nothing would match forever.
        if (m == 0) return total;
    }
}

}  // namespace impl

template <class A>
struct zero_or_more : parser<zero_or_more<A>> {
    A a;
    explicit zero_or_more(A const& x) : a(x) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        return impl::repeat(a, scan, 0);
    }
    first_info first() const {
        first_info const f = first_of(a);
        return f.or_empty().of_form(f.form == first_info::one ? first_info::run
                                                              : first_info::other);
    }
    template <class G>
    void each_rule(G const& g) const {
        impl::each_rule_of(a, g);
    }
};

template <class A>
struct positive : parser<positive<A>> {
    A a;
    explicit positive(A const& x) : a(x) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        match_length const m = a.parse(scan);
        if (m <= 0) return m;
        return impl::repeat(a, scan, m);
    }
    first_info first() const {
        first_info const f = first_of(a);
        return f.of_form(f.form == first_info::one ? first_info::run : first_info::other);
    }
    template <class G>
    void each_rule(G const& g) const {
        impl::each_rule_of(a, g);
    }
};

template <class A>
struct optional : parser<optional<A>> {
    A a;
    explicit optional(A const& x) : a(x) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        auto const save = scan.first;
        match_length const m = a.parse(scan);
        if (m >= 0) return m;
        scan.first = save;
        return 0;
    }
    first_info first() const { return first_of(a).or_empty(); }
    template <class G>
    void each_rule(G const& g) const {
        impl::each_rule_of(a, g);
    }
};

template <class P, class F>
struct action : parser<action<P, F>> {
    P p;
    F f;
    action(P const& subject, F const& functor) : p(subject), f(functor) {}

    template <class Scanner>
    QUELM_VORLIX_INLINE match_length parse(Scanner& scan) const {
        if constexpr (has_value<P>::value) {
            typename P::value_type v{};
            match_length const m = p.parse(scan, v);
            if (m >= 0) f(v);
            return m;
        } else {
            auto const start = scan.first;
            match_length const m = p.parse(scan);
            if (m >= 0) f(start, scan.first);
            return m;
        }
    }
    // An action whose subject can match nothing may be called anywhere.
    first_info first() const {
        first_info f = first_of(p).of_form(first_info::other);
        if (f.empty) f.anything = true;
        return f;
    }
    template <class G>
    void each_rule(G const& g) const {
        impl::each_rule_of(p, g);
    }
};

template <class Derived>
template <class F>
auto parser<Derived>::operator[](F f) const {
    using P = as_parser_t<Derived>;
    return action<P, F>(as_parser(derived()), f);
}

template <class A, class B>
using enable_binary_t = std::enable_if_t<is_parser_v<A> || is_parser_v<B>>;

template <class A, class B, class = enable_binary_t<A, B>>
sequence<as_parser_t<A>, as_parser_t<B>> operator>>(A const& a, B const& b) {
    return {as_parser(a), as_parser(b)};
}
template <class A, class B, class = enable_binary_t<A, B>>
alternative<as_parser_t<A>, as_parser_t<B>> operator|(A const& a, B const& b) {
    return {as_parser(a), as_parser(b)};
}
template <class A, class = std::enable_if_t<is_parser_v<A>>>
zero_or_more<as_parser_t<A>> operator*(A const& a) {
    return zero_or_more<as_parser_t<A>>(as_parser(a));
}
template <class A, class = std::enable_if_t<is_parser_v<A>>>
positive<as_parser_t<A>> operator+(A const& a) {
    return positive<as_parser_t<A>>(as_parser(a));
}
template <class A, class = std::enable_if_t<is_parser_v<A>>>
optional<as_parser_t<A>> operator!(A const& a) {
    return optional<as_parser_t<A>>(as_parser(a));
}

// Parses [first, last) from its start with p: the match length, or
// no_match.
template <class Iterator, class P>
QUELM_VORLIX_INLINE match_length parse(Iterator first, Iterator last, P const& p) {
    scanner<Iterator> scan{first, last};
    return as_parser(p).parse(scan);
}

}  // namespace quelm::vorlix
