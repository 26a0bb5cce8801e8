// The wide XML archives: the bytes a wide document becomes through the
// UTF-8 facet, text and names beyond ASCII both ways, and what the reader
// refuses.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <quelm/serialization/base_object.hpp>
#include <quelm/serialization/export.hpp>
#include <quelm/serialization/map.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/shared_ptr.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/vector.hpp>
#include <quelm/serialization/xml_iarchive.hpp>
#include <quelm/serialization/xml_oarchive.hpp>
#include <quelm/serialization/detail/xml_grammar.hpp>
#include <quelm/serialization/utf8_codecvt_facet.hpp>
#include <quelm/wserialization/xml_wiarchive.hpp>
#include <quelm/wserialization/xml_woarchive.hpp>

#include "../../serialization/test/chunked_buffer.hpp"
#include "../../serialization/test/full_device.hpp"
#include "../../serialization/test/xml_name_rows.hpp"

namespace wx {

// Neither direction stores a length: save_binary and load_binary both take the current size of
// `bytes`. Whoever loads a blob must first size the vector to what was saved, as
// everything::serialize does; an empty vector would ask for 0 bytes.
struct blob {
    std::vector<unsigned char> bytes;
    template <class Archive>
    void save(Archive& ar, unsigned) const {
        ar.save_binary(bytes.data(), bytes.size());
    }
    template <class Archive>
    void load(Archive& ar, unsigned) {
        ar.load_binary(bytes.data(), bytes.size());
    }
    // Supplies the serialize() that calls save or load by the direction of the archive.
    QUELM_SERIALIZATION_SPLIT_MEMBER()
};

// The virtual destructor makes the type polymorphic, which the dynamic_cast in expect_same needs
// and which lets a circle be held and stored through a pointer to shape.
struct shape {
    virtual ~shape() = default;
    std::string label;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(label);
    }
};

struct circle : shape {
    double radius = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The base part comes before radius. One function serves both directions, so the order
        // written is also the order read.
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(shape) & QUELM_SERIALIZATION_NVP(radius);
    }
};

// One member of every primitive kind, text beyond ASCII, a map, shared
// and polymorphic pointers and binary blocks of odd and even sizes.
struct everything {
    bool b = false;
    char c = 0;
    signed char sc = 0;
    unsigned char uc = 0;
    wchar_t wc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    std::string text;
    std::wstring wide;
    std::vector<int> numbers;
    std::map<std::string, int> names;
    std::shared_ptr<shape> first, second;
    blob odd, even;

    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        // The names and their order form the document's layout, and the same chain reads it back.
        // `first` and `second` come one after the other, so when both hold the same object the
        // second has to refer back to the first.
        ar& QUELM_SERIALIZATION_NVP(b) & QUELM_SERIALIZATION_NVP(c) & QUELM_SERIALIZATION_NVP(sc) &
            QUELM_SERIALIZATION_NVP(uc) & QUELM_SERIALIZATION_NVP(wc) &
            QUELM_SERIALIZATION_NVP(s) & QUELM_SERIALIZATION_NVP(us) & QUELM_SERIALIZATION_NVP(i) &
            QUELM_SERIALIZATION_NVP(u) & QUELM_SERIALIZATION_NVP(l) & QUELM_SERIALIZATION_NVP(ul) &
            QUELM_SERIALIZATION_NVP(ll) & QUELM_SERIALIZATION_NVP(ull) &
            QUELM_SERIALIZATION_NVP(f) & QUELM_SERIALIZATION_NVP(d) & QUELM_SERIALIZATION_NVP(ld) &
            QUELM_SERIALIZATION_NVP(text) & QUELM_SERIALIZATION_NVP(wide) &
            QUELM_SERIALIZATION_NVP(numbers) & QUELM_SERIALIZATION_NVP(names) &
            QUELM_SERIALIZATION_NVP(first) & QUELM_SERIALIZATION_NVP(second);
        // Loading needs the sizes set before the blobs are read, since a blob doesn't store its
        // own. When sample() is saved these calls change nothing, because its vectors already hold
        // 5 and 6 bytes. A sample of another length would be cut or padded here.
        odd.bytes.resize(5);
        even.bytes.resize(6);
        ar& QUELM_SERIALIZATION_NVP(odd) & QUELM_SERIALIZATION_NVP(even);
    }
};

struct throws_on_save {
    template <class Archive>
    void serialize(Archive&, unsigned) {
        // Raised after the archive has begun the element, so the archive is then destroyed by
        // unwinding with its document half written.
        throw std::runtime_error("refused");
    }
};

}  // namespace wx

// The key of circle ends in the UTF-8 bytes of U+25CB, so storing a circle through a shape pointer
// puts text beyond ASCII into the class name. Tests that compare against plain ASCII output have
// to avoid a circle for that reason.
QUELM_CLASS_EXPORT(wx::shape)
QUELM_CLASS_EXPORT_KEY2(wx::circle, "wx::circle\xe2\x97\x8b")
QUELM_CLASS_EXPORT_IMPLEMENT(wx::circle)

