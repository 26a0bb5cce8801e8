// Value semantics and the validators.

#include <quelm/program_options/value_semantic.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <sstream>

namespace po = quelm::program_options;
using quelm::any;
using quelm::any_cast;

namespace {

using tokens = std::vector<std::string>;

TEST(BoolSwitch, TakesNoTokenAndDefaultsToFalse) {
    // The factory returns a raw pointer that the caller owns, hence the unique_ptr here and in the
    // tests below.
    std::unique_ptr<po::typed_value<bool>> s(po::bool_switch());
    EXPECT_EQ(s->min_tokens(), 0u);
    EXPECT_EQ(s->max_tokens(), 0u);
    EXPECT_EQ(s->name(), "arg (=0)");
    any v;
    ASSERT_TRUE(s->fill_default(v));
    EXPECT_EQ(*any_cast<bool>(&v), false);
    any given;
    // No token is given, yet the result is true: the switch's presence is its value.
    s->parse(given, {}, false);
    EXPECT_EQ(*any_cast<bool>(&given), true);

    bool target = false;
    std::unique_ptr<po::typed_value<bool>> t(po::bool_switch(&target));
    // The second switch has parsed nothing itself. notify_value only needs an any that holds a
    // bool, so the first switch's result will do.
    t->notify_value(given);
    EXPECT_TRUE(target);
}

TEST(BoolValidator, AcceptsTheEightWords) {
    struct Case {
        tokens in;
        bool want;
    };
    // Case does not matter. No token at all and an empty token both mean true.
    const Case cases[] = {{{"YES"}, true},  {{"Off"}, false}, {{}, true},     {{"1"}, true},
                          {{"on"}, true},   {{"TRUE"}, true}, {{"0"}, false}, {{"no"}, false},
                          {{"False"}, false}, {{""}, true}};
    for (auto const& c : cases) {
        // Each validation needs an empty any, because one that already holds a value is refused as
        // a repeated option.
        any v;
        // The null pointer only carries the target type that picks the overload; there is no bool
        // to write to.
        po::validate(v, c.in, static_cast<bool*>(nullptr), 0);
        EXPECT_EQ(*any_cast<bool>(&v), c.want) << (c.in.empty() ? "<none>" : c.in[0]);
        any w;
        std::vector<std::wstring> wide;
        for (auto const& t : c.in) wide.emplace_back(t.begin(), t.end());
        po::validate(w, wide, static_cast<bool*>(nullptr), 0);
        EXPECT_EQ(*any_cast<bool>(&w), c.want);
    }
}

TEST(BoolValidator, RefusesOtherInput) {
    // One any serves all three refused calls, so a failed call must leave it empty or the next
    // would report a repeated option instead.
    any v;
    try {
        po::validate(v, tokens{"2"}, static_cast<bool*>(nullptr), 0);
        FAIL();
    } catch (po::invalid_bool_value const& e) {
        EXPECT_EQ(e.kind(), po::validation_error::bad_bool_argument);
        EXPECT_NE(std::string(e.what()).find("('2')"), std::string::npos) << e.what();
    }
    try {
        po::validate(v, tokens{"MAYBE"}, static_cast<bool*>(nullptr), 0);
        FAIL();
    } catch (po::invalid_bool_value const& e) {
        // The message shows the word in lower case, as it was compared, not as it was typed.
        EXPECT_NE(std::string(e.what()).find("('maybe')"), std::string::npos) << e.what();
    }
    try {
        po::validate(v, tokens{"on", "off"}, static_cast<bool*>(nullptr), 0);
        FAIL();
    } catch (po::validation_error const& e) {
        EXPECT_EQ(e.kind(), po::validation_error::single_argument_only);
    }
    // The text is bad as well, but the repeated occurrence is reported first.
    any full = true;
    EXPECT_THROW(po::validate(full, tokens{"2"}, static_cast<bool*>(nullptr), 0),
                 po::multiple_occurrences);
}

TEST(StringValidator, NeedsExactlyOneToken) {
    any v;
    po::validate(v, tokens{"x"}, static_cast<std::string*>(nullptr), 0);
    EXPECT_EQ(*any_cast<std::string>(&v), "x");
    any none;
    try {
        po::validate(none, tokens{}, static_cast<std::string*>(nullptr), 0);
        FAIL();
    } catch (po::validation_error const& e) {
        EXPECT_EQ(e.kind(), po::validation_error::argument_required);
    }
    any wide;
    // Wide tokens are stored as std::wstring even though the target type is std::string, so the
    // any must be read back by the type of the token.
    po::validate(wide, std::vector<std::wstring>{L"\u00E9"}, static_cast<std::string*>(nullptr), 0);
    EXPECT_EQ(*any_cast<std::wstring>(&wide), L"\u00E9");
}

TEST(UntypedValue, KeepsTheRawToken) {
    po::untyped_value value(false);
    EXPECT_EQ(value.name(), "arg");
    EXPECT_EQ(value.min_tokens(), 1u);
    any v;
    // parse accepts an empty list and stores an empty string, although min_tokens is 1. That
    // minimum is not enforced here.
    value.parse(v, {}, false);
    EXPECT_EQ(*any_cast<std::string>(&v), "");
    any w;
    EXPECT_THROW(value.parse(w, {"a", "b"}, false), po::multiple_values);
    // v still holds the empty string from the first parse, and even that counts as an occurrence.
    EXPECT_THROW(value.parse(v, {"c"}, false), po::multiple_occurrences);
    po::untyped_value flag(true);
    EXPECT_EQ(flag.max_tokens(), 0u);
}

TEST(TypedValue, NameShowsImplicitAndDefault) {
    std::unique_ptr<po::typed_value<int>> v(po::value<int>());
    EXPECT_EQ(v->name(), "arg");
    v->value_name("level")->default_value(0);
    EXPECT_EQ(v->name(), "level (=0)");
    // An implicit value makes the token optional, so the name gains brackets and the minimum drops
    // from 1 to 0.
    v->implicit_value(1);
    EXPECT_EQ(v->name(), "[=level(=1)] (=0)");
    EXPECT_EQ(v->min_tokens(), 0u);
    // The second argument is the text to show, used in place of the printed value 5. It also
    // replaces the earlier default of 0.
    v->default_value(5, "five");
    EXPECT_EQ(v->name(), "[=level(=1)] (=five)");
}

TEST(TypedValue, ParsesTheApplicationsTypes) {
    std::unique_ptr<po::typed_value<int>> v(po::value<int>());
    any a;
    v->parse(a, {"42"}, false);
    EXPECT_EQ(*any_cast<int>(&a), 42);
    // The whole token must be the number: 4x leaves a letter over, and a leading space is not
    // skipped.
    for (char const* bad : {"4x", " 4", "", "x"}) {
        any b;
        EXPECT_THROW(v->parse(b, {bad}, false), po::invalid_option_value) << bad;
    }
    std::unique_ptr<po::typed_value<std::vector<double>>> many(
        po::value<std::vector<double>>());
    many->multitoken()->composing();
    EXPECT_EQ(many->max_tokens(), 0xFFFFFFFFu);
    EXPECT_TRUE(many->is_accumulating());
    any c;
    // Both calls share one any, and the second appends to the vector instead of being refused as a
    // repeat.
    many->parse(c, {"1.5", "2"}, false);
    many->parse(c, {"-3"}, false);
    EXPECT_EQ(*any_cast<std::vector<double>>(&c), (std::vector<double>{1.5, 2, -3}));
}

// Signed integers are read without a stream; the result must be the
// stream's.
template <class T>
void expect_read_as_a_stream_would(char const* text) {
    std::istringstream in(text);
    // The classic locale has no digit grouping, so 1,000 stops at the comma, whatever the global
    // locale is.
    in.imbue(std::locale::classic());
    in.unsetf(std::ios::skipws);
    T want{};
    in >> want;
    // fail() must be tested first: reading 7 already reaches the end, and peek on such a stream
    // sets failbit itself. For 7x the read succeeds but x is left, so the text is refused.
    bool const ok = !in.fail() && in.peek() == std::char_traits<char>::eof();
    std::unique_ptr<po::typed_value<T>> v(po::value<T>());
    any a;
    try {
        v->parse(a, {text}, false);
        EXPECT_TRUE(ok) << "accepted " << text;
        if (ok) {
            EXPECT_EQ(*any_cast<T>(&a), want) << text;
        }
    } catch (po::invalid_option_value const&) {
        EXPECT_FALSE(ok) << "refused " << text;
    }
}

TEST(TypedValue, SignedIntegersReadAsAStreamWould) {
    // The limits of 16, 32 and 64 bits appear with their neighbours, so one text can differ by
    // type: 32768 is too large for short but fine for int.
    for (char const* text : {"0", "7", "-7", "+7", "007", "-0", "+-7", "-+7", "++7", "+", "-",
                             "", " 7", "7 ", "7x", "0x10", "1e3", "32767", "32768", "-32768",
                             "-32769", "2147483647", "2147483648", "-2147483648", "-2147483649",
                             "9223372036854775807", "9223372036854775808",
                             "-9223372036854775808", "99999999999999999999", "1,000"}) {
        expect_read_as_a_stream_would<short>(text);
        expect_read_as_a_stream_would<int>(text);
        expect_read_as_a_stream_would<long long>(text);
    }
}

// Unsigned targets refuse negative text, as every target refuses text out
// of its range; narrow and wide tokens alike.
template <class T>
void expect_unsigned_reading(char const* text, bool accepted, T want = 0) {
    std::unique_ptr<po::typed_value<T>> narrow(po::value<T>());
    std::unique_ptr<po::typed_value<T, wchar_t>> wide(po::wvalue<T>());
    std::string const n = text;
    std::wstring const w(n.begin(), n.end());
    any a, b;
    if (accepted) {
        narrow->parse(a, {n}, false);
        EXPECT_EQ(*any_cast<T>(&a), want) << text;
        // The wide semantic gets the same narrow text, marked as UTF-8, and must reach the same
        // number.
        wide->parse(b, {text}, true);
        EXPECT_EQ(*any_cast<T>(&b), want) << text;
    } else {
        EXPECT_THROW(narrow->parse(a, {n}, false), po::invalid_option_value) << text;
        EXPECT_THROW(wide->parse(b, {text}, true), po::invalid_option_value) << text;
    }
}

TEST(TypedValue, UnsignedIntegersRefuseNegativeText) {
    struct Case {
        char const* text;
        bool accepted;
        unsigned long long value;
    };
    // A plain stream would read -1 into an unsigned as 4294967295, so the sign itself has to be
    // refused, even in -0.
    const Case cases[] = {
        {"0", true, 0},          {"5", true, 5},           {"+5", true, 5},
        {"4294967295", true, 4294967295u},                 {"-1", false, 0},
        {"-5", false, 0},        {"-0", false, 0},         {"- 1", false, 0},
        {"--1", false, 0},       {"+-1", false, 0},        {"4294967296", false, 0},
        {" 5", false, 0},        {"5x", false, 0},         {"", false, 0},
    };
    for (auto const& c : cases) {
        expect_unsigned_reading<unsigned>(c.text, c.accepted, static_cast<unsigned>(c.value));
        // 4294967296 is 2^32: too large for unsigned but not for a 64-bit long. Comparing with a
        // std::string compares the text, not the pointers.
        bool const long_accepts = c.accepted || c.text == std::string("4294967296");
        // The table holds 0 for that row, so the expected number is given here. For refused rows
        // it is not used.
        expect_unsigned_reading<unsigned long>(c.text, long_accepts,
                                               c.accepted ? c.value : 4294967296u);
        expect_unsigned_reading<unsigned short>(c.text, c.accepted && c.value <= 65535,
                                                static_cast<unsigned short>(c.value));
    }
    // The largest 64-bit value and the one after it; ~0ul equals the first only where long has 64
    // bits.
    expect_unsigned_reading<unsigned long>("18446744073709551615", true, ~0ul);
    expect_unsigned_reading<unsigned long>("18446744073709551616", false);
}

TEST(TypedValue, NotifierAndTargetGetTheFinalValue) {
    int target = 0;
    int notified = 0;
    std::unique_ptr<po::typed_value<int>> v(po::value<int>(&target));
    // The lambda holds a reference to notified, which is declared before v and so outlives it.
    v->notifier([&notified](int const& x) { notified = x; })->required();
    EXPECT_TRUE(v->is_mandatory());
    any a;
    v->parse(a, {"7"}, false);
    // Parsing fills only the any; this call passes the value on to the target and the notifier.
    v->notify_value(a);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(notified, 7);
    EXPECT_EQ(v->stored_type(), typeid(int));
}

// UTF-8 tokens reach a narrow semantic in the local 8-bit encoding.
TEST(CodecvtHelper, ConvertsUtf8TokensToTheLocalEncoding) {
    // Conversion follows the global locale, so it is switched here and the old one kept. The
    // constructor throws if the system lacks this locale.
    std::locale const old = std::locale::global(std::locale("C.UTF-8"));
    po::untyped_value value(false);
    any v;
    value.parse(v, {"\xC3\xA9"}, true);
    EXPECT_EQ(*any_cast<std::string>(&v), "\xC3\xA9");
    std::unique_ptr<po::typed_value<std::string, wchar_t>> wide(po::wvalue<std::string>());
    any w;
    wide->parse(w, {"\xC3\xA9"}, true);
    EXPECT_EQ(*any_cast<std::wstring>(&w), L"\u00E9");
    std::locale::global(std::locale::classic());
    any x;
    // The classic locale has no narrow form for U+00E9, so the conversion must throw and not store
    // a changed character.
    EXPECT_THROW(value.parse(x, {"\xC3\xA9"}, true), std::logic_error);  // ASCII only
    // The global locale is shared by the whole process, so tests that run later depend on this.
    std::locale::global(old);
}

}  // namespace
