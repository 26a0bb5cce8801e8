// The ICU backend: its options and categories, the per-thread ICU objects,
// the converters and the codepage facet, the strftime translation and the
// formatting and parsing of numbers and dates through the stream facets.
// Expected texts are ICU 72's (CLDR 42).

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/info.hpp>
#include <quelm/locale/ios_info.hpp>

#include "backend_factories.hpp"
#include "icu/formatter.hpp"

namespace {

using namespace quelm::locale;
using namespace quelm::locale::impl_icu;

// ICU reads its default locale and zone from the environment once.
int const environment_pinned = [] {
    // Runs while namespace-scope objects are initialized, so the values are set before the test
    // bodies use ICU. The last argument makes them replace what the environment already holds.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    return 0;
}();

// Starts from the classic locale and installs the formatting and parsing categories (0x4 and 0x8)
// for narrow and then wide text. Each install takes the result of the one before, so the returned
// locale carries the facets of all four steps.
std::locale icu_locale(std::string const& name) {
    auto backend = new_icu_backend();
    backend->set_option("locale", name);
    std::locale l = std::locale::classic();
    for (auto type : {char_facet_t::narrow, char_facet_t::wide}) {
        l = backend->install(l, category_t(0x4), type);
        l = backend->install(l, category_t(0x8), type);
    }
    return l;
}

std::locale const& en() {
    // Built at the first call and then shared by the tests, which therefore also share its
    // formatters_cache.
    static std::locale const l = icu_locale("en_US.UTF-8");
    return l;
}
std::locale const& de() {
    static std::locale const l = icu_locale("de_DE.UTF-8");
    return l;
}

// Installs category 0x20000 on the classic locale and reads the name from the info facet this
// adds. The install is what makes the backend resolve its options, so calling this helper changes
// the state of a backend whose options are still pending.
std::string resolved_name(localization_backend& b) {
    return std::use_facet<info>(b.install(std::locale::classic(), category_t(0x20000),
                                          char_facet_t::narrow))
        .name();
}

// ---------------------------------------------------------------------------
// Backend

TEST(IcuBackend, OptionsAreResolvedAtTheNextInstallOnly) {
    // LC_ALL belongs to the whole process, so the value set here is visible to the other tests as
    // well; the test ends with it back at C.UTF-8.
    setenv("LC_ALL", "C.UTF-8", 1);
    auto b = new_icu_backend();
    EXPECT_EQ(resolved_name(*b), "C.UTF-8");  // the system locale
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(resolved_name(*b), "C.UTF-8");  // still resolved
    std::unique_ptr<localization_backend> copy(b->clone());
    EXPECT_EQ(resolved_name(*copy), "de_DE.UTF-8");  // a clone resolves again
    // Even a key the backend does not know makes it resolve again, so the next install picks up
    // the de_DE value that LC_ALL has held since the earlier change.
    b->set_option("no such key", "x");
    EXPECT_EQ(resolved_name(*b), "de_DE.UTF-8");
    setenv("LC_ALL", "C.UTF-8", 1);

    b->set_option("locale", "sv_SE.UTF-8");
    EXPECT_EQ(resolved_name(*b), "sv_SE.UTF-8");
    // Drops the "locale" option, so the name comes from LC_ALL once more, by now C.UTF-8, and not
    // from the sv_SE value set above.
    b->clear_options();
    EXPECT_EQ(resolved_name(*b), "C.UTF-8");
}

TEST(IcuBackend, UnservedCategoriesAndCharTypesGiveTheBase) {
    auto b = new_icu_backend();
    b->set_option("locale", "de_DE.UTF-8");
    std::locale const base = std::locale::classic();
    // Covers no category at all, two values with two bits set (0x3 and 0x12) and one single bit,
    // 0x80. None may add a facet, and none may throw.
    for (std::uint32_t category : {0x0u, 0x3u, 0x80u, 0x12u}) {
        std::locale l = b->install(base, category_t(category), char_facet_t::narrow);
        EXPECT_FALSE(std::has_facet<formatters_cache>(l)) << category;
        EXPECT_FALSE(std::has_facet<info>(l)) << category;
    }
    // Category 0x4 is a served one, so here the char type alone must make install leave the cache
    // out.
    EXPECT_FALSE(std::has_facet<formatters_cache>(
        b->install(base, category_t(0x4), char_facet_t(3))));
    // Formatting and parsing for both types share one cache.
    std::locale l = de();
    EXPECT_TRUE(std::has_facet<formatters_cache>(l));
}

// ---------------------------------------------------------------------------
// Per-thread objects

struct counted {
    // A plain int, not an atomic: the tests join each thread before another one reads or changes
    // the count. A new test has to keep to that.
    static inline int alive = 0;
    counted() { ++alive; }
    virtual ~counted() { --alive; }
    // Tells objects of different owners apart; 0 means that no test has marked the object.
    int tag = 0;
};

TEST(IcuPerThread, AThreadsObjectsAreFreedAtItsExit) {
    // Held by unique_ptr so that the test can choose the moment the owner is destroyed, while
    // objects stored through it are still alive.
    auto owner = std::make_unique<per_thread_ptr<counted>>();
    counted::alive = 0;
    std::thread a([&] {
        owner->reset(new counted);
        EXPECT_NE(owner->get(), nullptr);
    });
    // join returns after the thread has ended, so what is freed at its exit is already missing
    // from the count checked next.
    a.join();
    EXPECT_EQ(counted::alive, 0);
    EXPECT_EQ(owner->get(), nullptr);  // this thread never made one
    owner->reset(new counted);
    EXPECT_EQ(counted::alive, 1);
    owner.reset();  // the destroying thread's object goes with the owner
    EXPECT_EQ(counted::alive, 0);
}

TEST(IcuPerThread, AnOwnerAtAReusedAddressDoesNotSeeItsPredecessorsObjects) {
    // Raw storage lets one owner after another be built at exactly the same address. A lookup that
    // identified owners by address alone would hand the later one an object stored for the earlier
    // one.
    alignas(per_thread_ptr<counted>) unsigned char storage[sizeof(per_thread_ptr<counted>)];
    auto* first = new (storage) per_thread_ptr<counted>;
    counted::alive = 0;
    // Made on this thread but stored by another one. Ownership follows the thread that calls
    // reset, so the object dies when that thread exits.
    auto* made = new counted;
    made->tag = 1;
    std::thread([&] {
        // This thread keeps an object of the first owner ...
        first->reset(made);
    }).join();
    EXPECT_EQ(counted::alive, 0);

    int seen_tag = -1;
    // This thread stores its own object, with tag 7, in the same owner. The owner is still alive
    // at this point, so the destructor call below has something to free.
    auto* old = new counted;
    old->tag = 7;
    first->reset(old);
    first->~per_thread_ptr();  // frees this thread's object only
    EXPECT_EQ(counted::alive, 0);

    // A single thread creates, uses and destroys an owner and then builds the next one in the same
    // place, so its per-thread data outlives the first of the two.
    std::thread worker([&] {
        auto* a = new (storage) per_thread_ptr<counted>;
        auto* b = new counted;
        b->tag = 2;
        a->reset(b);
        a->~per_thread_ptr();
        // ... and a later owner in the same storage starts empty here.
        auto* c = new (storage) per_thread_ptr<counted>;
        // Records 0 for an empty owner; a leftover of the previous owner would show up as tag 2.
        // The starting value of -1 shows that the worker got this far.
        seen_tag = c->get() == nullptr ? 0 : c->get()->tag;
        c->~per_thread_ptr();
    });
    worker.join();
    EXPECT_EQ(seen_tag, 0);
    EXPECT_EQ(counted::alive, 0);
}

TEST(IcuPerThread, StaleObjectOfAnEarlierOwnerIsReplaced) {
    alignas(per_thread_ptr<counted>) unsigned char storage[sizeof(per_thread_ptr<counted>)];
    counted::alive = 0;
    std::thread([&] {
        auto* a = new (storage) per_thread_ptr<counted>;
        // Another thread destroys the owner; this thread's object stays.
        std::thread([&] { a->~per_thread_ptr(); }).join();
        // The inner thread has been joined, so the lifetime of a is over and its storage can be
        // used again. Without that join the new owner could be built over one still being
        // destroyed.
        auto* b = new (storage) per_thread_ptr<counted>;
        EXPECT_EQ(b->get(), nullptr);
        b->reset(new counted);
        EXPECT_EQ(counted::alive, 1);
        b->~per_thread_ptr();
        EXPECT_EQ(counted::alive, 0);
    }).join();
    EXPECT_EQ(counted::alive, 0);
}

// ---------------------------------------------------------------------------
// Errors and converters

TEST(IcuConverters, RaiseIcuErrorText) {
    try {
        raise_icu_error(U_ILLEGAL_ARGUMENT_ERROR, "");
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "U_ILLEGAL_ARGUMENT_ERROR");
    }
    try {
        raise_icu_error(U_ILLEGAL_ARGUMENT_ERROR, "Failed to create a formatter");
    } catch (std::runtime_error const& e) {
        // The caller's text comes first, then a colon, a space and ICU's name for the error code.
        EXPECT_STREQ(e.what(), "Failed to create a formatter: U_ILLEGAL_ARGUMENT_ERROR");
    }
}