namespace {

using quelm::archive::archive_exception;
using quelm::archive::no_codecvt;
using quelm::archive::no_header;
using quelm::archive::no_xml_tag_checking;
using quelm::archive::xml_archive_exception;
using quelm::archive::xml_iarchive;
using quelm::archive::xml_oarchive;
using quelm::archive::xml_wiarchive;
using quelm::archive::xml_woarchive;
using quelm::archive::iterators::dataflow_exception;
using quelm::serialization::make_nvp;

// The exact header that the writers produce. It must stay pure ASCII, because doc() widens it one
// char at a time.
std::string const preamble =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE quelm_serialization>\n"
    "<quelm_serialization signature=\"serialization::archive\" version=\"20\">\n";

// A file in a fresh directory, removed with it.
class temp_file {
public:
    temp_file() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/wxml_test_XXXXXX";
        if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
        m_dir = dir;
        // Only the name is fixed here. The file itself appears when a test opens the path for
        // writing.
        m_path = m_dir + "/archive.xml";
    }
    ~temp_file() {
        // The file goes first, since rmdir removes only an empty directory.
        std::remove(m_path.c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string const& path() const { return m_path; }
    std::string bytes() const {
        // Binary mode keeps line ends as they are on disk. A file that can't be opened yields an
        // empty string, not an error.
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(std::string const& bytes) const {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before a reader opens the path.
        std::ofstream(m_path, std::ios::binary) << bytes;
    }

private:
    std::string m_dir, m_path;
};

// The bytes of a wide document written through a file stream with the
// archive's own facet.
template <class F>
std::string wide_bytes(F&& save, unsigned flags = 0) {
    temp_file file;
    {
        // The inner scope sets the order of the ending: the archive goes first and writes its
        // closing text, then the stream flushes and closes, and only then is the file read.
        // Reading inside the scope could miss the end of the document.
        std::wofstream out(file.path(), std::ios::binary);
        xml_woarchive oa(out, flags);
        save(oa);
    }
    return file.bytes();
}

template <class F>
std::string narrow_text(F&& save, unsigned flags = 0) {
    std::ostringstream out;
    {
        // The archive has to be destroyed before the text is taken, because its destructor still
        // adds the end of the document.
        xml_oarchive oa(out, flags);
        save(oa);
    }
    return out.str();
}

// Reads `bytes` through a wide file stream and the archive's facet.
template <class F>
void read_wide(std::string const& bytes, F&& load, unsigned flags = 0) {
    // Declared first so that it is destroyed last, after the archive and the stream that use the
    // file. Whatever the constructor or `load` throws passes on to the caller.
    temp_file file;
    file.write(bytes);
    std::wifstream in(file.path(), std::ios::binary);
    xml_wiarchive ia(in, flags);
    load(ia);
}

// Builds the object for the round trips, with values chosen at the edges of their types: 250
// doesn't fit a signed char, -32768 and 65535 are the 16-bit limits, and `l` and `ul` need a
// 64-bit long.
wx::everything sample() {
    wx::everything e;
    e.b = true;
    e.c = 'x';
    e.sc = -5;
    e.uc = 250;
    e.wc = L'\u4e00';
    e.s = -32768;
    e.us = 65535;
    // Written as a difference because 2147483648 doesn't fit an int, so a minus sign in front of
    // it would apply to a wider type.
    e.i = -2147483647 - 1;
    e.u = 4294967295u;
    e.l = -9000000000000000000L;
    e.ul = 18000000000000000000UL;
    e.ll = -1;
    e.ull = 1;
    // 0.1f has no exact binary form, so it comes back equal only if the archive writes enough
    // digits.
    e.f = 0.1f;
    e.d = 1e300;
    e.ld = 1.5L;
    // Mixes a two-byte and a three-byte UTF-8 sequence with characters that XML must escape, so
    // conversion and escaping are tested in the same string.
    e.text = "caf\xc3\xa9 <&> \xe4\xb8\x80";
    e.wide = L"\u00e9\u4e00\U0001F600 <'\">";
    e.numbers = {1, -2, 3};
    e.names = {{"\xc3\xa9t\xc3\xa9", 1}, {"ascii", 2}};
    auto c = std::make_shared<wx::circle>();
    c->label = "\xe2\x97\x8b";
    c->radius = 2.5;
    // Both pointers share one circle. expect_same checks that loading yields one object again and
    // not two equal ones.
    e.first = c;
    e.second = c;
    e.odd.bytes = {1, 2, 3, 4, 255};
    e.even.bytes = {0, 1, 2, 3, 4, 5};
    return e;
}

// Compares a loaded object `b` with its original `a`. Floating-point members are compared exactly,
// so a value that lost its last digit in the text fails.
void expect_same(wx::everything const& a, wx::everything const& b) {
    EXPECT_EQ(a.b, b.b);
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.sc, b.sc);
    EXPECT_EQ(a.uc, b.uc);
    EXPECT_EQ(a.wc, b.wc);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.us, b.us);
    EXPECT_EQ(a.i, b.i);
    EXPECT_EQ(a.u, b.u);
    EXPECT_EQ(a.l, b.l);
    EXPECT_EQ(a.ul, b.ul);
    EXPECT_EQ(a.ll, b.ll);
    EXPECT_EQ(a.ull, b.ull);
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(a.d, b.d);
    EXPECT_EQ(a.ld, b.ld);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.wide, b.wide);
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(a.names, b.names);
    auto const* ca = dynamic_cast<wx::circle const*>(a.first.get());
    auto const* cb = dynamic_cast<wx::circle const*>(b.first.get());
    // Guards the dereferences below and proves that the loaded pointer leads to a circle, not just
    // a shape. ASSERT_TRUE returns from this function only, so the calling test goes on.
    ASSERT_TRUE(ca && cb);
    EXPECT_EQ(ca->label, cb->label);
    EXPECT_EQ(ca->radius, cb->radius);
    EXPECT_EQ(b.first, b.second);  // one object, shared
    EXPECT_EQ(a.odd.bytes, b.odd.bytes);
    EXPECT_EQ(a.even.bytes, b.even.bytes);
}

