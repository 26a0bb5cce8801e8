// The formatters cache, the choice of a formatter for a stream, the strftime
// translation and the number and date formatters over ICU.

#include "icu/formatter.hpp"

#include <limits>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include <unicode/fmtable.h>
#include <unicode/parsepos.h>
#include <unicode/rbnf.h>
#include <unicode/timezone.h>
#include <unicode/ucnv.h>

#include <quelm/charconv/detail/decimal_integer.hpp>
#include <quelm/locale/ios_info.hpp>

#include "formattable_to_uint64.hpp"
#include "icu/unicode_text.hpp"

namespace quelm::locale::impl_icu {

// ---------------------------------------------------------------------------
// The cache

std::locale::id formatters_cache::id;

namespace {

// Numbers the cache's id before any locale is built.
struct cache_id_initialiser {
    // The facet test matters only for its side effect: the standard library gives a locale::id its
    // index when the index is first asked for. The object must stay below the definition of id,
    // because objects in one source file are initialised in the order they are defined.
    cache_id_initialiser() {
        std::locale::classic();
        (void)std::has_facet<formatters_cache>(std::locale::classic());
    }
} const cache_id_init;

// The order is a contract: date_style_index and time_style_index return positions in this table,
// and the cached pattern arrays use the same positions. Index 1 is medium and index 3 is full,
// which the defaults in the constructor rely on.
constexpr icu::DateFormat::EStyle icu_styles[style_count] = {
    icu::DateFormat::kShort, icu::DateFormat::kMedium, icu::DateFormat::kLong,
    icu::DateFormat::kFull};

// Gives the same object under its pattern-capable type, or null; ownership does not move.
icu::SimpleDateFormat* as_simple_date_format(icu::DateFormat* format) {
    if (format == nullptr) return nullptr;
    if (auto* sdf = dynamic_cast<icu::SimpleDateFormat*>(format)) return sdf;
    // ICU's own class ID is the second test, for the case where the compiler's type information
    // does not match across a shared library boundary.
    if (format->getDynamicClassID() == icu::SimpleDateFormat::getStaticClassID())
        return static_cast<icu::SimpleDateFormat*>(format);
    return nullptr;
}

// Takes ownership of the format and deletes it on return, so only the copied pattern survives. A
// null format, or one without a pattern, leaves out untouched, and the constructor and for_stream
// read an empty string as "no pattern".
void date_pattern_of(icu::DateFormat* format, icu::UnicodeString& out) {
    std::unique_ptr<icu::DateFormat> owned(format);
    if (auto* sdf = as_simple_date_format(format)) sdf->toPattern(out);
}

// Returns a position in icu_styles. Flags that name no listed style, including none at all, fall
// to 1, the medium style.
int date_style_index(std::uint64_t date_flags) {
    switch (date_flags) {
        case flags::date_short: return 0;
        case flags::date_long: return 2;
        case flags::date_full: return 3;
        default: return 1;
    }
}

int time_style_index(std::uint64_t time_flags) {
    switch (time_flags) {
        case flags::time_short: return 0;
        case flags::time_long: return 2;
        case flags::time_full: return 3;
        default: return 1;
    }
}

}  // namespace

// Builds 4 date, 4 time and 16 combined formats, 24 in all, only to read their patterns. That cost
// is paid once per cache; later for_stream can switch one format per thread between styles by
// applying a stored pattern.
formatters_cache::formatters_cache(icu::Locale const& loc) : locale(loc) {
    for (int s = 0; s < style_count; ++s)
        date_pattern_of(icu::DateFormat::createDateInstance(icu_styles[s], locale),
                        date_pattern[s]);
    for (int s = 0; s < style_count; ++s)
        date_pattern_of(icu::DateFormat::createTimeInstance(icu_styles[s], locale),
                        time_pattern[s]);
    // The first index is the date style and the second the time style, so [0][3] is a short date
    // with a full time. for_stream indexes the table in the same order.
    for (int d = 0; d < style_count; ++d)
        for (int t = 0; t < style_count; ++t)
            date_pattern_of(
                icu::DateFormat::createDateTimeInstance(icu_styles[d], icu_styles[t], locale),
                date_time_pattern[d][t]);
    // These defaults serve %x, %X and %c in the strftime translation. The fixed patterns stand in
    // when ICU gave none, so those three conversions never come out empty.
    default_date_pattern = date_pattern[1].isEmpty() ? icu::UnicodeString(u"yyyy-MM-dd")
                                                     : date_pattern[1];
    default_time_pattern = time_pattern[1].isEmpty() ? icu::UnicodeString(u"HH:mm:ss")
                                                     : time_pattern[1];
    // The combined default is the full date with the full time, unlike the separate date and time
    // defaults, which are medium.
    default_date_time_pattern = date_time_pattern[3][3].isEmpty()
                                    ? icu::UnicodeString(u"yyyy-MM-dd HH:mm:ss")
                                    : date_time_pattern[3][3];
}

formatters_cache::~formatters_cache() = default;

// The caller owns the result and must check both it and status: a failed construction can still
// return an object, and a null can come with a successful status.
icu::NumberFormat* formatters_cache::new_number_format(number_format_kind kind,
                                                       UErrorCode& status) const {
    // The switch has no default label, so a kind without a case leaves it and reaches the throw
    // below.
    switch (kind) {
        case number_format_kind::number: return icu::NumberFormat::createInstance(locale, status);
        case number_format_kind::scientific:
            return icu::NumberFormat::createScientificInstance(locale, status);
        case number_format_kind::currency:
            return icu::NumberFormat::createInstance(locale, UNUM_CURRENCY, status);
        case number_format_kind::currency_iso:
            return icu::NumberFormat::createInstance(locale, UNUM_CURRENCY_ISO, status);
        case number_format_kind::percent:
            return icu::NumberFormat::createPercentInstance(locale, status);
        case number_format_kind::spellout:
            return new icu::RuleBasedNumberFormat(icu::URBNF_SPELLOUT, locale, status);
        case number_format_kind::ordinal:
            return new icu::RuleBasedNumberFormat(icu::URBNF_ORDINAL, locale, status);
    }
    throw std::logic_error("locale::internal error should not get there");
}

// The returned format is shared by later calls on this thread, and so are its settings. Whoever
// depends on the fraction digits or the integer-only switch must set them again before use, as
// apply_precision and parse_with do.
icu::NumberFormat& formatters_cache::number_format_for(number_format_kind kind) const {
    auto index = static_cast<int>(kind);
    // The bound 7 must agree with the size of number_formats_ and with the enumerators, which run
    // from 0 to 6. A new kind needs all three changed, and a case in new_number_format.
    if (index < 0 || index >= 7)
        throw std::logic_error("locale::internal error should not get there");
    per_thread_ptr<icu::NumberFormat>& slot = number_formats_[index];
    if (icu::NumberFormat* cached = slot.get()) return *cached;
    UErrorCode status = U_ZERO_ERROR;
    // The unique_ptr owns the format until it is known to be good, so one that came with an error
    // status is deleted when the error is raised. The slot is filled only after the checks, and a
    // failed attempt is therefore tried again on the next call.
    std::unique_ptr<icu::NumberFormat> made(new_number_format(kind, status));
    // ICU's allocator may leave a null format behind a successful status.
    if (!made && U_SUCCESS(status)) status = U_MEMORY_ALLOCATION_ERROR;
    if (U_FAILURE(status)) raise_icu_error(status, "Failed to create a formatter");
    icu::NumberFormat* result = made.release();
    slot.reset(result);
    return *result;
}

// The medium styles are only a starting point, since for_stream applies the pattern it needs
// before each use. A null result is not remembered, so the next call asks ICU again.
icu::SimpleDateFormat* formatters_cache::thread_date_format() const {
    if (icu::SimpleDateFormat* cached = date_format_.get()) return cached;
    std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    icu::SimpleDateFormat* sdf = as_simple_date_format(made.get());
    if (sdf == nullptr) return nullptr;
    // sdf and made point to the same object, so made must let go before the slot takes it, or it
    // would be deleted twice.
    made.release();
    date_format_.reset(sdf);
    return sdf;
}

// Keeps the encoding name beside the converter, so that thread_converter can tell whether the held
// one still fits.
struct formatters_cache::named_converter {
    explicit named_converter(std::string const& name) : encoding(name), cvt(name, false) {
        // The largest byte count per character is read once here; text_side uses it to size output
        // buffers and to recognise single-byte encodings.
        cvt.max_char_size = static_cast<std::uint32_t>(ucnv_getMaxCharSize(cvt.cvt()));
    }
    std::string encoding;
    ucnv_wrapper cvt;
};

// One converter is held per thread, not one per encoding, so a thread that alternates between two
// encodings opens a converter at each change. The reference is good only until this thread asks
// the same cache for a different encoding.
ucnv_wrapper& formatters_cache::thread_converter(std::string const& encoding) const {
    named_converter* held = converter_.get();
    if (held == nullptr || held->encoding != encoding) {
        // The new converter is built before the slot is touched, so an exception for an unknown
        // encoding leaves the old one in place.
        held = new named_converter(encoding);
        converter_.reset(held);
    }
    return held->cvt;
}

// ---------------------------------------------------------------------------
// Selection helpers

bool uses_std_fallback(std::ios_base& stream) {
    std::uint64_t display = ios_info::get(stream).display_flags();
    if (display == flags::posix) return true;
    // The test is for inequality with dec, so hex, oct and also a cleared basefield all go to the
    // standard facets. Other displays, such as currency, ignore the base.
    return display == flags::number &&
           (stream.flags() & std::ios_base::basefield) != std::ios_base::dec;
}

// Sets both fraction limits each time, because the format is shared and still holds those of its
// previous user. When neither fixed nor scientific is set alone, which includes hexfloat with both
// bits, the precision is only an upper limit and the minimum is 0.
void apply_precision(icu::NumberFormat& format, std::ios_base::fmtflags float_field,
                     std::streamsize precision) {
    // ICU keeps at most 999 fraction digits; a negative precision asks for none.
    auto const p = static_cast<int32_t>(precision < 0 ? 0 : precision > 999 ? 999 : precision);
    int32_t max = p;
    int32_t min = 0;
    if (float_field == std::ios_base::scientific) {
        max = min = p + format.getMaximumIntegerDigits();
    } else if (float_field == std::ios_base::fixed) {
        // Fixed notation pads with zeros: at precision 2 the value 1.5 gets two fraction digits,
        // as in 1.50, while the general case leaves it at 1.5.
        min = p;
    }
    // A setter rebuilds ICU's formatter even for an unchanged value.
    if (format.getMaximumFractionDigits() != max) format.setMaximumFractionDigits(max);
    // The maximum goes first because ICU lowers the minimum when it exceeds a new maximum. Going
    // from 4 fixed digits to 2, the line above already brings the minimum to 2, and this setter is
    // skipped.
    if (format.getMinimumFractionDigits() != min) format.setMinimumFractionDigits(min);
}

namespace {

// Returns the ICU pattern for one conversion letter, ready to stand outside quotes. An empty
// result means no equivalent, and that includes letter 0, which the caller passes when the pattern
// ends after a percent sign.
icu::UnicodeString strftime_letter_to_icu(UChar letter, formatters_cache const& cache) {
    switch (letter) {
        // A percent sign can stand unquoted, as ICU reserves only ASCII letters and the apostrophe
        // in date patterns.
        case u'%': return u"%";
        case u'a': return u"EE";
        case u'A': return u"EEEE";
        case u'b': return u"MMM";
        case u'B': return u"MMMM";
        // The locale-dependent conversions insert a whole ICU pattern, which may hold quoted text
        // of its own. The caller must therefore close its literal run before adding it.
        case u'c': return cache.default_date_time_pattern;
        case u'D': return u"MM/dd/yy";
        case u'd': return u"dd";
        case u'H': return u"HH";
        case u'e': return u"d";
        case u'I': return u"hh";
        case u'h': return u"MMM";
        case u'M': return u"mm";
        case u'j': return u"D";
        case u'R': return u"HH:mm";
        case u'm': return u"MM";
        case u'S': return u"ss";
        case u'n': return u"\n";
        case u'T': return u"HH:mm:ss";
        case u'p': return u"a";
        case u'X': return cache.default_time_pattern;
        case u'r': return u"hh:mm:ss a";
        case u'Y': return u"yyyy";
        case u't': return u"\t";
        case u'Z': return u"vvvv";
        case u'x': return cache.default_date_pattern;
        case u'y': return u"yy";
        default: return icu::UnicodeString();
    }
}

}  // namespace

// Walks the pattern once and puts ordinary text in quotes, since ICU would read bare letters as
// fields. For example, "%d of %B" becomes "dd' of 'MMMM". The flag literal is true exactly while a
// quote is open in out.
icu::UnicodeString icu_pattern_from_strftime(icu::UnicodeString const& pattern,
                                             formatters_cache const& cache) {
    icu::UnicodeString out;
    bool literal = false;
    int32_t const size = pattern.length();
    for (int32_t i = 0; i < size; ++i) {
        UChar c = pattern.charAt(i);
        if (c == u'%') {
            ++i;
            UChar letter = 0;
            if (i < size) {
                letter = pattern.charAt(i);
                // The E and O modifiers are dropped and the letter after them decides, so %Ey
                // gives the same "yy" as %y. The bounds checks turn a pattern that ends in "%" or
                // "%E" into letter 0.
                if (letter == u'E' || letter == u'O') {
                    ++i;
                    letter = i < size ? pattern.charAt(i) : 0;
                }
            }
            // A conversion with no ICU form prints nothing and leaves an
            // open literal run open, so the next run joins it.
            icu::UnicodeString const field = strftime_letter_to_icu(letter, cache);
            if (field.isEmpty()) continue;
            if (literal) {
                out += u'\'';
                literal = false;
            }
            out += field;
        } else if (c == u'\'') {
            // A doubled apostrophe means one apostrophe to ICU both inside and outside quotes, so
            // literal need not change. "o'clock" becomes "'o''clock'".
            out += u"''";
        } else {
            if (!literal) {
                out += u'\'';
                literal = true;
            }
            out += c;
        }
    }
    // Closes a run that reaches the end of the pattern; ICU would otherwise see an unterminated
    // quote.
    if (literal) out += u'\'';
    return out;
}

// ---------------------------------------------------------------------------
// Text at the ICU boundary

namespace {

// Converts between the stream's character type and ICU's UTF-16, and maps parse positions back.
// The primary template has no definition, so a character type other than the two below fails to
// compile.
template <class CharT>
struct text_side;

// Narrow text goes through the thread's converter for the encoding.
template <>
struct text_side<char> {
    explicit text_side(ucnv_wrapper& converter) : cvt(converter) {}

