#pragma once

// What the engine knows about characters, read from one std::locale: which
// pattern characters are special (the syntax map), character classes and
// their names, collating-element names, case folding, sort keys and integer
// parsing. An expression takes the traits of the global locale at the time
// it is compiled; expressions compiled under locales with the same ctype,
// messages and collate facets share one read-only implementation through a
// process-wide cache of the five most recently used (entries still held by
// an expression are never evicted, so the cache may hold more).
//
// Only `char` is provided. Every const operation is safe to call from any
// number of threads on one shared implementation.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <iterator>
#include <list>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <string>

#include <quelm/regex/regex_error.hpp>

namespace quelm {

// A character class: the ctype facet's category bits below 1 << 24, and the
// engine's own five bits above them.
using class_mask = std::uint32_t;

namespace re_detail {

inline constexpr class_mask mask_upper = std::ctype_base::upper;
inline constexpr class_mask mask_lower = std::ctype_base::lower;
inline constexpr class_mask mask_alpha = std::ctype_base::alpha;
inline constexpr class_mask mask_digit = std::ctype_base::digit;
inline constexpr class_mask mask_xdigit = std::ctype_base::xdigit;
inline constexpr class_mask mask_space = std::ctype_base::space;
inline constexpr class_mask mask_print = std::ctype_base::print;
inline constexpr class_mask mask_cntrl = std::ctype_base::cntrl;
inline constexpr class_mask mask_punct = std::ctype_base::punct;
inline constexpr class_mask mask_alnum = mask_alpha | mask_digit;
inline constexpr class_mask mask_graph = mask_alnum | mask_punct;
// The part of a mask that the ctype facet classifies.
inline constexpr class_mask mask_ctype = mask_upper | mask_lower | mask_alpha | mask_digit |
                                         mask_xdigit | mask_space | mask_print | mask_cntrl |
                                         mask_punct;
inline constexpr class_mask mask_blank = 1u << 24;
inline constexpr class_mask mask_word = 1u << 25;
inline constexpr class_mask mask_unicode = 1u << 26;
inline constexpr class_mask mask_horizontal = 1u << 27;
inline constexpr class_mask mask_vertical = 1u << 28;
static_assert(mask_ctype < mask_blank, "the engine's class bits must lie above the ctype bits");

// Syntax types: what a pattern character (or the character after a
// backslash) means. The same map serves both.
enum syntax_type : unsigned char {
    syntax_char = 0,
    syntax_open_mark = 1,
    syntax_close_mark = 2,
    syntax_dollar = 3,
    syntax_caret = 4,
    syntax_dot = 5,
    syntax_star = 6,
    syntax_plus = 7,
    syntax_question = 8,
    syntax_open_set = 9,
    syntax_close_set = 10,
    syntax_or = 11,
    syntax_escape = 12,
    syntax_hash = 13,
    syntax_dash = 14,
    syntax_open_brace = 15,
    syntax_close_brace = 16,
    syntax_digit = 17,
    escape_word_boundary = 18,
    escape_not_word_boundary = 19,
    escape_word_start = 20,
    escape_word_end = 21,
    escape_class = 22,
    escape_not_class = 23,
    escape_buffer_start = 24,
    escape_buffer_end = 25,
    syntax_newline = 26,
    syntax_comma = 27,
    escape_bell = 28,
    escape_form_feed = 29,
    escape_newline = 30,
    escape_carriage_return = 31,
    escape_tab = 32,
    escape_vertical_tab = 33,
    escape_hex = 34,
    escape_control = 35,
    syntax_colon = 36,
    syntax_equal = 37,
    escape_escape = 38,
    escape_quote_end = 47,
    escape_quote_start = 48,
    escape_combining = 49,
    escape_any_single = 50,
    escape_soft_buffer_end = 51,
    escape_continue = 52,
    syntax_not = 53,
    escape_property = 54,
    escape_not_property = 55,
    escape_named_char = 56,
    escape_extended_backref = 57,
    escape_reset_start = 58,
    escape_line_ending = 59,
};

// The characters of each syntax type, by type; a character in several
// strings takes the later type.
inline char const* default_syntax_strings(unsigned type) noexcept {
    static char const* const strings[60] = {
        "",   "(",  ")",  "$",  "^",  ".",  "*",  "+",  "?",  "[",  "]",  "|",
        "\\", "#",  "-",  "{",  "}",  "0123456789", "b", "B", "<", ">", "", "",
        "A`", "z'", "\n", ",",  "a",  "f",  "n",  "r",  "t",  "v",  "x",  "c",
        ":",  "=",  "e",  "",   "",   "",   "",   "",   "",   "",   "",   "E",
        "Q",  "X",  "C",  "Z",  "G",  "!",  "p",  "P",  "N",  "gk", "K",  "R",
    };
    return type < 60 ? strings[type] : "";
}

struct class_name_entry {
    char const* name;
    class_mask mask;
};

// The 21 class names in byte order, for binary search.
inline class_name_entry const* default_class_names(std::size_t& count) noexcept {
    static class_name_entry const names[] = {
        {"alnum", mask_alnum},    {"alpha", mask_alpha},   {"blank", mask_blank},
        {"cntrl", mask_cntrl},    {"d", mask_digit},       {"digit", mask_digit},
        {"graph", mask_graph},    {"h", mask_horizontal},  {"l", mask_lower},
        {"lower", mask_lower},    {"print", mask_print},   {"punct", mask_punct},
        {"s", mask_space},        {"space", mask_space},   {"u", mask_upper},
        {"unicode", mask_unicode}, {"upper", mask_upper},  {"v", mask_vertical},
        {"w", mask_word | mask_alnum}, {"word", mask_word | mask_alnum},
        {"xdigit", mask_xdigit},
    };
    count = std::size(names);
    return names;
}

// The POSIX names of the characters 0 to 127, by code.
inline char const* const* posix_collating_names() noexcept {
    static char const* const names[128] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "alert", "backspace", "tab", "newline",
        "vertical-tab", "form-feed", "carriage-return", "SO", "SI", "DLE", "DC1", "DC2", "DC3",
        "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "IS4", "IS3", "IS2", "IS1",
        "space", "exclamation-mark", "quotation-mark", "number-sign", "dollar-sign",
        "percent-sign", "ampersand", "apostrophe", "left-parenthesis", "right-parenthesis",
        "asterisk", "plus-sign", "comma", "hyphen", "period", "slash", "zero", "one", "two",
        "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
        "less-than-sign", "equals-sign", "greater-than-sign", "question-mark", "commercial-at",
        "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
        "S", "T", "U", "V", "W", "X", "Y", "Z", "left-square-bracket", "backslash",
        "right-square-bracket", "circumflex", "underscore", "grave-accent", "a", "b", "c", "d",
        "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v",
        "w", "x", "y", "z", "left-curly-bracket", "vertical-line", "right-curly-bracket",
        "tilde", "DEL",
    };
    return names;
}

// The two-letter collating elements, which name themselves.
inline char const* const* digraph_collating_names(std::size_t& count) noexcept {
    static char const* const names[] = {"ae", "Ae", "AE", "ch", "Ch", "CH", "ll",
                                        "Ll", "LL", "ss", "Ss", "SS", "nj", "Nj",
                                        "NJ", "dz", "Dz", "DZ", "lj", "Lj", "LJ"};
    count = std::size(names);
    return names;
}

// Sort-key formats: how the primary key is cut out of a full sort key.
enum sort_key_format : int { sort_fixed = 1, sort_delimited = 2, sort_unknown = 3 };

// A read-only stream buffer over a character range, seeking inside it only.
template <class charT>
class parser_buf : public std::basic_streambuf<charT> {
    using base = std::basic_streambuf<charT>;

public:
    using pos_type = typename base::pos_type;
    using off_type = typename base::off_type;