// ---------------------------------------------------------------------------
// Writing

TEST(XmlWOArchive, AsciiDocumentIsTheNarrowOneButForTheLastLineFeed) {
    // Each text that goes beyond ASCII in the sample is replaced, so that the narrow archive and
    // the facet have the same characters to write and the outputs can be compared byte for byte.
    wx::everything e = sample();
    e.text = "plain <&> text";
    e.wide = L"plain wide";
    e.wc = L'w';
    e.names = {{"k", 1}};
    std::static_pointer_cast<wx::circle>(e.first)->label = "circle";
    // The class name of the circle is not ASCII: store only the base.
    e.first = e.second = std::make_shared<wx::shape>();
    for (unsigned flags : {0u, unsigned(no_header)}) {
        std::string const narrow = narrow_text([&](xml_oarchive& oa) { oa << make_nvp("e", e); },
                                               flags);
        std::string const wide = wide_bytes([&](xml_woarchive& oa) { oa << make_nvp("e", e); },
                                            flags);
        // Without the root element both end with the primitive's newline.
        std::size_t const cut = flags & no_header ? 0 : 1;
        // With the header, the narrow text is one line feed longer, so cut is 1 and that character
        // is dropped. With no_header, cut is 0 and the two must match in full.
        EXPECT_EQ(wide, narrow.substr(0, narrow.size() - cut)) << "flags " << flags;
    }
    // An archive that saves nothing still writes the header and the closing tag, and the line feed
    // after that tag is the last byte.
    EXPECT_EQ(wide_bytes([](xml_woarchive&) {}), preamble + "</quelm_serialization>\n");
}

TEST(XmlWOArchive, WritesTextAndNamesBeyondAsciiAsUtf8) {
    // The same three characters twice: 2 + 3 + 4 bytes of UTF-8 here and one wchar_t each in `w`.
    // Both must end up as the same bytes in the file, and so must the tag name, which is passed as
    // UTF-8.
    std::string const s = "\xc3\xa9\xe4\xb8\x80\xf0\x9f\x98\x80";
    std::wstring const w = L"\u00e9\u4e00\U0001F600";
    int v = 1;
    EXPECT_EQ(wide_bytes(
                  [&](xml_woarchive& oa) {
                      oa << make_nvp("s", s) << make_nvp("w", w) << make_nvp("\xc3\xa9", v);
                  },
                  no_header),
              "<s>" + s + "</s>\n<w>" + s + "</w>\n<\xc3\xa9>1</\xc3\xa9>\n\n");
}

TEST(XmlWOArchive, EscapesBothKindsOfTextAndKeepsNuls) {
    // The length of 7 is given because the constructor would otherwise stop at the NUL and lose
    // the "z".
    std::string const s("<&>'\"\0z", 7);
    std::wstring const w(L"<&>'\"\0z", 7);
    wchar_t const* wp = L"cut\0here";
    char const* p = "cut\0here";
    std::wostringstream out;
    {
        xml_woarchive oa(out, no_header | no_codecvt);
        oa << make_nvp("s", s) << make_nvp("w", w);
        oa.save_start("p");
        // A bare pointer carries no length, so text saved through it ends at the first NUL. The
        // two calls share one element and each adds "cut", which gives "cutcut".
        oa.save(p);
        oa.save(wp);
        oa.save_end("p");
    }
    // The five escapes take 4 + 5 + 4 + 6 + 6 = 25 characters; the NUL and the "z" pass through
    // unescaped and make 27.
    std::wstring const escaped(L"&lt;&amp;&gt;&apos;&quot;\0z", 27);
    EXPECT_EQ(out.str(),
              L"<s>" + escaped + L"</s>\n<w>" + escaped + L"</w>\n<p>cutcut</p>\n\n");
}

