// The XML archives: the exact document they write, the names they refuse,
// and what the reader accepts and refuses piece by piece.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/serialization.hpp>
#include <quelm/serialization/string.hpp>
#include <quelm/serialization/vector.hpp>
#include <quelm/serialization/xml_iarchive.hpp>
#include <quelm/serialization/xml_oarchive.hpp>

#include "archive_test_support.hpp"
#include "chunked_buffer.hpp"
#include "xml_name_rows.hpp"

namespace xt {

struct holder {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(v);
    }
};

struct empty {
    template <class Archive>
    void serialize(Archive&, unsigned) {}
};

// save writes no length, and load fills exactly as many bytes as the vector already holds, so
// bytes has to be sized before loading.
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
    QUELM_SERIALIZATION_SPLIT_MEMBER()
};

struct tracked {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_NVP(v);
    }
};

struct poly {
    virtual ~poly() = default;
    template <class Archive>
    void serialize(Archive&, unsigned) {}
};

// The base goes ahead of v, and saving and loading share this one function, so the order is the
// same both ways. The export key set for the class below holds all five characters that XML
// escapes.
struct quoted : poly {
    int v = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned) {
        ar& QUELM_SERIALIZATION_BASE_OBJECT_NVP(poly) & QUELM_SERIALIZATION_NVP(v);
    }
};

// Has no content and serves only for its version, 4000000000, which is above the signed 32-bit
// maximum of 2147483647 but fits in 32 unsigned bits.
struct versioned {
    template <class Archive>
    void serialize(Archive&, unsigned) {}
};

struct throws_on_save {
    template <class Archive>
    void serialize(Archive&, unsigned) {
        throw std::runtime_error("refused");
    }
};

}  // namespace xt

// These settings decide the attributes in the expected documents: track_never gives tracking_level
// 0 and no object_id, track_always gives level 1 and an object_id. Changing one changes the exact
// strings the tests compare.
QUELM_CLASS_TRACKING(xt::holder, track_never)
QUELM_CLASS_TRACKING(xt::empty, track_never)
QUELM_CLASS_TRACKING(xt::blob, track_never)
QUELM_CLASS_TRACKING(xt::tracked, track_always)
QUELM_CLASS_VERSION(xt::versioned, 4000000000u)
QUELM_CLASS_EXPORT(xt::poly)
QUELM_CLASS_EXPORT_KEY2(xt::quoted, "x'<q>\"&")
QUELM_CLASS_EXPORT_IMPLEMENT(xt::quoted)

