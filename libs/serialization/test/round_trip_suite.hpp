/*
 * Sends values out through one archive and back through its partner, then compares the result with
 * the source. Each round-trip test fills objects of the types in rt, whose serialize members run
 * in both directions, so reading follows the same member order as writing. The fixture's save
 * turns its arguments into a string and load reads such a string back, with the arguments in the
 * same order. The nesting test drives the input archive itself, because it must free raw pointers
 * through that archive. The export keys at the end and the implement macros in the including
 * binary let circle and square travel behind shape pointers.
 */
#pragma once

// Round trips through a pair of stream archives: every type the front end
// stores, exact floating-point values, strings of any bytes, object graphs
// with shared and polymorphic pointers, and the nesting bound; and that a
// full device fails as an I/O error. A typed test
// suite: each test binary instantiates it for its formats,
//
//   #include <the archive headers>
//   #include "round_trip_suite.hpp"
//   QUELM_CLASS_EXPORT_IMPLEMENT(rt::circle)
//   QUELM_CLASS_EXPORT_IMPLEMENT(rt::square)
//   namespace rt {
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, RoundTrip, ::testing::Types<formats<O, I>>);
//   }

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <quelm/serialization/base_object.hpp>
#include <quelm/serialization/detail/input_bounds.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/map.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/optional.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/shared_ptr.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/unique_ptr.hpp>
#include <quelm/serialization/utility.hpp>
#include <quelm/serialization/vector.hpp>

#include "full_device.hpp"

namespace rt {

// A pair of archive types over streams of Char; `utf8` for the formats that
// store text as UTF-8 (the XML archives), which hold no lone surrogates.
template <class O, class I, class Char = char, bool utf8 = false>
struct formats {
    using oarchive = O;
    using iarchive = I;
    using char_type = Char;
    // Read by the string test, which picks a wide string without a lone surrogate when this is
    // true.
    static constexpr bool stores_utf8 = utf8;
};

// The value 200 lies above 127, so a format that passed the underlying byte through a signed char
// would change it.
enum class colour : std::uint8_t { red = 1, blue = 200 };

// The tests fill this aggregate by position, so the order of the members is part of its use: a
// member inserted in the middle shifts the initialisers of lowest and highest.
struct numbers {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    char16_t c16 = 0;
    char32_t c32 = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    colour e = colour::red;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The chain runs left to right and fixes the order in the archive. The name-value pairs
        // give formats that write names, such as XML, a name for each member.
        ar& QUELM_SERIALIZATION_NVP(b) & QUELM_SERIALIZATION_NVP(c) & QUELM_SERIALIZATION_NVP(sc) &
            QUELM_SERIALIZATION_NVP(uc) & QUELM_SERIALIZATION_NVP(wc) &
            QUELM_SERIALIZATION_NVP(c16) & QUELM_SERIALIZATION_NVP(c32) &
            QUELM_SERIALIZATION_NVP(s) & QUELM_SERIALIZATION_NVP(us) & QUELM_SERIALIZATION_NVP(i) &
            QUELM_SERIALIZATION_NVP(u) & QUELM_SERIALIZATION_NVP(l) & QUELM_SERIALIZATION_NVP(ul) &
            QUELM_SERIALIZATION_NVP(ll) & QUELM_SERIALIZATION_NVP(ull) & QUELM_SERIALIZATION_NVP(e);
    }
    // Compares member by member. A member added to the struct must be added here as well as to
    // serialize, or the tests would not notice its loss.
    bool operator==(numbers const& o) const {
        return b == o.b && c == o.c && sc == o.sc && uc == o.uc && wc == o.wc && c16 == o.c16 &&
               c32 == o.c32 && s == o.s && us == o.us && i == o.i && u == o.u && l == o.l &&
               ul == o.ul && ll == o.ll && ull == o.ull && e == o.e;
    }
};

// The virtual destructor makes the type polymorphic, which the dynamic_cast checks need and which
// lets a shape pointer stand for a circle or a square.
struct shape {
    virtual ~shape() = default;
    int id = 0;
    std::shared_ptr<shape> next;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // Saving a shape also follows next, so a whole chain is reached from its first element; a
        // null next ends it.
        ar& QUELM_SERIALIZATION_NVP(id) & QUELM_SERIALIZATION_NVP(next);
    }
};