    // The buffer allows max_char_size bytes for each UTF-16 unit, with 10 units spare for shift
    // sequences and the terminator. With a size of 3 and 5 units it holds 3 * 15 = 45 bytes, and
    // the final resize cuts it to the n bytes written.
    std::string out(icu::UnicodeString const& text) const {
        std::string result(static_cast<std::size_t>(cvt.max_char_size) *
                               (static_cast<std::size_t>(text.length()) + 10),
                           '\0');
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = ucnv_fromUChars(cvt.cvt(), result.data(), static_cast<int32_t>(result.size()),
                                    text.getBuffer(), text.length(), &status);
        if (U_FAILURE(status)) raise_icu_error(status, "");
        result.resize(static_cast<std::size_t>(n));
        return result;
    }

    // The same, with the number of characters the result holds: those the
    // encoding could not write are skipped and do not count.
    std::string out(icu::UnicodeString const& text, std::size_t& points) const {
        UConverter* const c = cvt.cvt();
        // For UTF-8 the count comes from the UTF-16 text, where a surrogate pair counts as one
        // character, so no offsets are needed.
        if (ucnv_getType(c) == UCNV_UTF8) {
            points = static_cast<std::size_t>(text.countChar32());
            return out(text);
        }
        // With one byte per character the length of the result is the count, and it already leaves
        // out skipped characters.
        if (cvt.max_char_size == 1) {
            std::string result = out(text);
            points = result.size();
            return result;
        }
        // Multi-byte and stateful encodings: ICU marks each output byte with
        // the index of the unit it came from; a character's bytes, and the
        // shift sequence before them, share one index.
        std::size_t const room = static_cast<std::size_t>(cvt.max_char_size) *
                                 (static_cast<std::size_t>(text.length()) + 10);
        std::string result(room, '\0');
        std::vector<int32_t> offsets(room);
        // ucnv_fromUnicode carries on from the converter's current state, and the converter is
        // shared by the thread's calls, so what an earlier text left behind must be cleared.
        ucnv_resetFromUnicode(c);
        char* target = result.data();
        UChar const* source = text.getBuffer();
        UErrorCode status = U_ZERO_ERROR;
        // The flush argument is true because the whole text is given at once; this lets a stateful
        // encoding write its closing shift sequence.
        ucnv_fromUnicode(c, &target, result.data() + room, &source, source + text.length(),
                         offsets.data(), true, &status);
        if (U_FAILURE(status)) raise_icu_error(status, "");
        std::size_t const n = static_cast<std::size_t>(target - result.data());
        points = 0;
        // Counts the places where the source index changes. Offsets 0, 0, 1 stand for a two-byte
        // character and a one-byte one, giving 2. ICU marks bytes that belong to no source unit
        // with -1, and these are not counted.
        for (std::size_t i = 0; i < n; ++i)
            if (offsets[i] >= 0 && (i == 0 || offsets[i] != offsets[i - 1])) ++points;
        result.resize(n);
        return result;
    }