namespace {

using quelm::archive::archive_exception;
using quelm::archive::no_header;
using quelm::archive::no_xml_tag_checking;
using quelm::archive::xml_archive_exception;
using quelm::archive::xml_iarchive;
using quelm::archive::xml_oarchive;
using quelm::archive::iterators::dataflow_exception;
using quelm::serialization::make_nvp;

std::string const preamble =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<!DOCTYPE quelm_serialization>\n"
    "<quelm_serialization signature=\"serialization::archive\" version=\"20\">\n";
// The first newline ends the tag's line; the second is written last of all, even under no_header,
// where it is all that is left of this text.
std::string const closing = "</quelm_serialization>\n\n";

template <class F>
std::string written(F&& save, unsigned flags = 0) {
    // The stream is declared outside the block because the archive writes its closing tag and last
    // newline when it is destroyed. Reading out.str() inside the block would give a document
    // without its end.
    std::ostringstream out;
    {
        xml_oarchive oa(out, flags);
        save(oa);
    }
    return out.str();
}

TEST(XmlOArchive, WritesBothWorkedExamplesExactly) {
    int x = 5;
    EXPECT_EQ(written([&](xml_oarchive& oa) { oa << QUELM_SERIALIZATION_NVP(x); }),
              preamble + "<x>5</x>\n" + closing);

    xt::holder obj;
    obj.v = 5;
    EXPECT_EQ(written([&](xml_oarchive& oa) { oa << QUELM_SERIALIZATION_NVP(obj); }),
              preamble +
                  "<obj class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
                  "\t<v>5</v>\n"
                  "</obj>\n" +
                  closing);
}

TEST(XmlOArchive, EscapesMarkupAndKeepsOtherBytes) {
    // The explicit length of 21 counts the null byte and the z behind it; built from the literal
    // alone, the string would end at the null, as the C string p does at its own. Control and high
    // bytes pass through unchanged.
    std::string const s = std::string("a<b & 'c' \"d\" >\t\x01\x80\xff\0z", 21);
    char const* p = "cut\0here";
    EXPECT_EQ(written(
                  [&](xml_oarchive& oa) {
                      oa << make_nvp("s", s);
                      oa.save_start("p");
                      oa.save(p);
                      oa.save_end("p");
                  },
                  no_header),
              "<s>a&lt;b &amp; &apos;c&apos; &quot;d&quot; &gt;\t\x01\x80\xff" +
                  std::string(1, '\0') + "z</s>\n<p>cut</p>\n\n");
}

TEST(XmlOArchive, WritesWideTextAsUtf8) {
    std::wstring const w = L"\u00e9\u0800\U0001F600<";
    EXPECT_EQ(written([&](xml_oarchive& oa) { oa << make_nvp("w", w); }, no_header),
              "<w>\xc3\xa9\xe0\xa0\x80\xf0\x9f\x98\x80&lt;</w>\n\n");
    // The first and last surrogate and the first value above U+10FFFF have no UTF-8 form, so
    // saving throws instead of writing bytes. The last value needs a wchar_t of 32 bits; in 16
    // bits it would become 0.
    for (wchar_t bad : {wchar_t(0xD800), wchar_t(0xDFFF), wchar_t(0x110000)}) {
        std::wstring const s(1, bad);
        EXPECT_THROW(written([&](xml_oarchive& oa) { oa << make_nvp("w", s); }, no_header),
                     dataflow_exception);
    }
}

TEST(XmlOArchive, ChecksEveryTagNameWhateverTheFlags) {
    int v = 1;
    for (char const* name : {"a b", "a<b", "a&b", "a>b", "a/b", "a=b", "a\"b", "a\tb"}) {
        // The flag lifts the reader's comparison of end tags with start tags; it must not lift the
        // writer's check of names.
        for (unsigned flags : {0u, unsigned(no_xml_tag_checking)}) {
            std::ostringstream out;
            try {
                // Built inside the try so that it is destroyed by the time the handler is done. On
                // a normal exit no_header still leaves a final newline; the empty string expected
                // below means that not even this is written during unwinding.
                xml_oarchive oa(out, no_header | flags);
                oa << make_nvp(name, v);
                ADD_FAILURE() << "name accepted: " << name;
            } catch (xml_archive_exception const& e) {
                EXPECT_STREQ(e.what(), "Invalid XML tag name");
            }
            EXPECT_EQ(out.str(), "") << name;  // nothing of the tag, no closing
        }
    }
    EXPECT_EQ(written([&](xml_oarchive& oa) { oa << make_nvp("A-z.0:_\xe9\xb7", v); }, no_header),
              "<A-z.0:_\xe9\xb7>1</A-z.0:_\xe9\xb7>\n\n");
}

// A name is written only when the input archive reads it back: a name start
// (letter, "_" or ":"), then name characters, over single bytes with
// 0xC0-0xFF but 0xD7 and 0xF7 as letters and 0xB7 as a name character.
TEST(XmlArchives, WriteOnlyTheNamesTheyReadBack) {
    archive_test::expect_names_read_back<xml_oarchive, xml_iarchive, char>(
        {
            {"A-z.0:_", true},
            {"_a", true},
            {":a", true},
            {"\xe9l\xe9ment", true},  // Latin-1 bytes
            {"a\xb7", true},
            {"\xc3\xa9l\xc3\xa9ment", false},  // UTF-8: 0xA9 is no name character
            {"1a", false},
            {"-a", false},
            {".a", false},
            {"", false},
            {"\xb7", false},
            {"a\xd7", false},
            {"a\xf7", false},
            {"a\x80", false},
        },
        0);
}

TEST(XmlOArchive, EmptyElementsBinaryBlocksAndNesting) {
    xt::empty e;
    xt::blob b;
    b.bytes = {1, 2, 3};
    // Class ids are given in order of first appearance: empty becomes 0 and blob 1. The vector's
    // item is an empty again, already described and not tracked, so its tag has no attributes.
    // AQID is base64 for the bytes 1, 2, 3, whose 24 bits split into 0, 16, 8 and 3.
    std::vector<xt::empty> es(1);
    EXPECT_EQ(written(
                  [&](xml_oarchive& oa) {
                      oa << make_nvp("e", e) << make_nvp("b", b) << make_nvp("es", es);
                  },
                  no_header),
              "<e class_id=\"0\" tracking_level=\"0\" version=\"0\"></e>\n"
              "<b class_id=\"1\" tracking_level=\"0\" version=\"0\">\nAQID\n</b>\n"
              "<es>\n\t<count>1</count>\n\t<item></item>\n</es>\n\n");

    // Inside another element the end tag after the block is indented.
    std::vector<xt::blob> bs(1);
    // A single byte fills out to four base64 characters: 0xFF gives the bits 111111, which is /,
    // then 11 padded with zeros to 48, which is w, and two = signs. This item is the first blob of
    // its archive, so it does carry attributes.
    bs[0].bytes = {0xff};
    EXPECT_EQ(written([&](xml_oarchive& oa) { oa << make_nvp("bs", bs); }, no_header),
              "<bs>\n\t<count>1</count>\n\t<item class_id=\"0\" tracking_level=\"0\" "
              "version=\"0\">\n/w==\n\t</item>\n"
              "</bs>\n\n");
}

TEST(XmlOArchive, NoHeaderWritesOnlyTheFinalNewline) {
    EXPECT_EQ(written([](xml_oarchive&) {}, no_header), "\n");
    EXPECT_EQ(written([](xml_oarchive&) {}), preamble + closing);
}

TEST(XmlOArchive, AttributesCarryIdsAndLargeVersions) {
    xt::tracked t;
    xt::tracked* p = &t;
    xt::tracked* null = nullptr;
    xt::versioned big;
    std::ostringstream out;
    out.imbue(archive_test::grouping_locale());
    {
        xml_oarchive oa(out, no_header);
        // The order matters: t is written in full first, so p, which points to it, becomes a pair
        // of references without content. The null pointer is class id -1 alone and uses up no id,
        // which leaves 1 for big.
        oa << make_nvp("t", t) << make_nvp("p", p) << make_nvp("n", null) << make_nvp("big", big);
    }
    EXPECT_EQ(
        out.str(),
        "<t class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">\n\t<v>0</v>\n</t>\n"
        "<p class_id_reference=\"0\" object_id_reference=\"_0\"></p>\n"
        "<n class_id=\"-1\"></n>\n"
        "<big class_id=\"1\" tracking_level=\"0\" version=\"4000000000\"></big>\n\n");
}

TEST(XmlOArchive, WritesNoClosingTagWhileAnExceptionPropagates) {
    std::ostringstream out;
    try {
        xml_oarchive oa(out);
        xt::throws_on_save t;
        // The throw destroys the archive on its way to the handler, so by then the destructor has
        // run and out holds all that will be written.
        oa << make_nvp("t", t);
    } catch (std::runtime_error const&) {
    }
    EXPECT_EQ(out.str().find("</quelm_serialization>"), std::string::npos);
}

TEST(XmlOArchive, StopsEscapedTextAtAStreamErrorAndReportsItNext) {
    // Room for the header, the three characters of the start tag and three of the hundred a's.
    // Buffer and stream are declared ahead of the archive and so outlive it.
    archive_test::limited_buffer sb(preamble.size() + 6);
    std::ostream os(&sb);
    std::string const s(100, 'a');
    xml_oarchive oa(os);
    oa.save_start("s");
    oa.save(s);  // cut after three characters, without an exception
    EXPECT_EQ(sb.text(), preamble + "<s>aaa");
    // The cut went by silently, so the error has to surface at the next call that writes. The
    // archive is later destroyed on the failed stream, and its destructor must not throw there.
    try {
        oa.save_end("s");
        ADD_FAILURE() << "no error";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::output_stream_error);
    }
}