struct circle : shape {
    double radius = 0;
    std::map<std::string, std::optional<int>> tags;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The base part goes first and carries id and next. Without it a circle would come back
        // with id 0 and no successor.
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(shape) & QUELM_SERIALIZATION_NVP(radius) &
            QUELM_SERIALIZATION_NVP(tags);
    }
};

struct square : shape {
    std::unique_ptr<std::pair<int, std::wstring>> corner;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The corner has a single owner and may be null; the pair behind it is stored through the
        // pointer, wide string included.
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(shape) & QUELM_SERIALIZATION_NVP(corner);
    }
};

struct drawing {
    std::vector<std::shared_ptr<shape>> shapes;
    shape* favourite = nullptr;  // points into one of the shapes
    std::vector<std::string> notes;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // Since shapes comes before favourite, the object that favourite points to has already
        // been loaded under shared ownership when the raw pointer is read, and the pointer
        // resolves to that object instead of a second copy.
        ar& QUELM_SERIALIZATION_NVP(shapes) & QUELM_SERIALIZATION_NVP(favourite) &
            QUELM_SERIALIZATION_NVP(notes);
    }
};

// The next pointer does not own its target. In the saved chains the links live in a vector, while
// loaded links are created by the input archive and have to be released through it.
struct link {
    link* next = nullptr;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(next);
    }
};

}  // namespace rt

namespace rt {

template <class F>
class RoundTrip : public ::testing::Test {
protected:
    using string = std::basic_string<typename F::char_type>;
    using istream = std::basic_istringstream<typename F::char_type>;