TEST(IcuConverters, UconvConverterCases) {
    // An unknown charset gives a null pointer and no exception, so callers must test the result
    // before using it.
    EXPECT_EQ(create_uconv_converter("no-such-charset"), nullptr);
    auto sjis = create_uconv_converter("Shift_JIS");
    ASSERT_NE(sjis, nullptr);
    EXPECT_EQ(sjis->max_len(), 2);
    // An ICU converter keeps state between calls, so one object must not be used by two threads at
    // once; clone() gives another thread its own.
    EXPECT_FALSE(sjis->is_thread_safe());

    char const lead[] = "\x82";
    char const* p = lead;
    // 0x82 opens a two-byte character. With the second byte absent the result is incomplete and p
    // stays where it was, so a caller can add input and try again from the same place.
    EXPECT_EQ(sjis->to_unicode(p, lead + 1), util::base_converter::incomplete);
    EXPECT_EQ(p, lead);
    char const hiragana_a[] = "\x82\xA0z";
    p = hiragana_a;
    // The bytes 82 A0 are read as one character, U+3042, and p moves by two, which leaves it on
    // the 'z'.
    EXPECT_EQ(sjis->to_unicode(p, hiragana_a + 3), 0x3042u);
    EXPECT_EQ(p, hiragana_a + 2);
    std::unique_ptr<util::base_converter> copy(sjis->clone());
    // The position lives in the caller's p and not in the converter, so the clone carries on at
    // the 'z' where the original stopped.
    EXPECT_EQ(copy->to_unicode(p, hiragana_a + 3), std::uint32_t('z'));

    auto utf8 = create_uconv_converter("UTF-8");
    ASSERT_NE(utf8, nullptr);
    struct row {
        std::uint32_t code_point;
        // Bytes available in the output. U+1F600 needs four in UTF-8, so a room of 8 gives the
        // length 4, while a room of 3 gives incomplete.
        std::size_t room;
        // Either the number of bytes written or one of the two error values, so a caller must
        // check for those before using it as a length.
        std::uint32_t result;
    } const rows[] = {
        {0x1F600, 8, 4}, {0x1F600, 3, util::base_converter::incomplete}, {0xE9, 8, 2},
        {0xD800, 8, util::base_converter::illegal}, {0xDFFF, 8, util::base_converter::illegal},
        {0x110000, 8, util::base_converter::illegal},
        // A value whose surrogate arithmetic would alias U+0000 + plane 17.
        {0x11F600, 8, util::base_converter::illegal},
        {0xFFFFFFFF, 8, util::base_converter::illegal},
    };
    for (auto const& r : rows) {
        char out[8] = {};
        EXPECT_EQ(utf8->from_unicode(r.code_point, out, out + r.room), r.result)
            << std::hex << r.code_point;
    }
    char out[8];
    // An ASSERT, because the next line reads four bytes of out, which is not initialized and holds
    // only what this call wrote.
    ASSERT_EQ(utf8->from_unicode(0x1F600, out, out + 8), 4u);
    EXPECT_EQ(std::string(out, 4), "\xF0\x9F\x98\x80");
    // Latin-1 cannot hold a CJK character: stop callbacks report it.
    auto latin1 = create_uconv_converter("ISO-8859-1");
    EXPECT_EQ(latin1->from_unicode(0x3042, out, out + 8), util::base_converter::illegal);
}