// ---------------------------------------------------------------------------
// Reading

std::string doc(std::string const& body) {
    // The body goes in as it is, without escaping, so that a test can hand the reader malformed
    // markup.
    return preamble + body + closing;
}

TEST(XmlIArchive, ReadsTheWorkedExamplesAndEdgeWhitespace) {
    int x = 0;
    {
        std::istringstream in(doc("<x>5</x>\n"));
        xml_iarchive ia(in);
        ia >> QUELM_SERIALIZATION_NVP(x);
    }
    EXPECT_EQ(x, 5);

    std::string s;
    std::wstring w;
    // Blanks, newline and tab inside an element are content and must come back unchanged, while
    // the newline between the two elements is skipped.
    std::istringstream in(doc("<s>  a\n\t</s>\n<w> \xc3\xa9\xf0\x9f\x98\x80 </w>\n"));
    xml_iarchive ia(in);
    ia >> make_nvp("s", s) >> make_nvp("w", w);
    EXPECT_EQ(s, "  a\n\t");
    EXPECT_EQ(w, L" \u00e9\U0001F600 ");
}

TEST(XmlIArchive, WideTextIgnoresTheRuntimeLocale) {
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer. The C locale is in force while the two UTF-8 bytes are read, so a conversion that
    // went through the locale would not give the single character U+00E9.
    std::string const old = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    std::wstring w;
    std::istringstream in(doc("<w>\xc3\xa9</w>\n"));
    xml_iarchive ia(in);
    ia >> make_nvp("w", w);
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(w, L"\u00e9");

    // 0xC3 announces a two-byte sequence, but the parenthesis is no continuation byte. The markup
    // around it is well formed, so the failure comes from the conversion and not as a syntax
    // error.
    std::istringstream bad(doc("<w>\xc3(</w>\n"));
    xml_iarchive ib(bad);
    EXPECT_THROW(ib >> make_nvp("w", w), dataflow_exception);
}

