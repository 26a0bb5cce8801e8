#pragma once

// The results of a search: where the whole match (group 0) and each capture
// group lie, plus the prefix (search start to match start) and the suffix
// (match end to subject end). Positions point into the caller's subject,
// which must outlive the results. A group index out of range gives the null
// group (unmatched); reading results that no search has set throws
// std::logic_error.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/regex/detail/program.hpp>

namespace quelm {

template <class charT>
struct match_group {
    charT const* first = nullptr;
    charT const* second = nullptr;
    bool matched = false;

    std::ptrdiff_t length() const noexcept { return matched ? second - first : 0; }
    std::basic_string<charT> str() const {
        return matched ? std::basic_string<charT>(first, second) : std::basic_string<charT>();
    }
};

template <class charT>
class match_results {
public:
    using group_type = match_group<charT>;

    // Groups held, group 0 included (0 before any search).
    std::size_t size() const noexcept { return entries_.size() < 2 ? 0 : entries_.size() - 2; }
    bool empty() const noexcept { return size() == 0; }

    group_type const& operator[](int n) const {
        check_initialised();
        if (n + 2 >= 0 && static_cast<std::size_t>(n + 2) < entries_.size())
            return entries_[static_cast<std::size_t>(n + 2)];
        return null_;
    }
    group_type const& prefix() const {
        check_initialised();
        return entries_[1];
    }
    group_type const& suffix() const {
        check_initialised();
        return entries_[0];
    }
    std::ptrdiff_t position(int n = 0) const { return (*this)[n].first - base_; }
    std::ptrdiff_t length(int n = 0) const { return (*this)[n].length(); }
    std::basic_string<charT> str(int n = 0) const { return (*this)[n].str(); }
    charT const* base() const noexcept { return base_; }
    int last_closed_group() const noexcept { return last_closed_; }
    bool initialised() const noexcept { return initialised_; }

    // For the matcher.
    void set_size(std::size_t groups, charT const* search_start, charT const* end) {
        entries_.assign(groups + 2, group_type{end, end, false});
        open_starts_.assign(groups, end);
        entries_[1].first = search_start;
        last_closed_ = 0;
    }
    void set_base(charT const* b) noexcept { base_ = b; }
    void set_names(std::shared_ptr<re_detail::capture_name_table const> names) {
        names_ = std::move(names);
    }
    re_detail::capture_name_table const* names() const noexcept { return names_.get(); }
    // An attempt starts at `position`: the prefix ends there, group 0 starts
    // there, every other group is reset.
    void set_first(charT const* position) {
        entries_[1].second = position;
        entries_[1].matched = entries_[1].first != position;
        entries_[2].first = position;
        for (std::size_t i = 3; i < entries_.size(); ++i) {
            entries_[i].first = entries_[i].second = entries_[0].second;
            entries_[i].matched = false;
        }
    }
    void set_group_first(charT const* position, int group) { entries_[group + 2].first = position; }
    // A capture group opens and closes: while it is open it keeps its
    // previous capture, which a back-reference inside it reads.
    charT const* open_start(int group) const { return open_starts_[static_cast<std::size_t>(group)]; }
    void open_group(charT const* position, int group) {
        open_starts_[static_cast<std::size_t>(group)] = position;
    }
    void close_group(charT const* position, int group) {
        entries_[static_cast<std::size_t>(group) + 2].first = open_start(group);
        set_group_second(position, group);
    }
    void set_group_second(charT const* position, int group, bool matched = true) {
        if (group > 0) last_closed_ = group;
        group_type& g = entries_[static_cast<std::size_t>(group) + 2];
        g.second = position;
        g.matched = matched;
        if (group == 0) {
            entries_[0].first = position;
            entries_[0].matched = entries_[0].first != entries_[0].second;
            null_.first = null_.second = position;
            null_.matched = false;
            initialised_ = true;
        }
    }
    void set_prefix_end(charT const* position) {
        entries_[1].second = position;
        entries_[1].matched = entries_[1].first != position;
    }
    group_type& raw(int group) { return entries_[static_cast<std::size_t>(group) + 2]; }
    std::size_t raw_size() const noexcept { return entries_.size(); }

    // Under POSIX rules: keeps the leftmost-longest of this and `candidate`.
    void maybe_assign(match_results const& candidate);

private:
    void check_initialised() const {
        if (entries_.empty() && !initialised_)
            throw_wrapped(std::logic_error(
                "Attempt to access an uninitialized quelm::match_results<> class."));
    }

    std::vector<group_type> entries_;  // suffix, prefix, group 0, group 1, ...
    std::vector<charT const*> open_starts_;  // by group: where it last opened
    charT const* base_ = nullptr;
    group_type null_;
    std::shared_ptr<re_detail::capture_name_table const> names_;
    int last_closed_ = 0;
    bool initialised_ = false;
};

template <class charT>
void match_results<charT>::maybe_assign(match_results const& candidate) {
    if (!initialised_) {
        *this = candidate;
        return;
    }
    charT const* const end = entries_[0].second;
    charT const* const start = entries_[2].first == end ? entries_[1].first : entries_[2].first;
    std::ptrdiff_t base1 = 0, base2 = 0, len1 = 0, len2 = 0;
    std::size_t i = 2;
    bool stopped = false;
    for (; i < entries_.size() && i < candidate.entries_.size(); ++i) {
        group_type const& kept = entries_[i];
        group_type const& cand = candidate.entries_[i];
        if (kept.first == end) {
            if (cand.first != end) {
                stopped = true;
                break;
            }
            if (cand.matched && !kept.matched) {
                stopped = true;
                break;
            }
            if (kept.matched && !cand.matched) return;
            continue;
        }
        if (cand.first == end) return;
        base1 = kept.first - start;
        base2 = cand.first - start;
        if (base1 < base2) return;
        if (base2 < base1) {
            stopped = true;
            break;
        }
        len1 = kept.second - kept.first;
        len2 = cand.second - cand.first;
        if (len1 != len2 || (cand.matched && !kept.matched)) {
            stopped = true;
            break;
        }
        if (kept.matched && !cand.matched) return;
    }
    if (!stopped) return;
    group_type const& kept = entries_[i];
    group_type const& cand = candidate.entries_[i];
    if (kept.first == end && cand.first != end) {
        *this = candidate;
        return;
    }
    if (base2 < base1 || len2 > len1 || (cand.matched && !kept.matched)) *this = candidate;
}

}  // namespace quelm