TEST(IcuConverters, CodepageFacetByEncoding) {
    using cvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;
    struct row {
        char const* encoding;
        std::string bytes;
        std::wstring text;
    } const rows[] = {
        {"UTF-8", "\xC3\xA9", L"\u00E9"},
        {"utf8", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"ISO-8859-1", "\xE9", L"\u00E9"},
        {"Shift_JIS", "\x82\xA0", L"\u3042"},
    };
    for (auto const& r : rows) {
        std::locale l = make_codepage_facet(std::locale::classic(), r.encoding,
                                            char_facet_t::wide);
        auto const& cvt = std::use_facet<cvt_type>(l);
        // A fresh zero state for each row, as codecvt requires at the start of a conversion;
        // nothing carries over from the previous encoding.
        std::mbstate_t state{};
        wchar_t buf[8];
        char const* from_next = nullptr;
        wchar_t* to_next = nullptr;
        auto res = cvt.in(state, r.bytes.data(), r.bytes.data() + r.bytes.size(), from_next,
                          buf, buf + 8, to_next);
        EXPECT_EQ(res, std::codecvt_base::ok) << r.encoding;
        // The text ends at to_next, since in() writes no terminator. U+1F600 has to arrive as one
        // wchar_t, which takes a 32-bit wchar_t.
        EXPECT_EQ(std::wstring(buf, to_next), r.text) << r.encoding;
    }
    // The UTF-8 and single-byte encodings never reach ICU: their facets
    // differ in type from the ICU one.
    auto type_of = [](char const* enc) -> std::type_info const& {
        // The facet is polymorphic, so typeid gives its dynamic type and not the codecvt base. The
        // temporary locale is gone after this statement, but a type_info object lasts until the
        // program ends, so returning a reference to it is fine.
        return typeid(std::use_facet<cvt_type>(
            make_codepage_facet(std::locale::classic(), enc, char_facet_t::wide)));
    };
    EXPECT_EQ(type_of("UTF-8"), type_of("utf8"));
    EXPECT_NE(type_of("UTF-8"), type_of("Shift_JIS"));
    EXPECT_NE(type_of("ISO-8859-1"), type_of("Shift_JIS"));
    // Two different multi-byte encodings share one facet class, so the encoding is data of the
    // facet and not part of its type.
    EXPECT_EQ(type_of("Shift_JIS"), type_of("EUC-JP"));
}

// ---------------------------------------------------------------------------
// Formatter selection

TEST(IcuFormatters, StrftimeTranslation) {
    // The translation needs the cache for %c, %x and %X, whose patterns depend on the locale; the
    // rows below use conversions with a fixed ICU form.
    formatters_cache const cache{icu::Locale("en_US")};
    struct row {
        char16_t const* strftime;
        // Letters are field symbols in an ICU pattern, so literal text has to stand in quotes, and
        // a quote inside it is doubled: "at %H o'clock" becomes 'at 'HH' o''clock'.
        char16_t const* icu;
    } const rows[] = {
        {u"%Y-%m-%d %H:%M:%S", u"yyyy'-'MM'-'dd' 'HH':'mm':'ss"},
        {u"%%%n%t", u"%\n\t"},
        {u"%Ey %Oy %y", u"yy' 'yy' 'yy"},
        {u"%q", u""},
        {u"x%", u"'x'"},
        {u"x%E", u"'x'"},
        // Conversions with no ICU form between two literal runs join them.
        {u"x%Cy", u"'xy'"},
        {u"Week %U of %Y", u"'Week  of 'yyyy"},
        {u"a%q%U'%Cb", u"'a''b'"},
        {u"%Y%q%m", u"yyyyMM"},
        {u"at %H o'clock", u"'at 'HH' o''clock'"},
        {u"%a %A %b %B %h %e %j %I %p", u"EE' 'EEEE' 'MMM' 'MMMM' 'MMM' 'd' 'D' 'hh' 'a"},
        {u"%D %R %T %r %Z", u"MM/dd/yy' 'HH:mm' 'HH:mm:ss' 'hh:mm:ss a' 'vvvv"},
    };
    // Joining matters because two quotes in a row mean an apostrophe to ICU. For "x%Cy", closing
    // one literal and opening the next would give 'x''y', which prints x'y; the expected 'xy'
    // prints xy. For the same reason "%Y%q%m" must not leave an empty pair of quotes between its
    // fields. An unknown conversion, a lone '%' at the end and an unfinished "%E" add nothing,
    // while the E and O modifiers in front of y are ignored.
    for (auto const& r : rows) {
        icu::UnicodeString out = icu_pattern_from_strftime(icu::UnicodeString(r.strftime), cache);
        EXPECT_TRUE(out == icu::UnicodeString(r.icu))
            << std::u16string(r.strftime).size() << " " << [&] {
                   // gtest gets the resulting pattern as UTF-8, so a failure shows the text; the
                   // strftime side is shown by its length alone.
                   std::string s;
                   out.toUTF8String(s);
                   return s;
               }();
    }
    EXPECT_TRUE(icu_pattern_from_strftime(u"%c", cache) ==
                icu::UnicodeString(u"EEEE, MMMM d, y 'at' h:mm:ss\u202Fa zzzz"));
    EXPECT_TRUE(icu_pattern_from_strftime(u"%x", cache) == cache.date_pattern[1]);
    EXPECT_TRUE(icu_pattern_from_strftime(u"%X", cache) == cache.time_pattern[1]);
}

