// The ICU backend's std::num_put and std::num_get facets: localised numbers
// and dates through the stream's formatter, the standard facets otherwise.

#include <algorithm>
#include <cstdint>
#include <istream>
#include <limits>
#include <locale>
#include <string>
#include <type_traits>

#include <quelm/locale/ios_info.hpp>

#include "icu/formatter.hpp"

namespace quelm::locale::impl_icu {

namespace {

// The formatter operation of an integer type: by its width and signedness
// (long and unsigned long are 64 bits here).
template <class T>
using formatted_as = std::conditional_t<
    std::is_floating_point_v<T>, double,
    std::conditional_t<(sizeof(T) <= 4 && std::is_signed_v<T>), std::int32_t,
                       std::conditional_t<std::is_signed_v<T>, std::int64_t,
                                          std::conditional_t<(sizeof(T) <= 4), std::int64_t,
                                                             std::uint64_t>>>>;

// Floating-point and integer types use different tests: a floating-point value goes to the
// standard facet here only under the posix display flag, while integers follow uses_std_fallback.
template <class T>
bool falls_back(std::ios_base& stream) {
    if constexpr (std::is_floating_point_v<T>)
        return ios_info::get(stream).display_flags() == flags::posix;
    else
        return uses_std_fallback(stream);
}

// Writes numbers through the stream's formatter. The overloads below all end in put_value; bool
// and pointer output are not overridden and keep the standard behaviour. The locale and encoding
// are held by value, so the facet does not depend on the icu_locale_data it was built from.
template <class CharT>
class num_format final : public std::num_put<CharT> {
public:
    using iter_type = typename std::num_put<CharT>::iter_type;
    using string_type = std::basic_string<CharT>;

    explicit num_format(icu_locale_data const& data)
        : locale_(data.locale), encoding_(data.data.encoding()) {}

protected:
    iter_type do_put(iter_type out, std::ios_base& s, CharT fill, long v) const override {
        return put_value(out, s, fill, v);
    }
    iter_type do_put(iter_type out, std::ios_base& s, CharT fill,
                     unsigned long v) const override {
        return put_value(out, s, fill, v);
    }
    iter_type do_put(iter_type out, std::ios_base& s, CharT fill, long long v) const override {
        return put_value(out, s, fill, v);
    }
    iter_type do_put(iter_type out, std::ios_base& s, CharT fill,
                     unsigned long long v) const override {
        return put_value(out, s, fill, v);
    }
    iter_type do_put(iter_type out, std::ios_base& s, CharT fill, double v) const override {
        return put_value(out, s, fill, v);
    }
    iter_type do_put(iter_type out, std::ios_base& s, CharT fill,
                     long double v) const override {
        return put_value(out, s, fill, v);
    }

private:
    template <class T>
    iter_type put_value(iter_type out, std::ios_base& s, CharT fill, T v) const {
        // The qualified call runs the base class's own code without virtual dispatch; an
        // unqualified one would come straight back here and recurse. The base call also deals with
        // width and fill, so nothing more is done on this path.
        if (falls_back<T>(s)) return std::num_put<CharT>::do_put(out, s, fill, v);
        auto f = formatter<CharT>::for_stream(s, locale_, encoding_);
        if (!f) return std::num_put<CharT>::do_put(out, s, fill, v);
        std::size_t points = 0;
        // The cast picks the formatter's overload, so a long double is narrowed to double here.
        // `points` is filled in by format() and is used for the padding in place of text.size(),
        // since narrow text can take several bytes per character.
        string_type text = f->format(static_cast<formatted_as<T>>(v), points);
        std::streamsize const width = s.width();
        std::size_t pad = 0;
        // The sign test comes first because a negative width cast to size_t would be huge, and the
        // comparison keeps the subtraction from wrapping. Width 8 with 5 points gives a pad of 3;
        // width 4 with 5 points gives none.
        if (width > 0 && points < static_cast<std::size_t>(width))
            pad = static_cast<std::size_t>(width) - points;
        // Only `left` puts the fill behind the number; `right`, `internal` and an unset adjustment
        // all put it in front.
        bool const left = (s.flags() & std::ios_base::adjustfield) == std::ios_base::left;
        if (!left) out = write_fill(out, fill, pad);
        out = write_text(out, text);
        if (left) out = write_fill(out, fill, pad);
        // Width applies to one output only, as with the standard facet; left in place it would
        // also pad the next item.
        s.width(0);
        return out;
    }