// Text that UTF-8 cannot carry is refused before any of it is written,
// where it would otherwise be cut short without a word.
TEST(XmlWOArchive, RefusesTextThatIsNotUtf8) {
    // In turn: a lead byte with nothing after it, a byte that UTF-8 never uses after a valid
    // character, an encoded surrogate, an overlong form of "/", and a four-byte sequence cut after
    // three bytes.
    for (std::string const& bad : {std::string("caf\xe9"), std::string("\xc3\xa9\xff"),
                                  std::string("\xed\xa0\x80"), std::string("\xc0\xaf"),
                                  std::string("ok\xf0\x9f\x98")}) {
        std::wostringstream out;
        xml_woarchive oa(out, no_header | no_codecvt);
        oa.save_start("s");
        EXPECT_THROW(oa.save(bad), dataflow_exception) << testing::PrintToString(bad);
        EXPECT_THROW(oa.save(bad.c_str()), dataflow_exception);
        // save_start leaves the tag open, without its ">". Seeing just "<s" shows that the refused
        // text added nothing, not even the valid characters before the bad byte.
        EXPECT_EQ(out.str(), L"<s");
        int v = 0;
        // A tag name is checked in the same way, before its "<" goes out.
        EXPECT_THROW(oa << make_nvp(bad.c_str(), v), dataflow_exception);
        EXPECT_EQ(out.str(), L"<s");
    }
    // Two lone surrogates, the first value past U+10FFFF, and -1, which lies far outside the range
    // when taken as unsigned.
    for (wchar_t bad : {wchar_t(0xD83D), wchar_t(0xDE00), wchar_t(0x110000), wchar_t(-1)}) {
        // The "a" in front is valid, so an archive that converted as it wrote would leave it in
        // the output.
        std::wstring const w = L"a" + std::wstring(1, bad);
        std::wostringstream out;
        xml_woarchive oa(out, no_header | no_codecvt);
        oa.save_start("w");
        EXPECT_THROW(oa.save(w), dataflow_exception) << int(bad);
        EXPECT_THROW(oa.save(w.c_str()), dataflow_exception);
        EXPECT_EQ(out.str(), L"<w");
    }
}

TEST(XmlWOArchive, ChecksTagNames) {
    int v = 1;
    for (char const* name : {"a b", "a<b", "a&b", "a/b", "a\"b"}) {
        // Lives outside the try block so that its text can be examined after the archive has been
        // destroyed by unwinding.
        std::wostringstream out;
        try {
            xml_woarchive oa(out, no_header | no_codecvt);
            oa << make_nvp(name, v);
            ADD_FAILURE() << "name accepted: " << name;
        } catch (xml_archive_exception const& e) {
            EXPECT_STREQ(e.what(), "Invalid XML tag name");
        }
        // Neither a part of the tag nor the usual final line feed may be left behind after a
        // refused name.
        EXPECT_EQ(out.str(), L"") << name;
    }
}

// A name is written only when the wide input archive reads it back: a
// Letter, "_" or ":", then NameChars, by the code points of its UTF-8.
TEST(XmlWArchives, WriteOnlyTheNamesTheyReadBack) {
    // Each row has a name in UTF-8 and whether it must be accepted. The "a" after the extender is
    // spelled \x61 because a plain "a" would be read as another hex digit of \xb7.
    archive_test::expect_names_read_back<xml_woarchive, xml_wiarchive, wchar_t>(
        {
            {"A-z.0:_", true},
            {"\xc3\xa9l\xc3\xa9ment", true},     // élément
            {"a\xc2\xb7", true},                 // an extender after the first
            {"\xe6\x97\xa5\xe6\x9c\xac", true},  // two ideographs
            {"a\xe2\x82\xac", false},            // U+20AC is no NameChar
            {"a\xf0\x9f\x98\x80", false},        // nor U+1F600
            {"\xc2\xb7\x61", false},             // "a" after an extender, which starts no name
            {"1a", false},
            {".a", false},
            {"", false},
        },
        no_codecvt);
}

bool has_utf8_facet(std::locale const& l) {
    // Every locale holds some facet of this type, so use_facet finds one; the dynamic_cast then
    // tells the archive's own facet from the standard one by giving null for the latter.
    auto const& f = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(l);
    return dynamic_cast<quelm::archive::detail::utf8_codecvt_facet const*>(&f) != nullptr;
}