TEST(IcuFormatters, ApplyPrecision) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> sci(
        icu::NumberFormat::createScientificInstance(icu::Locale("en_US"), status));
    ASSERT_TRUE(U_SUCCESS(status));
    // The fraction digits expected in the rows hold for a format with one integer digit, so this
    // is checked before they are.
    ASSERT_EQ(sci->getMaximumIntegerDigits(), 1);
    struct row {
        std::ios_base::fmtflags field;
        int max, min;
    } const rows[] = {
        {std::ios_base::scientific, 4, 4},
        {std::ios_base::fixed, 3, 3},
        {std::ios_base::fmtflags(0), 3, 0},
        {std::ios_base::fixed | std::ios_base::scientific, 3, 0},
    };
    for (auto const& r : rows) {
        // The same format object goes through all rows, so each call has to set both limits: after
        // the fixed row has left a minimum of 3, the next one must bring it back to 0. An empty
        // float field and both bits together give the same result, up to three digits with
        // trailing zeros dropped.
        apply_precision(*sci, r.field, 3);
        EXPECT_EQ(sci->getMaximumFractionDigits(), r.max) << r.field;
        EXPECT_EQ(sci->getMinimumFractionDigits(), r.min) << r.field;
    }
    // Precisions outside ICU's range are clamped, never wrapped.
    std::ostringstream s;
    s.imbue(en());
    ios_info::get(s).display_flags(flags::number);
    // One value below zero, the largest 32-bit int and 2 to the power 40. Cut down to 32 bits the
    // last would turn into 0, and 3.25 would lose its fraction.
    for (std::streamsize p : {std::streamsize(-1), std::streamsize(2147483647),
                              std::streamsize(1) << 40}) {
        s.str("");
        s.precision(p);
        s << std::scientific << 3.25 << ' ' << std::defaultfloat << 3.25;
        // A negative precision acts as none, so the fraction is gone in both notations: "3E0" and
        // then "3". A huge one keeps all the digits the value has.
        EXPECT_EQ(s.str().substr(0, 4), p < 0 ? "3E0 " : "3.25") << p;
        EXPECT_EQ(s.str().substr(s.str().size() - 2), p < 0 ? " 3" : "25") << p;
    }
}

TEST(IcuFormatters, StdFallbackAndNoFormatter) {
    std::ostringstream s;
    s.imbue(en());
    struct row {
        std::uint64_t display;
        std::ios_base::fmtflags base;
        bool fallback;
    } const rows[] = {
        {flags::posix, std::ios_base::dec, true},
        {flags::number, std::ios_base::dec, false},
        {flags::number, std::ios_base::hex, true},
        {flags::number, std::ios_base::oct, true},
        {flags::number, std::ios_base::fmtflags(0), true},
        {flags::number, std::ios_base::dec | std::ios_base::hex, true},
        {flags::currency, std::ios_base::hex, false},
    };
    // posix falls back even in decimal. number falls back unless the base field is exactly dec, so
    // an empty field or two bits at once count as not decimal. currency stays with ICU whatever
    // the base.
    for (auto const& r : rows) {
        ios_info::get(s).display_flags(r.display);
        // Clears the whole base field first; otherwise the base of the previous row would stay set
        // beside the new one.
        s.flags((s.flags() & ~std::ios_base::basefield) | r.base);
        EXPECT_EQ(uses_std_fallback(s), r.fallback) << r.display << " " << r.base;
    }
    s.flags(std::ios_base::dec);
    // For these display values for_stream returns null instead of throwing, so its callers have to
    // handle a stream without a formatter.
    for (std::uint64_t display : {0u, 10u, 31u}) {
        ios_info::get(s).display_flags(display);
        EXPECT_EQ(formatter<char>::for_stream(s, icu::Locale("en_US"), "UTF-8"), nullptr);
    }
    // This stream is not imbued with an ICU locale, so it has no formatters_cache, and
    // std::use_facet answers a missing facet with std::bad_cast.
    std::ostringstream bare;
    ios_info::get(bare).display_flags(flags::number);
    EXPECT_THROW(formatter<char>::for_stream(bare, icu::Locale("en_US"), "UTF-8"),
                 std::bad_cast);
}