// The text of one element: what it decodes to, or the failure.
TEST(XmlIArchive, DecodesReferencesInContent) {
    // Numeric references become UTF-8: 233 is 0xE9 and gives the bytes C3 A9. Refused are
    // surrogates, 0x110000 as the first value past Unicode, and 4294967296, which is 2 to the 32nd
    // and would wrap to 0 in 32 bits. A reference also needs its semicolon, whereas a bare > or
    // quote is plain content.
    struct row {
        char const* text;
        char const* decoded;  // null: unrecognized_xml_syntax
    } const rows[] = {
        {"&#65;&#x41;&#x0041;", "AAA"},
        {"&#233;", "\xc3\xa9"},
        {"&#x1F600;", "\xf0\x9f\x98\x80"},
        {"&amp;&lt;&gt;&apos;&quot;", "&<>'\""},
        {"a>b\"c'", "a>b\"c'"},
        {"", ""},
        {"&foo;", nullptr},
        {"a & b", nullptr},
        {"&#;", nullptr},
        {"&#xD800;", nullptr},
        {"&#x110000;", nullptr},
        {"&#4294967296;", nullptr},
        {"&#65", nullptr},
    };
    for (row const& r : rows) {
        std::istringstream in(doc(std::string("<s>") + r.text + "</s>\n"));
        xml_iarchive ia(in);
        std::string s;
        try {
            ia >> make_nvp("s", s);
            if (r.decoded)
                EXPECT_EQ(s, r.decoded) << r.text;
            else
                ADD_FAILURE() << "accepted: " << r.text;
        } catch (xml_archive_exception const& e) {
            EXPECT_EQ(r.decoded, nullptr) << r.text << ": " << e.what();
            EXPECT_STREQ(e.what(), "unrecognized XML syntax");
        }
    }
}

