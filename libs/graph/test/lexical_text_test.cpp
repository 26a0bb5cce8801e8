/*
 * Checks two conversions to text. unsigned_to_text writes digits backwards from the end of a
 * buffer and groups them by the global locale, which global_locale replaces for one scope and then
 * restores. to_text goes through operator<<, and both ways a stream can fail, a set failbit and a
 * thrown exception, have to surface as bad_lexical_cast.
 */
#include <climits>
#include <locale>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include <quelm/graph/detail/lexical_text.hpp>

namespace {

class grouping_punct : public std::numpunct<char> {
public:
    // Each byte of grouping is a group size, counted from the right, and the last one repeats:
    // "\3\2" splits 123456789 into 789, 56, 34 and 12.
    grouping_punct(std::string grouping, char separator) : grouping_(std::move(grouping)), separator_(separator) {}

protected:
    std::string do_grouping() const override { return grouping_; }
    char do_thousands_sep() const override { return separator_; }

private:
    std::string grouping_;
    char separator_;
};

// Sets the global locale for the life of the object.
class global_locale {
public:
    // std::locale::global returns the locale it replaces, which the destructor puts back even when
    // a test leaves early.
    explicit global_locale(std::locale const& locale) : previous_(std::locale::global(locale)) {}
    ~global_locale() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

// The returned pointer marks the first character and end stays one past the last. The longest
// result here, ten digits with nine separators, takes 19 of the 32 bytes.
std::string text_of(std::uint32_t value) {
    char buffer[32];
    char* end = buffer + sizeof buffer;
    return std::string(quelm::detail::lcast::unsigned_to_text(value, end, '0'), end);
}

TEST(UnsignedToText, GroupsDigitsByTheGlobalLocale) {
    struct Case {
        std::string grouping;
        char separator;
        std::uint32_t value;
        char const* want;
    };
    // A group size of 0 or CHAR_MAX ends the grouping, so "\2\0" gives "12345 67". Strings holding
    // a zero byte need the explicit length, as a plain literal would stop there.
    Case const cases[] = {
        {"\3", ',', 1234567, "1,234,567"},
        {"\3", ',', 123, "123"},
        {"\3", ',', 1000, "1,000"},
        {"\3\2", '.', 123456789, "12.34.56.789"},
        {"\1", '_', 4294967295u, "4_2_9_4_9_6_7_2_9_5"},
        {std::string("\2\0", 2), ' ', 1234567, "12345 67"},
        {"\2", ' ', 1234567, "1 23 45 67"},
        {std::string(1, CHAR_MAX), ',', 4294967295u, "4294967295"},
        {std::string("\0", 1), ',', 1234567, "1234567"},
        {"", ',', 1234567, "1234567"},
        {"\3", ',', 0, "0"},
    };
    for (auto const& c : cases) {
        // The locale takes ownership of the new facet and deletes it with its last user.
        global_locale scope(std::locale(std::locale::classic(), new grouping_punct(c.grouping, c.separator)));
        EXPECT_EQ(text_of(c.value), c.want) << c.value;
    }
}

TEST(UnsignedToText, ClassicLocaleWritesPlainDigits) {
    global_locale scope(std::locale::classic());
    EXPECT_EQ(text_of(0), "0");
    EXPECT_EQ(text_of(1234567), "1234567");
    EXPECT_EQ(text_of(4294967295u), "4294967295");
}

struct printable {
    int value;
};
std::ostream& operator<<(std::ostream& out, printable const& p) { return out << "token " << p.value; }

struct refusing {};
std::ostream& operator<<(std::ostream& out, refusing const&) {
    out.setstate(std::ios::failbit);
    return out;
}

struct throwing {};
std::ostream& operator<<(std::ostream&, throwing const&) { throw std::ios_base::failure("write"); }

TEST(ToText, WritesThroughTheStreamOperatorOrReportsBadLexicalCast) {
    EXPECT_EQ(quelm::detail::lcast::to_text(printable{42}), "token 42");
    // The unary plus turns each lambda into a plain function pointer; two closure types could not
    // share one list.
    for (auto convert : {+[] { quelm::detail::lcast::to_text(refusing{}); },
                         +[] { quelm::detail::lcast::to_text(throwing{}); }}) {
        try {
            convert();
            // Reached only if the conversion did not throw.
            ADD_FAILURE();
        } catch (quelm::bad_lexical_cast const& e) {
            EXPECT_EQ(e.target_type(), typeid(std::string));
            EXPECT_TRUE(e.source_type() == typeid(refusing) || e.source_type() == typeid(throwing));
            EXPECT_NE(dynamic_cast<quelm::exception const*>(&e), nullptr);
        }
    }
}

}  // namespace