    icu::UnicodeString in(std::string const& text) const {
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString result(text.data(), static_cast<int32_t>(text.size()), cvt.cvt(),
                                  status);
        if (U_FAILURE(status)) raise_icu_error(status, "");
        return result;
    }

    // Bytes of `text` that hold the first `index` UTF-16 units of `parsed`.
    std::size_t matched(std::string const& text, icu::UnicodeString const& parsed,
                        int32_t index) const {
        // The parse position counts UTF-16 units, but the converter below steps by code points, so
        // a surrogate pair must count once.
        int32_t n = parsed.countChar32(0, index);
        if (n == 0) return 0;
        ucnv_reset(cvt.cvt());
        char const* begin = text.data();
        char const* p = begin;
        char const* end = begin + text.size();
        // Decodes the original bytes again, one code point per call, until n have been read; p
        // then marks the end of the match. In UTF-8, a match of "é12" is 3 code points and 4
        // bytes, so the result is 4.
        for (int32_t i = 0; i < n && p < end; ++i) {
            UErrorCode status = U_ZERO_ERROR;
            ucnv_getNextUChar(cvt.cvt(), &p, end, &status);
            if (U_FAILURE(status)) {
                // The resets here and after the loop keep a half-read state from reaching the next
                // user of the shared converter. A decoding error reports 0, which callers treat as
                // no match.
                ucnv_reset(cvt.cvt());
                return 0;
            }
        }
        ucnv_reset(cvt.cvt());
        return static_cast<std::size_t>(p - begin);
    }