// ---------------------------------------------------------------------------
// Output

template <class CharT, class T>
std::basic_string<CharT> put(std::locale const& l, std::uint64_t display, T value,
                             std::ios_base::fmtflags extra = {}) {
    std::basic_ostringstream<CharT> s;
    s.imbue(l);
    ios_info::get(s).display_flags(display);
    ios_info::get(s).time_zone("UTC");
    // setf with one argument only adds bits. Passing hex leaves the default dec set as well, so
    // the base field then holds both.
    s.setf(extra);
    s << value;
    return s.str();
}

TEST(IcuOutput, EveryDisplayInEnglishAndGerman) {
    struct row {
        std::uint64_t display;
        // For the date and time rows this is seconds since the epoch: 365 days lead to January 1,
        // 1971, and 3782 = 3600 + 3 * 60 + 2 gives 1:03:02.
        double value;
        char const* en_us;
        char const* de_de;
    } const rows[] = {
        {flags::number, 1234.5, "1,234.5", "1.234,5"},
        {flags::currency, 1234.5, "$1,234.50", "1.234,50\u00A0\u20AC"},
        {flags::percent, 0.25, "25%", "25\u00A0%"},
        {flags::spellout, 42, "forty-two", "zwei\u00ADund\u00ADvierzig"},
        {flags::ordinal, 42, "42nd", "42."},
        {flags::date, 86400.0 * 365 + 3782, "Jan 1, 1971", "01.01.1971"},
        {flags::time, 86400.0 * 365 + 3782, "1:03:02\u202FAM", "01:03:02"},
        {flags::datetime, 86400.0 * 365 + 3782, "Jan 1, 1971, 1:03:02\u202FAM",
         "01.01.1971, 01:03:02"},
    };
    for (auto const& r : rows) {
        EXPECT_EQ(put<char>(en(), r.display, r.value), r.en_us) << r.display;
        EXPECT_EQ(put<char>(de(), r.display, r.value), r.de_de) << r.display;
    }
    // strftime display and the variants of the date, time and currency flags.
    std::ostringstream s;
    // One stream serves all the writes below. Each change of the display applies from the next
    // value on, so a formatter kept from an earlier write must not be used again after the flags
    // change.
    s.imbue(de());
    ios_info& info = ios_info::get(s);
    info.time_zone("UTC");
    info.display_flags(flags::strftime);
    info.date_time_pattern(std::string("%Y-%m-%d %H:%M:%S"));
    s << 0.5 << ' ';
    info.display_flags(flags::date);
    info.date_flags(flags::date_full);
    // Exactly one day before the epoch, and an int where the other values are double: integers are
    // taken as seconds too.
    s << -86400 << ' ';
    info.display_flags(flags::time);
    info.time_flags(flags::time_short);
    s << 3600 << ' ';
    info.display_flags(flags::currency);
    info.currency_flags(flags::currency_iso);
    s << 2.5;
    EXPECT_EQ(s.str(), "1970-01-01 00:00:00 Mittwoch, 31. Dezember 1969 01:00 2,50\u00A0EUR");

    // The same with a conversion that has no ICU form, narrow and wide.
    std::ostringstream week;
    week.imbue(de());
    ios_info::get(week).time_zone("UTC");
    ios_info::get(week).display_flags(flags::strftime);
    ios_info::get(week).date_time_pattern(std::string("Week %U of %Y, x%Cy"));
    week << 0.5;
    // %U and %C produce nothing. The spaces on both sides of %U remain, which explains the double
    // space, and the x and y around %C meet.
    EXPECT_EQ(week.str(), "Week  of 1970, xy");
    std::wostringstream wide_week;
    wide_week.imbue(de());
    ios_info::get(wide_week).time_zone("UTC");
    ios_info::get(wide_week).display_flags(flags::strftime);
    // The pattern has the stream's own character type, a std::wstring here and a std::string for
    // the narrow streams.
    ios_info::get(wide_week).date_time_pattern(std::wstring(L"Week %U of %Y, x%Cy"));
    wide_week << 0.5;
    EXPECT_EQ(wide_week.str(), L"Week  of 1970, xy");

    ios_info::get(s).display_flags(flags::strftime);
    std::ostringstream no_pattern;
    no_pattern.imbue(de());
    ios_info::get(no_pattern).display_flags(flags::strftime);
    // Output operators catch what a facet throws and set badbit; they pass the exception on only
    // if badbit is in the exception mask. Without this line the bad_cast for the unset pattern
    // would not reach EXPECT_THROW.
    no_pattern.exceptions(std::ios_base::badbit);
    EXPECT_THROW(no_pattern << 1.0, std::bad_cast);
}

TEST(IcuOutput, WideTextIsUtf32) {
    EXPECT_EQ(put<wchar_t>(de(), flags::number, 1234.5), L"1.234,5");
    EXPECT_EQ(put<wchar_t>(de(), flags::currency, 1.5), L"1,50\u00A0\u20AC");
}

template <class CharT, class T>
void expect_posix_like_std(T value, std::ios_base::fmtflags f, std::uint64_t display) {
    std::basic_ostringstream<CharT> ours, theirs;
    ours.imbue(en());
    ios_info::get(ours).display_flags(display);
    // Assigns all the flags instead of adding to them, so fmtflags(0) really clears the base field
    // that a new stream sets to dec.
    ours.flags(f);
    theirs.flags(f);
    // The width makes the comparison cover padding and fill as well as the digits.
    ours.width(12);
    theirs.width(12);
    ours << value;
    theirs << value;
    EXPECT_EQ(ours.str(), theirs.str()) << typeid(T).name() << " " << f;
}