    void set(charT const* first, charT const* last) {
        charT* p = const_cast<charT*>(first);
        this->setg(p, p, const_cast<charT*>(last));
    }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override {
        if (which & std::ios_base::out) return pos_type(off_type(-1));
        std::ptrdiff_t const size = this->egptr() - this->eback();
        std::ptrdiff_t const here = this->gptr() - this->eback();
        std::ptrdiff_t target = off;
        if (way == std::ios_base::cur) target += here;
        else if (way == std::ios_base::end) target += size;
        if (target < 0 || target > size) return pos_type(off_type(-1));
        this->setg(this->eback(), this->eback() + target, this->egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

// The facets that identify a traits implementation.
struct traits_key {
    std::ctype<char> const* ctype;
    std::messages<char> const* messages;  // null when the locale has none
    std::collate<char> const* collate;

    friend bool operator<(traits_key const& a, traits_key const& b) {
        if (a.ctype != b.ctype) return std::less<>()(a.ctype, b.ctype);
        if (a.messages != b.messages) return std::less<>()(a.messages, b.messages);
        return std::less<>()(a.collate, b.collate);
    }
};

inline traits_key make_traits_key(std::locale const& locale) {
    traits_key key;
    key.ctype = &std::use_facet<std::ctype<char>>(locale);  // std::bad_cast when missing
    key.messages = std::has_facet<std::messages<char>>(locale)
                       ? &std::use_facet<std::messages<char>>(locale)
                       : nullptr;
    key.collate = &std::use_facet<std::collate<char>>(locale);
    return key;
}

// The name of the message catalog that new implementations read, process
// wide; empty unless set, and no operation of the library sets it, so the
// built-in tables serve. Taken under its own mutex, inside the traits
// cache's when an implementation is built (that order only).
struct catalog_name_access {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static std::string& name() {
        static std::string n;
        return n;
    }
};

inline std::string catalog_name() {
    std::lock_guard<std::mutex> lock(catalog_name_access::mutex());
    return catalog_name_access::name();
}

// The masks of the catalog's class names, messages 300 to 313.
inline constexpr class_mask catalog_class_masks[] = {
    mask_alnum, mask_alpha, mask_cntrl, mask_digit, mask_graph,    mask_horizontal, mask_lower,
    mask_print, mask_punct, mask_space, mask_upper, mask_vertical, mask_xdigit,     mask_blank,
};

// An open message catalog, closed on leaving the scope.
class open_catalog {
public:
    open_catalog(std::messages<char> const& messages, std::string const& name,
                 std::locale const& locale)
        : messages_(messages), catalog_(messages.open(name, locale)) {
        if (catalog_ < 0)
            throw_wrapped(std::runtime_error("Unable to open message catalog: " + name));
    }
    ~open_catalog() { messages_.close(catalog_); }
    open_catalog(open_catalog const&) = delete;
    open_catalog& operator=(open_catalog const&) = delete;

    // Message `number` of set 0, or `fallback` when the catalog has none.
    std::string get(int number, std::string const& fallback) const {
        return messages_.get(catalog_, 0, number, fallback);
    }

private:
    std::messages<char> const& messages_;
    std::messages_base::catalog catalog_;
};

// The traits of one locale, immutable once built.
class cpp_regex_traits_implementation {
public:
    explicit cpp_regex_traits_implementation(std::locale const& locale)
        : locale_(locale), key_(make_traits_key(locale)) {
        std::memset(syntax_map_, 0, sizeof syntax_map_);
        std::string const catalog = key_.messages ? catalog_name() : std::string();
        if (!catalog.empty()) {
            open_catalog const messages(*key_.messages, catalog, locale_);
            for (unsigned type = 1; type < 60; ++type) {
                std::string const chars = messages.get(int(type), default_syntax_strings(type));
                for (char c : chars)
                    syntax_map_[static_cast<unsigned char>(c)] = static_cast<unsigned char>(type);
            }
        } else {
            for (unsigned type = 1; type < 60; ++type) {
                for (char const* p = default_syntax_strings(type); *p; ++p)
                    syntax_map_[static_cast<unsigned char>(*p)] = static_cast<unsigned char>(type);
            }
        }
        for (unsigned c = 0x41; c <= 0xFF; ++c) {
            if (syntax_map_[c] != 0) continue;
            char const ch = static_cast<char>(c);
            if (key_.ctype->is(std::ctype_base::lower, ch)) syntax_map_[c] = escape_class;
            else if (key_.ctype->is(std::ctype_base::upper, ch)) syntax_map_[c] = escape_not_class;
        }
        if (!catalog.empty()) read_catalog_texts(catalog);
        detect_sort_key_format();
    }

    std::locale const& locale() const noexcept { return locale_; }
    traits_key const& key() const noexcept { return key_; }
    std::ctype<char> const& ctype() const noexcept { return *key_.ctype; }

    syntax_type syntax(char c) const noexcept {
        return static_cast<syntax_type>(syntax_map_[static_cast<unsigned char>(c)]);
    }

    char tolower(char c) const { return key_.ctype->tolower(c); }

    // The catalog text of a code when one was read, else the default text.
    std::string error_string(int code) const {
        auto found = error_texts_.find(code);
        return found != error_texts_.end() ? found->second : default_error_messages(code);
    }

    bool isctype(char c, class_mask mask) const {
        unsigned char const u = static_cast<unsigned char>(c);
        auto const& ct = *key_.ctype;
        if ((mask & mask_ctype) &&
            ct.is(static_cast<std::ctype_base::mask>(mask & mask_ctype), c))
            return true;
        if ((mask & mask_word) && c == '_') return true;
        bool const space = ct.is(std::ctype_base::space, c);
        if ((mask & mask_blank) && space && u != 0x0A && u != 0x0C && u != 0x0D) return true;
        if ((mask & mask_vertical) && u >= 0x0A && u <= 0x0D) return true;
        if ((mask & mask_horizontal) && space && !(u >= 0x0A && u <= 0x0D)) return true;
        return false;
    }

    class_mask lookup_classname(char const* first, char const* last) const {
        class_mask mask = lookup_classname_exact(first, last);
        if (mask == 0) {
            std::string lowered(first, last);
            key_.ctype->tolower(&lowered[0], &lowered[0] + lowered.size());
            mask = lookup_classname_exact(lowered.data(), lowered.data() + lowered.size());
        }
        return mask;
    }

    std::string lookup_collatename(char const* first, char const* last) const {
        std::string const name(first, last);
        char const* const* names = posix_collating_names();
        for (unsigned i = 0; i < 128; ++i)
            if (name == names[i]) return std::string(1, static_cast<char>(i));
        std::size_t count;
        char const* const* digraphs = digraph_collating_names(count);
        for (std::size_t i = 0; i < count; ++i)
            if (name == digraphs[i]) return name;
        if (name.size() == 1) return name;
        return std::string();
    }

    // A sort key that never holds a NUL: each byte b of the facet's key
    // becomes 0xFF 'b' when b is 0xFF, else (b + 1) 'a'.
    std::string transform(char const* first, char const* last) const {
        std::string result;
        try {
            std::string key = key_.collate->transform(first, last);
            while (!key.empty() && key.back() == '\0') key.pop_back();
            result.reserve(key.size() * 2);
            for (char b : key) {
                if (static_cast<unsigned char>(b) == 0xFF) {
                    result += static_cast<char>(0xFF);
                    result += 'b';
                } else {
                    result += static_cast<char>(static_cast<unsigned char>(b) + 1);
                    result += 'a';
                }
            }
        } catch (...) {
        }
        return result;
    }

    // The primary key (case and accents ignored where the locale's keys allow
    // it to be found); never empty: an empty key becomes one NUL.
    std::string transform_primary(char const* first, char const* last) const {
        std::string result;
        try {
            switch (sort_format_) {
                case sort_unknown: {
                    std::string lowered(first, last);
                    if (!lowered.empty())
                        key_.ctype->tolower(&lowered[0], &lowered[0] + lowered.size());
                    result = key_.collate->transform(lowered.data(),
                                                     lowered.data() + lowered.size());
                    break;
                }
                case sort_fixed:
                    result = key_.collate->transform(first, last);
                    if (result.size() > static_cast<unsigned char>(sort_delimiter_))
                        result.erase(static_cast<unsigned char>(sort_delimiter_));
                    break;
                case sort_delimited: {
                    result = key_.collate->transform(first, last);
                    auto const cut = result.find(sort_delimiter_);
                    if (cut != std::string::npos) result.erase(cut);
                    break;
                }
            }
        } catch (...) {
        }
        while (!result.empty() && result.back() == '\0') result.pop_back();
        if (result.empty()) result.assign(1, '\0');
        return result;
    }

    int sort_format() const noexcept { return sort_format_; }
    char sort_delimiter() const noexcept { return sort_delimiter_; }

private:
    // Error texts (messages 200 + code, the default text passed through the
    // ctype facet) and class names (messages 300 to 313).
    void read_catalog_texts(std::string const& catalog) {
        open_catalog const messages(*key_.messages, catalog, locale_);
        auto const& ct = *key_.ctype;
        for (int code = 0; code <= 21; ++code) {
            std::string fallback = default_error_messages(code);
            for (char& c : fallback) c = ct.widen(c);
            std::string text = messages.get(200 + code, fallback);
            for (char& c : text) c = ct.narrow(c, 0);
            error_texts_[code] = std::move(text);
        }
        for (std::size_t j = 0; j < std::size(catalog_class_masks); ++j) {
            std::string name = messages.get(300 + int(j), std::string());
            if (!name.empty()) custom_class_names_[std::move(name)] = catalog_class_masks[j];
        }
    }

    class_mask lookup_classname_exact(char const* first, char const* last) const {
        std::string const name(first, last);
        auto custom = custom_class_names_.find(name);
        if (custom != custom_class_names_.end()) return custom->second;
        std::size_t count;
        class_name_entry const* names = default_class_names(count);
        auto found = std::lower_bound(names, names + count, name,
                                      [](class_name_entry const& e, std::string const& n) {
                                          return std::strcmp(e.name, n.c_str()) < 0;
                                      });
        return found != names + count && name == found->name ? found->mask : 0;
    }

    void detect_sort_key_format() {
        char const a = 'a', A = 'A', semicolon = ';';
        std::string const sa = transform(&a, &a + 1);
        std::string const sA = transform(&A, &A + 1);
        std::string const sc = transform(&semicolon, &semicolon + 1);
        std::ptrdiff_t pos = 0;
        // The strings' terminating NULs take part in the comparison.
        while (static_cast<std::size_t>(pos) <= sa.size() &&
               static_cast<std::size_t>(pos) <= sA.size() && sa.c_str()[pos] == sA.c_str()[pos])
            ++pos;
        --pos;
        sort_format_ = sort_unknown;
        sort_delimiter_ = 0;
        if (pos < 0) return;
        char const d = sa.c_str()[pos];
        auto count_of = [d](std::string const& s) { return std::count(s.begin(), s.end(), d); };
        if (pos != 0 && count_of(sa) == count_of(sA) && count_of(sa) == count_of(sc)) {
            sort_format_ = sort_delimited;
            sort_delimiter_ = d;
        } else if (sa.size() == sA.size() && sa.size() == sc.size()) {
            sort_format_ = sort_fixed;
            sort_delimiter_ = static_cast<char>(pos + 1);
        }
    }

    std::locale locale_;
    traits_key key_;
    unsigned char syntax_map_[256];
    // Filled from the message catalog when one is named; else empty, and
    // the built-in tables serve.
    std::map<int, std::string> error_texts_;
    std::map<std::string, class_mask> custom_class_names_;
    int sort_format_ = sort_unknown;
    char sort_delimiter_ = 0;
};

using traits_implementation_ptr = std::shared_ptr<cpp_regex_traits_implementation const>;

// The most recently used implementations, least recent first.
class traits_cache {
public:
    traits_implementation_ptr get(std::locale const& locale, std::size_t limit) {
        traits_key const key = make_traits_key(locale);
        auto found = index_.find(key);
        if (found != index_.end()) {
            auto entry = found->second;
            if (std::next(entry) != entries_.end()) {
                entries_.splice(entries_.end(), entries_, entry);
            }
            return entry->implementation;
        }
        auto implementation = std::make_shared<cpp_regex_traits_implementation const>(locale);
        entries_.push_back({implementation, nullptr});
        auto placed = index_.emplace(key, std::prev(entries_.end())).first;
        entries_.back().key = &placed->first;
        // Evict, oldest first, what no expression holds any more.
        for (auto it = entries_.begin(); index_.size() > limit && it != entries_.end();) {
            if (it->implementation.use_count() == 1) {
                index_.erase(*it->key);
                it = entries_.erase(it);
            } else {
                ++it;
            }
        }
        return implementation;
    }

    std::size_t size() const noexcept { return index_.size(); }

private:
    struct entry {
        traits_implementation_ptr implementation;
        traits_key const* key;
    };
    std::list<entry> entries_;
    std::map<traits_key, std::list<entry>::iterator> index_;
};

struct traits_cache_access {
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static traits_cache& cache() {
        static traits_cache c;
        return c;
    }
};

inline constexpr std::size_t traits_cache_limit = 5;

}  // namespace re_detail

template <class charT>
class cpp_regex_traits;

// The traits of `char`: a shared reference to the implementation for a locale.
template <>
class cpp_regex_traits<char> {
public:
    using char_type = char;
    using string_type = std::string;
    using locale_type = std::locale;
    using char_class_type = class_mask;

    // The traits of the global locale, from the process-wide cache.
    cpp_regex_traits() : cpp_regex_traits(std::locale()) {}
    explicit cpp_regex_traits(std::locale const& locale) {
        std::lock_guard<std::mutex> lock(re_detail::traits_cache_access::mutex());
        impl_ = re_detail::traits_cache_access::cache().get(locale, re_detail::traits_cache_limit);
    }

    re_detail::syntax_type syntax_type(char c) const noexcept { return impl_->syntax(c); }
    char translate(char c) const noexcept { return c; }
    char translate_nocase(char c) const { return impl_->tolower(c); }
    char translate(char c, bool icase) const { return icase ? impl_->tolower(c) : c; }
    char tolower(char c) const { return impl_->tolower(c); }
    bool isctype(char c, class_mask mask) const { return impl_->isctype(c, mask); }
    class_mask lookup_classname(char const* first, char const* last) const {
        return impl_->lookup_classname(first, last);
    }
    std::string lookup_collatename(char const* first, char const* last) const {
        return impl_->lookup_collatename(first, last);
    }
    std::string transform(char const* first, char const* last) const {
        return impl_->transform(first, last);
    }
    std::string transform_primary(char const* first, char const* last) const {
        return impl_->transform_primary(first, last);
    }
    std::string error_string(int code) const { return impl_->error_string(code); }
    std::locale getloc() const { return impl_->locale(); }

    // The name of the message catalog that traits built from now on read:
    // empty unless set (no operation of the library sets it).
    static std::string catalog_setting() { return re_detail::catalog_name(); }

    // Reads an integer at `first` in `radix` (10, 8 or 16, by magnitude) as
    // the global locale's stream would, stopping before its thousands
    // separator. On success `first` moves past what was read; else the
    // result is -1 and `first` stays.
    static std::int64_t read_integer(char const*& first, char const* last, int radix) {
        std::locale const global;
        char const separator = std::use_facet<std::numpunct<char>>(global).thousands_sep();
        char const* const cut = std::find(first, last, separator);
        re_detail::parser_buf<char> buffer;
        buffer.set(first, cut);
        std::istream in(&buffer);
        in.imbue(global);
        int const magnitude = radix < 0 ? -radix : radix;
        if (magnitude == 16) in >> std::hex;
        else if (magnitude == 8) in >> std::oct;
        else in >> std::dec;
        long long value = 0;
        if (!(in >> value)) return -1;
        first = cut - buffer.in_avail();
        return value;
    }

    // The implementation itself: shared by every traits object of its locale.
    re_detail::traits_implementation_ptr const& implementation() const noexcept { return impl_; }

private:
    re_detail::traits_implementation_ptr impl_;
};

template <class charT>
class regex_traits : public cpp_regex_traits<charT> {
public:
    using cpp_regex_traits<charT>::cpp_regex_traits;
};

// The traits object a compiled expression holds (by shared reference).
template <class traits>
class regex_traits_wrapper : public traits {
public:
    regex_traits_wrapper() = default;
    using traits::traits;
};

// Throws regex_error with the traits' text of `code`, at position 0.
template <class traits>
[[noreturn]] void raise_regex_error(traits const& t, regex_error_code code) {
    re_detail::throw_regex_error(t.error_string(code), code, 0);
}

}  // namespace quelm