TEST(XmlWOArchive, InstallsTheFacetOnlyWhileItLivesAndNotWithNoCodecvt) {
    std::wostringstream out;
    // Taken before the archive exists, to show that the very same locale is put back and not
    // merely one without the facet.
    std::locale const before = out.getloc();
    {
        xml_woarchive oa(out);
        EXPECT_TRUE(has_utf8_facet(out.getloc()));
    }
    EXPECT_FALSE(has_utf8_facet(out.getloc()));
    EXPECT_TRUE(out.getloc() == before);
    std::wostringstream plain;
    {
        xml_woarchive oa(plain, no_codecvt);
        EXPECT_FALSE(has_utf8_facet(plain.getloc()));
    }
    // The 37 characters end just after the encoding attribute. The header names UTF-8 even with
    // no_codecvt, when the archive installs no conversion and the bytes are up to the stream.
    EXPECT_EQ(plain.str().substr(0, 37), L"<?xml version=\"1.0\" encoding=\"UTF-8\" ");
}

TEST(XmlWOArchive, WritesNothingMoreWhileAnExceptionPropagates) {
    std::wostringstream out;
    try {
        // Declared inside the try block so that it is destroyed while the exception is still in
        // flight. That is the case in which its destructor has to leave out the closing text.
        xml_woarchive oa(out, no_codecvt);
        wx::throws_on_save t;
        oa << make_nvp("t", t);
    } catch (std::runtime_error const&) {
    }
    std::wstring const text = out.str();
    EXPECT_EQ(text.find(L"</quelm_serialization>"), std::wstring::npos);
    EXPECT_NE(text.back(), L'\n');  // nor the primitive's final newline
}

TEST(XmlWOArchive, AFullDeviceFailsAsAnIoError) {
    archive_test::expect_full_device_is_an_io_error<xml_woarchive, wchar_t>();
}

TEST(XmlWOArchive, WindupWritesTheClosingTagAndItsNewline) {
    std::wostringstream out;
    {
        xml_woarchive oa(out, no_header | no_codecvt);
        // With no_header the archive adds no closing tag by itself, so the tag in the result comes
        // from this call. The second line feed is the one that also ends the other no_header
        // outputs.
        oa.windup();
    }
    EXPECT_EQ(out.str(), L"</quelm_serialization>\n\n");
}

// ---------------------------------------------------------------------------
// Round trips

TEST(XmlWArchives, RoundTripEveryKindThroughAFile) {
    wx::everything const original = sample();
    std::string const bytes =
        wide_bytes([&](xml_woarchive& oa) { oa << make_nvp("e", original); });
    // Starts out with empty blobs and null pointers, so everything that expect_same finds in it
    // was read from the document.
    wx::everything loaded;
    read_wide(bytes, [&](xml_wiarchive& ia) { ia >> make_nvp("e", loaded); });
    expect_same(original, loaded);

    // The narrow reader takes the same bytes.
    wx::everything narrow;
    // The facet wrote plain UTF-8, so the narrow reader can take the bytes as they are, with no
    // file or conversion.
    std::istringstream in(bytes);
    xml_iarchive ia(in);
    ia >> make_nvp("e", narrow);
    expect_same(original, narrow);
}

TEST(XmlWArchives, ReadTheNarrowArchivesDocuments) {
    wx::everything const original = sample();
    // The other direction: text from the narrow writer, converted by the facet on its way into the
    // wide reader. The narrow writer's additional line feed at the end must do no harm.
    std::string const bytes = narrow_text([&](xml_oarchive& oa) { oa << make_nvp("e", original); });
    wx::everything loaded;
    read_wide(bytes, [&](xml_wiarchive& ia) { ia >> make_nvp("e", loaded); });
    expect_same(original, loaded);
}

// ---------------------------------------------------------------------------
// Reading

std::wstring doc(std::wstring const& body) {
    // Copies the header char by char, which is right for ASCII only; `body` has to be wide text
    // already. The closing tag and its line feed are 23 characters, a number that other tests
    // subtract to cut them off.
    return std::wstring(preamble.begin(), preamble.end()) + body + L"</quelm_serialization>\n";
}

// An xml_archive_exception tells its kind by its text.
int xml_code(xml_archive_exception const& e) {
    std::string const what = e.what();
    if (what == "unrecognized XML syntax") return xml_archive_exception::unrecognized_xml_syntax;
    // Only the start of this message is compared, as the text may go on after it. An unknown
    // message gives -100, which code_of turns into 0.
    if (what.rfind("XML start/end tag mismatch", 0) == 0) return xml_archive_exception::xml_tag_mismatch;
    if (what == "Invalid XML tag name") return xml_archive_exception::invalid_xml_tag_name;
    return -100;
}

// Folds the outcome of `f` into one int: -1 when nothing is thrown, the plain code of an
// archive_exception, or 100 plus the kind of an XML error, so that the two sorts can't be
// confused. Other exceptions pass through and fail the test.
int code_of(std::function<void()> const& f) {
    try {
        f();
    } catch (xml_archive_exception const& e) {
        return 100 + xml_code(e);
    } catch (archive_exception const& e) {
        return e.code;
    }
    return -1;
}