TEST(IcuOutput, PosixAndNonDecimalBasesWriteAsTheStdFacets) {
    auto all = [](std::ios_base::fmtflags f, std::uint64_t display) {
        expect_posix_like_std<char>(-1234L, f, display);
        expect_posix_like_std<char>(4000000000UL, f, display);
        expect_posix_like_std<char>(-5LL, f, display);
        expect_posix_like_std<char>(18446744073709551615ULL, f, display);
        expect_posix_like_std<wchar_t>(77L, f, display);
        // Floating-point values are compared under posix display alone: with number display they
        // go through ICU, which adds grouping that the plain stream does not write.
        if (display == flags::posix) {
            expect_posix_like_std<char>(1234.5, f, display);
            expect_posix_like_std<char>(1e300L, f, display);
            expect_posix_like_std<char>(true, f, display);
            expect_posix_like_std<wchar_t>(0.1, f, display);
        }
    };
    all(std::ios_base::dec, flags::posix);
    all(std::ios_base::hex | std::ios_base::showbase, flags::posix);
    all(std::ios_base::hex, flags::number);
    all(std::ios_base::oct, flags::number);
    all(std::ios_base::fmtflags(0), flags::number);
    // Floating-point values go through ICU under any base.
    EXPECT_EQ(put<char>(en(), flags::number, 1234.5, std::ios_base::hex), "1,234.5");
    // bool and pointers always use the standard facet.
    EXPECT_EQ(put<char>(en(), flags::number, true), "1");
}

TEST(IcuOutput, PaddingCountsCodePoints) {
    struct row {
        std::ios_base::fmtflags adjust;
        char const* text;
    } const rows[] = {
        {std::ios_base::left, "1,234*****"},
        {std::ios_base::right, "*****1,234"},
        {std::ios_base::internal, "*****1,234"},
        {std::ios_base::fmtflags(0), "*****1,234"},
    };
    // Only left puts the fill after the text. internal and an empty adjust field behave like
    // right.
    for (auto const& r : rows) {
        std::ostringstream s;
        s.imbue(en());
        ios_info::get(s).display_flags(flags::number);
        s.setf(r.adjust, std::ios_base::adjustfield);
        s.width(10);
        s.fill('*');
        s << 1234;
        EXPECT_EQ(s.str(), r.text);
        EXPECT_EQ(s.width(), 0);
    }
    // "1 234" in Russian holds a two-byte U+00A0 and takes five columns.
    std::ostringstream ru;
    ru.imbue(icu_locale("ru_RU.UTF-8"));
    ios_info::get(ru).display_flags(flags::number);
    ru.width(7);
    ru.fill('_');
    ru << 1234;
    // Five code points in a width of 7 leave two fill characters; counting the six bytes would
    // leave one.
    EXPECT_EQ(ru.str(), "__1\u00A0234");
    // Narrower than the text: no padding, and the width is reset.
    ru.str("");
    ru.width(2);
    ru << 1234;
    EXPECT_EQ(ru.str(), "1\u00A0234");
    EXPECT_EQ(ru.width(), 0);

    // Columns are counted on the text as written: a separator the encoding
    // cannot hold is skipped and takes no column.
    struct dropped {
        char const* locale;
        // With width 8, "1234,5" has six columns and gets two fills, while a separator that
        // survives makes seven and leaves one. In the ISO-8859-5 row the literal is split after
        // \xA0, because a hex escape would otherwise take in the digits that follow.
        std::string text;
    } const drops[] = {
        {"fr_FR.ISO-8859-1", "__1234,5"},          // U+202F, single-byte path
        {"fr_FR.Shift_JIS", "__1234,5"},           // multi-byte path
        {"fr_FR.ISO-2022-JP", "__1234,5"},         // stateful path
        {"fr_FR.UTF-8", "_1\u202F234,5"},
        {"ja_JP.Shift_JIS", "_1,234.5"},
        {"ru_RU.ISO-8859-5", "_1\xA0" "234,5"},
    };
    for (auto const& d : drops) {
        std::ostringstream out;
        out.imbue(icu_locale(d.locale));
        ios_info::get(out).display_flags(flags::number);
        out.width(8);
        out.fill('_');
        out << 1234.5;
        EXPECT_EQ(out.str(), d.text) << d.locale;
    }
}

TEST(IcuOutput, UnsignedAndExtremeValues) {
    struct row {
        unsigned long long value;
        char const* text;
    } const rows[] = {
        {18446744073709551615ULL, "18,446,744,073,709,551,615"},
        {9223372036854775808ULL, "9,223,372,036,854,775,808"},
        {9223372036854775807ULL, "9,223,372,036,854,775,807"},
        {0, "0"},
    };
    // The first two values lie above the signed 64-bit maximum, so passing them on as long long
    // would print negative numbers. The third is that maximum itself.
    for (auto const& r : rows) {
        EXPECT_EQ(put<char>(en(), flags::number, r.value), r.text);
        EXPECT_EQ(put<char>(en(), flags::number, static_cast<unsigned long>(r.value)), r.text);
    }
    EXPECT_EQ(put<char>(en(), flags::number, std::numeric_limits<long>::min()),
              "-9,223,372,036,854,775,808");
    // The value is beyond the range of double, so it is written as the infinity sign.
    EXPECT_EQ(put<char>(en(), flags::number, 1e400L), "\u221E");
}