    // Stops at the first refused character, so a large width does not keep writing to a failed
    // buffer.
    static iter_type write_fill(iter_type out, CharT fill, std::size_t n) {
        for (; n > 0 && !out.failed(); --n) *out++ = fill;
        return out;
    }
    // One bulk write into the stream buffer; a refused character shows in
    // the returned iterator.
    static iter_type write_text(iter_type out, string_type const& text) {
        if (out.failed()) return out;
        return std::copy(text.begin(), text.end(), out);
    }

    icu::Locale locale_;
    std::string encoding_;
};

// Reads numbers by taking the rest of the line, letting the formatter parse a prefix of it and
// putting the remainder back. Every overload below ends in parse_value; bool and pointer input
// keep the standard facet's behaviour.
template <class CharT>
class num_parse final : public std::num_get<CharT> {
public:
    using iter_type = typename std::num_get<CharT>::iter_type;
    using string_type = std::basic_string<CharT>;

    explicit num_parse(icu_locale_data const& data)
        : locale_(data.locale), encoding_(data.data.encoding()) {}

protected:
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     long& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     unsigned short& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     unsigned int& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     unsigned long& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     long long& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     unsigned long long& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     float& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     double& v) const override {
        return parse_value(in, end, s, err, v);
    }
    iter_type do_get(iter_type in, iter_type end, std::ios_base& s, std::ios_base::iostate& err,
                     long double& v) const override {
        return parse_value(in, end, s, err, v);
    }

private:
    // The parsed type of a target: the formatter's 32-bit parse for targets
    // of at most 16 bits and for signed 32-bit ones, the unsigned 64-bit parse
    // for unsigned 64-bit targets, the signed 64-bit parse otherwise.
    template <class T>
    using parsed_as = std::conditional_t<
        std::is_floating_point_v<T>, double,
        std::conditional_t<(sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)),
                           std::int32_t,
                           std::conditional_t<(sizeof(T) == 8 && std::is_unsigned_v<T>),
                                              std::uint64_t, std::int64_t>>>;

    // Tells whether a parsed value can be stored in the target type without changing it.
    // parse_value must ask before its cast, which would otherwise silently wrap an integer.
    template <class T, class P>
    static bool fits(P value) {
        if constexpr (std::is_same_v<T, float>) {
            // Finite floats only; the magnitude is tested, not the signed value.
            double const m = value < 0 ? -value : value;
            // The largest float is about 3.4e38, so both 1e39 and -1e39 are refused.
            return !(m > static_cast<double>(std::numeric_limits<float>::max()));
        } else if constexpr (std::is_floating_point_v<T>) {
            return true;
        } else if constexpr (std::is_same_v<P, T> || sizeof(P) < sizeof(T) ||
                             (sizeof(P) == sizeof(T) && std::is_signed_v<T> ==
                                                            std::is_signed_v<P>)) {
            // No range test is needed for equal width and signedness. is_same alone would not do,
            // because long and long long are distinct types even where both have 64 bits.
            return true;
        } else {
            // Reached by the narrower unsigned targets, whose parsed type is signed and wider, so
            // both limits convert exactly. For unsigned short, 70000 fails against 65535 and -1
            // fails against 0.
            return value >= static_cast<P>(std::numeric_limits<T>::min()) &&
                   value <= static_cast<P>(std::numeric_limits<T>::max());
        }
    }

