/*
 * Tests locale generation and the locale cache through two fake backends. One logs the options and
 * install calls that reach it, and the first tests compare that log with the settings made on the
 * generator. The other counts its installs and adds a facet carrying the locale name, so the cache
 * tests can tell a cached locale from a new build. Settings are made on the generator first;
 * generate then carries them to the backend.
 */
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/generator.hpp>
#include <quelm/locale/info.hpp>

#include "recording_backend.hpp"

namespace {

using namespace quelm::locale;
using locale_test::joined;
using locale_test::log_type;

// A generator over one recording backend; log() shows what reached it.
struct recorded_generator {
    recorded_generator() : gen(manager_with_recorder(log)) {}

    static localization_backend_manager manager_with_recorder(std::shared_ptr<log_type> const& log) {
        localization_backend_manager m;
        m.add_backend("r", locale_test::make_recording("r", log));
        return m;
    }

    // The install calls only, as "category type" pairs.
    std::string installs() const {
        std::string out;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test; the 10 characters of "r install " are then cut off.
        for (auto const& line : *log)
            if (line.rfind("r install ", 0) == 0) out += (out.empty() ? "" : ", ") + line.substr(10);
        return out;
    }
    std::string options() const {
        std::string out;
        // Everything that is not an install call is an option; cutting two characters drops the "r
        // " tag.
        for (auto const& line : *log)
            if (line.rfind("r install ", 0) != 0) out += (out.empty() ? "" : "; ") + line.substr(2);
        return out;
    }

    // Must stay declared before gen: members are built in this order, and building gen passes log
    // to the backend.
    std::shared_ptr<log_type> log = std::make_shared<log_type>();
    generator gen;
};

TEST(Generator, InstallsCategoriesThenCharacterTypesInOrder) {
    struct Case { std::uint32_t categories, characters; char const* want; };
    // Categories up to 0x40 are installed once for each selected character type, while 0x10000 and
    // 0x20000 are installed once with type 0, whatever the character types are. So 0x5 with 0x4
    // installs nothing: both categories need a character type, and 0x4 is none.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF,
         "0x1 1, 0x1 2, 0x2 1, 0x2 2, 0x4 1, 0x4 2, 0x8 1, 0x8 2, 0x10 1, 0x10 2, 0x20 1, "
         "0x20 2, 0x40 1, 0x40 2, 0x10000 0, 0x20000 0"},
        {0xFFFFFFFF, 0x2,
         "0x1 2, 0x2 2, 0x4 2, 0x8 2, 0x10 2, 0x20 2, 0x40 2, 0x10000 0, 0x20000 0"},
        {0x10000, 0xFFFFFFFF, "0x10000 0"},
        {0x10000, 0x0, "0x10000 0"},
        {0x30000, 0x1, "0x10000 0, 0x20000 0"},
        {0x2, 0x1, "0x2 1"},
        {0x0, 0xFFFFFFFF, ""},
        // Bits that name no category or character type are never passed on.
        {0xFFFEFF80, 0xFFFFFFFC, "0x20000 0"},
        {0x5, 0x4, ""},
    };
    for (auto const& c : cases) {
        recorded_generator r;
        r.gen.categories(category_t(c.categories));
        r.gen.characters(char_facet_t(c.characters));
        r.gen.generate("xx");
        EXPECT_EQ(r.installs(), c.want) << std::hex << c.categories << " " << c.characters;
    }
}

TEST(Generator, PassesOptionsBeforeInstallingEvenWithNoCategories) {
    recorded_generator r;
    r.gen.categories(category_t(0));
    r.gen.add_messages_domain("a");
    r.gen.add_messages_domain("b");
    r.gen.add_messages_domain("a");  // listed once
    r.gen.set_default_messages_domain("b");
    r.gen.add_messages_path("/p");
    r.gen.add_messages_path("/p");  // repeats kept
    r.gen.use_ansi_encoding(true);
    std::locale const result = r.gen.generate("de_DE.UTF-8");
    EXPECT_EQ(r.options(),
              "locale=de_DE.UTF-8; use_ansi_encoding=true; message_application=b; "
              "message_application=a; message_path=/p; message_path=/p");
    // Without categories there is no install call, so the classic base comes back unchanged.
    EXPECT_TRUE(result == std::locale::classic());
}

TEST(Generator, DefaultDomainMovesToTheFrontAndClearsEmptyTheLists) {
    recorded_generator r;
    r.gen.categories(category_t(0));
    for (char const* d : {"a", "b", "c"}) r.gen.add_messages_domain(d);
    r.gen.set_default_messages_domain("c");
    // A domain already listed moves, an unknown one is inserted: a, b, c becomes c, a, b and then
    // new, c, a, b.
    r.gen.set_default_messages_domain("new");
    r.gen.generate("");
    EXPECT_EQ(r.options(),
              "locale=; use_ansi_encoding=false; message_application=new; message_application=c; "
              "message_application=a; message_application=b");
    // Emptied so that the next comparison sees the second generate alone.
    r.log->clear();
    r.gen.add_messages_path("/x");
    r.gen.clear_domains();
    r.gen.clear_paths();
    r.gen.generate("n");
    EXPECT_EQ(r.options(), "locale=n; use_ansi_encoding=false");
}