// One start tag for a tracked object: the ids the engine is given, or the
// failure (input_stream_error).
TEST(XmlIArchive, ReadsStartTagAttributes) {
    // The second row shows that order and whitespace, around the equals sign too, are free.
    // Refused are single quotes, an unknown attribute, an object id without its underscore, a
    // blank before a number, the self-closing form and a comment ahead of the tag.
    struct row {
        char const* tag;
        bool ok;
        int object_id;
    } const rows[] = {
        {"<t class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">", true, 0},
        {"<t   version = \"0\"\n\tclass_id=\"0\"  object_id=\"_0\" tracking_level=\"1\"  >", true,
         0},
        {"<t class_id='0' tracking_level=\"1\" version=\"0\" object_id=\"_0\">", false, 0},
        {"<t class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\" extra=\"1\">",
         false, 0},
        {"<t class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"0\">", false, 0},
        {"<t class_id=\" 0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">", false, 0},
        {"<t/>", false, 0},
        {"<!-- c --><t class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">", false,
         0},
    };
    for (row const& r : rows) {
        std::istringstream in(doc(std::string(r.tag) + "\n\t<v>3</v>\n</t>\n"));
        xml_iarchive ia(in);
        xt::tracked t;
        try {
            ia >> make_nvp("t", t);
            EXPECT_TRUE(r.ok) << r.tag;
            EXPECT_EQ(t.v, 3) << r.tag;
        } catch (archive_exception const& e) {
            EXPECT_FALSE(r.ok) << r.tag << ": " << e.what();
            EXPECT_EQ(e.code, archive_exception::input_stream_error) << r.tag;
        }
    }
}

TEST(XmlIArchive, ReferenceFormsAndNarrowedClassIds) {
    xt::tracked t;
    xt::tracked* p = nullptr;
    {
        std::istringstream in(
            doc("<t class_id=\"0\" tracking_level=\"1\" version=\"0\" object_id=\"_0\">"
                "<v>9</v></t>\n"
                "<p class_id_reference=\"0\" object_id_reference=\"_0\"></p>\n"));
        xml_iarchive ia(in);
        // t has to be loaded first: its tag defines class 0 and object 0, and the references in p
        // then resolve to the address of t. No second object is created, so p must not be deleted.
        ia >> make_nvp("t", t) >> make_nvp("p", p);
    }
    EXPECT_EQ(p, &t);

    // 70000 keeps its low 16 bits: class id 4464, which was never defined
    // (class id 1 would be the next).
    std::istringstream in(
        doc("<p class_id=\"70000\" tracking_level=\"1\" version=\"0\" "
            "object_id=\"_0\"></p>\n"));
    xml_iarchive ia(in);
    try {
        ia >> make_nvp("p", p);
        ADD_FAILURE() << "class id 4464 accepted";
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::unregistered_class);
    }
}

TEST(XmlIArchive, ChecksThePreamble) {
    std::string const decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    std::string const dtd = "<!DOCTYPE quelm_serialization>\n";
    // The root's attributes may swap places, a signature that is a prefix of the expected one
    // passes, and so does the older version 7. A longer or different signature has its own code.
    // Versions up to 4294967295 are read as numbers and then judged, but 4294967296 does not fit
    // in 32 bits and counts as a syntax error, like a missing signature, a byte order mark or a
    // missing DOCTYPE.
    struct row {
        std::string head;
        int code;  // -1 ok, else the archive_exception code, 100 for unrecognized XML syntax
    } const rows[] = {
        {decl + dtd + "<quelm_serialization version=\"20\" signature=\"serialization::archive\">\n",
         -1},
        {decl + dtd + "<quelm_serialization signature=\"serial\" version=\"20\">\n", -1},
        {"<?xml version=\"1.0\"?>" + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"7\">",
         -1},
        {decl + dtd +
             "<quelm_serialization signature=\"serialization::archivex\" version=\"20\">\n",
         archive_exception::invalid_signature},
        {decl + dtd + "<quelm_serialization signature=\"other\" version=\"20\">\n",
         archive_exception::invalid_signature},
        {decl + dtd + "<quelm_serialization version=\"20\">\n", 100},
        {decl + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"20\" x=\"1\">\n",
         100},
        {"<?xml version=\"1.1\"?>\n" + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"20\">\n",
         100},
        {"<?xml version='1.0'?>\n" + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"20\">\n",
         100},
        {"\xef\xbb\xbf" + decl + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"20\">\n",
         100},
        {decl + "<quelm_serialization signature=\"serialization::archive\" version=\"20\">\n", 100},
        // Versions above ours, also those whose low 16 bits would be one of
        // ours (65556 = 0x10014, 70000 = 0x11170).
        {decl + dtd + "<quelm_serialization signature=\"serialization::archive\" version=\"21\">\n",
         archive_exception::unsupported_version},
        {decl + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"65556\">\n",
         archive_exception::unsupported_version},
        {decl + dtd +
             "<quelm_serialization version=\"70000\" signature=\"serialization::archive\">\n",
         archive_exception::unsupported_version},
        {decl + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"4294967295\">\n",
         archive_exception::unsupported_version},
        {decl + dtd +
             "<quelm_serialization signature=\"serialization::archive\" version=\"4294967296\">\n",
         100},
    };
    for (row const& r : rows) {
        std::istringstream in(r.head + "<x>5</x>\n" + closing);
        int code = -1;
        int x = 0;
        try {
            // Construction and the first read share one try, so it does not matter which of them
            // meets the bad header. The handler for xml_archive_exception stands first, so that
            // such a failure is recorded as 100.
            xml_iarchive ia(in);
            ia >> QUELM_SERIALIZATION_NVP(x);
            EXPECT_EQ(x, 5);
        } catch (xml_archive_exception const& e) {
            EXPECT_STREQ(e.what(), "unrecognized XML syntax");
            code = 100;
        } catch (archive_exception const& e) {
            code = e.code;
        }
        EXPECT_EQ(code, r.code) << r.head;
    }
}

TEST(XmlIArchive, ComparesEndTagsOnlyInsideElements) {
    // Both end tags are wrong. The inner one is met first, so the checked run stops there and
    // names the start tag v; the end tag u is reached only in the second run, where the flag lets
    // both pass.
    std::string const body =
        "<t class_id=\"0\" tracking_level=\"0\" version=\"0\"><v>1</w>\n</u>\n";
    xt::holder h;
    {
        std::istringstream in(doc(body));
        xml_iarchive ia(in);
        try {
            ia >> make_nvp("t", h);
            ADD_FAILURE() << "mismatch accepted";
        } catch (xml_archive_exception const& e) {
            EXPECT_STREQ(e.what(), "XML start/end tag mismatch - v");
        }
    }
    std::istringstream in(doc(body));
    xml_iarchive ia(in, no_xml_tag_checking);
    ia >> make_nvp("t", h);
    EXPECT_EQ(h.v, 1);
}

// A document whose text "s" has no "<" within the bound of a piece.
std::string too_long_text() {
    // One character past the bound, so the next markup character, at the start of the closing tag,
    // comes too late to end the piece.
    return doc("<s>" + std::string(xml_iarchive::max_piece_size + 1, 'a'));
}

// Reading the text "s" from `in` fails as a stream error.
void expect_text_refused(std::istream& in) {
    xml_iarchive ia(in);
    std::string s;
    try {
        ia >> make_nvp("s", s);
        ADD_FAILURE();
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::input_stream_error);
    }
}