    // Requires that `in` reads from the stream's own buffer, since the remainder goes back through
    // the stream and the returned iterator is built from its rdbuf(). On failure `v` keeps its old
    // value and failbit is added to `err`.
    template <class T>
    iter_type parse_value(iter_type in, iter_type end, std::ios_base& s,
                          std::ios_base::iostate& err, T& v) const {
        // Putting characters back needs a real input stream, so the standard facet serves any
        // other ios_base. This is decided before anything is read, as are the fallbacks below, so
        // the base call sees the untouched input.
        auto* stream = dynamic_cast<std::basic_istream<CharT>*>(&s);
        if (stream == nullptr || falls_back<T>(s))
            return std::num_get<CharT>::do_get(in, end, s, err, v);
        auto f = formatter<CharT>::for_stream(s, locale_, encoding_);
        if (!f) return std::num_get<CharT>::do_get(in, end, s, err, v);

        string_type text;
        text.reserve(64);
        while (in != end) {
            // Skips the control characters 1 to 31, space and 127, newlines included; these are
            // not put back later. The signed type makes a narrow byte from 0x80 up negative, so
            // the lead byte of a multibyte character ends the loop.
            auto const code = static_cast<std::make_signed_t<CharT>>(*in);
            if (!((code >= 1 && code <= 32) || code == 127)) break;
            ++in;
        }
        // The rest of the line (at most 4096 characters) is read and all but
        // the number put back: a stream buffer whose putback area cannot take
        // it all (a pipe read in small blocks) sets badbit and loses the tail.
        while (text.size() < 4096 && in != end && *in != CharT('\n')) {
            text.push_back(*in);
            ++in;
        }

        parsed_as<T> value{};
        // `count` is the number of units of `text` that the number used; zero means no number was
        // found. With "42 apples" it is 2, and the other seven characters go back.
        std::size_t const count = f->parse(text, value);
        // A number that is out of range fails but stays consumed, because `count` is not cleared:
        // "70000" read into an unsigned short sets failbit and leaves the stream behind the last
        // zero.
        if (count == 0 || !fits<T>(value))
            err |= std::ios_base::failbit;
        else
            v = static_cast<T>(value);

        // Runs from the last character to the first, because each putback lands in front of the
        // one before. Counting `n` down to `count` also covers a count of zero, where the whole
        // text is returned.
        for (std::size_t n = text.size(); n > count; --n) stream->putback(text[n - 1]);
        // `in` has already moved past the text, so a fresh iterator is taken at the position after
        // the putbacks. eofbit then depends on what is really left: it is set for "42" at the end
        // of input but not for "42 apples".
        iter_type next(stream->rdbuf());
        if (next == end) err |= std::ios_base::eofbit;
        return next;
    }

    icu::Locale locale_;
    std::string encoding_;
};

// Adds one facet for the requested character type; a type other than narrow or wide gives `base`
// back unchanged. The new facets are owned by the locale, which deletes them with its last copy.
template <template <class> class Facet>
std::locale install(std::locale const& base, icu_locale_data const& data, char_facet_t type) {
    std::locale result;
    switch (type) {
        case char_facet_t::narrow: result = std::locale(base, new Facet<char>(data)); break;
        case char_facet_t::wide: result = std::locale(base, new Facet<wchar_t>(data)); break;
        default: return base;
    }
    // A cache already in `base` is kept, so installing the parsing facets on top of the formatting
    // ones leaves both using one formatters_cache.
    if (!std::has_facet<formatters_cache>(base))
        result = std::locale(result, new formatters_cache(data.locale));
    return result;
}

}  // namespace

std::locale make_formatting_facets(std::locale const& base, icu_locale_data const& data,
                                   char_facet_t type) {
    return install<num_format>(base, data, type);
}

std::locale make_parsing_facets(std::locale const& base, icu_locale_data const& data,
                                char_facet_t type) {
    return install<num_parse>(base, data, type);
}

}  // namespace quelm::locale::impl_icu
