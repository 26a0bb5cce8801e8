/*
 * Checks the conversion of XML from a stream into a property tree. Two tables go through read(),
 * which turns either the finished tree or the exception's message into one string to compare. The
 * other tests call the reader directly to see what a string can't show: streams whose buffer
 * misstates how much is left, the types and locations carried by exceptions, and the state of the
 * target tree and the stream afterwards.
 */
#include <algorithm>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include <quelm/exception/exception.hpp>
#include <quelm/property_tree/ptree.hpp>
#include <quelm/property_tree/xml_parser.hpp>

namespace {

namespace pt = quelm::property_tree;
namespace xp = pt::xml_parser;
using pt::ptree;

// The tree on one line: data in quotes, then {key:child ...} when it has children.
std::string render(ptree const& tree) {
    // Data is not escaped, so a newline in it appears as a real newline in the result.
    std::string out = "\"" + tree.data() + "\"";
    if (tree.empty()) return out;
    out += "{";
    bool first = true;
    for (auto const& [key, child] : tree) {
        if (!first) out += " ";
        first = false;
        out += key + ":" + render(child);
    }
    return out + "}";
}

// Each call starts from an empty tree, so nothing carries over between rows. Only xml_parser_error
// becomes text; any other exception escapes and fails the test.
std::string read(std::string const& text, int flags, std::string const& filename = "") {
    std::istringstream in(text);
    ptree tree;
    try {
        xp::read_xml_internal(in, tree, flags, filename);
    } catch (xp::xml_parser_error const& e) {
        return std::string("error: ") + e.what();
    }
    return render(tree);
}

// Attributes are gathered in one <xmlattr> child ahead of the elements, and the text pieces around
// child elements are joined into the element's data, so "t<b/>u" gives "tu". With keep_text_pieces
// each piece becomes an <xmltext> child instead. Elements with the same name stay separate
// children, and CDATA at the top level becomes the root's own data.
TEST(XmlReader, ConvertsElementsAttributesTextAndComments) {
    constexpr int trimmed = xp::skip_comments | xp::trim_whitespace;
    struct Case {
        char const* text;
        int flags;
        char const* want;
    };
    Case const cases[] = {
        {"", 0, "\"\""},
        {"\xEF\xBB\xBF<a>x</a>", 6, "\"\"{a:\"x\"}"},
        {"<a x='1' y='2'>t<b/>u</a>", trimmed, "\"\"{a:\"tu\"{<xmlattr>:\"\"{x:\"1\" y:\"2\"} b:\"\"}}"},
        {"<a>\n <b/>\n</a>", 0, "\"\"{a:\"\\n \\n\"{b:\"\"}}"},
        {"<a>\n <b/>\n</a>", xp::trim_whitespace, "\"\"{a:\"\"{b:\"\"}}"},
        {"<a>x<![CDATA[ y ]]>z</a>", trimmed, "\"\"{a:\"x y z\"}"},
        {"<a>x<![CDATA[y]]></a>", xp::keep_text_pieces | trimmed,
         "\"\"{a:\"\"{<xmltext>:\"x\" <xmltext>:\"y\"}}"},
        {"<a>p&#0;q</a>", xp::keep_text_pieces, "\"\"{a:\"\"{<xmltext>:\"p\"}}"},
        {"<!--top--><a><!-- in --></a>", 0, "\"\"{<xmlcomment>:\"top\" a:\"\"{<xmlcomment>:\" in \"}}"},
        {"<!--top--><a><!-- in --></a>", xp::trim_whitespace,
         "\"\"{<xmlcomment>:\"top\" a:\"\"{<xmlcomment>:\" in \"}}"},
        {"<!--top--><a><!-- in --></a>", xp::skip_comments, "\"\"{a:\"\"}"},
        {"<![CDATA[root]]><a/><a/>", 0, "\"root\"{a:\"\" a:\"\"}"},
        {"<g><n id='1'/><n id='2'/></g>", trimmed,
         "\"\"{g:\"\"{n:\"\"{<xmlattr>:\"\"{id:\"1\"}} n:\"\"{<xmlattr>:\"\"{id:\"2\"}}}}"},
        {"<a b='x&amp;y'>&lt;&#x263A;</a>", 0, "\"\"{a:\"<\xE2\x98\xBA\"{<xmlattr>:\"\"{b:\"x&y\"}}}"},
    };
    for (auto const& c : cases) {
        std::string want = c.want;
        // "\\n" in the table stands for a newline.
        for (std::size_t at; (at = want.find("\\n")) != std::string::npos;) want.replace(at, 2, "\n");
        EXPECT_EQ(read(c.text, c.flags), want) << c.text << " flags " << c.flags;
    }
}

TEST(XmlReader, ErrorsNameFileAndLineOfTheInput) {
    struct Case {
        char const* text;
        int flags;
        char const* filename;
        char const* want;
    };
    Case const cases[] = {
        {"<r>\n<x/>\n<a b></a></r>", 0, "", "error: <unspecified file>(3): expected ="},
        {"<r>\n<x/>\n<a b></a></r>", 0, "g.xml", "error: g.xml(3): expected ="},
        // Newlines folded by whitespace collapsing still count.
        {"<r>one\n\n two\n\n\n three <b c/></r>", 6, "", "error: <unspecified file>(6): expected ="},
        // Newlines overwritten by terminators still count.
        {"<r\n>x</r\n>\n<a\n></b\n>\n\n&", 6, "", "error: <unspecified file>(8): expected <"},
        // The line of the reference itself, not of where its text had been moved to.
        {"<a>x\n\n\n&#x110000;</a>", 6, "", "error: <unspecified file>(4): invalid numeric character entity"},
        {"<a>", 0, "", "error: <unspecified file>(1): unexpected end of data"},
    };
    for (auto const& c : cases) EXPECT_EQ(read(c.text, c.flags, c.filename), c.want) << c.text;
}

// Serves a text in pieces of at most `piece` bytes and claims `claim` bytes
// left whenever its buffer is empty.
class claiming_buffer : public std::streambuf {
public:
    claiming_buffer(std::string text, std::size_t piece, std::streamsize claim)
        : text_(std::move(text)), piece_(piece), claim_(claim) {}

private:
    // Reached through in_avail() once the get area is used up. The answer has nothing to do with
    // what underflow() will still deliver.
    std::streamsize showmanyc() override { return claim_; }
    // Hands out the next piece by pointing the get area into text_ itself, without a copy. A text
    // of 2500 bytes in pieces of 1000 is served as 1000, 1000 and 500 bytes, then end of file on
    // every further call.
    int_type underflow() override {
        if (served_ == text_.size()) return traits_type::eof();
        std::size_t const n = std::min(piece_, text_.size() - served_);
        char* start = text_.data() + served_;
        setg(start, start, start + n);
        served_ += n;
        // The conversion keeps a byte such as 0xFF from being taken for end of file.
        return traits_type::to_int_type(*start);
    }

