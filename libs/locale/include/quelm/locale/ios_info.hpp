#pragma once

// ios_info: the formatting state that travels with a stream, not with its
// locale: what to display a number as (number, currency, date, ...), the
// currency and date/time styles, the message domain and the time zone.
//
//   quelm::locale::ios_info::get(out).display_flags(quelm::locale::flags::currency);
//
// Each stream gets its own object on the first get(); copyfmt() gives the
// destination a separate copy and the stream deletes its object when it is
// destroyed. A stream and its ios_info belong to one thread at a time.

#include <cstdint>
#include <ios>
#include <memory>
#include <string>
#include <typeinfo>

#include <quelm/locale/config.hpp>

namespace quelm::locale {

namespace flags {
// Fields of the flags word, each with its mask.
enum display_flags_type : std::uint64_t {
    posix = 0, number = 1, currency = 2, percent = 3, date = 4, time = 5, datetime = 6,
    strftime = 7, spellout = 8, ordinal = 9, display_flags_mask = 0x1F,
};
enum currency_flags_type : std::uint64_t {
    currency_default = 0, currency_iso = 0x20, currency_national = 0x40,
    currency_flags_mask = 0x60,
};
enum time_flags_type : std::uint64_t {
    time_default = 0, time_short = 0x80, time_medium = 0x100, time_long = 0x180,
    time_full = 0x200, time_flags_mask = 0x380,
};
enum date_flags_type : std::uint64_t {
    date_default = 0, date_short = 0x400, date_medium = 0x800, date_long = 0xC00,
    date_full = 0x1000, date_flags_mask = 0x1C00,
};
}  // namespace flags

namespace detail {

// A string of either character type; reading it as the other type, or
// reading an empty holder, throws std::bad_cast.
class QUELM_LOCALE_DECL any_string {
public:
    any_string() = default;
    any_string(any_string const& other) : s_(other.s_ ? other.s_->clone() : nullptr) {}
    any_string& operator=(any_string const& other) {
        if (this != &other) s_.reset(other.s_ ? other.s_->clone() : nullptr);
        return *this;
    }

    template <class Char>
    void set(std::basic_string<Char> const& s) {
        s_ = std::make_unique<impl<Char>>(s);
    }

    template <class Char>
    std::basic_string<Char> get() const {
        auto const* p = dynamic_cast<impl<Char> const*>(s_.get());
        if (!p) throw std::bad_cast();
        return p->text;
    }

private:
    struct base {
        virtual ~base() = default;
        virtual base* clone() const = 0;
    };
    template <class Char>
    struct impl final : base {
        explicit impl(std::basic_string<Char> const& s) : text(s) {}
        base* clone() const override { return new impl(*this); }
        std::basic_string<Char> text;
    };

    std::unique_ptr<base> s_;
};

}  // namespace detail

class QUELM_LOCALE_DECL ios_info {
public:
    // Flags 0, domain 0, time zone time_zone::global(), no pattern.
    ios_info();
    ios_info(ios_info const& other);
    ios_info& operator=(ios_info const& other);
    ~ios_info();

    // Each setter clears its field, then ORs `f` into the whole word (bits
    // outside the field are not masked off).
    void display_flags(std::uint64_t f);
    void currency_flags(std::uint64_t f);
    void time_flags(std::uint64_t f);
    void date_flags(std::uint64_t f);
    std::uint64_t display_flags() const;
    std::uint64_t currency_flags() const;
    std::uint64_t time_flags() const;
    std::uint64_t date_flags() const;

    void domain_id(int id);
    int domain_id() const;
    void time_zone(std::string const& id);
    std::string const& time_zone() const;

    // The strftime-style pattern of display flags::strftime.
    template <class Char>
    void date_time_pattern(std::basic_string<Char> const& pattern) {
        pattern_.set(pattern);
    }
    // std::bad_cast when none was set for this character type.
    template <class Char>
    std::basic_string<Char> date_time_pattern() const {
        return pattern_.get<Char>();
    }

    void on_imbue();

    // The stream's object, created on first use and owned by the stream.
    static ios_info& get(std::ios_base& stream);

private:
    std::uint64_t flags_;
    int domain_id_;
    std::string time_zone_;
    detail::any_string pattern_;
};

}  // namespace quelm::locale
