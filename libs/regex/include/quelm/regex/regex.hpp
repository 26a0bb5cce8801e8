#pragma once

// The regular-expression engine as applications use it:
//
//   quelm::regex e;
//   e.assign(pattern);                     // Perl-style syntax; regex_error on a bad pattern
//   quelm::match_results<char> m;
//   if (quelm::regex_search(first, last, m, e)) use(m[1].str());
//
// A search looks for the leftmost match in [first, last); `base` is the
// backstop, where \A, ^ and word tests see the start of the text (first by
// default). Perl-style expressions use Perl rules (the first match found
// wins), POSIX basic ones leftmost-longest. Every search is bounded: a budget
// of executed states (error 18, "complexity") and at most 4 MiB of
// backtracking stack (error 19, "stack"), so no pattern runs for ever or
// exhausts memory; both are thrown as regex_error. A compiled expression is
// read-only and may be searched by any number of threads at once.

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <quelm/regex/detail/compile.hpp>
#include <quelm/regex/detail/matcher.hpp>
#include <quelm/regex/match_flags.hpp>
#include <quelm/regex/match_results.hpp>
#include <quelm/regex/regex_error.hpp>
#include <quelm/regex/syntax_flags.hpp>

namespace quelm {

template <class charT, class traits = regex_traits<charT>>
class basic_regex {
public:
    using implementation_type = re_detail::basic_regex_implementation<charT, traits>;

    basic_regex() = default;
    explicit basic_regex(std::basic_string<charT> const& pattern, regex_syntax_flags flags = 0) {
        assign(pattern, flags);
    }

    // Compiles the pattern. On error the handle keeps its previous expression.
    // A handle that held an expression keeps that expression's traits.
    basic_regex& assign(charT const* first, charT const* last, regex_syntax_flags flags = 0) {
        std::shared_ptr<regex_traits_wrapper<traits>> shared_traits =
            expression_ ? expression_->traits_ptr : nullptr;
        expression_ = re_detail::compile_expression<charT, traits>(first, last, flags,
                                                                  std::move(shared_traits));
        return *this;
    }
    basic_regex& assign(std::basic_string<charT> const& pattern, regex_syntax_flags flags = 0) {
        return assign(pattern.data(), pattern.data() + pattern.size(), flags);
    }

    bool empty() const noexcept { return !expression_ || expression_->status != 0; }
    int status() const noexcept { return expression_ ? expression_->status : 0; }
    regex_syntax_flags flags() const noexcept { return expression_ ? expression_->flags : 0; }
    std::size_t mark_count() const noexcept {
        return expression_ ? expression_->capture_count - 1 : 0;
    }
    std::shared_ptr<implementation_type const> const& implementation() const noexcept {
        return expression_;
    }

private:
    std::shared_ptr<implementation_type const> expression_;
};

using regex = basic_regex<char>;

namespace re_detail {

// The executed-state budget of one search: max(S*S*N + 100000,
// min(N*N + 100000, 100000000)), N the subject's length and S the
// pattern's (each at least 1); 100000000 when any term would overflow.
inline std::int64_t state_budget(std::int64_t n, std::int64_t s) noexcept {
    constexpr std::int64_t cap = 100000000;
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    if (n <= 0) n = 1;
    if (s <= 0) s = 1;
    if (s > max / s) return cap;
    std::int64_t const s2 = s * s;
    if (s2 > max / n) return cap;
    std::int64_t const s2n = s2 * n;
    if (s2n > max - 100000) return cap;
    if (n > max / n) return cap;
    std::int64_t const n2 = n * n;
    if (n2 > max - 100000) return cap;
    return std::max(s2n + 100000, std::min(n2 + 100000, cap));
}

}  // namespace re_detail

template <class charT, class traits>
bool regex_search(charT const* first, charT const* last, match_results<charT>& results,
                  basic_regex<charT, traits> const& e, regex_match_flags flags,
                  charT const* base) {
    namespace rc = regex_constants;
    auto const& impl = e.implementation();
    if (impl && (impl->flags & rc::failed_expression)) return false;
    if (!impl || impl->status != 0)
        throw_wrapped(std::invalid_argument("Invalid regular expression object"));
    std::int64_t const budget =
        re_detail::state_budget(last - first, static_cast<std::int64_t>(impl->expression_length));
    if (!(flags & (rc::perl_rules | rc::posix_rules))) {
        regex_syntax_flags const syntax = impl->flags & rc::main_option_type;
        bool const perl = (syntax == rc::perl_syntax && !(impl->flags & rc::no_extensions)) ||
                          (syntax == rc::basic_syntax && (impl->flags & rc::basic_extensions)) ||
                          syntax == rc::literal;
        flags |= perl ? rc::perl_rules : rc::posix_rules;
    }
    if (impl->verbs_present) {
        if (flags & rc::posix_rules)
            throw_wrapped(std::logic_error("Invalid regex for POSIX-style matching"));
        flags &= ~rc::any_match;
    }
    re_detail::backtracking_matcher<charT, traits> matcher(first, last, results, *impl, flags, base,
                                                          budget);
    return matcher.find();
}

template <class charT, class traits>
bool regex_search(charT const* first, charT const* last, match_results<charT>& results,
                  basic_regex<charT, traits> const& e, regex_match_flags flags = 0) {
    return regex_search(first, last, results, e, flags, first);
}

template <class charT, class traits>
bool regex_search(std::basic_string<charT> const& subject, match_results<charT>& results,
                  basic_regex<charT, traits> const& e, regex_match_flags flags = 0) {
    charT const* const first = subject.data();
    return regex_search(first, first + subject.size(), results, e, flags, first);
}

}  // namespace quelm