    std::string text_;
    std::size_t piece_;
    std::streamsize claim_;
    std::size_t served_ = 0;
};

TEST(XmlReader, ReadsTheWholeStreamWhateverItsBufferClaimsIsLeft) {
    std::string text = "<r>";
    std::size_t elements = 0;
    // Every element has a newline inside its start tag, so the line count depends on all parts of
    // the text having been read.
    for (; text.size() < 300000; ++elements) text += "<a\n>" + std::to_string(elements) + "</a>";
    text += "</r>\n<b/>";
    std::size_t const newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::streamsize const size = static_cast<std::streamsize>(text.size());
    // The claims run from none through too few and exact to far too many; the last is 2^40 bytes
    // for a text of about 300 kB.
    for (std::streamsize claim :
         {std::streamsize{-1}, std::streamsize{0}, std::streamsize{1}, size / 3, size, size * 4, std::streamsize{1} << 40}) {
        // The text comes in some 300 pieces for the first size and in a single one for the second,
        // as 2^20 exceeds its length.
        for (std::size_t piece : {std::size_t{1000}, std::size_t{1} << 20}) {
            claiming_buffer whole(text, piece, claim);
            std::istream in(&whole);
            ptree tree;
            xp::read_xml_internal(in, tree, xp::trim_whitespace, "");
            // Fatal, because the checks below step to the second child of the tree.
            ASSERT_EQ(tree.size(), 2u) << claim << " " << piece;
            EXPECT_EQ(tree.get_child("r").size(), elements) << claim << " " << piece;
            EXPECT_EQ((--tree.get_child("r").end())->second.data(), std::to_string(elements - 1));
            EXPECT_EQ((++tree.begin())->first, "b");

            // An error at the very end counts every newline of the input.
            claiming_buffer bad(text + "\n&", piece, claim);
            std::istream bad_in(&bad);
            try {
                xp::read_xml_internal(bad_in, tree, 0, "");
                ADD_FAILURE() << claim << " " << piece;
            } catch (xp::xml_parser_error const& e) {
                // One is added for the newline put before the '&' and one because lines count from
                // 1.
                EXPECT_EQ(e.line(), newlines + 2) << claim << " " << piece;
            }
        }
    }
}

// The thrown object is both a quelm::exception, which tells where in the reader it was thrown, and
// an xml_parser_error, which tells where in the input the fault lies. It is caught as the first
// and cast across to the second; the cast throws if that base is absent.
TEST(XmlReader, ParseErrorIsWrappedWithItsLocation) {
    std::istringstream in("<a b></a>");
    ptree tree;
    try {
        xp::read_xml_internal(in, tree, 0, "f");
        FAIL();
    } catch (quelm::exception const& e) {
        EXPECT_STREQ(e.throw_function(), "read_xml_internal");
        EXPECT_STREQ(e.throw_file(), "libs/property_tree/include/quelm/property_tree/detail/xml_parser_read_dom");
        // The throw location is compared exactly, so this number has to follow any change in what
        // the reader reports.
        EXPECT_EQ(e.throw_line(), 137);
        auto const& error = dynamic_cast<xp::xml_parser_error const&>(e);
        EXPECT_EQ(error.message(), "expected =");
        EXPECT_EQ(error.filename(), "f");
        EXPECT_EQ(error.line(), 1u);
    }
}

// The stream has failed before reading starts, so there is no position to report: the line is 0
// and what() leaves out the parentheses. The target keeps both its data and its child.
TEST(XmlReader, FailedStreamGivesReadErrorWithoutLine) {
    std::istringstream in("<a/>");
    in.setstate(std::ios::failbit);
    ptree tree("kept");
    tree.append_child("child", ptree());
    try {
        xp::read_xml_internal(in, tree, 0, "");
        FAIL();
    } catch (xp::xml_parser_error const& e) {
        EXPECT_STREQ(e.what(), "<unspecified file>: read error");
        EXPECT_EQ(e.line(), 0u);
        auto const& located = dynamic_cast<quelm::exception const&>(e);
        EXPECT_EQ(located.throw_line(), 100);
    }
    EXPECT_EQ(render(tree), "\"kept\"{child:\"\"}");
}

TEST(XmlReader, FailedParseKeepsTheTargetAndSuccessReplacesIt) {
    ptree tree("old");
    tree.append_child("x", ptree());
    // </a> closes b, since closing names are not compared; a then stays open and the input ends
    // too early.
    std::istringstream bad("<a><b></a>");
    EXPECT_THROW(xp::read_xml_internal(bad, tree, 6, ""), pt::file_parser_error);
    EXPECT_EQ(render(tree), "\"old\"{x:\"\"}");

    std::istringstream good("<a>new</a>");
    good.setf(std::ios::skipws);
    // Success replaces the whole tree, so neither "old" nor the child x is left beside the new
    // content.
    xp::read_xml_internal(good, tree, 6, "");
    EXPECT_EQ(render(tree), "\"\"{a:\"new\"}");
    // The reader leaves skipws cleared on the caller's stream, even though it was set before the
    // call.
    EXPECT_FALSE(good.flags() & std::ios::skipws);
}

}  // namespace
