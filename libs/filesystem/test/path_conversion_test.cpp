/*
 * Checks how path text converts between narrow and wide form, first by calling
 * path_traits::convert through widen and narrow, then through path objects. Two stub facets make
 * the route visible: one turns every character into '#', the other refuses all input. The locale
 * set by path::imbue is shared by all threads and outlives a test, so each test that replaces it
 * puts the previous one back, by scoped_path_locale or by hand. Tests that pass no facet expect
 * the default UTF-8 one to be installed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <locale>
#include <string>
#include <thread>
#include <vector>

#include <quelm/filesystem/codecvt_error_category.hpp>
#include <quelm/filesystem/detail/windows_file_codecvt.hpp>
#include <quelm/filesystem/path.hpp>
#include <quelm/filesystem/utf8_codecvt_facet.hpp>
#include <quelm/system/system_error.hpp>

using quelm::filesystem::path;
namespace path_traits = quelm::filesystem::detail::path_traits;
using codecvt_type = std::codecvt<wchar_t, char, std::mbstate_t>;

namespace {

// A facet that writes every character as '#' and reads every byte as L'#',
// so a test sees which facet a conversion went through.
class hash_codecvt : public codecvt_type {
protected:
    // Stops at whichever range ends first and reports how far both sides got. Three characters
    // with room for two bytes give "##", from_next one short of the end, and partial; empty input
    // gives ok.
    result do_out(std::mbstate_t&, wchar_t const* from, wchar_t const* from_end,
                  wchar_t const*& from_next, char* to, char* to_end, char*& to_next) const override {
        while (from != from_end && to != to_end) ++from, *to++ = '#';
        from_next = from;
        to_next = to;
        return from == from_end ? ok : partial;
    }
    result do_in(std::mbstate_t&, char const* from, char const* from_end, char const*& from_next,
                 wchar_t* to, wchar_t* to_end, wchar_t*& to_next) const override {
        while (from != from_end && to != to_end) ++from, *to++ = L'#';
        from_next = from;
        to_next = to;
        return from == from_end ? ok : partial;
    }
    bool do_always_noconv() const noexcept override { return false; }
    // One byte per wide character, fixed width and without shift state, which matches the loops
    // above.
    int do_encoding() const noexcept override { return 1; }
};

// A facet that refuses everything.
class refusing_codecvt : public codecvt_type {
protected:
    // Consumes and writes nothing. It returns error while do_in returns partial, so the failure
    // test can tell from the code alone which direction ran.
    result do_out(std::mbstate_t&, wchar_t const* from, wchar_t const*, wchar_t const*& from_next,
                  char* to, char*, char*& to_next) const override {
        from_next = from;
        to_next = to;
        return error;
    }
    result do_in(std::mbstate_t&, char const* from, char const*, char const*& from_next,
                 wchar_t* to, wchar_t*, wchar_t*& to_next) const override {
        from_next = from;
        to_next = to;
        return partial;
    }
};

// Restores the path locale after a test that replaced it.
struct scoped_path_locale {
    // imbue returns the locale it replaces, so this one call both installs loc and fills saved.
    explicit scoped_path_locale(std::locale const& loc) : saved(path::imbue(loc)) {}
    ~scoped_path_locale() { path::imbue(saved); }
    // Holding the old locale also keeps its facets alive, so a test can inspect them while another
    // locale is installed.
    std::locale saved;
};

// A null cvt leaves the choice to the path locale. convert appends, so the empty out makes the
// result the converted text alone.
std::wstring widen(std::string const& s, codecvt_type const* cvt = nullptr) {
    std::wstring out;
    path_traits::convert(s.data(), s.data() + s.size(), out, cvt);
    return out;
}

std::string narrow(std::wstring const& s, codecvt_type const* cvt = nullptr) {
    std::string out;
    path_traits::convert(s.data(), s.data() + s.size(), out, cvt);
    return out;
}

}  // namespace

TEST(PathConversion, DefaultLocaleIsUtf8WithByteEscapes) {
    struct Case {
        char const* narrow;
        wchar_t const* wide;
    };
    // A byte that is not part of valid UTF-8 becomes 0xDC00 plus its value: FF gives DCFF, and the
    // overlong pair C0 AF gives DCC0 DCAF. The split literals keep the 'b' from being read as
    // another hex digit. L"\x1F600" is a single character, so the table needs a wchar_t wider than
    // 16 bits.
    const Case cases[] = {
        {"plain", L"plain"},
        {"caf\xC3\xA9", L"caf\x00E9"},
        {"\xF0\x9F\x98\x80", L"\x1F600"},
        {"\xFF", L"\xDCFF"},
        {"a\xC0\xAF" "b", L"a\xDCC0\xDCAF" L"b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(widen(c.narrow), c.wide) << c.narrow;
        EXPECT_EQ(narrow(c.wide), c.narrow) << c.narrow;
    }
    // Byte FF round-trips narrow -> wide -> narrow, as every byte does.
    std::string bytes;
    // In rising order no lead byte is followed by a continuation byte, so everything from 80 up is
    // invalid UTF-8 and takes the escape route.
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    EXPECT_EQ(path(bytes).string(), bytes);
}

TEST(PathConversion, CharactersWithoutABytesFormBecomeTheDefaultCharacter) {
    // D800 is a surrogate outside the byte escapes, and 0x110000 lies one past the last code
    // point. Each becomes a single '?'.
    EXPECT_EQ(narrow(L"a\xD800" L"b"), "a?b");
    EXPECT_EQ(narrow(std::wstring(1, static_cast<wchar_t>(0x110000))), "?");
}

TEST(PathConversion, AppendsToTheTargetAndSkipsEmptyInput) {
    std::wstring wide = L"keep:";
    path_traits::convert("x", "x" + 1, wide);
    EXPECT_EQ(wide, L"keep:x");
    hash_codecvt const* never = nullptr;
    path_traits::convert(static_cast<char const*>(nullptr), nullptr, wide, never);
    EXPECT_EQ(wide, L"keep:x");
    std::string bytes = "keep:";
    path_traits::convert(L"y", L"y" + 1, bytes);
    EXPECT_EQ(bytes, "keep:y");
}

TEST(PathConversion, StackAndHeapBuffersGiveTheSameResult) {
    // 85 bytes fit the 256-unit stack buffer (3 units per byte); 86 do not.
    for (std::size_t n : {1u, 63u, 64u, 85u, 86u, 1000u, 70000u}) {
        std::string bytes;
        // n counts characters, and every third one takes two bytes: 63 characters make 84 bytes
        // and 64 make 86, so these two fall on either side of the 85-byte limit.
        for (std::size_t i = 0; i < n; ++i) bytes += i % 3 == 0 ? "\xC3\xA9" : "a";
        std::wstring const wide = widen(bytes);
        EXPECT_EQ(narrow(wide), bytes) << n;
    }
}

TEST(PathConversion, FailureThrowsInTheCodecvtCategoryAndKeepsTheTarget) {
    refusing_codecvt refuse;
    std::wstring wide = L"before";
    try {
        path_traits::convert("abc", "abc" + 3, wide, &refuse);
        FAIL() << "no exception";
    } catch (quelm::system::system_error const& e) {
        EXPECT_EQ(e.code().value(), std::codecvt_base::partial);
        // Compared by address, since a category is identified by its object and not by its name.
        EXPECT_EQ(&e.code().category(), &quelm::filesystem::codecvt_error_category());
        // rfind with position 0 tests for a prefix, so whatever follows it in the message may
        // vary.
        EXPECT_EQ(std::string(e.what()).rfind("quelm::filesystem::path codecvt to wstring", 0), 0u)
            << e.what();
    }
    // The target must stay unchanged when the facet fails, even though a successful call appends
    // to it.
    EXPECT_EQ(wide, L"before");
    std::string bytes = "before";
    try {
        path_traits::convert(L"abc", L"abc" + 3, bytes, &refuse);
        FAIL() << "no exception";
    } catch (quelm::system::system_error const& e) {
        EXPECT_EQ(e.code().value(), std::codecvt_base::error);
        EXPECT_EQ(std::string(e.what()).rfind("quelm::filesystem::path codecvt to string", 0), 0u);
    }
    EXPECT_EQ(bytes, "before");
}

TEST(PathConversion, CodecvtCategoryNamesTheResults) {
    auto const& cat = quelm::filesystem::codecvt_error_category();
    EXPECT_STREQ(cat.name(), "codecvt");
    struct Case {
        int value;
        char const* message;
    };
    // The values follow the order of std::codecvt_base::result; 7 and -1 lie outside it on either
    // side.
    const Case cases[] = {{0, "ok"},    {1, "partial"}, {2, "error"},
                          {3, "noconv"}, {7, "unknown error"}, {-1, "unknown error"}};
    for (const auto& c : cases) EXPECT_EQ(cat.message(c.value), c.message) << c.value;
}

TEST(PathLocale, ImbueInstallsACustomFacetAndReturnsThePreviousLocale) {
    // The locale owns a facet created with a zero reference count and deletes it with the last
    // locale that holds it, hence the new without a delete.
    std::locale const custom(std::locale::classic(), new hash_codecvt);
    {
        scoped_path_locale scope(custom);
        EXPECT_TRUE(std::has_facet<codecvt_type>(scope.saved));
        EXPECT_NE(dynamic_cast<quelm::filesystem::detail::windows_file_codecvt const*>(
                      &std::use_facet<codecvt_type>(scope.saved)),
                  nullptr)
            << "the previous locale holds the default facet";
        // Equal addresses show that codecvt() hands out the installed facet itself.
        EXPECT_EQ(&path::codecvt(), &std::use_facet<codecvt_type>(custom));
        EXPECT_EQ(path("abc").native(), L"###");
        EXPECT_EQ(path(L"\x00E9\x00E9").string(), "##");
        // Installing the same locale again changes nothing but returns the current one, so
        // scope.saved still holds the default.
        std::locale const second = path::imbue(custom);
        EXPECT_TRUE(second == custom);
    }
    EXPECT_EQ(path("abc").native(), L"abc");
    // An explicit facet wins over the path locale.
    quelm::filesystem::detail::utf8_codecvt_facet utf8(1);
    EXPECT_EQ(path("\xC3\xA9", "\xC3\xA9" + 2, &utf8).native(), L"\x00E9");
    EXPECT_EQ(path(L"\x00E9").string(utf8), "\xC3\xA9");
}

TEST(PathLocale, WindowsFileCodecvtSucceedsWholeOrFails) {
    // A nonzero count keeps any locale from deleting the facet, so it can live on the stack.
    quelm::filesystem::detail::windows_file_codecvt facet(1);
    std::mbstate_t state{};
    char const text[] = "ab\xC3\xA9";
    char const* from_next = nullptr;
    wchar_t out[8];
    wchar_t* to_next = nullptr;
    EXPECT_EQ(facet.in(state, text, text + 4, from_next, out, out + 8, to_next), std::codecvt_base::ok);
    EXPECT_EQ(from_next, text + 4);
    EXPECT_EQ(to_next, out + 3);
    EXPECT_EQ(out[3], L'\0') << "terminated inside the range";
    // Three wide characters do not fit in two. The facet answers error where partial might be
    // expected, and both next pointers go back to the start, so callers can't resume midway.
    EXPECT_EQ(facet.in(state, text, text + 4, from_next, out, out + 2, to_next),
              std::codecvt_base::error);
    EXPECT_EQ(from_next, text);
    EXPECT_EQ(to_next, out);
    EXPECT_EQ(facet.max_length(), 0);
    EXPECT_EQ(facet.length(state, text, text + 4, 4), 0);
    EXPECT_FALSE(facet.always_noconv());
}

TEST(PathLocale, ImbueWhileOtherThreadsConvertNeverUsesAFreedFacet) {
    std::atomic<bool> stop{false};
    std::atomic<long> conversions{0};
    std::vector<std::thread> converters;
    for (int t = 0; t < 4; ++t) {
        converters.emplace_back([&] {
            while (!stop.load()) {
                // Each direction goes through whichever locale is installed:
                // the text itself, or all '#' from the other facet.
                std::string const original = "some/path/\xC3\xA9";
                // The locale may change between the two conversions. UTF-8 then hash gives 11 '#',
                // hash first gives 12, so the check accepts any number of them.
                std::string const back = path(original).string();
                if (back != original && back.find_first_not_of('#') != std::string::npos)
                    ADD_FAILURE() << "unexpected conversion " << back;
                conversions.fetch_add(1);
            }
        });
    }
    std::locale const hash(std::locale::classic(), new hash_codecvt);
    std::locale const utf8(std::locale::classic(),
                           new quelm::filesystem::detail::utf8_codecvt_facet);
    std::locale const saved = path::imbue(utf8);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i)
        path::imbue(i % 2 == 0 ? hash : utf8);
    // The threads use stop and conversions by reference, so they must be stopped and joined before
    // these go out of scope; destroying a joinable std::thread would terminate the program.
    stop = true;
    for (auto& t : converters) t.join();
    path::imbue(saved);
    // Without this the test would also pass if no thread had converted anything.
    EXPECT_GT(conversions.load(), 0);
}