    // Refers to the converter in the thread's cache slot, so a formatter for narrow text belongs
    // to the thread that made it and must be finished with before another encoding is requested
    // there.
    ucnv_wrapper& cvt;
};

// Wide text is UTF-32; ICU's UTF-16 exists only inside the call.
template <>
struct text_side<wchar_t> {
    // The argument is ignored; wide conversion needs no converter and this side holds no state.
    explicit text_side(ucnv_wrapper*) {}

    std::wstring out(icu::UnicodeString const& text) const { return unicode_to_wide(text); }
    std::wstring out(icu::UnicodeString const& text, std::size_t& points) const {
        points = static_cast<std::size_t>(text.countChar32());
        return unicode_to_wide(text);
    }

    icu::UnicodeString in(std::wstring const& text) const {
        // The cast needs a wchar_t of 32 bits, the same size as UChar32.
        return icu::UnicodeString::fromUTF32(reinterpret_cast<UChar32 const*>(text.data()),
                                             static_cast<int32_t>(text.size()));
    }

    // Each UTF-32 unit became one code point (a bad one one U+FFFD).
    std::size_t matched(std::wstring const&, icu::UnicodeString const& parsed,
                        int32_t index) const {
        return static_cast<std::size_t>(parsed.countChar32(0, index));
    }
};

// Formats and parses through the thread's cached ICU format, which it borrows and does not own. A
// later for_stream call on the same thread for the same kind may change that format's precision,
// so use one formatter before asking for the next.
template <class CharT>
class number_format final : public formatter<CharT> {
public:
    using string_type = std::basic_string<CharT>;

