// The traits' message catalog: what traits built while a catalog name is
// set read from it (syntax map, error texts, class names), and a catalog
// that cannot be opened. No operation of the library sets the name; the
// tests set it through a hook of their own.
//
// Two kinds of catalog serve. A messages facet of the test's own answers by
// message number, as the catalog is addressed. The C++ runtime's facet
// (GNU gettext underneath) looks messages up by their default text and
// ignores the number, so through it a syntax string or an error text can be
// replaced, but a class name (whose default text is empty) cannot be read;
// it opens any name (a missing catalog is one without messages), and it
// translates nothing under the "C" or "POSIX" locales, so the test uses
// C.UTF-8 and binds the catalog's domain to a directory of its own.

#include <gtest/gtest.h>
#include <libintl.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <quelm/regex/regex.hpp>
#include <quelm/regex/traits.hpp>

namespace quelm::re_detail {

// Sets the name of the catalog that traits built from now on read.
void set_catalog_name_for_test(std::string const& name) {
    std::lock_guard<std::mutex> lock(catalog_name_access::mutex());
    catalog_name_access::name() = name;
}

}  // namespace quelm::re_detail

namespace {

using traits = quelm::regex_traits<char>;
namespace rd = quelm::re_detail;

// Names a catalog for the life of the object.
struct named_catalog {
    explicit named_catalog(std::string const& name) { rd::set_catalog_name_for_test(name); }
    ~named_catalog() { rd::set_catalog_name_for_test(std::string()); }
};

// A catalog addressed by (set, number), opened under one name.
class numbered_messages : public std::messages<char> {
public:
    numbered_messages(std::string name, std::map<std::pair<int, int>, std::string> texts)
        : name_(std::move(name)), texts_(std::move(texts)) {}