TEST(XmlIArchive, FailsAtTheEndOfInputAndBoundsPieces) {
    int x = 0, y = 0;
    {
        std::istringstream in(doc("<x>5</x>\n"));
        xml_iarchive ia(in);
        ia >> QUELM_SERIALIZATION_NVP(x);
        try {
            ia >> QUELM_SERIALIZATION_NVP(y);  // reads the closing tag, then the end
            ADD_FAILURE();
        } catch (archive_exception const& e) {
            EXPECT_EQ(e.code, archive_exception::input_stream_error);
        }
    }
    // A text without "<" stops at the bound, not at the end of memory.
    std::istringstream in(too_long_text());
    expect_text_refused(in);
}

// Pieces cut by the buffer's refills, or read from a buffer without a get
// area, read as from one string, and the archive takes no character past
// its closing tag.
TEST(XmlIArchive, ReadsPiecesAcrossBufferRefills) {
    // The third word already contains an entity, so its ampersand is escaped again and must come
    // back as the same text. The 300 q's are longer than the largest window, and the last word has
    // multi-byte characters that a refill can split.
    std::vector<std::string> words = {"", "a", "x &amp; <y> \"z\" 'w'", std::string(300, 'q'),
                                      "caf\xc3\xa9 \xf0\x9f\x98\x80"};
    xt::holder h;
    h.v = -1234567;
    std::string const text =
        written([&](xml_oarchive& oa) { oa << make_nvp("words", words) << make_nvp("h", h); }) +
        "tail";
    for (std::size_t window : {0, 1, 2, 3, 5, 64}) {
        SCOPED_TRACE(window);
        chunked_buffer<char> sb(text, window);
        std::vector<std::string> back;
        xt::holder hb;
        {
            std::istream in(&sb);
            xml_iarchive ia(in);
            ia >> make_nvp("words", back) >> make_nvp("h", hb);
        }
        EXPECT_EQ(back, words);
        EXPECT_EQ(hb.v, h.v);
        // The archive was destroyed with the block above, and its destructor took the closing tag.
        // What follows that tag stays in the buffer: the two newlines of closing and the tail.
        EXPECT_EQ(sb.rest(), "\n\ntail");
    }
    // The bound holds across refills too.
    chunked_buffer<char> sb(too_long_text(), 7);
    std::istream in(&sb);
    expect_text_refused(in);
}

