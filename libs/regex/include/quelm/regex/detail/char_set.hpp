/*
 * Collects the parts of a bracket expression and tests text against a long set already laid out in
 * memory. The builder only stores what it is given and hands it out by kind; it matches nothing
 * itself. The matching side reads a re_set_long header followed directly by NUL-terminated
 * strings: the singles, then a low and a high for each range, then the equivalents. Only the
 * counts in the header tell where one group ends, so whoever writes a set must keep that order and
 * those counts in step.
 */
#pragma once

// The content of one bracket expression, and the match test of a long set
// (a set with two-character collating elements), which serves both the
// matcher and the start maps at compile time.

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <quelm/regex/detail/states.hpp>
#include <quelm/regex/traits.hpp>

namespace quelm::re_detail {

// One set element: a character, or a two-character collating element such as
// "ch" (second != 0).
template <class charT>
struct digraph {
    charT first = 0;
    charT second = 0;

    digraph() = default;
    explicit digraph(charT c) : first(c) {}
    digraph(charT a, charT b) : first(a), second(b) {}
    // An empty string gives two zeros, and characters after the second are dropped.
    explicit digraph(std::basic_string<charT> const& s)
        : first(s.empty() ? 0 : s[0]), second(s.size() > 1 ? s[1] : 0) {}

    std::basic_string<charT> str() const {
        std::basic_string<charT> s;
        // Two zeros give an empty string, not a NUL character; long_set_match reads an empty
        // element as the zero character. A zero first is kept when second is set.
        if (first || second) s += first;
        if (second) s += second;
        return s;
    }
    friend bool operator<(digraph const& a, digraph const& b) {
        // Orders 'c' before "ch" before 'd', since a lone character has second 0.
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    }
};

template <class charT>
class char_set_builder {
public:
    using element = digraph<charT>;

    void add_single(element const& e) {
        singles_.insert(e);
        empty_ = false;
        if (e.second) has_digraphs_ = true;
    }
    void add_range(element const& low, element const& high) {
        // Ends are stored as neighbours, low at an even index and high after it. Their order isn't
        // checked here.
        range_ends_.push_back(low);
        range_ends_.push_back(high);
        empty_ = false;
        // The range test builds its key from one character, so a two-character end such as "ch"
        // could not be matched as text unless it were also a single.
        if (low.second) add_single(low);
        if (high.second) add_single(high);
    }
    void add_equivalent(element const& e) {
        equivalents_.insert(e);
        empty_ = false;
        if (e.second) {
            has_digraphs_ = true;
            add_single(e);
        }
    }
    void add_class(class_mask m) {
        classes_ |= m;
        empty_ = false;
    }
    void add_negated_class(class_mask m) {
        negated_classes_ |= m;
        empty_ = false;
    }
    // Leaves empty_ alone, so a set that has only been negated still counts as empty.
    void negate() { negated_ = true; }

    std::set<element> const& singles() const noexcept { return singles_; }
    std::vector<element> const& range_ends() const noexcept { return range_ends_; }
    std::set<element> const& equivalents() const noexcept { return equivalents_; }
    class_mask classes() const noexcept { return classes_; }
    class_mask negated_classes() const noexcept { return negated_classes_; }
    bool negated() const noexcept { return negated_; }
    bool has_digraphs() const noexcept { return has_digraphs_; }
    bool empty() const noexcept { return empty_; }

private:
    std::set<element> singles_;
    std::vector<element> range_ends_;
    std::set<element> equivalents_;
    class_mask classes_ = 0;
    class_mask negated_classes_ = 0;
    bool negated_ = false;
    bool has_digraphs_ = false;
    bool empty_ = true;
};

// Next NUL-terminated element of a long set.
template <class charT>
charT const* next_set_element(charT const* p) noexcept {
    while (*p) ++p;
    // Steps over the NUL too: from "ch" the next element is 3 characters on, from an empty element
    // 1.
    return p + 1;
}

template <class charT>
charT const* set_elements(re_set_long const* set) noexcept {
    return reinterpret_cast<charT const*>(set + 1);
}

// The long-set test at p (p != last): the position after the matched element,
// or p when the set does not match there.
template <class charT, class traits>
charT const* long_set_match(re_set_long const* set, charT const* p, charT const* last,
                            traits const& t, bool icase, bool collate) {
    charT const* element = set_elements<charT>(set);
    for (unsigned i = 0; i < set->singles; ++i) {
        charT const* q = p;
        // An empty element stands for the zero character, which a NUL-terminated string can't
        // hold.
        if (*element == 0) {
            if (t.translate(*q, icase) == 0) return set->negated ? p : p + 1;
        } else {
            charT const* e = element;
            // Only the text is translated here, so stored elements must already be in translated
            // form.
            while (*e && q != last && t.translate(*q, icase) == *e) {
                ++e;
                ++q;
            }
            // The first single that fits decides: "ch" at the start of "chat" returns p + 2, but a
            // 'c' stored before it would return p + 1. In a negated set a hit means failure, hence
            // p.
            if (*e == 0) return set->negated ? p : q;
        }
        element = next_set_element(element);
    }
    charT const ch = t.translate(*p, icase);
    bool matched = false;
    if (set->ranges) {
        // With collate the stored ends are compared with a sort key, so they must be keys as well;
        // otherwise the key is the character itself.
        std::basic_string<charT> key = collate ? t.transform(&ch, &ch + 1)
                                               : std::basic_string<charT>(1, ch);
        for (unsigned i = 0; i < set->ranges && !matched; ++i) {
            charT const* low = element;
            charT const* high = next_set_element(low);
            element = next_set_element(high);
            if (key.compare(low) >= 0 && key.compare(high) <= 0) matched = true;
        }
    }
    if (!matched && set->equivalents) {
        // Skip whatever ranges remain unread.
        charT const* e = set_elements<charT>(set);
        // Each range takes two strings, so 2 singles and 1 range mean 4 elements to pass.
        for (unsigned i = 0; i < set->singles + 2 * set->ranges; ++i) e = next_set_element(e);
        std::basic_string<charT> const key = t.transform_primary(&ch, &ch + 1);
        for (unsigned i = 0; i < set->equivalents && !matched; ++i) {
            if (key.compare(e) == 0) matched = true;
            e = next_set_element(e);
        }
    }
    if (!matched && t.isctype(ch, set->classes)) matched = true;
    if (!matched && set->negated_classes && !t.isctype(ch, set->negated_classes)) matched = true;
    if (matched) return set->negated ? p : p + 1;
    // A negated set consumes exactly one character, even if it lists two-character elements.
    return set->negated ? p + 1 : p;
}

}  // namespace quelm::re_detail