    number_format(icu::NumberFormat& format, bool parse_integer_only, text_side<CharT> side)
        : side_(side), format_(format), integer_only_(parse_integer_only) {}

    string_type format(double value, std::size_t& points) const override {
        icu::UnicodeString text;
        format_.format(value, text);
        return finish(text, points);
    }
    string_type format(std::uint64_t value, std::size_t& points) const override {
        // Values that fit the signed type take the ordinary 64-bit path. Only those from
        // 9223372036854775808 upwards go on as decimal text, which keeps every digit where a
        // double would round.
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return format(static_cast<std::int64_t>(value), points);
        // The largest 64-bit value has 20 digits. The conversion is limited to 23 characters, so
        // there is room for the terminator written after it.
        char digits[24];
        auto r = quelm::charconv::detail::to_chars_unsigned_decimal(digits, digits + 23, value);
        *r.ptr = '\0';
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        format_.format(icu::StringPiece(digits, static_cast<int32_t>(r.ptr - digits)), text,
                       nullptr, status);
        if (U_FAILURE(status)) raise_icu_error(status, "");
        return finish(text, points);
    }
    string_type format(std::int64_t value, std::size_t& points) const override {
        icu::UnicodeString text;
        format_.format(static_cast<int64_t>(value), text);
        return finish(text, points);
    }
    string_type format(std::int32_t value, std::size_t& points) const override {
        icu::UnicodeString text;
        format_.format(static_cast<int32_t>(value), text);
        return finish(text, points);
    }

