/*
 * Applies formatting options, given as key and value strings, to a stream and later undoes them.
 * The constructor records the stream's precision, flags, ios_info and locale; set_one_flag then
 * changes the stream one option at a time, and restore puts the recorded state back. The
 * destructor undoes nothing, so the caller has to call restore. Locale changes go through the
 * caller's callback instead of the stream itself.
 */
#include <limits>

#include <quelm/locale/detail/format_parser.hpp>
#include <quelm/locale/generator.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/time_zone.hpp>
#include <quelm/locale/util/decimal_text.hpp>

namespace quelm::locale::detail {

struct format_parser::data {
    // Zero-based; stays -1 until a numeric key sets it.
    int position = -1;
    std::streamsize precision = 0;
    std::ios_base::fmtflags flags{};
    ios_info saved_info;
    std::locale saved_locale;
    bool locale_changed = false;
    void* user_data = nullptr;
    imbue_callback imbue = nullptr;
};

namespace {

// The date or time style a value names; 0 when it names none.
std::uint64_t style(std::string const& value, std::uint64_t short_style) {
    // Relies on the four styles being 1, 2, 3 and 4 times the short one, so "full" with date_short
    // yields date_short * 4.
    if (value == "s" || value == "short") return short_style;
    if (value == "m" || value == "medium") return short_style * 2;
    if (value == "l" || value == "long") return short_style * 3;
    if (value == "f" || value == "full") return short_style * 4;
    return 0;
}

}  // namespace

format_parser::format_parser(std::ios_base& stream, void* user_data, imbue_callback imbue)
    : ios_(stream), d_(std::make_unique<data>()) {
    d_->precision = stream.precision();
    d_->flags = stream.flags();
    d_->saved_info = ios_info::get(stream);
    d_->saved_locale = stream.getloc();
    d_->user_data = user_data;
    d_->imbue = imbue;
}

// Defaulted here because data must be complete where unique_ptr deletes it.
format_parser::~format_parser() = default;

int format_parser::get_position() const { return d_->position; }

// The callback is called without a check, so it must be non-null once a "locale" key is used.
void format_parser::imbue(std::locale const& loc) { d_->imbue(d_->user_data, loc); }

void format_parser::restore() {
    ios_info::get(ios_) = d_->saved_info;
    // The width is not recorded at construction; it goes back to 0, the stream default.
    ios_.width(0);
    ios_.precision(d_->precision);
    ios_.flags(d_->flags);
    if (d_->locale_changed) imbue(d_->saved_locale);
}

// An empty or unknown key changes nothing. A numeric key is tried first, as a one-based position:
// "1" is stored as 0.
void format_parser::set_one_flag(std::string const& key, std::string const& value) {
    if (key.empty()) return;
    ios_info& state = ios_info::get(ios_);
    unsigned position = 0;
    if (util::try_parse_integer(key, position)) {
        // A position beyond int would turn negative: ignore it like 0.
        if (position != 0 && position - 1 <= unsigned(std::numeric_limits<int>::max()))
            d_->position = static_cast<int>(position - 1);
    } else if (key == "dt" || key == "datetime") {
        state.display_flags(flags::datetime);
        // One style word sets both halves: "short" selects the short date and the short time. Any
        // other word leaves both styles as they were.
        if (std::uint64_t const date = style(value, flags::date_short)) {
            state.date_flags(date);
            state.time_flags(style(value, flags::time_short));
        }
    } else if (key == "num" || key == "number") {
        state.display_flags(flags::number);
        if (value == "hex")
            ios_.setf(std::ios_base::hex, std::ios_base::basefield);
        else if (value == "oct")
            ios_.setf(std::ios_base::oct, std::ios_base::basefield);
        else if (value == "sci" || value == "scientific")
            ios_.setf(std::ios_base::scientific, std::ios_base::floatfield);
        else if (value == "fix" || value == "fixed")
            ios_.setf(std::ios_base::fixed, std::ios_base::floatfield);
    } else if (key == "cur" || key == "currency") {
        state.display_flags(flags::currency);
        if (value == "iso")
            state.currency_flags(flags::currency_iso);
        else if (value == "nat" || value == "national")
            state.currency_flags(flags::currency_national);
    } else if (key == "per" || key == "percent") {
        state.display_flags(flags::percent);
    } else if (key == "date") {
        state.display_flags(flags::date);
        if (std::uint64_t const date = style(value, flags::date_short)) state.date_flags(date);
    } else if (key == "time") {
        state.display_flags(flags::time);
        if (std::uint64_t const time = style(value, flags::time_short)) state.time_flags(time);
    } else if (key == "spell" || key == "spellout") {
        state.display_flags(flags::spellout);
    } else if (key == "ord" || key == "ordinal") {
        state.display_flags(flags::ordinal);
    } else if (key == "left" || key == "<") {
        ios_.setf(std::ios_base::left, std::ios_base::adjustfield);
    } else if (key == "right" || key == ">") {
        ios_.setf(std::ios_base::right, std::ios_base::adjustfield);
    } else if (key == "gmt") {
        state.time_zone("GMT");
    } else if (key == "local") {
        state.time_zone(time_zone::global());
    } else if (key == "timezone" || key == "tz") {
        state.time_zone(value);
    } else if (key == "w" || key == "width") {
        int width = 0;
        // Text that does not parse leaves the width alone.
        if (util::try_parse_integer(value, width)) ios_.width(width);
    } else if (key == "p" || key == "precision") {
        int precision = 0;
        if (util::try_parse_integer(value, precision)) ios_.precision(precision);
    } else if (key == "locale") {
        // Only the first "locale" key saves the stream's locale; a second one would otherwise save
        // the locale set by the first, and restore could not get back to the original.
        if (!d_->locale_changed) {
            d_->saved_locale = ios_.getloc();
            d_->locale_changed = true;
        }
        generator gen;
        gen.categories(category_t::formatting);
        std::string name = value;
        // A name without an encoding takes that of the saved locale, so with a UTF-8 stream
        // "de_DE" becomes "de_DE.UTF-8". std::use_facet throws std::bad_cast if that locale has no
        // info facet.
        if (value.find('.') == std::string::npos)
            name += "." + std::use_facet<info>(d_->saved_locale).encoding();
        imbue(gen.generate(name));
    }
}

}  // namespace quelm::locale::detail