TEST(XmlIArchive, ClassNamesWithEveryEscapeReadBack) {
    xt::quoted q;
    q.v = 8;
    xt::poly* p = &q;
    std::string const text = written([&](xml_oarchive& oa) { oa << make_nvp("p", p); });
    EXPECT_NE(text.find("class_name=\"x&apos;&lt;q&gt;&quot;&amp;\""), std::string::npos) << text;
    std::istringstream in(text);
    // Loading allocates the object and leaves it to the test, which deletes it through poly once
    // dynamic_cast has shown that the real class was rebuilt from its key.
    xt::poly* back = nullptr;
    {
        xml_iarchive ia(in);
        ia >> make_nvp("p", back);
    }
    auto* b = dynamic_cast<xt::quoted*>(back);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->v, 8);
    delete back;
}

TEST(XmlIArchive, ClassNamesAndCharacterArrays) {
    // A name of 128 characters is refused when the engine asks for it.
    xt::poly* p = nullptr;
    std::istringstream in(doc("<p class_id=\"0\" class_name=\"" + std::string(128, 'n') +
                              "\" tracking_level=\"1\" version=\"0\" object_id=\"_0\"></p>\n"));
    xml_iarchive ia(in);
    try {
        ia >> make_nvp("p", p);
        ADD_FAILURE();
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::class_name_too_long);
    }

    // Four characters would fill the array exactly and leave no room for the terminating null, so
    // the load is refused; three are the most that fit.
    char small[4];
    std::istringstream in2(doc("<a>abcd</a>\n"));
    xml_iarchive ib(in2);
    // Called by hand, since load reads content only and expects the start tag to be consumed.
    ib.load_start("a");
    try {
        ib.load(small, sizeof small);
        ADD_FAILURE();
    } catch (archive_exception const& e) {
        EXPECT_EQ(e.code, archive_exception::array_size_too_short);
    }
}

TEST(XmlIArchive, DestructorIgnoresAMissingClosingTag) {
    std::istringstream in(preamble + "<x>5</x>\n");
    int x = 0;
    {
        // The block ends the archive while the closing tag is absent. An exception that leaves a
        // destructor ends the program by default, so the missing tag has to be swallowed there.
        xml_iarchive ia(in);
        ia >> QUELM_SERIALIZATION_NVP(x);
    }
    EXPECT_EQ(x, 5);
}

}  // namespace