    // Passes false whatever integer_only_ says, so the fraction of a number is read too.
    std::size_t parse(string_type const& text, double& value) const override {
        return parse_with(text, false, [&](icu::Formattable const& f) {
            UErrorCode status = U_ZERO_ERROR;
            value = f.getDouble(status);
            return U_SUCCESS(status);
        });
    }
    // A value too large for the signed type makes getInt64 fail, and the helper then tries the
    // upper half of the unsigned range. A negative number is refused, and value is written only on
    // success.
    std::size_t parse(string_type const& text, std::uint64_t& value) const override {
        return parse_with(text, integer_only_, [&](icu::Formattable const& f) {
            UErrorCode status = U_ZERO_ERROR;
            std::int64_t v = f.getInt64(status);
            if (U_FAILURE(status)) {
                std::uint64_t big = 0;
                if (!util::try_formattable_to_uint64(f, big)) return false;
                value = big;
                return true;
            }
            if (v < 0) return false;
            value = static_cast<std::uint64_t>(v);
            return true;
        });
    }
    // getInt64 reports a number outside the type's range through status, which makes the parse
    // return 0. The assignment comes before that check, so value may change even then.
    std::size_t parse(string_type const& text, std::int64_t& value) const override {
        return parse_with(text, integer_only_, [&](icu::Formattable const& f) {
            UErrorCode status = U_ZERO_ERROR;
            value = f.getInt64(status);
            return U_SUCCESS(status);
        });
    }
    // getLong checks the 32-bit range in the same way, so 2147483648 is an error and not a wrapped
    // number.
    std::size_t parse(string_type const& text, std::int32_t& value) const override {
        return parse_with(text, integer_only_, [&](icu::Formattable const& f) {
            UErrorCode status = U_ZERO_ERROR;
            value = f.getLong(status);
            return U_SUCCESS(status);
        });
    }

private:
    string_type finish(icu::UnicodeString const& text, std::size_t& points) const {
        return side_.out(text, points);
    }

    // Shared path of the number parses: convert the text, let ICU read as much as it can, have
    // take store the value, then turn ICU's position into a length in the caller's characters. A
    // result of 0 means nothing matched or take refused the value.
    template <class Take>
    std::size_t parse_with(string_type const& text, bool integer_only, Take take) const {
        icu::UnicodeString t = side_.in(text);
        icu::ParsePosition pos;
        // Set on each parse because the format is shared and an earlier call may have left the
        // other setting. When it is true, "12.5" in a locale with a decimal point matches only the
        // 2 characters "12".
        format_.setParseIntegerOnly(integer_only);
        icu::Formattable value;
        format_.parse(t, value, pos);
        if (pos.getIndex() == 0) return 0;
        if (!take(value)) return 0;
        return side_.matched(text, t, pos.getIndex());
    }

    text_side<CharT> side_;
    icu::NumberFormat& format_;
    bool integer_only_;
};

// Treats every number as seconds since the epoch, while ICU counts milliseconds. The format is
// either borrowed from the thread's cache or kept alive by owned_; the methods work through
// format_ in both cases.
template <class CharT>
class date_format final : public formatter<CharT> {
public:
    using string_type = std::basic_string<CharT>;

    // Takes `owned` (null when `format` is the thread's cached one).
    date_format(std::unique_ptr<icu::DateFormat> owned, icu::DateFormat& format,
                text_side<CharT> side)
        : side_(side), owned_(std::move(owned)), format_(format) {}

    string_type format(double value, std::size_t& points) const override {
        return format_date(value, points);
    }
    string_type format(std::uint64_t value, std::size_t& points) const override {
        return format_date(static_cast<double>(value), points);
    }
    string_type format(std::int64_t value, std::size_t& points) const override {
        return format_date(static_cast<double>(value), points);
    }
    string_type format(std::int32_t value, std::size_t& points) const override {
        return format_date(static_cast<double>(value), points);
    }

