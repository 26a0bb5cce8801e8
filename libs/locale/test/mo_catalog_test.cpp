/*
 * Checks how message catalogs are found, validated, searched and converted to the encoding of a
 * locale. Most tests build MO files in memory with mo_writer, or read them from fixtures, and
 * serve them through the file_loader set in with_catalogs; facet then takes the message_format out
 * of the finished locale for lookups. FileSystemCatalogs uses real directories instead, to cover
 * the search order on disk. Several tests patch bytes or leave entries out of the hash table, so
 * they depend on the exact layout mo_writer::bytes produces.
 */
#include <quelm/locale/conv.hpp>
#include <quelm/locale/gnu_gettext.hpp>
#include <quelm/locale/message.hpp>
#include <quelm/locale/util/encoding.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace gg = quelm::locale::gnu_gettext;
using quelm::locale::message_format;

std::string const fixtures = QUELM_CATALOG_FIXTURES;

// A file that cannot be opened yields an empty vector, so a missing fixture shows up later as
// failed lookups and not as an error here.
std::vector<char> read_file(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Writes an MO file: the entries in the order given (the header entry
// first), a hash table of `hash_size` slots (0 for none) into which every
// entry except those of `unhashed` is entered, and words in the chosen byte
// order.
struct mo_writer {
    // Keys and values may hold NUL bytes: a plural key is "id\0plural id", and its value lists the
    // forms with NULs between them. A context is put before the id with the byte 4. Nothing sorts
    // the entries, so the caller's order is the file's order.
    std::vector<std::pair<std::string, std::string>> entries;
    // From 3 up, the size should be a prime no smaller than the number of hashed entries;
    // otherwise the probe loop in bytes() may find no free slot and never end.
    std::uint32_t hash_size = 7;
    bool big_endian = false;
    // Indices into entries. Such an entry is still in the key and value tables, so only a search
    // that reads those tables can find it.
    std::vector<std::size_t> unhashed;

    // The hash MO files use; it has to agree with the reader's, or in-place lookups miss. Each
    // byte is added after a shift by 4: "ab" gives 0x61, then 0x610 + 0x62 = 0x672. Bytes are
    // taken as unsigned, so non-ASCII text hashes the same where char is signed.
    static std::uint32_t hash(std::string const& s) {
        std::uint32_t h = 0;
        for (unsigned char c : s) {
            h = (h << 4) + c;
            // Once the top four bits are in use they are folded back into bits 4 to 7 and cleared,
            // so the result stays below 2^28 and the next shift loses nothing.
            if (std::uint32_t g = h & 0xF0000000u) h = (h ^ (g >> 24)) & ~0xF0000000u;
        }
        return h;
    }

    std::vector<char> bytes() const {
        std::uint32_t const n = std::uint32_t(entries.size());
        // The header is seven words, 28 bytes, and each table entry is a length and an offset, 8
        // bytes. With three entries the key table starts at 28, the value table at 52 and the hash
        // table at 76; RefusesMalformedFiles repeats this arithmetic.
        std::uint32_t const keys = 28, values = keys + 8 * n, table = values + 8 * n;
        std::vector<std::uint32_t> slots(hash_size < 3 ? hash_size : hash_size, 0);
        // The step below is taken modulo hash_size - 2, which is zero for a size of 2, so sizes 1
        // and 2 get slots that stay empty.
        if (hash_size >= 3) {
            for (std::uint32_t i = 0; i < n; ++i) {
                if (std::count(unhashed.begin(), unhashed.end(), i)) continue;
                std::string const& key = entries[i].first;
                // Only the id up to the first NUL is hashed, since a lookup knows the singular id
                // but not the plural one stored behind it. Without a NUL, find returns npos and
                // the whole key is used.
                std::uint32_t const h = hash(key.substr(0, key.find('\0')));
                // Double hashing: 0x672 is 1650, so with 7 slots it starts at 1650 % 7 = 5 with
                // step 1 + 1650 % 5 = 1, and would try slots 5, 6, 0 and so on.
                std::uint32_t idx = h % hash_size, step = 1 + h % (hash_size - 2);
                while (slots[idx]) idx = (idx + step) % hash_size;
                // Slots hold the entry index plus one, because 0 marks a free slot.
                slots[idx] = i + 1;
            }
        }
        // Offsets count from the start of the file, so the strings begin after the last slot: with
        // three entries and seven slots, at 76 + 28 = 104.
        std::uint32_t strings = table + 4 * std::uint32_t(slots.size());
        // The order of these words fixes the byte positions the malformed-file tests patch: 8 is
        // the string count, 12 the key table, 16 the value table, 20 the hash size and 24 the hash
        // table.
        std::vector<std::uint32_t> words = {0x950412de, 0, n, keys, values, hash_size, table};
        std::string blob;
        std::vector<std::uint32_t> key_words, value_words;
        for (auto const& [k, v] : entries) {
            // The length leaves out the closing NUL but counts NULs inside the text. The offset
            // has to be taken before the string is appended to blob.
            key_words.insert(key_words.end(), {std::uint32_t(k.size()), strings + std::uint32_t(blob.size())});
            blob += k + '\0';
            value_words.insert(value_words.end(), {std::uint32_t(v.size()), strings + std::uint32_t(blob.size())});
            blob += v + '\0';
        }
        words.insert(words.end(), key_words.begin(), key_words.end());
        words.insert(words.end(), value_words.begin(), value_words.end());
        words.insert(words.end(), slots.begin(), slots.end());
        std::vector<char> out;
        // Only the words depend on the byte order; the strings are copied as they are. A reader
        // tells the order from how the magic number comes out.
        for (std::uint32_t w : words)
            for (int b = 0; b < 4; ++b)
                out.push_back(char(w >> (big_endian ? 24 - 8 * b : 8 * b)));
        out.insert(out.end(), blob.begin(), blob.end());
        return out;
    }
};

std::string const utf8_header = "Content-Type: text/plain; charset=UTF-8\n";

// A facet over catalogs served from memory: file name -> bytes.
template <class CharT>
std::locale with_catalogs(std::map<std::string, std::vector<char>> files,
                          std::vector<std::string> const& domains,
                          std::string const& encoding = "UTF-8") {
    // The language and path set here fix the names the loader is asked for: domain "d" is looked
    // up as /cat/ru/LC_MESSAGES/d.mo, and keys of files must be spelled that way.
    gg::messages_info info;
    info.language = "ru";
    info.encoding = encoding;
    for (auto const& d : domains) info.domains.emplace_back(d);
    info.paths = {"/cat"};
    // The map is captured by value, so the loader does not depend on the parameter's lifetime. An
    // empty vector is the answer for a file that does not exist.
    info.file_loader = [files](std::string const& name, std::string const&) {
        auto const it = files.find(name);
        return it == files.end() ? std::vector<char>() : it->second;
    };
    return std::locale(std::locale::classic(), gg::create_messages_facet<CharT>(info));
}

std::locale with_catalog(std::vector<char> bytes, std::string const& domain = "d",
                         std::string const& encoding = "UTF-8") {
    // A domain may carry its key encoding, as in "d/ISO-8859-1"; the file is named by the part
    // before the slash only.
    std::string const name = domain.substr(0, domain.find('/'));
    return with_catalogs<char>({{"/cat/ru/LC_MESSAGES/" + name + ".mo", std::move(bytes)}},
                               {domain}, encoding);
}

template <class CharT>
message_format<CharT> const& facet(std::locale const& loc) {
    // The reference lasts only as long as some locale holds the facet, so callers keep the locale
    // in a variable. use_facet throws std::bad_cast if the facet is absent.
    return std::use_facet<message_format<CharT>>(loc);
}

// Building a std::string from a null pointer is undefined, and a missing translation is null; the
// marker makes it comparable and readable in failure output.
std::string str(char const* p) { return p ? p : "<null>"; }

// UTF-8 to code points, for the well-formed texts of the tests.
std::wstring widen(std::string const& s) {
    std::wstring out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char const b = s[i];
        // The lead byte tells how many continuation bytes follow: below 0x80 none, below 0xE0 one,
        // below 0xF0 two, otherwise three.
        int const extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The mask removes the length bits of the lead byte. For D0 9F, extra is 1 and the mask
        // 0x1F: 0xD0 leaves 0x10, shifted by 6 that is 0x400, and 0x1F from the second byte makes
        // U+041F.
        std::uint32_t cp = extra ? b & (0x3F >> extra) : b;
        for (int k = 1; k <= extra; ++k) cp = cp << 6 | (s[i + k] & 0x3F);
        out += wchar_t(cp);
        i += 1 + extra;
    }
    return out;
}

TEST(MessagesInfo, SearchOrder) {
    gg::messages_info info;
    info.language = "en";
    info.country = "US";
    info.variant = "euro";
    info.paths = {"a", "b"};
    // The folder counts before the path: each folder name is tried in all paths before a less
    // specific one is used. A variant outranks a country, so en@euro comes ahead of en_US.
    std::vector<std::string> const want = {
        "a/en_US@euro/LC_MESSAGES", "b/en_US@euro/LC_MESSAGES", "a/en@euro/LC_MESSAGES",
        "b/en@euro/LC_MESSAGES",    "a/en_US/LC_MESSAGES",      "b/en_US/LC_MESSAGES",
        "a/en/LC_MESSAGES",         "b/en/LC_MESSAGES",
    };
    EXPECT_EQ(info.get_catalog_paths(), want);

    // Without a language there is no folder name to build, so the other fields alone give no
    // search path.
    info.language.clear();
    EXPECT_TRUE(info.get_lang_folders().empty());
    EXPECT_TRUE(info.get_catalog_paths().empty());
}

TEST(MessagesInfo, FoldersNeverLeaveTheirDirectory) {
    struct Case {
        char const* language;
        char const* country;
        char const* variant;
        std::vector<std::string> want;
    };
    // An unusable country or variant removes just the folders that would contain it, and the rest
    // remain: country ".." still leaves xx@v and xx. An unusable language removes all of them.
    Case const cases[] = {
        {"xx", "YY", "../../x", {"xx_YY", "xx"}},
        {"xx", "YY", "a/b", {"xx_YY", "xx"}},
        {"xx", "YY", "a\\b", {"xx_YY", "xx"}},
        {"xx", "..", "v", {"xx@v", "xx"}},
        {"xx", "Y/Y", "", {"xx"}},
        {"..", "YY", "v", {}},
        {"x/x", "", "", {}},
    };
    for (auto const& c : cases) {
        gg::messages_info info;
        info.language = c.language;
        info.country = c.country;
        info.variant = c.variant;
        EXPECT_EQ(info.get_lang_folders(), c.want) << c.language << "_" << c.country << "@" << c.variant;
    }

    // Such a name from the environment is refused before it names a folder.
    char const* old = std::getenv("LANG");
    // Copied before the change, because setenv may invalidate the pointer getenv returned.
    std::string const saved = old ? old : "";
    setenv("LANG", "xx_YY@../../x", 1);
    // POSIX gives LC_ALL and LC_CTYPE precedence over LANG, so a value in either could hide the
    // name under test.
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    quelm::locale::util::locale_data data;
    EXPECT_FALSE(data.parse(quelm::locale::util::get_system_locale()));
    EXPECT_EQ(data.variant().find(".."), std::string::npos);
    if (old) setenv("LANG", saved.c_str(), 1); else unsetenv("LANG");
}

TEST(MessagesInfo, DomainText) {
    // The text is split at the first slash only, so "a/b/c" is domain a with encoding "b/c".
    // Without a slash the encoding is UTF-8.
    gg::messages_info::domain const plain("app"), named("app/ISO-8859-1"), two("a/b/c");
    EXPECT_EQ(plain.name + "|" + plain.encoding, "app|UTF-8");
    EXPECT_EQ(named.name + "|" + named.encoding, "app|ISO-8859-1");
    EXPECT_EQ(two.name + "|" + two.encoding, "a|b/c");
}

class FileSystemCatalogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directory. The removal that follows clears what an interrupted run with the same
        // id left behind.
        root_ = std::filesystem::temp_directory_path() /
                ("quelm_catalogs_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    // Installs a fixture as the catalog of domain d. copy_file without options fails if the target
    // exists, so a test can fill each folder only once.
    void place(std::string const& where, std::string const& fixture) {
        std::filesystem::create_directories(root_ / where);
        std::filesystem::copy_file(fixtures + "/" + fixture, root_ / where / "d.mo");
    }
    // Builds a new locale on each call, so catalogs placed since the previous call are seen. The
    // roots are passed in the order a, b, which decides between equally specific folders.
    std::string translate(std::string const& name) {
        std::locale const loc = gg::install_messages_facet(
            std::locale::classic(), quelm::locale::char_facet_t::narrow,
            quelm::locale::util::locale_data(name), {"d"}, {(root_ / "a").string(), (root_ / "b").string()});
        // The text is copied into a string while loc is alive; the pointer belongs to the facet
        // and must not outlive it.
        return str(facet<char>(loc).get(0, nullptr, "where"));
    }
    std::filesystem::path root_;
};

TEST_F(FileSystemCatalogs, FirstCatalogAlongTheSearchOrderWins) {
    EXPECT_EQ(translate("en_US.UTF-8@euro"), "<null>");
    // Each step adds a catalog one place or more ahead of the previous winner, and the two
    // fixtures alternate, so a wrong order shows as the old text.
    place("b/en/LC_MESSAGES", "second.mo");
    EXPECT_EQ(translate("en_US.UTF-8@euro"), "second");
    place("a/en/LC_MESSAGES", "first.mo");
    EXPECT_EQ(translate("en_US.UTF-8@euro"), "first");
    place("b/en_US/LC_MESSAGES", "second.mo");
    EXPECT_EQ(translate("en_US.UTF-8@euro"), "second");
    place("b/en@euro/LC_MESSAGES", "first.mo");
    EXPECT_EQ(translate("en_US.UTF-8@euro"), "first");
    place("b/en_US@euro/LC_MESSAGES", "second.mo");
    EXPECT_EQ(translate("en_US.UTF-8@euro"), "second");
    // Without the variant the variant folders are not searched.
    EXPECT_EQ(translate("en_US.UTF-8"), "second");
    // No country is given, so the en_US folders are not candidates and a/en is the first match.
    EXPECT_EQ(translate("en.UTF-8"), "first");
    EXPECT_EQ(translate("de_DE.UTF-8"), "<null>");
}

TEST_F(FileSystemCatalogs, EmptyFilesAndNonFilesAreSkipped) {
    // The three unusable candidates, an empty file, a directory and a FIFO, all come before b/en
    // in the search order: a/en_US, b/en_US, a/en, b/en. Each has to be passed over to reach the
    // good catalog.
    std::filesystem::create_directories(root_ / "a/en/LC_MESSAGES");
    std::ofstream(root_ / "a/en/LC_MESSAGES/d.mo").close();
    std::filesystem::create_directories(root_ / "a/en_US/LC_MESSAGES/d.mo");
    std::filesystem::create_directories(root_ / "b/en_US/LC_MESSAGES");
    // Opening a FIFO for reading blocks until a writer appears, so a loader that opened it in the
    // ordinary way would hang here instead of failing.
    ASSERT_EQ(::mkfifo((root_ / "b/en_US/LC_MESSAGES/d.mo").c_str(), 0600), 0);
    place("b/en/LC_MESSAGES", "second.mo");
    EXPECT_EQ(translate("en_US.UTF-8"), "second");
}

// The same lookups on a msgfmt catalog in both byte orders, narrow (searched
// in place) and wide (converted).
TEST(MoCatalog, LooksUpRealCatalogsInBothByteOrders) {
    struct Case {
        char const* context;
        char const* id;
        std::int64_t n;  // -1000: no plural lookup
        char const* want;
    };
    // The Russian rule is visible in the counts: 1 and 21 take the first form, 3 the second and 11
    // the third. A plural entry looked up without a count gives its first form. A context is part
    // of the key, so "Open" differs with and without "verb", and "{1} message" is not found
    // without "mail".
    Case const cases[] = {
        {nullptr, "Hello", -1000, "Привет"},
        {nullptr, "Open", -1000, "Открыть"},
        {"verb", "Open", -1000, "Открой"},
        {"noun", "Open", -1000, nullptr},
        {nullptr, "Größe", -1000, "Размер"},
        {nullptr, "Missing", -1000, nullptr},
        {nullptr, "{1} files", -1000, nullptr},  // a plural id is not a key
        {nullptr, "{1} file", 1, "{1} файл"},
        {nullptr, "{1} file", 3, "{1} файла"},
        {nullptr, "{1} file", 11, "{1} файлов"},
        {nullptr, "{1} file", 21, "{1} файл"},
        {nullptr, "{1} file", -1000, "{1} файл"},
        {"mail", "{1} message", 2, "{1} письма"},
        {"mail", "{1} message", 5, "{1} писем"},
        {nullptr, "{1} message", 5, nullptr},
    };
    for (char const* file : {"app.mo", "app-big.mo"}) {
        // Both fixtures are served under the name app.mo, because the name follows from the
        // domain; only the bytes differ between the rounds.
        std::map<std::string, std::vector<char>> const files = {
            {"/cat/ru/LC_MESSAGES/app.mo", read_file(fixtures + "/" + file)}};
        std::locale const narrow = with_catalogs<char>(files, {"app"});
        std::locale const wide = with_catalogs<wchar_t>(files, {"app"});
        for (auto const& c : cases) {
            auto const& f = facet<char>(narrow);
            char const* got = c.n == -1000 ? f.get(0, c.context, c.id) : f.get(0, c.context, c.id, c.n);
            EXPECT_EQ(str(got), str(c.want)) << file << " " << c.id << " n=" << c.n;

            auto const& w = facet<wchar_t>(wide);
            // The converted strings are kept in named variables because the lookup takes raw
            // pointers into them. A missing context is passed on as null, as in the narrow call.
            std::wstring const context = c.context ? widen(c.context) : L"";
            std::wstring const id = widen(c.id);
            wchar_t const* wctx = c.context ? context.c_str() : nullptr;
            wchar_t const* wgot = c.n == -1000 ? w.get(0, wctx, id.c_str())
                                               : w.get(0, wctx, id.c_str(), c.n);
            EXPECT_EQ(wgot ? std::wstring(wgot) : L"<null>", c.want ? widen(c.want) : L"<null>")
                << "wide " << file << " " << c.id << " n=" << c.n;
        }
    }
}


// Gives the message of the std::runtime_error raised while the facet is built, or "loaded". Other
// exception types pass through and fail the test.
std::string load_error(std::vector<char> bytes) {
    try {
        with_catalog(std::move(bytes));
    } catch (std::runtime_error const& e) {
        return e.what();
    }
    return "loaded";
}

// Overwrites one word in little-endian order, which matches base since mo_writer writes that order
// by default. The caller must keep at + 4 within the vector.
void put_word(std::vector<char>& bytes, std::size_t at, std::uint32_t w) {
    for (int b = 0; b < 4; ++b) bytes[at + b] = char(w >> 8 * b);
}

TEST(MoCatalog, RefusesMalformedFiles) {
    mo_writer good;
    good.entries = {{"", utf8_header}, {"a", "b"}, {"c", "d"}};
    std::vector<char> const base = good.bytes();
    auto patched = [&](std::size_t at, std::uint32_t w) {
        std::vector<char> b = base;
        put_word(b, at, w);
        return b;
    };
    // One byte less than the 28-byte header, though long enough for the magic number to be read,
    // so the failure is about the size and not the magic.
    std::vector<char> magic27(base.begin(), base.begin() + 27);
    // Positions within base, equal to those bytes() computes for three entries: 28, 52 and 76. In
    // either string table, entry i has its length at 8 * i and its offset 4 bytes further, so
    // values + 12 is the offset of the value "b".
    std::uint32_t const keys = 28, values = keys + 8 * 3, table = values + 8 * 3;
    struct Case {
        char const* what;
        std::vector<char> bytes;
        char const* want;
    };
    std::string const no_charset = "Plural-Forms: nplurals=2; plural=(n != 1);\n";
    mo_writer without_charset;
    without_charset.entries = {{"", no_charset}, {"a", "b"}};
    // With no entries at all there is no header entry, and so no charset: the same error as for a
    // header that lacks one.
    mo_writer empty;
    // Several rows aim at 32-bit overflow: a key table at 0xFFFFFFF8 plus its 24 bytes wraps to
    // 16, which looks like it fits, so the bounds must be checked in a way that cannot wrap. Slot
    // value 4 is one more than the three strings allow. A hash table 8 bytes before the end has no
    // room for seven slots of 4 bytes.
    Case const cases[] = {
        {"3 bytes", {'\xde', '\x12', '\x04'}, "invalid 'mo' file format - the file is too short"},
        {"27 bytes", magic27, "Bad mo-file format"},
        {"magic", patched(0, 0x12345678), "Invalid file format - invalid magic number"},
        {"no charset", without_charset.bytes(), "Invalid mo-format, encoding is not specified"},
        {"no strings", empty.bytes(), "Invalid mo-format, encoding is not specified"},
        {"hash size 0xFFFFFFFF", patched(20, 0xFFFFFFFF), "Bad mo-file format"},
        {"hash past the end", patched(24, std::uint32_t(base.size()) - 8), "Bad mo-file format"},
        {"hash slot past the strings", patched(table, 4), "Bad mo-file format"},
        {"string count 2^32-1", patched(8, 0xFFFFFFFF), "Bad mo-file format"},
        {"key table wraps in 32 bits", patched(12, 0xFFFFFFF8), "Bad mo-file format"},
        {"value table past the end", patched(16, std::uint32_t(base.size())), "Bad mo-file format"},
        {"string length", patched(keys + 8, 0xFFFFFFF0), "Bad mo-file format"},
        {"string offset wraps", patched(values + 12, 0xFFFFFFFF), "Bad mo-file format"},
        {"string ends past the file", patched(values + 16, std::uint32_t(base.size()) - 1),
         "Bad mo-file format"},
        {"intact", base, "loaded"},
    };
    for (auto const& c : cases) EXPECT_EQ(load_error(c.bytes), c.want) << c.what;

    // The big-endian form of a header field is read as such.
    mo_writer big = good;
    big.big_endian = true;
    std::vector<char> b = big.bytes();
    // Bytes 20 to 23 are the hash size. The expected message also shows that the swapped magic was
    // accepted; otherwise the error would name the magic number.
    b[20] = b[21] = b[22] = b[23] = '\xff';
    EXPECT_EQ(load_error(b), "Bad mo-file format");
}

TEST(MoCatalog, ReadsHeaderFields) {
    struct Case {
        std::string header;
        std::int64_t n;
        char const* want;  // the form chosen from "one", "two", "three"
    };
    std::string const ct = "Content-Type: text/plain; charset=UTF-8\n";
    // The rule may end with a semicolon, with \r\n or with the header itself, and neither nplurals
    // nor a Content-Type line is needed. In the fifth row n = 9 is above 5 and picks form 2,
    // "three".
    Case const cases[] = {
        {ct + "Plural-Forms: nplurals=2; plural=(n != 1);\n", 1, "one"},
        {ct + "Plural-Forms: nplurals=2; plural=(n != 1);\n", 0, "two"},
        {ct + "Plural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2\r\n", 2, "two"},
        {ct + "Plural-Forms: nplurals=3; plural=n==1 ? 0 : n==2 ? 1 : 2", 7, "three"},
        {"Plural-Forms: plural=n>5 ? 2 : 0;\ncharset=UTF-8;more", 9, "three"},
        // No rule, or one that does not compile: form 0 for 1, else form 1.
        {ct, 1, "one"},
        {ct, 5, "two"},
        {ct + "Plural-Forms: nplurals=3; plural=n = 2;\n", 2, "two"},
        {ct + "Plural-Forms: plural=((((n;\n", 1, "one"},
    };
    for (auto const& c : cases) {
        mo_writer w;
        // The explicit lengths, 4 and 13, keep the NUL bytes that would otherwise end the
        // literals. The key is "x" with plural id "xs", and the value holds the three forms.
        w.entries = {{"", c.header}, {std::string("x\0xs", 4), std::string("one\0two\0three", 13)}};
        std::locale const loc = with_catalog(w.bytes());
        EXPECT_EQ(str(facet<char>(loc).get(0, nullptr, "x", c.n)), c.want) << c.header << " n=" << c.n;
    }
}

// Entry 2 is left out of the hash table: found only when the catalog was
// converted into a map, not when it is searched in place.
TEST(MoCatalog, SearchesInPlaceOnlyWhenNothingNeedsConversion) {
    struct Case {
        char const* domain;
        char const* locale_encoding;
        char const* key;  // entry 2's key, in the catalog's UTF-8
        char const* lookup;  // the same key in the domain's key encoding
        std::uint32_t hash_size;
        bool in_place;
    };
    // A catalog can be searched in place if the locale uses the catalog's encoding, the keys read
    // the same in the domain's key encoding, and there is a hash table of at least 3 slots. "utf8"
    // counts as UTF-8. A Latin-1 domain allows it for "plain" but not for a key with other
    // characters, and the byte 0x7F already counts as one of those.
    Case const cases[] = {
        {"d", "UTF-8", "plain", "plain", 7, true},
        {"d", "utf8", "Gr\xc3\xb6\xc3\x9f" "e", "Gr\xc3\xb6\xc3\x9f" "e", 7, true},
        {"d/ISO-8859-1", "UTF-8", "plain", "plain", 7, true},
        {"d/ISO-8859-1", "UTF-8", "Gr\xc3\xb6\xc3\x9f" "e", "Gr\xf6\xdf" "e", 7, false},
        {"d/ISO-8859-1", "UTF-8", "del\x7f", "del\x7f", 7, false},
        {"d", "ISO-8859-1", "plain", "plain", 7, false},
        {"d", "UTF-8", "plain", "plain", 0, false},
        {"d", "UTF-8", "plain", "plain", 1, false},
        {"d", "UTF-8", "plain", "plain", 2, false},
    };
    for (auto const& c : cases) {
        mo_writer w;
        w.entries = {{"", utf8_header}, {"hashed", "yes"}, {c.key, "found"}};
        w.hash_size = c.hash_size;
        // Index 2 is the entry under test. Its absence from the hash table makes the two search
        // methods distinguishable from outside.
        w.unhashed = {2};
        std::locale const loc = with_catalog(w.bytes(), c.domain, c.locale_encoding);
        auto const& f = facet<char>(loc);
        // Entry 1 is hashed and must be found either way; this separates a catalog that was not
        // loaded from one searched in place.
        EXPECT_EQ(str(f.get(0, nullptr, "hashed")), "yes") << c.domain << " " << c.key;
        EXPECT_EQ(str(f.get(0, nullptr, c.lookup)), c.in_place ? "<null>" : "found")
            << c.domain << " " << c.key << " in " << c.locale_encoding << ", hash size " << c.hash_size;
    }

    // A last string without its NUL inside the file is not handed out in
    // place, where callers read translations up to their NUL.
    mo_writer w;
    w.entries = {{"", utf8_header}, {"hashed", "yes"}, {"plain", "found"}};
    w.unhashed = {2};
    std::vector<char> bytes = w.bytes();
    // Removes the NUL that ends the value "found". The stated length still fits the file, so it
    // loads, and finding the unhashed entry proves that it was converted into a map.
    bytes.pop_back();
    std::locale const loc = with_catalog(bytes);
    EXPECT_EQ(str(facet<char>(loc).get(0, nullptr, "plain")), "found");
    EXPECT_EQ(str(facet<char>(loc).get(0, nullptr, "hashed")), "yes");
}

TEST(MoCatalog, ConvertsTranslationsToTheLocaleEncoding) {
    // The fixture's text is in Latin-1 and the locale's encoding is UTF-8, so the one-byte letters
    // F6 and DF must come back as two bytes each.
    std::locale const latin_in_utf8 =
        with_catalogs<char>({{"/cat/ru/LC_MESSAGES/d.mo", read_file(fixtures + "/latin1.mo")}}, {"d"});
    EXPECT_EQ(str(facet<char>(latin_in_utf8).get(0, nullptr, "Size")), "Gr\xc3\xb6\xc3\x9f" "e");

    std::locale const utf8_in_latin = with_catalogs<char>(
        {{"/cat/ru/LC_MESSAGES/d.mo", read_file(fixtures + "/app.mo")}}, {"d"}, "ISO-8859-1");
    // Cyrillic has no Latin-1 form and is dropped; the plural forms stay apart.
    EXPECT_EQ(str(facet<char>(utf8_in_latin).get(0, nullptr, "{1} file", 5)), "{1} ");
    // All letters of this translation are dropped, which leaves an empty text, and an empty text
    // counts as untranslated.
    EXPECT_EQ(str(facet<char>(utf8_in_latin).get(0, nullptr, "Hello")), "<null>");

    std::locale const wide =
        with_catalogs<wchar_t>({{"/cat/ru/LC_MESSAGES/d.mo", read_file(fixtures + "/latin1.mo")}}, {"d"});
    wchar_t const* got = facet<wchar_t>(wide).get(0, nullptr, L"Size");
    EXPECT_EQ(got ? std::wstring(got) : L"<null>", L"Gr\u00f6\u00dfe");

    // A wide catalog stops at text it cannot convert.
    mo_writer bad;
    // 0xC3 announces a continuation byte, but "(" is not one, so this value is malformed UTF-8.
    bad.entries = {{"", utf8_header}, {"a", "\xc3("}};
    auto const files = std::map<std::string, std::vector<char>>{{"/cat/ru/LC_MESSAGES/d.mo", bad.bytes()}};
    EXPECT_THROW(with_catalogs<wchar_t>(files, {"d"}), quelm::locale::conv::conversion_error);
    // A narrow one drops it.
    std::locale const narrow = with_catalogs<char>(files, {"d"}, "UTF-16LE");
    // UTF-16LE text has zero bytes inside, so the result is not compared as a C string; it is
    // enough that the entry survived.
    EXPECT_NE(facet<char>(narrow).get(0, nullptr, "a"), nullptr);
}

TEST(MoCatalog, EmptyAndMissingFormsAreUntranslated) {
    // With 7 slots the narrow catalog is searched in place, with 0 it is converted into a map;
    // both must give the same answers.
    for (std::uint32_t hash_size : {7u, 0u}) {
        mo_writer w;
        // The rule is meant to leave the range of forms: n up to 4 selects form n, 5 to 9 give -1,
        // and 10 or more give form 2, though the entries have two forms at most.
        w.entries = {{"", utf8_header + "Plural-Forms: nplurals=2; plural=n > 9 ? 2 : n > 4 ? -1 : n;\n"},
                     {"empty", ""},
                     {std::string("f\0fs", 4), std::string("one\0two", 7)},
                     {std::string("g\0gs", 4), std::string("one\0", 4)},
                     {"ctx\x04id", "with context"}};
        w.hash_size = hash_size;
        std::vector<char> const bytes = w.bytes();
        auto const files = std::map<std::string, std::vector<char>>{{"/cat/ru/LC_MESSAGES/d.mo", bytes}};
        std::locale const narrow = with_catalogs<char>(files, {"d"});
        std::locale const wide = with_catalogs<wchar_t>(files, {"d"});
        struct Case {
            char const* id;
            std::int64_t n;  // -1000: no plural lookup
            char const* want;
        };
        // For "f", 0 and 1 select "one" and "two", 2 and 10 both ask for form 2, which does not
        // exist, and give null. At 5 the result -1 falls back to form 0. For "g", form 1 is
        // present but empty and gives null. "id" exists only under the context "ctx".
        Case const cases[] = {
            {"empty", -1000, nullptr}, {"empty", 1, nullptr}, {"f", 0, "one"},   {"f", 1, "two"},
            {"f", 10, nullptr},        {"f", 5, "one"},       {"f", 2, nullptr}, {"g", 1, nullptr},
            {"g", 0, "one"},           {"id", -1000, nullptr},
        };
        for (auto const& c : cases) {
            auto const& f = facet<char>(narrow);
            char const* got = c.n == -1000 ? f.get(0, nullptr, c.id) : f.get(0, nullptr, c.id, c.n);
            EXPECT_EQ(str(got), str(c.want)) << c.id << " n=" << c.n << " hash " << hash_size;
            auto const& wf = facet<wchar_t>(wide);
            std::wstring const id = widen(c.id);
            wchar_t const* wgot = c.n == -1000 ? wf.get(0, nullptr, id.c_str()) : wf.get(0, nullptr, id.c_str(), c.n);
            EXPECT_EQ(wgot ? std::wstring(wgot) : L"<null>", c.want ? widen(c.want) : L"<null>")
                << "wide " << c.id << " n=" << c.n;
        }
        EXPECT_EQ(str(facet<char>(narrow).get(0, "ctx", "id")), "with context");
    }
}

TEST(MoCatalog, Domains) {
    mo_writer a, b;
    a.entries = {{"", utf8_header}, {"k", "from a"}};
    b.entries = {{"", utf8_header}, {"k", "from b"}};
    // Domain ids are positions in this list, 0 to 3. "a" occurs twice with different key
    // encodings, and "none" has no file.
    std::locale const loc = with_catalogs<char>(
        {{"/cat/ru/LC_MESSAGES/a.mo", a.bytes()}, {"/cat/ru/LC_MESSAGES/b.mo", b.bytes()}},
        {"a", "b", "a/ISO-8859-1", "none"});
    auto const& f = facet<char>(loc);
    EXPECT_EQ(f.domain("a"), 2);  // the later of two domains of one name
    EXPECT_EQ(f.domain("b"), 1);
    EXPECT_EQ(f.domain("none"), 3);
    EXPECT_EQ(f.domain("other"), -1);
    // Id 0 still serves its own catalog although the name "a" now resolves to id 2.
    EXPECT_EQ(str(f.get(0, nullptr, "k")), "from a");
    EXPECT_EQ(str(f.get(1, nullptr, "k")), "from b");
    // A domain without a file keeps its id, so the ids after it would not shift; its lookups
    // simply find nothing.
    EXPECT_EQ(str(f.get(3, nullptr, "k")), "<null>");
    // Ids outside 0 to 3 must give null and not index past the domains; -1 matters most, being
    // what domain() returns for an unknown name.
    for (int id : {-1, 4, 1000}) {
        EXPECT_EQ(f.get(id, nullptr, "k"), nullptr) << id;
        EXPECT_EQ(f.get(id, nullptr, "k", 1), nullptr) << id;
    }

    gg::messages_info nothing;
    // An empty language gives no catalog paths, so no file is sought, and the facet is still
    // usable with no translations.
    nothing.language.clear();
    nothing.domains.emplace_back("a");
    nothing.paths = {"/cat"};
    std::locale const empty(std::locale::classic(), gg::create_messages_facet<char>(nothing));
    EXPECT_EQ(facet<char>(empty).get(0, nullptr, "k"), nullptr);
}

TEST(Gettext, TranslatesOrFallsBack) {
    // "app" is the default domain with id 0. "other" has no catalog and is there for its Latin-1
    // key encoding.
    std::locale const loc = with_catalogs<char>(
        {{"/cat/ru/LC_MESSAGES/app.mo", read_file(fixtures + "/app.mo")}}, {"app", "other/ISO-8859-1"});
    using namespace quelm::locale;
    EXPECT_EQ(gettext("Hello", loc), "Привет");
    EXPECT_EQ(gettext("Bye", loc), "Bye");
    EXPECT_EQ(ngettext("{1} file", "{1} files", 2, loc), "{1} файла");
    // Without a translation the choice between the two ids follows the English rule: the singular
    // for 1, the plural for other counts.
    EXPECT_EQ(ngettext("{1} day", "{1} days", 1, loc), "{1} day");
    EXPECT_EQ(ngettext("{1} day", "{1} days", 2, loc), "{1} days");
    EXPECT_EQ(pgettext("verb", "Open", loc), "Открой");
    EXPECT_EQ(npgettext("mail", "{1} message", "{1} messages", 1, loc), "{1} письмо");
    EXPECT_EQ(dgettext("app", "Open", loc), "Открыть");
    EXPECT_EQ(dgettext("nowhere", "Open", loc), "Open");
    // An untranslated id of the Latin-1 domain is shown in the locale's UTF-8.
    EXPECT_EQ(dgettext("other", "Gr\xf6\xdf" "e", loc), "Gr\xc3\xb6\xc3\x9f" "e");
    EXPECT_EQ(dngettext("other", "a", "b", 3, loc), "b");
    EXPECT_EQ(dpgettext("app", "verb", "Open", loc), "Открой");
    EXPECT_EQ(dnpgettext("app", "mail", "{1} message", "{1} messages", 5, loc), "{1} писем");
    // The classic locale has no message facet at all, and the functions return the id instead of
    // throwing.
    EXPECT_EQ(gettext("Hello", std::locale::classic()), "Hello");
    EXPECT_EQ(gettext(L"Hello", std::locale::classic()), L"Hello");
}

TEST(Gettext, InstallsByCharacterType) {
    quelm::locale::util::locale_data const data("ru_RU.UTF-8");
    using quelm::locale::char_facet_t;
    std::locale const base = std::locale::classic();
    // Only the presence of the facet is tested, not a translation, so the result does not depend
    // on a catalog being found below the path.
    EXPECT_TRUE(std::has_facet<message_format<char>>(
        gg::install_messages_facet(base, char_facet_t::narrow, data, {"app"}, {fixtures})));
    EXPECT_TRUE(std::has_facet<message_format<wchar_t>>(
        gg::install_messages_facet(base, char_facet_t::wide, data, {"app"}, {fixtures})));
    // With none, neither character type may gain a facet.
    std::locale const none = gg::install_messages_facet(base, char_facet_t::none, data, {"app"}, {fixtures});
    EXPECT_FALSE(std::has_facet<message_format<char>>(none));
    EXPECT_FALSE(std::has_facet<message_format<wchar_t>>(none));
}

TEST(MoCatalog, ThreadsShareOneFacet) {
    auto const files = std::map<std::string, std::vector<char>>{
        {"/cat/ru/LC_MESSAGES/app.mo", read_file(fixtures + "/app.mo")}};
    // The second domain brings in ISO-8859-1 keys, which gives the convert call in the threads
    // real work to do.
    std::locale const narrow = with_catalogs<char>(files, {"app", "app/ISO-8859-1"});
    std::locale const wide = with_catalogs<wchar_t>(files, {"app"});
    std::vector<std::thread> threads;
    // Each thread counts mismatches in its own element, so no lock is needed; the counts are read
    // only after the join.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it; the rest can be captured by
        // reference since the threads are joined before those variables go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                auto const& f = facet<char>(narrow);
                std::string buffer;
                wrong[t] += str(f.get(0, "verb", "Open")) != "Открой";
                // Counts 0 to 1999 run through all plural forms, so the rule is evaluated by
                // several threads at once; each count must give some translation.
                wrong[t] += str(f.get(0, nullptr, "{1} file", i)) == "<null>";
                // The buffer is local to the iteration, so the converted text is not shared
                // between threads.
                wrong[t] += std::string(f.convert("Gr\xf6\xdf" "e", buffer)) != "Gr\xc3\xb6\xc3\x9f" "e";
                wchar_t const* w = facet<wchar_t>(wide).get(0, nullptr, L"Hello");
                // The null test must come first, because a std::wstring cannot be built from a
                // null pointer.
                wrong[t] += !w || std::wstring(w) != widen("Привет");
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
