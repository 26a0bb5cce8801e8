// Case mapping and normalisation through the ICU backend, as applications
// reach them: UTF-8 text cased on its bytes, text of other encodings and
// wide UTF-32 text through ICU's strings, the four normalisation forms, and
// the limits of ICU's 32-bit lengths.

#include <sys/mman.h>

#include <cstdlib>
#include <locale>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/conversion.hpp>
#include <quelm/locale/generator.hpp>

namespace {

using namespace quelm::locale;

int const environment_pinned = [] {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("TZ", "UTC", 1);
    return 0;
}();

std::locale conversion_locale(std::string const& name) {
    generator gen;
    gen.categories(category_t::conversion);
    return gen.generate(name);
}

using kind = converter_base::conversion_type;

std::string convert(std::locale const& loc, kind how, std::string const& s, int flags = 0) {
    return std::use_facet<converter<char>>(loc).convert(how, s.data(), s.data() + s.size(), flags);
}
std::wstring convert(std::locale const& loc, kind how, std::wstring const& s, int flags = 0) {
    return std::use_facet<converter<wchar_t>>(loc).convert(how, s.data(), s.data() + s.size(),
                                                           flags);
}

std::wstring wide(std::string const& utf8) {
    return conv::to_utf<wchar_t>(utf8.data(), utf8.data() + utf8.size(), "UTF-8", conv::stop);
}

// Each row holds for the UTF-8 narrow facet and, in UTF-32, for the wide one.
TEST(IcuConversion, CaseMappingByLocale) {
    struct Case {
        char const* locale;
        kind how;
        std::string in, want;
    };
    Case const cases[] = {
        // Full upper-casing: ß becomes SS, ΐ three code points.
        {"en_US.UTF-8", kind::to_upper,
         "Stra\xC3\x9F"
         "e",
         "STRASSE"},
        {"en_US.UTF-8", kind::to_upper, "\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},
        {"en_US.UTF-8", kind::to_upper, "\xC5\x89", "\xCA\xBCN"},  // ŉ
        {"en_US.UTF-8", kind::to_upper, "i", "I"},
        {"en_US.UTF-8", kind::to_lower, "I\xC4\xB0", "ii\xCC\x87"},  // İ keeps its dot
        {"en_US.UTF-8", kind::fold_case,
         "Stra\xC3\x9F"
         "e",
         "strasse"},
        {"en_US.UTF-8", kind::to_title, "hello wORLD", "Hello World"},
        {"en_US.UTF-8", kind::to_upper, "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret
        // Turkish: dotted and dotless i are letters of their own.
        {"tr_TR.UTF-8", kind::to_upper, "i\xC4\xB1", "\xC4\xB0I"},
        {"tr_TR.UTF-8", kind::to_lower, "I\xC4\xB0", "\xC4\xB1i"},
        {"tr_TR.UTF-8", kind::to_title, "istanbul", "\xC4\xB0stanbul"},
        // Folding is the locale-independent default.
        {"tr_TR.UTF-8", kind::fold_case, "I", "i"},
        // Dutch titlecases the digraph ij.
        {"nl_NL.UTF-8", kind::to_title, "ijsland", "IJsland"},
        {"en_US.UTF-8", kind::to_title, "ijsland", "Ijsland"},
    };
    for (auto const& c : cases) {
        std::locale const loc = conversion_locale(c.locale);
        std::string const what =
            std::string(c.locale) + " kind " + std::to_string(c.how) + ": " + c.in;
        EXPECT_EQ(convert(loc, c.how, c.in), c.want) << what;
        EXPECT_EQ(convert(loc, c.how, wide(c.in)), wide(c.want)) << what;
    }
}

TEST(IcuConversion, EachNormalisationForm) {
    struct Case {
        int form;
        std::string in, want;
    };
    std::string const A_ring = "\xC3\x85", A_ring_parts = "A\xCC\x8A", fi = "\xEF\xAC\x81";
    std::string const e_acute = "\xC3\xA9", e_acute_parts = "e\xCC\x81";
    Case const cases[] = {
        {0, A_ring, A_ring_parts},
        {0, fi, fi},  // NFD keeps compatibility forms
        {1, A_ring_parts, A_ring},
        {1, fi, fi},
        {2, A_ring, A_ring_parts},
        {2, fi + e_acute, "fi" + e_acute_parts},
        {3, A_ring_parts, A_ring},
        {3, fi + e_acute_parts, "fi" + e_acute},
        // Any other value is NFC.
        {7, A_ring_parts + fi, A_ring + fi},
        {-1, e_acute_parts, e_acute},
    };
    std::locale const loc = conversion_locale("en_US.UTF-8");
    for (auto const& c : cases) {
        std::string const what = "form " + std::to_string(c.form) + ": " + c.in;
        EXPECT_EQ(convert(loc, kind::normalize, c.in, c.form), c.want) << what;
        EXPECT_EQ(convert(loc, kind::normalize, wide(c.in), c.form), wide(c.want)) << what;
    }
}

TEST(IcuConversion, SingleByteEncodingsConvertThroughUnicode) {
    std::locale const latin1 = conversion_locale("de_DE.ISO-8859-1");
    EXPECT_EQ(convert(latin1, kind::to_upper,
                      "stra\xDF"
                      "e \xE4"),
              "STRASSE \xC4");
    EXPECT_EQ(convert(latin1, kind::to_lower, "\xC4\xD6\xDC"), "\xE4\xF6\xFC");
    EXPECT_EQ(convert(latin1, kind::to_title, "\xE4pfel und birnen"), "\xC4pfel Und Birnen");
    EXPECT_EQ(convert(latin1, kind::normalize, "\xC5", 1), "\xC5");
    // NFD of Å needs U+030A, which Latin-1 lacks: it is dropped.
    EXPECT_EQ(convert(latin1, kind::normalize, "\xC5", 0), "A");
    // ÿ upper-cases to Ÿ, which Latin-1 lacks.
    EXPECT_EQ(convert(latin1, kind::to_upper,
                      "a\xFF"
                      "b"),
              "AB");
}

TEST(IcuConversion, UnknownKindsAndEmptyTexts) {
    std::locale const utf8 = conversion_locale("en_US.UTF-8");
    std::locale const ascii = conversion_locale("en_US");
    auto const unknown = static_cast<kind>(9);
    // UTF-8 text is copied byte for byte, ill-formed bytes and all; another
    // encoding goes there and back, losing what it cannot decode.
    EXPECT_EQ(convert(utf8, unknown, "caf\xC3\xA9 \xFF"), "caf\xC3\xA9 \xFF");
    EXPECT_EQ(convert(ascii, unknown, "caf\xE9!"), "caf!");
    EXPECT_EQ(convert(utf8, unknown, std::wstring(L"Ab\U0001F600")), L"Ab\U0001F600");
    for (int how = 0; how <= 4; ++how) {
        for (std::locale const* loc : {&utf8, &ascii}) {
            EXPECT_EQ(convert(*loc, static_cast<kind>(how), std::string()), "") << how;
            EXPECT_EQ(convert(*loc, static_cast<kind>(how), std::wstring()), L"") << how;
            auto const& facet = std::use_facet<converter<char>>(*loc);
            EXPECT_EQ(facet.convert(static_cast<kind>(how), nullptr, nullptr), "") << how;
        }
    }
}

TEST(IcuConversion, ResultsLongerThanTheFirstGuessComeWhole) {
    // ΐ grows from 2 bytes to 6 and ŉ from 2 to 3 when upper-cased, well past
    // the first buffer of 110 % of the input.
    std::locale const loc = conversion_locale("en_US.UTF-8");
    for (std::size_t n : {1u, 2u, 10u, 1000u}) {
        std::string iota, iota_upper, apostrophe_n, apostrophe_n_upper;
        for (std::size_t i = 0; i < n; ++i) {
            iota += "\xCE\x90";
            iota_upper += "\xCE\x99\xCC\x88\xCC\x81";
            apostrophe_n += "\xC5\x89";
            apostrophe_n_upper += "\xCA\xBCN";
        }
        EXPECT_EQ(convert(loc, kind::to_upper, iota), iota_upper) << n;
        EXPECT_EQ(convert(loc, kind::to_upper, apostrophe_n), apostrophe_n_upper) << n;
        EXPECT_EQ(convert(loc, kind::to_title, iota).size(), 6 + 2 * (n - 1)) << n;  // one word
    }
}

TEST(IcuConversion, AnEncodingIcuCannotOpenFailsAtTheFirstConvert) {
    std::locale const loc = conversion_locale("en_US.no-such-charset");
    ASSERT_TRUE(std::has_facet<converter<char>>(loc));
    try {
        convert(loc, kind::to_upper, "abc");
        FAIL() << "no error";
    } catch (conv::invalid_charset_error const& e) {
        EXPECT_NE(std::string(e.what()).find("NO-SUCH-CHARSET"), std::string::npos) << e.what();
    }
    // Wide text never needs the encoding.
    EXPECT_EQ(convert(loc, kind::to_upper, std::wstring(L"abc")), L"ABC");
}

TEST(IcuConversion, TextsBeyondIcusLengthsAreRefusedUnread) {
    // Address space only: nothing of it can be read, so a refusal is the only
    // way through.
    std::size_t const size = std::size_t{1} << 31;
    void* area = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(area, MAP_FAILED);
    auto const* b = static_cast<char const*>(area);
    std::locale const utf8_locale = conversion_locale("en_US.UTF-8");
    std::locale const latin1_locale = conversion_locale("de_DE.ISO-8859-1");
    auto const& utf8 = std::use_facet<converter<char>>(utf8_locale);
    auto const& latin1 = std::use_facet<converter<char>>(latin1_locale);
    // The case map's first buffer, 110 % of the input and one byte, must fit
    // ICU's 32-bit capacity: 1952257859 bytes would, 1952257860 do not.
    for (kind how : {kind::to_upper, kind::to_lower, kind::fold_case, kind::to_title}) {
        try {
            utf8.convert(how, b, b + 1952257860);
            ADD_FAILURE() << "no error for kind " << how;
        } catch (std::range_error const& e) {
            EXPECT_STREQ(e.what(), "String to long to be converted by ICU");
        }
    }
    EXPECT_THROW(utf8.convert(kind::normalize, b, b + size), std::range_error);
    EXPECT_THROW(latin1.convert(kind::to_upper, b, b + size), std::range_error);
    munmap(area, size);
}

TEST(IcuConversionThreads, OneFacetServesManyThreads) {
    std::locale const loc = conversion_locale("tr_TR.UTF-8");
    std::string const text =
        "istanbul \xCE\x90 stra\xC3\x9F"
        "e ijsland";
    std::string const title = convert(loc, kind::to_title, text);
    std::string const upper = convert(loc, kind::to_upper, text);
    std::vector<int> failures(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (convert(loc, kind::to_title, text) != title) ++failures[t];
                if (convert(loc, kind::to_upper, text) != upper) ++failures[t];
                if (convert(loc, kind::to_upper, wide(text)) != wide(upper)) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