// ---------------------------------------------------------------------------
// Input

template <class T, class CharT = char>
struct parsed {
    T value;
    // The state straight after the extraction, before get() clears it.
    std::ios_base::iostate state;
    // What the extraction left unread, used to check how many characters the facet consumed.
    std::basic_string<CharT> rest;
};

template <class T, class CharT = char>
parsed<T, CharT> get(std::locale const& l, std::uint64_t display, std::basic_string<CharT> text,
                     T initial = T(99), std::ios_base::fmtflags base = std::ios_base::dec) {
    std::basic_istringstream<CharT> s(text);
    s.imbue(l);
    ios_info::get(s).display_flags(display);
    ios_info::get(s).time_zone("UTC");
    // With the mask as second argument the base replaces dec, so a hex read has exactly one base
    // bit set.
    s.setf(base, std::ios_base::basefield);
    // Begins with a value the tests recognize, 99 by default. A failed ICU parse must leave it
    // alone, whereas std::num_get stores 0 or a limit on failure.
    T value = initial;
    s >> value;
    parsed<T, CharT> out{value, s.rdstate(), {}};
    s.clear();
    // Stream buffer iterators skip no whitespace, so a space or newline right after the number
    // shows up in rest.
    out.rest.assign(std::istreambuf_iterator<CharT>(s), std::istreambuf_iterator<CharT>());
    return out;
}

constexpr auto good = std::ios_base::goodbit;
constexpr auto fail = std::ios_base::failbit;
constexpr auto eof = std::ios_base::eofbit;

TEST(IcuInput, NumberParseCases) {
    struct row {
        // May contain a NUL: one row gives the length 3 explicitly so that its text is not cut off
        // at the start, and splits the literal so that the octal escape ends before "12".
        std::string text;
        long long value;
        std::ios_base::iostate state;
        std::string rest;
    } const rows[] = {
        {"  \t1,234", 1234, eof, ""},
        {"1234\n5678", 1234, good, "\n5678"},
        {"12abc", 12, good, "abc"},
        {"12.5", 12, good, ".5"},
        {"", 99, fail | eof, ""},
        {"abc", 99, fail, "abc"},
        {std::string("\0" "12", 3), 99, fail, std::string("\0" "12", 3)},
        {"-9223372036854775808", std::numeric_limits<long long>::min(), eof, ""},
    };
    for (auto const& r : rows) {
        // An integer stops before ".5" and before letters, and what follows stays in the stream.
        // eofbit is set only if the number runs to the end of the text; a parse without any match
        // gives failbit and puts the text back.
        auto p = get<long long>(en(), flags::number, r.text);
        EXPECT_EQ(p.value, r.value) << r.text;
        EXPECT_EQ(p.state, r.state) << r.text;
        EXPECT_EQ(p.rest, r.rest) << r.text;
    }
    auto d = get<double>(en(), flags::number, std::string("12.5 x"));
    EXPECT_EQ(d.value, 12.5);
    EXPECT_EQ(d.rest, " x");
    auto german = get<double>(de(), flags::number, std::string("1.234,5"));
    EXPECT_EQ(german.value, 1234.5);
}

TEST(IcuInput, RangesByTargetType) {
    // unsigned short and unsigned int: out of range consumes the digits.
    auto us = get<unsigned short>(en(), flags::number, std::string("70000x"));
    EXPECT_EQ(us.value, 99);
    EXPECT_EQ(us.state, fail);
    EXPECT_EQ(us.rest, "x");
    EXPECT_EQ(get<unsigned int>(en(), flags::number, std::string("4294967295")).value,
              4294967295u);
    // The digits of an out-of-range value stay consumed, so the end is reached.
    EXPECT_EQ(get<unsigned int>(en(), flags::number, std::string("4294967296")).state,
              fail | eof);
    // A minus sign is refused for unsigned targets, where std::num_get would wrap -1 to the
    // largest value.
    EXPECT_EQ(get<unsigned int>(en(), flags::number, std::string("-1")).state, fail | eof);
    // long and unsigned long are 64 bits wide.
    EXPECT_EQ(get<long>(en(), flags::number, std::string("-4294967296")).value, -4294967296L);
    EXPECT_EQ(get<unsigned long>(en(), flags::number, std::string("18446744073709551615")).value,
              18446744073709551615UL);
    // Unlike the unsigned int case above, this gives failbit without eofbit: the text is put back
    // instead of consumed, as in the unsigned long long rows below.
    EXPECT_EQ(get<unsigned long>(en(), flags::number, std::string("-1")).state, fail);

    struct row {
        std::string text;
        unsigned long long value;
        std::ios_base::iostate state;
    } const u64[] = {
        {"18446744073709551615", 18446744073709551615ULL, eof},
        {"10000000000000000000", 10000000000000000000ULL, eof},
        {"9223372036854775807", 9223372036854775807ULL, eof},
        // No match at all: the whole text goes back.
        {"18446744073709551616", 99, fail},
        {"20000000000000000000", 99, fail},
        {"-5", 99, fail},
    };
    // 10000000000000000000 does not fit a signed 64-bit integer but does fit an unsigned one, so
    // it must be read without loss. 18446744073709551616 is 2 to the power 64, the first value too
    // large.
    for (auto const& r : u64) {
        auto p = get<unsigned long long>(en(), flags::number, r.text);
        EXPECT_EQ(p.value, r.value) << r.text;
        EXPECT_EQ(p.state, r.state) << r.text;
    }

    // float: beyond the largest finite float in either direction fails.
    struct frow {
        std::string text;
        bool ok;
    } const floats[] = {
        {"1" + std::string(39, '0'), false},
        {"-1" + std::string(39, '0'), false},
        {"340,000,000,000,000,000,000,000,000,000,000,000,000", true},
        {"-2.5", true},
    };
    // A 1 with 39 zeros is 1e39, above the largest float of about 3.403e38; the long grouped row
    // is 3.4e38, just below it.
    for (auto const& r : floats) {
        auto p = get<float>(en(), flags::number, r.text, 7.0f);
        // A failure counts with or without eofbit, since this test is about the range and not
        // about how much text was consumed.
        EXPECT_EQ(p.state == fail || p.state == (fail | eof), !r.ok) << r.text;
        if (!r.ok) EXPECT_EQ(p.value, 7.0f) << r.text;
    }
}