    mutable int opened = 0, closed = 0;

protected:
    catalog do_open(std::string const& name, std::locale const&) const override {
        if (name != name_) return -1;
        ++opened;
        return 7;
    }
    std::string do_get(catalog c, int set, int number, std::string const& fallback) const override {
        if (c != 7) return fallback;
        auto const found = texts_.find({set, number});
        return found != texts_.end() ? found->second : fallback;
    }
    void do_close(catalog) const override { ++closed; }

private:
    std::string name_;
    std::map<std::pair<int, int>, std::string> texts_;
};

std::size_t cache_size() {
    std::lock_guard<std::mutex> lock(rd::traits_cache_access::mutex());
    return rd::traits_cache_access::cache().size();
}

TEST(RegexCatalog, NoNameIsSetAndTheBuiltInTablesServe) {
    EXPECT_EQ(traits::catalog_setting(), "");
    numbered_messages* const m = new numbered_messages("any", {{{0, 3}, "$@"}});
    traits const t(std::locale(std::locale::classic(), m));
    EXPECT_EQ(m->opened, 0);
    EXPECT_EQ(t.syntax_type('@'), rd::syntax_char);
    EXPECT_EQ(t.error_string(2), "Invalid regular expression.");
}

TEST(RegexCatalog, ANamedCatalogGivesSyntaxErrorTextsAndClassNames) {
    // Built before the name is set: stays as it is, from the cache.
    std::locale const earlier(std::locale::classic(),
                              new numbered_messages("quelm-test-catalog", {{{0, 3}, "$@"}}));
    traits const before(earlier);
    named_catalog const named("quelm-test-catalog");
    EXPECT_EQ(traits::catalog_setting(), "quelm-test-catalog");
    numbered_messages* const m =
        new numbered_messages("quelm-test-catalog", {{{0, 3}, "$@"},  // end anchor: "@" as well
                                                     {{0, 6}, "*~"},  // star: "~" too
                                                     {{0, 9}, ""},    // open set: no character
                                                     {{0, 202}, "Bad pattern"},
                                                     {{0, 300}, "vowel"},  // alnum
                                                     {{0, 313}, "gap"},    // blank
                                                     {{1, 3}, "%"}});  // another set: never read
    traits const t(std::locale(std::locale::classic(), m));
    EXPECT_EQ(m->opened, 2);
    EXPECT_EQ(m->closed, 2);
    EXPECT_EQ(t.syntax_type('@'), rd::syntax_dollar);
    EXPECT_EQ(t.syntax_type('$'), rd::syntax_dollar);
    EXPECT_EQ(t.syntax_type('~'), rd::syntax_star);
    EXPECT_EQ(t.syntax_type('['), rd::syntax_char);
    EXPECT_EQ(t.syntax_type('%'), rd::syntax_char);
    EXPECT_EQ(t.syntax_type('('), rd::syntax_open_mark);  // defaults fill the rest
    EXPECT_EQ(t.error_string(2), "Bad pattern");
    EXPECT_EQ(t.error_string(7), "Unmatched [ or [^ in character class declaration.");
    std::string const vowel = "vowel", gap = "gap", alpha = "alpha";
    EXPECT_EQ(t.lookup_classname(vowel.data(), vowel.data() + vowel.size()), rd::mask_alnum);
    EXPECT_EQ(t.lookup_classname(gap.data(), gap.data() + gap.size()), rd::mask_blank);
    EXPECT_EQ(t.lookup_classname(alpha.data(), alpha.data() + alpha.size()), rd::mask_alpha);
    EXPECT_EQ(traits(earlier).syntax_type('@'), rd::syntax_char);
    EXPECT_EQ(traits(earlier).implementation(), before.implementation());
}

TEST(RegexCatalog, ACatalogThatCannotBeOpenedLeavesTheCacheUnchanged) {
    named_catalog const named("quelm-missing-catalog");
    std::locale const l(std::locale::classic(), new numbered_messages("another", {}));
    std::size_t const before = cache_size();
    try {
        traits const t(l);
        ADD_FAILURE() << "traits built over a catalog that cannot be opened";
    } catch (std::runtime_error const& e) {
        EXPECT_STREQ(e.what(), "Unable to open message catalog: quelm-missing-catalog");
        EXPECT_NE(dynamic_cast<quelm::exception const*>(&e), nullptr) << "thrown unwrapped";
    }
    EXPECT_EQ(cache_size(), before);
    // Once the name is cleared the same locale builds.
    rd::set_catalog_name_for_test(std::string());
    EXPECT_EQ(traits(l).syntax_type('('), rd::syntax_open_mark);
}

// The name read by catalog_setting while traits are built from other
// threads (the lock order is the cache's mutex, then the name's).
TEST(RegexCatalog, TheNameIsReadUnderItsOwnMutex) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([i] {
            for (int k = 0; k < 20; ++k) {
                if (i % 2)
                    (void)traits::catalog_setting();
                else
                    traits{std::locale(std::locale::classic(), new numbered_messages("x", {}))};
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(traits::catalog_setting(), "");
}

// A gettext catalog made by msgfmt, read through the runtime's facet.
class RegexGettextCatalog : public testing::Test {
protected:
    void SetUp() override {
        try {
            locale_ = std::locale("C.UTF-8");
        } catch (std::runtime_error const&) {
            GTEST_SKIP() << "no C.UTF-8 locale";
        }
        char pattern[] = "/tmp/quelm-regex-catalog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::string const messages = dir_ + "/C.UTF-8/LC_MESSAGES";
        ASSERT_EQ(std::system(("mkdir -p " + messages).c_str()), 0);
        std::ofstream(dir_ + "/regex.po")
            << "msgid \"\"\n"
               "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
               "\n"
               "msgid \"$\"\n"
               "msgstr \"$@\"\n"
               "\n"
               "msgid \"Invalid regular expression.\"\n"
               "msgstr \"Not a pattern.\"\n";
        std::string const make =
            "msgfmt -o " + messages + "/" + domain_ + ".mo " + dir_ + "/regex.po";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        ASSERT_NE(bindtextdomain(domain_.c_str(), dir_.c_str()), nullptr);
    }
    void TearDown() override {
        if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
    }

    std::locale locale_;
    std::string dir_;
    std::string const domain_ = "quelm-regex-test";
};

TEST_F(RegexGettextCatalog, ReplacesSyntaxStringsAndErrorTextsByTheirDefaultText) {
    named_catalog const named(domain_);
    traits const t(locale_);
    EXPECT_EQ(t.syntax_type('@'), rd::syntax_dollar);
    EXPECT_EQ(t.syntax_type('$'), rd::syntax_dollar);
    EXPECT_EQ(t.error_string(2), "Not a pattern.");
    EXPECT_EQ(t.error_string(3), "Invalid collation character.");

    // The parser reads the same map: "@" anchors at the end.
    std::locale const previous = std::locale::global(locale_);
    quelm::regex const e("b@");
    std::locale::global(previous);
    quelm::match_results<char> m;
    std::string const ends = "ab", inside = "ba";
    EXPECT_TRUE(quelm::regex_search(ends, m, e));
    EXPECT_FALSE(quelm::regex_search(inside, m, e));
}

TEST_F(RegexGettextCatalog, AMissingCatalogOpensWithNoMessages) {
    named_catalog const named("quelm-no-such-domain");
    traits const t(locale_);
    EXPECT_EQ(t.syntax_type('@'), rd::syntax_char);
    EXPECT_EQ(t.error_string(2), "Invalid regular expression.");
}

}  // namespace
