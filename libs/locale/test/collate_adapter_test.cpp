/*
 * Checks that a collator with comparison levels can serve as the std::collate facet of a
 * std::locale, for char and for wchar_t. The tests put an adapter around a fake collator into a
 * locale, fetch it back through std::use_facet, and read from the results what reached the fake:
 * the tag shows up in transform, the level in hash. A negative tag turns compare into a failing
 * call, and a shared counter of live collators shows when the locale lets go of them.
 */
#include <algorithm>
#include <atomic>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/collator.hpp>
#include <quelm/locale/detail/std_collate_adapter.hpp>

namespace {

using quelm::locale::collate_level;
using quelm::locale::collator;

// Shared by the char and wchar_t collators, so a test compares it with a value read beforehand,
// not with zero.
std::atomic<int> live_collators{0};

// Compares case-blind below level identical, and byte-wise at identical;
// records the level it was last asked for.
template <class CharT>
class case_collator : public collator<CharT> {
public:
    using string_type = std::basic_string<CharT>;
    // The tag steers the results: 0 to 9 gives one digit at the end of transform, and a negative
    // tag makes compare throw.
    explicit case_collator(int tag, std::size_t refs = 0) : collator<CharT>(refs), tag_(tag) {
        ++live_collators;
    }
    ~case_collator() override { --live_collators; }

    int compare(collate_level level, CharT const* b1, CharT const* e1, CharT const* b2,
                CharT const* e2) const override {
        string_type const l = key(level, b1, e1), r = key(level, b2, e2);
        if (tag_ < 0) throw std::length_error("String to long for int type");
        return l < r ? -1 : (l == r ? 0 : 1);
    }
    string_type transform(collate_level level, CharT const* b, CharT const* e) const override {
        return key(level, b, e) + CharT('0' + tag_);
    }
    long hash(collate_level level, CharT const* b, CharT const* e) const override {
        // Packs length and level into one number: three characters at a level of value 4 give 3 *
        // 1000 + 4 = 3004.
        return static_cast<long>(key(level, b, e).size()) * 1000 + static_cast<long>(level);
    }

private:
    static string_type key(collate_level level, CharT const* b, CharT const* e) {
        string_type s(b, e);
        // Folds ASCII letters alone; other characters keep their value at each level.
        if (level != collate_level::identical)
            for (auto& c : s)
                if (c >= 'A' && c <= 'Z') c = static_cast<CharT>(c - 'A' + 'a');
        return s;
    }
    int tag_;
};

template <class CharT>
using adapter = quelm::locale::impl::std_collate_adapter<CharT, case_collator<CharT>>;

TEST(CollateAdapter, StandardFacetAlwaysWorksAtLevelIdentical) {
    std::locale const loc(std::locale::classic(), new adapter<char>(3));
    auto const& facet = std::use_facet<std::collate<char>>(loc);
    std::string const a = "abc", b = "ABC";
    EXPECT_NE(facet.compare(a.data(), a.data() + 3, b.data(), b.data() + 3), 0);
    // A primary-level collator would call them equal.
    case_collator<char> const primary(1);
    collator<char> const& as_facet = primary;
    EXPECT_EQ(as_facet.compare(collate_level::primary, a, b), 0);

    EXPECT_EQ(facet.transform(b.data(), b.data() + 3), "ABC3");  // forwarded arguments reach it
    EXPECT_EQ(facet.hash(a.data(), a.data() + 3), 3004);

    // A locale sorts strings through its collate facet.
    std::vector<std::string> words = {"b", "B", "a", "A"};
    std::sort(words.begin(), words.end(), loc);
    // Bytes order capitals before small letters. A case-blind comparison would tie "a" with "A"
    // and could not promise this order.
    EXPECT_EQ(words, (std::vector<std::string>{"A", "B", "a", "b"}));
}

TEST(CollateAdapter, WideFacetAndErrorsPassThrough) {
    std::locale const loc(std::locale::classic(), new adapter<wchar_t>(-1));
    auto const& facet = std::use_facet<std::collate<wchar_t>>(loc);
    std::wstring const a = L"\U0001F600x";
    // The emoji is one unit where wchar_t has 32 bits, so the text is two units long.
    EXPECT_THROW(facet.compare(a.data(), a.data() + 2, a.data(), a.data() + 2), std::length_error);
    // hash does not look at the tag, so the same facet still answers.
    EXPECT_EQ(facet.hash(a.data(), a.data() + 2), 2004);
}

TEST(CollateAdapter, TheLocaleOwnsTheAdapterAndItsCollator) {
    int const before = live_collators;
    {
        std::locale const loc(std::locale::classic(), new adapter<char>(1));
        std::locale const copy = loc;
        // A copied locale shares its facets, so two locales still mean one collator.
        EXPECT_EQ(live_collators, before + 1);
    }
    EXPECT_EQ(live_collators, before);
}

}  // namespace