// Names of any script, checked against the expected name with tag
// checking on.
TEST(XmlWIArchive, ChecksEndTagsOfNamesBeyondAscii) {
    // The expected names are UTF-8 while the document is wide, so each comparison crosses
    // encodings. The second and third rows share a document: it fails with checking on and loads
    // with no_xml_tag_checking. "ab" against "a" shows that a matching prefix isn't enough. The
    // last three names break the grammar, so the input is refused whatever name is expected.
    struct row {
        std::wstring body;
        char const* outer;  // the expected names
        char const* inner;
        unsigned flags;
        int code;  // -1: loads
    } const rows[] = {
        {L"<\u00e9\u00b7><\u4e00>1</\u4e00></\u00e9\u00b7>", "\xc3\xa9\xc2\xb7",
         "\xe4\xb8\x80", 0, -1},
        {L"<\u00e9><\u4e01>1</\u4e01></\u00e9>", "\xc3\xa9", "\xe4\xb8\x80", 0,
         100 + xml_archive_exception::xml_tag_mismatch},
        {L"<\u00e9><\u4e01>1</\u4e01></\u00e9>", "\xc3\xa9", "\xe4\xb8\x80", no_xml_tag_checking,
         -1},
        {L"<\u00e9><a>1</a></\u00e9>", "\xc3\xa9", "\xff", 0,
         100 + xml_archive_exception::xml_tag_mismatch},  // the expected name is not UTF-8
        {L"<\u00e9><ab>1</ab></\u00e9>", "\xc3\xa9", "a", 0,
         100 + xml_archive_exception::xml_tag_mismatch},
        {L"<\u0300a><b>1</b></\u0300a>", "x", "b", 0, archive_exception::input_stream_error},
        {L"<1a><b>1</b></1a>", "x", "b", 0, archive_exception::input_stream_error},
        {L"<a><b\xD800>1</b\xD800></a>", "a", "b", 0, archive_exception::input_stream_error},
    };
    for (row const& r : rows) {
        std::wistringstream in(doc(r.body));
        int v = 0;
        int const code = code_of([&] {
            xml_wiarchive ia(in, r.flags);
            // The outer element holds no value of its own, so it is opened and closed by hand
            // around the inner one, with the same name in both calls.
            ia.load_start(r.outer);
            ia >> make_nvp(r.inner, v);
            ia.load_end(r.outer);
        });
        EXPECT_EQ(code, r.code) << r.outer << ' ' << r.inner;
        if (code == -1) {
            EXPECT_EQ(v, 1);
        }
    }
}

TEST(XmlWIArchive, DecodesReferencesToWholeCodePoints) {
    // A reference becomes one whole wchar_t, as 65 becomes "A". Refused are the first value past
    // U+10FFFF, a surrogate, the fullwidth digit U+FF11, which is no hex digit in XML, and a name
    // outside XML's five predefined entities.
    struct row {
        std::wstring text;
        std::wstring wide;  // empty with ok false: refused
        bool ok;
    } const rows[] = {
        {L"&#x1F600;", L"\U0001F600", true},
        {L"&#65;&#x10FFFF;", L"A\U0010FFFF", true},
        {L"&lt;&amp;&gt;&apos;&quot;", L"<&>'\"", true},
        {L"&#x110000;", L"", false},
        {L"&#xD800;", L"", false},
        {L"&#x\uff11;", L"", false},
        {L"&nbsp;", L"", false},
    };
    for (row const& r : rows) {
        std::wistringstream in(doc(L"<w>" + r.text + L"</w>"));
        // The preset value shows whether a failed load has written to its destination: it must
        // still be there after a refusal.
        std::wstring w = L"untouched";
        int const code = code_of([&] {
            xml_wiarchive ia(in, no_codecvt);
            ia >> make_nvp("w", w);
        });
        if (r.ok) {
            EXPECT_EQ(code, -1);
            EXPECT_EQ(w, r.wide);
        } else {
            EXPECT_EQ(code, 100 + xml_archive_exception::unrecognized_xml_syntax);
            EXPECT_EQ(w, L"untouched");
        }
    }
}