TEST(Generator, SetterDefaults) {
    recorded_generator r;
    EXPECT_EQ(r.gen.categories(), category_t::all);
    EXPECT_EQ(static_cast<std::uint32_t>(r.gen.characters()), 0xFFFFFFFFu);
    EXPECT_FALSE(r.gen.use_ansi_encoding());
    EXPECT_FALSE(r.gen.locale_cache_enabled());
}

// Installs an info facet for the name, so that results can be told apart.
class info_backend : public localization_backend {
public:
    explicit info_backend(std::shared_ptr<std::atomic<int>> installs) : installs_(std::move(installs)) {}
    // The copy shares the counter through its pointer, so installs made by a clone show up in the
    // test's own counter.
    localization_backend* clone() const override { return new info_backend(*this); }
    void set_option(std::string const& n, std::string const& v) override {
        if (n == "locale") name_ = v;
    }
    void clear_options() override {}
    // Only the information category adds a facet and counts, so a full build raises the counter by
    // one. The count goes up before the throw, which lets a test count failed attempts too.
    std::locale install(std::locale const& base, category_t c, char_facet_t) override {
        if (c != category_t::information) return base;
        ++*installs_;
        if (name_ == "bad") throw std::invalid_argument("bad name");
        return util::create_info(base, name_ + suffix);
    }
    std::string suffix;

private:
    std::shared_ptr<std::atomic<int>> installs_;
    std::string name_;
};

struct info_generator {
    explicit info_generator(std::string const& suffix = "") {
        localization_backend_manager m;
        auto backend = std::make_unique<info_backend>(installs);
        backend->suffix = suffix;
        m.add_backend("i", std::move(backend));
        gen = std::make_unique<generator>(m);
    }
    std::shared_ptr<std::atomic<int>> installs = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<generator> gen;
};

// use_facet throws std::bad_cast when the locale has no info facet, so the information category
// must have been installed.
std::string name_of(std::locale const& loc) { return std::use_facet<info>(loc).name(); }

TEST(Generator, CacheIsKeyedByTheNameAlone) {
    info_generator g;
    g.gen->locale_cache_enabled(true);
    // Differs from the classic locale by one facet; the locale takes ownership of it.
    std::locale const other_base(std::locale::classic(), new std::numpunct<char>());
    std::locale const first = g.gen->generate("de_DE");
    std::locale const second = g.gen->generate(other_base, "de_DE");
    EXPECT_EQ(*g.installs, 1);
    EXPECT_TRUE(first == second);  // the very locale built on the first base
    g.gen->categories(category_t::calendar);  // later settings do not reach cached names
    // The calendar category alone would install no info facet and name_of would throw, so getting
    // the name proves that the cached locale was returned.
    EXPECT_EQ(name_of(g.gen->generate("de_DE")), "de_DE");
    g.gen->clear_cache();
    g.gen->categories(category_t::all);
    // Unnamed locales compare equal only when one is a copy of the other, so a difference here
    // means a new build.
    EXPECT_TRUE(g.gen->generate("de_DE") != first);
    EXPECT_EQ(*g.installs, 2);
}

TEST(Generator, DisablingTheCacheKeepsItsEntries) {
    info_generator g;
    g.gen->generate("a");  // cache off: nothing stored
    g.gen->locale_cache_enabled(true);
    std::locale const a = g.gen->generate("a");
    // One install with the cache off and one for the miss after turning it on.
    EXPECT_EQ(*g.installs, 2);
    g.gen->locale_cache_enabled(false);
    g.gen->generate("a");
    EXPECT_EQ(*g.installs, 3);
    g.gen->locale_cache_enabled(true);
    // The entry stored before the cache was turned off is found again, so the counter stays at 3.
    EXPECT_TRUE(g.gen->generate("a") == a);
    EXPECT_EQ(*g.installs, 3);
}

TEST(Generator, AFailingInstallCachesNothing) {
    info_generator g;
    g.gen->locale_cache_enabled(true);
    EXPECT_THROW(g.gen->generate("bad"), std::invalid_argument);
    EXPECT_THROW(g.gen->generate("bad"), std::invalid_argument);
    // The second call reached the backend again; a cached failure would have left the counter at
    // 1.
    EXPECT_EQ(*g.installs, 2);
}

TEST(Generator, TwoThreadsGeneratingOneNameBothGetIt) {
    info_generator g;
    g.gen->locale_cache_enabled(true);
    std::vector<std::thread> threads;
    std::vector<std::string> names(2);
    // Each thread keeps its locales until the join: the standard library
    // counts locale owners in code the thread sanitizer does not see, so the
    // last owner is left to this thread.
    std::vector<std::vector<std::locale>> kept(2);
    std::atomic<int> ready{0};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Each thread waits until both have started, which makes it likely that they ask for
            // the uncached name together.
            ++ready;
            while (ready < 2) {
            }
            for (int i = 0; i < 200; ++i) {
                // Each thread writes only to its own slot of kept and names, so the vectors need
                // no lock as long as they are not resized.
                kept[t].push_back(g.gen->generate("fr_FR"));
                names[t] = name_of(kept[t].back());
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(names[0], "fr_FR");
    EXPECT_EQ(names[1], "fr_FR");
    // Both may miss the cache at first; after that every call is a hit.
    EXPECT_GE(*g.installs, 1);
    EXPECT_LE(*g.installs, 2);
}

}  // namespace