    // The limits admit every finite double, so only an infinite or NaN result is refused.
    std::size_t parse(string_type const& text, double& value) const override {
        return parse_date(text, value, -std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::max());
    }
    // The upper limit is 2^64, one above the largest value, because that largest value has no
    // exact double. parse_date treats a result equal to the limit specially.
    std::size_t parse(string_type const& text, std::uint64_t& value) const override {
        return parse_date(text, value, 0.0, 18446744073709551616.0);
    }
    std::size_t parse(string_type const& text, std::int64_t& value) const override {
        return parse_date(text, value, -9223372036854775808.0, 9223372036854775808.0);
    }
    std::size_t parse(string_type const& text, std::int32_t& value) const override {
        return parse_date(text, value, -2147483648.0, 2147483647.0);
    }

private:
    // The fraction of a second survives as milliseconds: 1.5 becomes 1500. Integer arguments
    // arrive as doubles, which are exact up to 2^53 seconds.
    string_type format_date(double seconds, std::size_t& points) const {
        icu::UnicodeString text;
        format_.format(static_cast<UDate>(seconds * 1000.0), text);
        return side_.out(text, points);
    }

    template <class T>
    std::size_t parse_date(string_type const& text, T& value, double low, double high) const {
        icu::UnicodeString t = side_.in(text);
        icu::ParsePosition pos;
        UDate d = format_.parse(t, pos);
        if (pos.getIndex() == 0) return 0;
        double x = d / 1000.0;
        // Written as a negated "in range" test so that NaN, which fails both comparisons, is
        // refused as well.
        if (!(x >= low && x <= high)) return 0;
        // The length is worked out before value is written, so a parse that returns 0 leaves the
        // caller's value unchanged.
        std::size_t length = side_.matched(text, t, pos.getIndex());
        if (length == 0) return 0;
        if constexpr (std::is_floating_point_v<T>) {
            value = x;
        } else {
            // A double equal to 2^63 or 2^64 passes the range check but does not fit the integer,
            // and casting it would be undefined, so it becomes the type's maximum. Other results
            // are cut toward zero: 1500 ms gives 1 and -1500 ms gives -1.
            value = x == high && high >= 9223372036854775808.0 ? std::numeric_limits<T>::max()
                                                               : static_cast<T>(x);
        }
        return length;
    }