TEST(XmlWIArchive, LoadsTextIntoEveryKindOfDestination) {
    std::wistringstream in(doc(L"<a>abc</a><b>\u00e9</b><c>\u00e9\U0001F600</c><d>abc</d>"));
    xml_wiarchive ia(in, no_codecvt);
    // Filled with "x" so that the terminating NUL is seen to be written by load and not left over
    // from the array.
    wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
    ia.load_start("a");
    // The count includes the terminator: "abc" and its NUL fill all four places.
    ia.load(wide, 4);
    ia.load_end("a");
    EXPECT_EQ(std::wstring(wide, 4), std::wstring(L"abc\0", 4));
    char bytes[4] = {'x', 'x', 'x', 'x'};
    ia.load_start("b");
    // Here the wide character turns into UTF-8: two bytes and a NUL, so three of the four places
    // are compared.
    ia.load(bytes, 4);
    ia.load_end("b");
    EXPECT_EQ(std::string(bytes, 3), std::string("\xc3\xa9\0", 3));
    std::string s;
    ia.load_start("c");
    ia.load(s);
    ia.load_end("c");
    EXPECT_EQ(s, "\xc3\xa9\xf0\x9f\x98\x80");
    ia.load_start("d");
    // The same three letters need four places with the NUL, so a count of 3 is refused.
    EXPECT_EQ(code_of([&] { ia.load(wide, 3); }), archive_exception::array_size_too_short);
}

TEST(XmlWIArchive, LimitsClassNamesTo127BytesOfUtf8) {
    struct row {
        std::wstring name;
        bool ok;
    } const rows[] = {
        {std::wstring(127, L'a'), true},
        {std::wstring(128, L'a'), false},
        {std::wstring(42, L'\u4e00') + L'a', true},  // 127 bytes
        {std::wstring(50, L'\u4e00'), false},         // 50 characters, 150 bytes
    };
    for (row const& r : rows) {
        std::wistringstream in(doc(L"<p class_name=\"" + r.name + L"\"></p>"));
        xml_wiarchive ia(in, no_codecvt);
        // Reads the start tag and with it the class_name attribute, which load_override then hands
        // out.
        ia.load_start("p");
        // Room for the longest allowed name, 127 bytes, and its terminator.
        char buffer[128];
        quelm::archive::class_name_type name(buffer);
        int const code = code_of([&] { ia.load_override(name); });
        if (r.ok) {
            EXPECT_EQ(code, -1);
            std::string utf8;
            // Builds the expected bytes one code point at a time, which works because each wchar_t
            // here holds a whole one.
            for (wchar_t c : r.name) quelm::archive::xml::append_utf8(utf8, std::uint32_t(c));
            EXPECT_EQ(std::string(buffer), utf8);
        } else {
            EXPECT_EQ(code, archive_exception::class_name_too_long) << r.name.size();
        }
    }
}

TEST(XmlWIArchive, HeaderChecks) {
    struct row {
        std::wstring text;
        int code;
    } const rows[] = {
        {doc(L""), -1},
        {L"<?xml version=\"1.0\"?><!DOCTYPE x><quelm_serialization version=\"7\" "
         L"signature=\"serialization\">",
         -1},
        {L"<?xml version=\"1.0\"?><!DOCTYPE x><quelm_serialization signature=\"other\" "
         L"version=\"20\">",
         archive_exception::invalid_signature},
        {L"<?xml version=\"2.0\"?>", 100 + xml_archive_exception::unrecognized_xml_syntax},
        {L"<?xml version=\"1.0\"?><!DOCTYPE x><quelm_serialization signature=\"serialization::"
         L"archive\u00e9\" version=\"20\">",
         archive_exception::invalid_signature},
        {L"", archive_exception::input_stream_error},
        // Versions above ours, also one whose low 16 bits are 7.
        {L"<?xml version=\"1.0\"?><!DOCTYPE x><quelm_serialization "
         L"signature=\"serialization::archive\" version=\"21\">",
         archive_exception::unsupported_version},
        {L"<?xml version=\"1.0\"?><!DOCTYPE x><quelm_serialization "
         L"signature=\"serialization::archive\" version=\"65543\">",
         archive_exception::unsupported_version},
    };
    for (row const& r : rows) {
        std::wistringstream in(r.text);
        EXPECT_EQ(code_of([&] { xml_wiarchive ia(in, no_codecvt); }), r.code)
            << std::string(r.text.begin(), r.text.end());
    }
    std::wistringstream in(
        L"<?xml version=\"1.0\"?><!DOCTYPE x><quelm_serialization "
        L"signature=\"serialization::archive\" version=\"7\">");
    xml_wiarchive ia(in, no_codecvt);
    // An older version is accepted and reported as the document gives it, not replaced by the
    // current one.
    EXPECT_EQ(std::uint16_t(ia.get_library_version()), 7);
}

TEST(XmlWIArchive, ToleratesAMissingClosingTagAndNoHeaderReadsNothing) {
    // Cuts off the 23 characters of the closing tag and its line feed, so the input ends right
    // after the x element. The archive's end lies inside the EXPECT_NO_THROW block too, so its
    // destructor is covered.
    std::wistringstream in(doc(L"<x>5</x>").substr(0, doc(L"<x>5</x>").size() - 23));
    int x = 0;
    EXPECT_NO_THROW({
        xml_wiarchive ia(in, no_codecvt);
        ia >> make_nvp("x", x);
    });
    EXPECT_EQ(x, 5);

    // With no_header neither the constructor nor the destructor looks for the root element, so
    // what follows the value stays in the stream for the next reader.
    std::wistringstream bare(L"<x>6</x>rest");
    {
        xml_wiarchive ia(bare, no_header | no_codecvt);
        ia >> make_nvp("x", x);
    }
    EXPECT_EQ(x, 6);
    std::wstring rest;
    bare >> rest;
    EXPECT_EQ(rest, L"rest");
}