TEST(IcuInput, ByteCountsInUtf8AndWideText) {
    // ru_RU groups with U+00A0 (two bytes): all six bytes are the number.
    auto ru = get<long long>(icu_locale("ru_RU.UTF-8"), flags::number,
                             std::string("1\u00A0234|"));
    EXPECT_EQ(ru.value, 1234);
    EXPECT_EQ(ru.rest, "|");
    // U+1F600 takes two UTF-16 units inside ICU but a single 32-bit wchar_t here, so the length
    // parsed must be converted back for the rest to start at the space.
    auto wide = get<long long, wchar_t>(de(), flags::number, std::wstring(L"1.234 \U0001F600"));
    EXPECT_EQ(wide.value, 1234);
    EXPECT_EQ(wide.rest, L" \U0001F600");
    auto spelled = get<long long>(en(), flags::spellout, std::string("forty-two!"));
    EXPECT_EQ(spelled.value, 42);
    EXPECT_EQ(spelled.rest, "!");
}

TEST(IcuInput, DatesBeforeTheEpoch) {
    // The narrow no-break space before PM is the character the English time format writes, so the
    // text is in the form that output produces.
    std::string const text = "Dec 31, 1969, 11:00:00\u202FPM";
    auto d = get<double>(en(), flags::datetime, text);
    EXPECT_EQ(d.value, -3600.0);
    auto i = get<long long>(en(), flags::datetime, text);
    EXPECT_EQ(i.value, -3600);
    // The date is valid but lies before the epoch, so its -3600 seconds have no unsigned form: the
    // read fails and 99 stays.
    auto u = get<unsigned long long>(en(), flags::datetime, text);
    EXPECT_EQ(u.value, 99u);
    EXPECT_TRUE(u.state & fail);
    // A date without a time counts as midnight, in the UTC zone that get() sets, so January 2 is
    // one full day of 86400 seconds.
    auto x = get<int>(en(), flags::date, std::string("Jan 2, 1970"));
    EXPECT_EQ(x.value, 86400);
}

TEST(IcuInput, FallbacksToTheStdFacet) {
    auto hex = get<long long>(en(), flags::number, std::string("ff"), 0, std::ios_base::hex);
    EXPECT_EQ(hex.value, 255);
    auto posix = get<double>(en(), flags::posix, std::string("1,234"));
    // The standard facet ends the number at the comma; the ICU number format would have taken it
    // as a grouping mark and read 1234.
    EXPECT_EQ(posix.value, 1.0);
    EXPECT_EQ(posix.rest, ",234");
    // An output stream handed to the facet directly parses through std::num_get.
    std::ostringstream out;
    out.imbue(en());
    ios_info::get(out).display_flags(flags::number);
    std::istringstream src("1,5");
    auto const& facet = std::use_facet<std::num_get<char>>(en());
    std::ios_base::iostate err = good;
    long v = 0;
    // The characters come from src through the iterators; out only supplies the flags, the locale
    // and the ios_info. The comma ends the number, so v becomes 1.
    facet.get(std::istreambuf_iterator<char>(src), std::istreambuf_iterator<char>(), out, err, v);
    EXPECT_EQ(v, 1);
}

// ---------------------------------------------------------------------------
// Threads

TEST(IcuThreads, OneLocaleServesManyThreadsWithTheirOwnFormats) {
    // A new locale instead of de(), so no earlier test has used its cache and the threads are the
    // first to do so.
    std::locale const l = icu_locale("de_DE.UTF-8");
    std::vector<std::thread> workers;
    // One slot per thread, allocated before the threads start. Each worker writes only its own
    // element, so no lock is needed, and the main thread reads them after the joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the workers run; the rest is
        // shared by reference and outlives them thanks to the joins.
        workers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::ostringstream out;
                out.imbue(l);
                // Odd threads use number and even ones datetime, each with its own precision.
                // Format settings shared between threads would give text that the reading side may
                // not be able to parse.
                ios_info::get(out).display_flags(t % 2 ? flags::number : flags::datetime);
                ios_info::get(out).time_zone("UTC");
                out.precision(t + 1);
                out << 1234.5678;
                std::istringstream in(out.str());
                in.imbue(l);
                ios_info::get(in).display_flags(t % 2 ? flags::number : flags::datetime);
                ios_info::get(in).time_zone("UTC");
                double back = 0;
                in >> back;
                // Only success is checked, not the value: thread 1 writes 1234.5678 with two
                // decimals, and datetime drops the fraction of a second, so the number read back
                // can differ.
                if (in.fail()) ++mismatches[t];
            }
        });
    }
    // Destroying a thread object that is still joinable ends the program, so all are joined before
    // the vector goes out of scope.
    for (auto& w : workers) w.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << t;
}

}  // namespace
