// Number punctuation, time text and currency amounts by GetLocaleInfoW,
// GetDateFormatW, GetTimeFormatW and GetCurrencyFormatW, under the core's
// number facets.

#include <algorithm>
#include <charconv>
#include <ios>
#include <iterator>
#include <locale>
#include <string>

#include <quelm/locale/util/number_format.hpp>
#include <quelm/locale/util/number_parse.hpp>

#include "utf16.hpp"
#include "win_backend.hpp"

namespace quelm::locale::impl_win {

namespace {

// The text of a NUL-terminated buffer.
std::u16string text_of(char16_t const* buffer) { return std::u16string(buffer); }

// The two-call protocol of the formatting calls: the size needed, then the
// text into a zeroed buffer one unit larger; the text ends at its first NUL.
template <class Call>
std::u16string formatted_text(Call call) {
    // The size counts the closing NUL: for "12" it is 3, and the buffer gets 4 units. The second
    // call is told n, not n + 1, so the last unit stays zero and the search for the NUL ends
    // inside the buffer. A failure in either call gives empty text.
    int const n = call(nullptr, 0);
    if (n <= 0) return {};
    std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
    if (call(buffer.data(), n) <= 0) return {};
    buffer.resize(std::char_traits<char16_t>::length(buffer.data()));
    return buffer;
}

// The text as UTF-8, in one write through the stream buffer; a short write
// marks `out` failed.
std::ostreambuf_iterator<char> wide_to_utf8_writer(std::ostreambuf_iterator<char> out,
                                                   std::u16string const& text) {
    if (out.failed()) return out;
    std::string const bytes = utf16_to_utf8(text);
    if (!bytes.empty()) out = std::copy(bytes.begin(), bytes.end(), out);
    return out;
}

// Narrow streams get UTF-8 and wide streams wide text. An iterator that has already failed is
// returned as it came, before any conversion work.
template <class CharT>
std::ostreambuf_iterator<CharT> write_text(std::ostreambuf_iterator<CharT> out,
                                           std::u16string const& text) {
    if constexpr (sizeof(CharT) == 1) {
        return wide_to_utf8_writer(out, text);
    } else {
        if (out.failed()) return out;
        std::wstring const units = utf16_to_wide(text);
        if (!units.empty()) out = std::copy(units.begin(), units.end(), out);
        return out;
    }
}

template <class CharT>
punctuation<CharT> punctuation_of(win_number_info const& info) {
    if constexpr (sizeof(CharT) == 1)
        return narrow_punctuation(info);
    else
        return wide_punctuation(info);
}

// Reads the locale's punctuation once, in the constructor, and answers from that copy. Later
// changes to the system settings do not reach an existing facet.
template <class CharT>
class num_punct_win final : public std::numpunct<CharT> {
public:
    explicit num_punct_win(lcid_t lcid)
        : std::numpunct<CharT>(std::size_t{0}), punct_(punctuation_of<CharT>(number_info_of(lcid))) {}

protected:
    // Indexing is valid because narrow_punctuation() and wide_punctuation() replace a decimal
    // point that is not exactly one unit long, an empty one included.
    CharT do_decimal_point() const override { return punct_.decimal_point[0]; }
    CharT do_thousands_sep() const override {
        // With an empty separator the grouping is empty as well, so number output has no place to
        // write this NUL.
        return punct_.thousands_sep.empty() ? CharT() : punct_.thousands_sep[0];
    }
    std::string do_grouping() const override { return punct_.grouping; }

private:
    punctuation<CharT> punct_;
};

// Each strftime conversion as the locale writes it; the stream, fill and
// modifier play no part.
template <class CharT>
class time_put_win final : public std::time_put<CharT> {
public:
    using iter_type = typename std::time_put<CharT>::iter_type;
    explicit time_put_win(lcid_t lcid) : std::time_put<CharT>(std::size_t{0}), lcid_(lcid) {}

protected:
    iter_type do_put(iter_type out, std::ios_base&, CharT, std::tm const* time, char format,
                     char) const override {
        // std::time_put::put() walks the pattern and calls do_put() per conversion, so a single
        // letter is all there is to translate here.
        return write_text(out, strftime_letter_text(format, *time, lcid_));
    }

private:
    lcid_t lcid_;
};

// Currency through GetCurrencyFormatW: always the local form, as that call
// has no other. Without an LCID, the stream locale's money facets.
template <class CharT>
class num_format final : public util::base_num_format<CharT> {
public:
    using iter_type = typename util::base_num_format<CharT>::iter_type;
    explicit num_format(lcid_t lcid) : util::base_num_format<CharT>(std::size_t{0}), lcid_(lcid) {}

protected:
    iter_type do_put_currency(bool, iter_type out, std::ios_base& ios, CharT fill,
                              long double value) const override {
        if (lcid_ == 0)
            return util::base_num_format<CharT>::do_put_currency(false, out, ios, fill, value);
        // The amount is narrowed to double, the type currency_value_text() prints. An amount that
        // cannot be formatted gives empty text and writes nothing.
        return write_text(out, currency_text(static_cast<double>(value), lcid_));
    }

private:
    lcid_t lcid_;
};

// Builds the locale in layers, each on top of the one before. Standard number output takes its
// separators from the numpunct of the stream's locale, which is why that facet goes in along with
// num_format. LCID 0 gets the "C" facets, while num_format is installed in both cases because it
// handles LCID 0 itself.
template <class CharT>
std::locale add_formatting(std::locale const& base, lcid_t lcid) {
    std::locale with_punct = lcid != 0
        ? std::locale(base, static_cast<std::numpunct<CharT>*>(new num_punct_win<CharT>(lcid)))
        : std::locale(base, new std::numpunct_byname<CharT>("C"));
    std::locale const with_time = lcid != 0
        ? std::locale(with_punct, static_cast<std::time_put<CharT>*>(new time_put_win<CharT>(lcid)))
        : std::locale(with_punct, new std::time_put_byname<CharT>("C"));
    return std::locale(with_time, static_cast<std::num_put<CharT>*>(new num_format<CharT>(lcid)));
}

// Installs the same numpunct as add_formatting(), so numbers are read with the separators they are
// written with. The parser itself takes no LCID.
template <class CharT>
std::locale add_parsing(std::locale const& base, lcid_t lcid) {
    std::locale const with_punct = lcid != 0
        ? std::locale(base, static_cast<std::numpunct<CharT>*>(new num_punct_win<CharT>(lcid)))
        : std::locale(base, new std::numpunct_byname<CharT>("C"));
    return std::locale(with_punct,
                       static_cast<std::num_get<CharT>*>(new util::base_num_parse<CharT>(std::size_t{0})));
}

}  // namespace

// Turns the system's grouping text into the numpunct form, where the last group size repeats
// unless a stop value follows. "3;0" gives {3}, so 1234567 reads 1,234,567; "3;2;0" gives {3, 2}
// and 12,34,567; plain "3" gives {3, 0x80} and 1234,567. Semicolons are skipped.
std::string grouping_from_text(std::u16string const& text) {
    std::string grouping;
    bool repeats = false;
    for (char16_t unit : text) {
        if (unit == u'\0') break;
        if (unit >= u'1' && unit <= u'9')
            grouping.push_back(static_cast<char>(unit - u'0'));
        else if (unit == u'0')
            repeats = true;
    }
    // As a signed char this value is negative, which numpunct reads as a group without limit.
    // Empty text leaves it as the sole entry, so nothing is grouped.
    if (!repeats) grouping.push_back(static_cast<char>(0x80));
    return grouping;
}

win_number_info number_info_of(lcid_t lcid) {
    // LCID 0 and a failure of any of the three queries give an info with empty fields. The
    // punctuation functions turn that into "." without grouping, so settings of a half-read locale
    // do not mix with defaults.
    if (lcid == 0) return {};
    char16_t thousands[4] = {}, decimal[4] = {}, grouping[10] = {};
    if (win32::GetLocaleInfoW(lcid, win32::LOCALE_STHOUSAND, thousands, 4) == 0 ||
        win32::GetLocaleInfoW(lcid, win32::LOCALE_SDECIMAL, decimal, 4) == 0 ||
        win32::GetLocaleInfoW(lcid, win32::LOCALE_SGROUPING, grouping, 10) == 0)
        return {};
    // A full buffer has no room left for its NUL.
    thousands[3] = decimal[3] = grouping[9] = u'\0';
    win_number_info info;
    info.thousands_sep = text_of(thousands);
    info.decimal_point = text_of(decimal);
    info.grouping = grouping_from_text(text_of(grouping));
    return info;
}

punctuation<char> narrow_punctuation(win_number_info const& info) {
    punctuation<char> p;
    // A no-break space has no one-byte UTF-8 form; a space reads the same.
    p.thousands_sep = info.thousands_sep == u"\u00A0" ? std::string(" ")
                                                      : utf16_to_utf8(info.thousands_sep);
    p.decimal_point = utf16_to_utf8(info.decimal_point);
    p.grouping = info.grouping;
    // Grouping needs a separator of exactly one char: none would be written
    // as a NUL, a longer one cannot be written at all.
    if (p.thousands_sep.size() != 1) p.grouping.clear();
    // Lengths are counted in UTF-8 bytes here: U+066B takes two, so "." replaces it, and a U+202F
    // separator takes three and turns grouping off above.
    if (p.decimal_point.size() != 1) p.decimal_point = ".";
    return p;
}

// Needs no replacement for the no-break space, since it fits in one wide unit. For the same reason
// a U+202F separator keeps its grouping here, though the narrow form loses it.
punctuation<wchar_t> wide_punctuation(win_number_info const& info) {
    punctuation<wchar_t> p;
    p.thousands_sep = utf16_to_wide(info.thousands_sep);
    p.decimal_point = utf16_to_wide(info.decimal_point);
    p.grouping = info.grouping;
    if (p.thousands_sep.size() != 1) p.grouping.clear();
    if (p.decimal_point.size() != 1) p.decimal_point = L".";
    return p;
}

// A null picture selects the locale's own short date format, as the letters 'x' and 'c' need. In
// time_text() it selects the locale's time format.
std::u16string date_text(char16_t const* picture, win32::SYSTEMTIME const& time, lcid_t lcid) {
    return formatted_text([&](char16_t* to, int size) {
        return win32::GetDateFormatW(lcid, 0, &time, picture, to, size);
    });
}

std::u16string time_text(char16_t const* picture, win32::SYSTEMTIME const& time, lcid_t lcid) {
    return formatted_text([&](char16_t* to, int size) {
        return win32::GetTimeFormatW(lcid, 0, &time, picture, to, size);
    });
}

std::u16string strftime_letter_text(char letter, std::tm const& tm, lcid_t lcid) {
    // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1. SYSTEMTIME
    // puts the weekday before the day of the month, and the order of the initializers follows
    // that. Fields the system refuses lead to empty text from the calls below.
    win32::SYSTEMTIME const t{
        static_cast<win32::WORD>(tm.tm_year + 1900), static_cast<win32::WORD>(tm.tm_mon + 1),
        static_cast<win32::WORD>(tm.tm_wday),        static_cast<win32::WORD>(tm.tm_mday),
        static_cast<win32::WORD>(tm.tm_hour),        static_cast<win32::WORD>(tm.tm_min),
        static_cast<win32::WORD>(tm.tm_sec),         0};
    switch (letter) {
    case 'a': return date_text(u"ddd", t, lcid);
    case 'A': return date_text(u"dddd", t, lcid);
    case 'b':
    case 'h': return date_text(u"MMM", t, lcid);
    case 'B': return date_text(u"MMMM", t, lcid);
    case 'c': return date_text(nullptr, t, lcid) + u" " + time_text(nullptr, t, lcid);
    case 'd': return date_text(u"dd", t, lcid);
    case 'D': return date_text(u"MM/dd/yy", t, lcid);
    case 'e': return date_text(u"d", t, lcid);
    case 'H': return time_text(u"HH", t, lcid);
    case 'I': return time_text(u"hh", t, lcid);
    // Case matters in pictures: MM is the month and belongs to the date call, mm is the minute and
    // belongs to the time call. Likewise HH counts 24 hours and hh counts 12.
    case 'm': return date_text(u"MM", t, lcid);
    case 'M': return time_text(u"mm", t, lcid);
    case 'n': return u"\n";
    case 'p': return time_text(u"tt", t, lcid);
    case 'r': return time_text(u"hh:mm:ss tt", t, lcid);
    case 'R': return time_text(u"HH:mm", t, lcid);
    case 'S': return time_text(u"ss", t, lcid);
    case 't': return u"\t";
    case 'T': return time_text(u"HH:mm:ss", t, lcid);
    case 'x': return date_text(nullptr, t, lcid);
    case 'X': return time_text(nullptr, t, lcid);
    case 'y': return date_text(u"yy", t, lcid);
    case 'Y': return date_text(u"yyyy", t, lcid);
    case '%': return u"%";
    // A letter without a case, such as 'j', yields empty text, so time_put_win writes nothing for
    // it.
    default: return {};
    }
}

std::u16string currency_value_text(double value) {
    // Fixed notation: the call takes no exponent. The shortest digits that
    // read back as the value keep every digit a double holds, 1e20 and 1e-5
    // included.
    char buffer[1100];
    // The buffer has ample room: the largest double takes 309 digits in this notation, and tiny
    // ones take a few hundred places after the point.
    auto const r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (r.ec != std::errc()) return {};
    // to_chars() writes no NUL, so r.ptr marks the end. The characters are ASCII and widen one to
    // one.
    return std::u16string(buffer, r.ptr);
}

std::u16string currency_text(double value, lcid_t lcid) {
    std::u16string const number = currency_value_text(value);
    if (number.empty()) return {};
    return formatted_text([&](char16_t* to, int size) {
        // The call expects plain digits with "." as the decimal point and an optional leading
        // minus, which to_chars() writes whatever the C locale is. The null format selects the
        // locale's own rules, rounding included: 1234.5 goes in as "1234.5" and comes out as
        // "$1,234.50" for English (United States). Text such as "inf" is no number to it, and the
        // result is empty.
        return win32::GetCurrencyFormatW(lcid, 0, number.c_str(), nullptr, to, size);
    });
}

// A type other than narrow or wide gets the base locale back unchanged; make_parsing_facets()
// follows the same rule.
std::locale make_formatting_facets(std::locale const& base, lcid_t lcid, char_facet_t type) {
    switch (type) {
    case char_facet_t::narrow: return add_formatting<char>(base, lcid);
    case char_facet_t::wide: return add_formatting<wchar_t>(base, lcid);
    default: return base;
    }
}

std::locale make_parsing_facets(std::locale const& base, lcid_t lcid, char_facet_t type) {
    switch (type) {
    case char_facet_t::narrow: return add_parsing<char>(base, lcid);
    case char_facet_t::wide: return add_parsing<wchar_t>(base, lcid);
    default: return base;
    }
}

}  // namespace quelm::locale::impl_win
