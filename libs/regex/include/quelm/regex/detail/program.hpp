#pragma once

// The compiled expression: the program buffer with its states, the start map
// and the summary values a search uses to skip impossible starting points,
// the capture-name table, and the traits it was compiled with. Built once by
// the parser and the state builder; read-only afterwards, so one expression
// may be searched by any number of threads.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <quelm/regex/detail/states.hpp>
#include <quelm/regex/syntax_flags.hpp>
#include <quelm/regex/traits.hpp>

namespace quelm::re_detail {

// A growable byte buffer whose used size is kept 8-aligned between states:
// 1024 bytes at the first growth, then doubling until the request fits.
class raw_storage {
public:
    raw_storage() = default;
    raw_storage(raw_storage const&) = delete;
    raw_storage& operator=(raw_storage const&) = delete;
    ~raw_storage() { ::operator delete(start_); }

    static constexpr std::size_t alignment = 8;
    static std::size_t align_up(std::size_t n) noexcept {
        return (n + alignment - 1) & ~(alignment - 1);
    }

    unsigned char* data() noexcept { return start_; }
    unsigned char const* data() const noexcept { return start_; }
    std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - start_); }
    std::size_t capacity() const noexcept { return static_cast<std::size_t>(last_ - start_); }

    void align() { resize(align_up(size())); }

    // Grows the used size by n bytes (zeroed); returns where they start.
    unsigned char* extend(std::size_t n) {
        std::size_t const old = size();
        resize(old + n);
        return start_ + old;
    }

    // Gives back everything from `n` on.
    void truncate(std::size_t n) noexcept {
        if (n < size()) end_ = start_ + n;
    }

    // Opens a zeroed gap of n bytes at `offset`, moving the tail up.
    unsigned char* insert(std::size_t offset, std::size_t n) {
        std::size_t const old = size();
        resize(old + n);
        std::memmove(start_ + offset + n, start_ + offset, old - offset);
        std::memset(start_ + offset, 0, n);
        return start_ + offset;
    }

private:
    void resize(std::size_t n) {
        if (n > capacity()) {
            std::size_t wanted = capacity() == 0 ? 1024 : capacity();
            while (wanted < n) wanted *= 2;
            wanted = align_up(wanted);
            auto* fresh = static_cast<unsigned char*>(::operator new(wanted));
            std::size_t const used = size();
            if (used) std::memcpy(fresh, start_, used);
            ::operator delete(start_);
            start_ = fresh;
            end_ = fresh + used;
            last_ = fresh + wanted;
        }
        if (n > size()) std::memset(end_, 0, n - size());
        end_ = start_ + n;
    }

    unsigned char* start_ = nullptr;
    unsigned char* end_ = nullptr;
    unsigned char* last_ = nullptr;
};

// The hash that names a capture group: at least 0x40000000, so it never
// collides with a group number.
template <class charT>
int capture_name_hash(charT const* first, charT const* last) noexcept {
    std::uint64_t h = 0;
    for (; first != last; ++first) {
        std::int64_t const c = static_cast<std::int64_t>(*first);
        std::uint32_t const mixed = static_cast<std::uint32_t>(c - 0x61C88647);
        h ^= (h << 6) + (h >> 2) + mixed;
    }
    return static_cast<int>((h % 0x7FFFFFFFu) | 0x40000000u);
}

// Capture names by hash; names with one hash keep their order of definition.
class capture_name_table {
public:
    struct entry {
        int index;
        int hash;
    };

    template <class charT>
    void add(charT const* first, charT const* last, int index) {
        entry const e{index, capture_name_hash(first, last)};
        auto at = std::upper_bound(entries_.begin(), entries_.end(), e.hash,
                                   [](int h, entry const& x) { return h < x.hash; });
        entries_.insert(at, e);
    }

    std::pair<entry const*, entry const*> equal_range(int hash) const {
        auto range = std::equal_range(entries_.begin(), entries_.end(), entry{0, hash},
                                      [](entry const& a, entry const& b) { return a.hash < b.hash; });
        entry const* base = entries_.data();
        return {base + (range.first - entries_.begin()), base + (range.second - entries_.begin())};
    }

    // The index of the first group named by `hash` with a positive index, or -1.
    int first_positive_index(int hash) const {
        auto range = equal_range(hash);
        for (auto p = range.first; p != range.second; ++p)
            if (p->index > 0) return p->index;
        return -1;
    }

    std::vector<entry> const& entries() const noexcept { return entries_; }

private:
    std::vector<entry> entries_;
};

// How a search finds the next starting point (Part of the search strategy).
enum restart_kind : int {
    restart_any = 0,
    restart_word = 1,
    restart_line = 2,
    restart_buf = 3,
    restart_continue = 4,
    restart_lit = 5,
    restart_fixed_lit = 6,
};

template <class charT, class traits>
struct basic_regex_implementation {
    using traits_type = regex_traits_wrapper<traits>;

    capture_name_table names;
    std::shared_ptr<traits_type> traits_ptr;
    regex_syntax_flags flags = 0;
    int status = 0;
    charT const* expression = nullptr;  // the pattern's copy, NUL-ended
    std::size_t expression_length = 0;
    std::size_t capture_count = 0;  // groups + 1
    re_state* first_state = nullptr;
    int restart = restart_any;
    unsigned char start_map[256] = {};
    unsigned can_be_null = 0;
    raw_storage program;
    class_mask word_mask = 0;
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> group_locations;
    bool has_recursions = false;
    bool verbs_present = false;
    // What a search may check before trying a starting point: the one byte
    // the start map admits (-1 when there are more), the literal every match
    // begins with, and whether a match can only begin a word (a leading \b
    // followed by word characters).
    int single_start_byte = -1;
    charT const* leading_literal = nullptr;
    std::size_t leading_literal_length = 0;
    bool starts_words = false;

    traits_type const& get_traits() const noexcept { return *traits_ptr; }
};

}  // namespace quelm::re_detail