    text_side<CharT> side_;
    std::unique_ptr<icu::DateFormat> owned_;
    icu::DateFormat& format_;
};

// The encoding matters only for narrow text; for wchar_t the cache is not asked for a converter,
// so no encoding name can fail there.
template <class CharT>
text_side<CharT> side_for(formatters_cache const& cache, std::string const& encoding) {
    if constexpr (std::is_same_v<CharT, char>)
        return text_side<char>(cache.thread_converter(encoding));
    else
        return text_side<wchar_t>(nullptr);
}

}  // namespace

// Number displays return early with a cached format. Date displays go on in three steps: choose a
// pattern, put it on the thread's format or build a new one, then set the time zone. The result
// may refer to objects in the cache, so the cache facet must outlive it.
template <class CharT>
std::unique_ptr<formatter<CharT>> formatter<CharT>::for_stream(std::ios_base& stream,
                                                               icu::Locale const& locale,
                                                               std::string const& encoding) {
    ios_info& info = ios_info::get(stream);
    // The copy shares ownership of the facets, which keeps the cache alive until this function
    // returns.
    std::locale const loc = stream.getloc();
    if (!std::has_facet<formatters_cache>(loc)) throw std::bad_cast();
    formatters_cache const& cache = std::use_facet<formatters_cache>(loc);

    std::uint64_t const display = info.display_flags();
    auto const float_field = stream.flags() & (std::ios_base::fixed | std::ios_base::scientific);
    // precision says whether the stream's precision applies, and integer_only whether integer
    // parses stop before a fraction. Currency, spellout and ordinal pass false for precision and
    // keep the digits ICU chose for the locale.
    auto number = [&](number_format_kind kind, bool precision, bool integer_only) {
        icu::NumberFormat& format = cache.number_format_for(kind);
        if (precision) apply_precision(format, float_field, stream.precision());
        return std::unique_ptr<formatter<CharT>>(
            new number_format<CharT>(format, integer_only, side_for<CharT>(cache, encoding)));
    };

    switch (display) {
        case flags::number:
            // The comparison needs scientific alone; with fixed set as well, the plain number
            // format is used.
            return number(float_field == std::ios_base::scientific
                              ? number_format_kind::scientific
                              : number_format_kind::number,
                          true, true);
        case flags::currency:
            return number(info.currency_flags() == flags::currency_iso
                              ? number_format_kind::currency_iso
                              : number_format_kind::currency,
                          false, false);
        case flags::percent: return number(number_format_kind::percent, true, false);
        case flags::spellout: return number(number_format_kind::spellout, false, false);
        case flags::ordinal: return number(number_format_kind::ordinal, false, false);
        case flags::date:
        case flags::time:
        case flags::datetime:
        case flags::strftime: break;
        default: return nullptr;
    }

    int const date_style = date_style_index(info.date_flags());
    int const time_style = time_style_index(info.time_flags());
    // The translation needs a cache of `locale`; the stream's serves when it
    // was made for the same locale.
    auto translated = [&] {
        icu::UnicodeString source =
            side_for<CharT>(cache, encoding).in(info.date_time_pattern<CharT>());
        if (cache.locale == locale) return icu_pattern_from_strftime(source, cache);
        // A different locale needs its own default patterns for %c, %x and %X, and building this
        // temporary cache creates all 24 formats again. The comparison above avoids that in the
        // matching case.
        formatters_cache own(locale);
        return icu_pattern_from_strftime(source, own);
    };

    std::unique_ptr<icu::DateFormat> owned;
    icu::DateFormat* format = nullptr;
    // Preferred road: reuse the thread's format and change only its pattern. format stays null
    // when there is no such format or the pattern is empty, and the block after this one then
    // builds a new format.
    if (icu::SimpleDateFormat* sdf = cache.thread_date_format()) {
        icu::UnicodeString pattern;
        switch (display) {
            case flags::date: pattern = cache.date_pattern[date_style]; break;
            case flags::time: pattern = cache.time_pattern[time_style]; break;
            case flags::datetime: pattern = cache.date_time_pattern[date_style][time_style]; break;
            default: pattern = translated(); break;
        }
        if (!pattern.isEmpty()) {
            icu::UnicodeString current;
            // The pattern is compared first because applying one makes ICU parse it again, and
            // repeated output on a stream usually keeps the same pattern.
            if (sdf->toPattern(current) != pattern) sdf->applyPattern(pattern);
            format = sdf;
        }
    }
    if (format == nullptr) {
        switch (display) {
            case flags::date:
                owned.reset(icu::DateFormat::createDateInstance(icu_styles[date_style], locale));
                break;
            case flags::time:
                owned.reset(icu::DateFormat::createTimeInstance(icu_styles[time_style], locale));
                break;
            case flags::datetime:
                owned.reset(icu::DateFormat::createDateTimeInstance(icu_styles[date_style],
                                                                    icu_styles[time_style],
                                                                    locale));
                break;
            default: {
                UErrorCode status = U_ZERO_ERROR;
                // An empty strftime pattern also arrives here, since the reuse above skips empty
                // patterns. The object is held by owned before status is checked, so a failure
                // does not leak it.
                owned.reset(new icu::SimpleDateFormat(translated(), locale, status));
                if (U_FAILURE(status)) return nullptr;
                break;
            }
        }
        // No format from ICU: the standard facets take the value.
        if (!owned) return nullptr;
        format = owned.get();
    }

    std::string const& zone = info.time_zone();
    if (!owned && !zone.empty()) {
        // The borrowed format may hold this zone from its last use already.
        icu::UnicodeString current;
        // The comparison is by ID text. A name ICU rewrites, such as "GMT+3", which it stores as
        // "GMT+03:00", does not match and goes through the full path below on each call, with the
        // same result.
        if (format->getTimeZone().getID(current) ==
            icu::UnicodeString(zone.data(), static_cast<int32_t>(zone.size()), US_INV))
            return std::unique_ptr<formatter<CharT>>(
                new date_format<CharT>(nullptr, *format, side_for<CharT>(cache, encoding)));
    }
    // With no zone on the stream the default zone is fetched on each call; otherwise a borrowed
    // format would keep the zone of an earlier stream.
    icu::TimeZone* tz = zone.empty()
                            ? icu::TimeZone::createDefault()
                            : icu::TimeZone::createTimeZone(icu::UnicodeString(
                                  zone.data(), static_cast<int32_t>(zone.size()), US_INV));
    if (tz == nullptr) return nullptr;
    // The format takes ownership of tz here, so it must not be deleted afterwards.
    format->adoptTimeZone(tz);
    // Moving owned transfers the pointer and not the object, so the reference made from *format
    // stays good inside the new date_format.
    return std::unique_ptr<formatter<CharT>>(
        new date_format<CharT>(std::move(owned), *format, side_for<CharT>(cache, encoding)));
}

// for_stream is defined only in this source file, and these two lines produce the code that the
// extern template declarations in the header refer to.
template class formatter<char>;
template class formatter<wchar_t>;

}  // namespace quelm::locale::impl_icu