// Pieces cut by the buffer's refills, or read from a buffer without a get
// area, read as from one string, and the archive takes no character past
// its closing tag.
TEST(XmlWIArchive, ReadsPiecesAcrossBufferRefills) {
    // The third string holds a literal "&amp;", whose ampersand is escaped again when written;
    // decoding it twice would show up as a difference. The 300 letters are longer than the largest
    // window of 64, so they always span several refills.
    std::vector<std::wstring> words = {L"", L"a", L"x &amp; <y> \"z\" 'w'", std::wstring(300, L'q'),
                                       L"caf\u00e9 \U0001F600"};
    std::wostringstream out;
    {
        xml_woarchive oa(out, no_codecvt);
        oa << make_nvp("words", words);
    }
    // The added tail shows where the reader stopped.
    std::wstring const text = out.str() + L"tail";
    for (std::size_t window : {0, 1, 2, 3, 5, 64}) {
        SCOPED_TRACE(window);
        chunked_buffer<wchar_t> sb(text, window);
        std::vector<std::wstring> back;
        {
            // The archive must be destroyed before rest() is checked, since its destructor is what
            // consumes the closing tag.
            std::wistream in(&sb);
            xml_wiarchive ia(in, no_codecvt);
            ia >> make_nvp("words", back);
        }
        EXPECT_EQ(back, words);
        // The line feed after the closing tag is still there: reading ends exactly at the ">".
        EXPECT_EQ(sb.rest(), L"\ntail");
    }
}

// Delivers its text, then throws as a file buffer does on bytes its
// conversion refuses.
class throwing_buffer : public std::wstreambuf {
public:
    explicit throwing_buffer(std::wstring text) : m_text(std::move(text)) {
        // The get area points into the member and not the parameter, which has been moved from. It
        // covers the whole text, so underflow is first called when all of it has been read.
        setg(m_text.data(), m_text.data(), m_text.data() + m_text.size());
    }

protected:
    int_type underflow() override { throw std::ios_base::failure("invalid byte sequence"); }

private:
    std::wstring m_text;
};

TEST(XmlWIArchive, ABufferThatThrowsEndsTheInput) {
    std::wstring const text = doc(L"<s>caf");
    // Removing the 23 closing characters leaves input that ends in the middle of the text, so the
    // reader has to ask for more and meets the exception.
    throwing_buffer sb(text.substr(0, text.size() - 23));
    std::wistream in(&sb);
    std::string s = "untouched";
    // code_of doesn't catch ios_base::failure, so the test also shows that the buffer's own
    // exception is turned into an archive_exception.
    EXPECT_EQ(code_of([&] {
                  xml_wiarchive ia(in, no_codecvt);
                  ia >> make_nvp("s", s);
              }),
              archive_exception::input_stream_error);
    EXPECT_EQ(s, "untouched");
}

// Text beyond ASCII read back through a file stream and the facet.
TEST(XmlWIArchive, ReadsUtf8Files) {
    // The second element has U+4E00 as both its name and its text, so the facet's decoding is
    // needed in the tag as well as in the content.
    std::string const bytes = preamble + "<s>caf\xc3\xa9 \xf0\x9f\x98\x80</s>\n<\xe4\xb8\x80>" +
                              "\xe4\xb8\x80</\xe4\xb8\x80>\n</quelm_serialization>\n";
    std::string s;
    std::wstring w;
    read_wide(bytes, [&](xml_wiarchive& ia) {
        ia >> make_nvp("s", s) >> make_nvp("\xe4\xb8\x80", w);
    });
    EXPECT_EQ(s, "caf\xc3\xa9 \xf0\x9f\x98\x80");
    EXPECT_EQ(w, L"\u4e00");
}

TEST(XmlWIArchive, RestoresTheStreamsLocale) {
    std::wistringstream in(doc(L""));
    std::locale const before = in.getloc();
    {
        xml_wiarchive ia(in);
        EXPECT_TRUE(has_utf8_facet(in.getloc()));
    }
    // Checked once the archive is gone, since its destructor is what puts the saved locale back.
    EXPECT_TRUE(in.getloc() == before);
    std::wistringstream plain(doc(L""));
    {
        xml_wiarchive ia(plain, no_codecvt);
        EXPECT_FALSE(has_utf8_facet(plain.getloc()));
    }
}

}  // namespace