    // Writes the arguments in order into a single archive, each under the name "value", and
    // returns the characters produced.
    template <class... T>
    string save(T const&... values) {
        std::basic_ostringstream<typename F::char_type> out;
        {
            // The inner scope destroys the archive before the string is taken, so that output
            // written by its destructor, such as the final newline of a text archive, is part of
            // the result.
            typename F::oarchive oa(out);
            (oa << ... << quelm::serialization::make_nvp("value", values));
        }
        return out.str();
    }
    // The arguments must match those given to save in number, order and type, since the fold reads
    // one value after another from the same archive.
    template <class... T>
    void load(string const& bytes, T&... values) {
        istream in(bytes);
        // The stream is declared before the archive that borrows it and so outlives it.
        typename F::iarchive ia(in);
        (ia >> ... >> quelm::serialization::make_nvp("value", values));
    }
};

// No formats are bound here: the suite stays a pattern until a binary instantiates it, and the
// tests have to be registered by name below.
TYPED_TEST_SUITE_P(RoundTrip);

TYPED_TEST_P(RoundTrip, IntegersAndCharactersKeepEveryValue) {
    // Signed members get their minimum and unsigned ones 0. The limit macros follow the platform,
    // so this also holds where char is unsigned or long has another width.
    rt::numbers lowest{
        true, CHAR_MIN, SCHAR_MIN, 0,        WCHAR_MIN, 0,         0, SHRT_MIN,
        0,    INT_MIN,  0,         LONG_MIN, 0,         LLONG_MIN, 0, rt::colour::red};
    rt::numbers highest{true,          CHAR_MAX,  SCHAR_MAX,  UCHAR_MAX,       WCHAR_MAX, u'\uffff',
                        U'\U0010ffff', SHRT_MAX,  USHRT_MAX,  INT_MAX,         UINT_MAX,  LONG_MAX,
                        ULONG_MAX,     LLONG_MAX, ULLONG_MAX, rt::colour::blue};
    rt::numbers back_lowest, back_highest;
    // Both objects go through one archive, so the second is read back with the class already known
    // to it.
    this->load(this->save(lowest, highest), back_lowest, back_highest);
    EXPECT_TRUE(back_lowest == lowest);
    EXPECT_TRUE(back_highest == highest);
}

TYPED_TEST_P(RoundTrip, FloatingPointValuesComeBackBitForBit) {
    // 0.1 and 1.0 / 3 have no exact binary form and need 17 significant digits to survive decimal
    // text. DBL_TRUE_MIN and DBL_MIN / 3 are subnormal, and the infinities have no digits at all.
    std::vector<double> const doubles = {0.0,
                                         -0.0,
                                         1.0 / 3,
                                         0.1,
                                         -2.5e-300,
                                         DBL_MAX,
                                         -DBL_MAX,
                                         DBL_MIN,
                                         DBL_TRUE_MIN,
                                         DBL_MIN / 3,
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         123456789.125};
    // A float cannot hold 16777217, which is 2^24 + 1: the literal is rounded to 16777216 before
    // anything is saved, and that is the value expected back.
    std::vector<float> const floats = {-0.0f, FLT_TRUE_MIN, FLT_MAX, 1.0f / 3, 16777217.0f};
    std::vector<long double> const longs = {-0.0L, LDBL_TRUE_MIN, LDBL_MAX, 1.0L / 3};
    double const nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> d;
    std::vector<float> f;
    std::vector<long double> ld;
    double n = 0;
    this->load(this->save(doubles, floats, longs, nan), d, f, ld, n);
    // Asserted, not merely expected, because the loop indexes both vectors by the loaded size.
    ASSERT_EQ(d.size(), doubles.size());
    // Compares the bytes, as == would accept 0.0 in place of -0.0.
    for (std::size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ(std::memcmp(&d[i], &doubles[i], sizeof(double)), 0) << "double #" << i;
    ASSERT_EQ(f.size(), floats.size());
    for (std::size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(std::memcmp(&f[i], &floats[i], sizeof(float)), 0) << "float #" << i;
    ASSERT_EQ(ld.size(), longs.size());
    for (std::size_t i = 0; i < ld.size(); ++i) {
        // A long double may contain padding bytes with no defined content, so memcmp could fail on
        // equal values. The value is compared instead, and the sign bit separately to tell -0.0
        // from 0.0.
        EXPECT_EQ(ld[i], longs[i]) << "long double #" << i;
        EXPECT_EQ(std::signbit(ld[i]), std::signbit(longs[i])) << "long double #" << i;
    }
    // A NaN differs from itself, so the test asks only whether the result is a NaN; its payload
    // bits are not compared.
    EXPECT_TRUE(std::isnan(n));
}

TYPED_TEST_P(RoundTrip, StringsKeepEveryByteAndCodePoint) {
    // The explicit length keeps the text after the embedded NUL. The literal spells 12 characters,
    // so 13 also takes in its terminator and the string ends in a second NUL.
    std::string const bytes("a b\n\0\x80\xff end ", 13);
    std::string const markup = " <a href=\"x\">&amp;'</a> ";
    std::string const empty;
    // XML stores UTF-8, which has no lone surrogates.
    std::wstring const wide = TypeParam::stores_utf8
                                  ? L" x\u00e9\u20ac\U0001F600\U0010FFFF y&<>'\" "
                                  : L"x\u00e9\u20ac\U0001F600\U0010FFFF\xD800 y";
    // The target of the empty string starts non-empty, so a load that left it untouched would
    // show.
    std::string b, e = "not empty", m;
    std::wstring w;
    this->load(this->save(bytes, empty, wide, markup), b, e, w, m);
    EXPECT_EQ(b, bytes);
    EXPECT_EQ(m, markup);
    EXPECT_EQ(e, empty);
    EXPECT_EQ(w, wide);
}

TYPED_TEST_P(RoundTrip, GraphsKeepSharingAndDynamicTypes) {
    rt::drawing d;
    auto c = std::make_shared<rt::circle>();
    c->id = 1;
    c->radius = 2.5;
    c->tags = {{"filled", std::nullopt}, {"layer", 3}};
    auto s = std::make_shared<rt::square>();
    s->id = 2;
    s->corner = std::make_unique<std::pair<int, std::wstring>>(7, L"corner");
    s->next = c;
    // The circle is reached three times, as elements 0 and 2 and as the square's next, and must
    // come back as one object. The null element checks that empty pointers keep their place.
    d.shapes = {c, s, c, nullptr};
    d.favourite = s.get();
    d.notes = {"", "two words"};

    rt::drawing back;
    this->load(this->save(d), back);

    ASSERT_EQ(back.shapes.size(), 4u);
    // The elements are loaded as pointers to shape, so these casts succeed only if the archive
    // recreated the derived classes.
    auto* bc = dynamic_cast<rt::circle*>(back.shapes[0].get());
    auto* bs = dynamic_cast<rt::square*>(back.shapes[1].get());
    ASSERT_NE(bc, nullptr);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(back.shapes[2], back.shapes[0]);
    EXPECT_EQ(back.shapes[3], nullptr);
    EXPECT_EQ(bc->radius, 2.5);
    EXPECT_EQ(bc->tags, c->tags);
    EXPECT_EQ(bs->corner->second, L"corner");
    EXPECT_EQ(bs->next, back.shapes[0]);
    EXPECT_EQ(bc->next, nullptr);
    // The raw pointer must hit the very square that the vector owns, not an equal copy.
    EXPECT_EQ(back.favourite, bs);
    EXPECT_EQ(back.notes, d.notes);
}

// A chain of objects through pointers recurses once per link on loading.
TYPED_TEST_P(RoundTrip, NestingIsBoundedOnLoad) {
    // Links each element to its successor and returns the head. The vector must not be empty, and
    // must not be resized afterwards, since the links point into its storage.
    auto chain = [](std::vector<rt::link>& links) {
        for (std::size_t i = 0; i + 1 < links.size(); ++i) links[i].next = &links[i + 1];
        return &links[0];
    };
    std::vector<rt::link> shallow(quelm::archive::detail::max_load_depth / 2);
    rt::link* loaded = nullptr;
    {
        // Saves the head pointer, not a link by value, so that loading creates the objects on the
        // heap. The fixture's names need the TestFixture prefix because the base class depends on
        // the type parameter.
        typename TestFixture::istream in(this->save(chain(shallow)));
        typename TypeParam::iarchive ia(in);
        ia >> quelm::serialization::make_nvp("value", loaded);
        std::size_t depth = 0;
        for (rt::link* l = loaded; l; l = l->next) ++depth;
        EXPECT_EQ(depth, shallow.size());
        // No smart pointer owns the loaded links, so the archive that created them deletes them.
        // It comes after the count, as loaded dangles from here on.
        ia.delete_created_pointers();
    }

    // One link more than the bound, so the load has to stop before it reaches the end of the
    // chain.
    std::vector<rt::link> deep(quelm::archive::detail::max_load_depth + 1);
    typename TestFixture::istream in(this->save(chain(deep)));
    typename TypeParam::iarchive ia(in);
    try {
        ia >> quelm::serialization::make_nvp("value", loaded);
        FAIL() << "a chain deeper than the bound loaded";
    } catch (quelm::archive::archive_exception const& e) {
        EXPECT_EQ(e.code, quelm::archive::archive_exception::input_stream_error);
        EXPECT_STREQ(e.what(), "input stream error-nesting too deep");
    }
    // The links created before the exception still have to be released, and the archive is what
    // knows them.
    ia.delete_created_pointers();
}

TYPED_TEST_P(RoundTrip, AFullDeviceFailsAsAnIoError) {
    archive_test::expect_full_device_is_an_io_error<typename TypeParam::oarchive,
                                                    typename TypeParam::char_type>();
}

// A new test must be added to this list too; GoogleTest reports a defined test that is not
// registered.
REGISTER_TYPED_TEST_SUITE_P(RoundTrip, IntegersAndCharactersKeepEveryValue,
                            FloatingPointValuesComeBackBitForBit, StringsKeepEveryByteAndCodePoint,
                            GraphsKeepSharingAndDynamicTypes, NestingIsBoundedOnLoad,
                            AFullDeviceFailsAsAnIoError);

}  // namespace rt

// The keys stand at global scope and use qualified names. They belong in the header, while the
// implement macros must follow the archive headers in the binary.
QUELM_CLASS_EXPORT_KEY(rt::circle)
QUELM_CLASS_EXPORT_KEY(rt::square)
