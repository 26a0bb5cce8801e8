/*
 * Pins down what the archive exceptions report: the exact message for each code, how details are
 * joined to it, and where a long one is cut. Tables of cases drive most tests, with codes given as
 * plain numbers so that a renumbered enumerator shows up as a wrong message. Further tests cover
 * copying and which handlers can catch each type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <quelm/serialization/archive_exception.hpp>

namespace {

using quelm::archive::archive_exception;
using quelm::archive::xml_archive_exception;
using quelm::archive::iterators::dataflow_exception;

TEST(ArchiveException, ComposesTheMessageOfEachCode) {
    struct Case {
        int code;
        char const* e1;
        char const* e2;
        char const* want;
    };
    // Codes differ in how they treat the details. Some ignore them, some append the first after "
    // - ", and the stream errors join each one present with "-". Codes 10 and 11 put a placeholder
    // where a name is null.
    const Case cases[] = {
        {0, "x", "y", "uninitialized exception"},
        {1, "x", nullptr, "unknown derived exception"},
        {2, nullptr, nullptr, "unregistered class"},
        {2, "X", "ignored", "unregistered class - X"},
        {3, "x", "y", "invalid signature"},
        {4, "x", "y", "unsupported version"},
        {5, "x", "y", "pointer conflict"},
        {6, nullptr, nullptr, "incompatible native format"},
        {6, "size of long", nullptr, "incompatible native format - size of long"},
        {7, "x", nullptr, "array size too short"},
        {8, "a", "b", "input stream error-a-b"},
        {8, nullptr, "b", "input stream error-b"},
        {8, "a", nullptr, "input stream error-a"},
        {9, "x", nullptr, "class name too long"},
        {10, nullptr, nullptr, "unregistered void cast ?<-?"},
        {10, "derived", "base", "unregistered void cast derived<-base"},
        {10, "derived", nullptr, "unregistered void cast derived<-?"},
        {11, nullptr, nullptr, "class version <unknown class>"},
        {11, "my::type", nullptr, "class version my::type"},
        {12, nullptr, nullptr, "code instantiated in more than one module"},
        {12, "X", nullptr, "code instantiated in more than one module - X"},
        {13, "a", "b", "output stream error-a-b"},
        {14, "a", "b", "programming error"},
        {99, nullptr, nullptr, "programming error"},
    };
    // The index is not reported, so a failure prints the code; several rows share one, and the
    // expected text tells them apart.
    for (auto const& c : cases) {
        archive_exception e(static_cast<archive_exception::exception_code>(c.code), c.e1, c.e2);
        EXPECT_STREQ(e.what(), c.want) << "code " << c.code;
        EXPECT_EQ(e.code, c.code);
    }
}

// The prefix "unregistered class - " takes 21 characters, so 106 of the 200 detail characters
// survive.
TEST(ArchiveException, CutsALongDetailAt127Characters) {
    std::string const detail(200, 'd');
    archive_exception e(archive_exception::unregistered_class, detail.c_str());
    std::string const what = e.what();
    ASSERT_EQ(what.size(), 127u);
    // Finding the text at position 0, with the search limited to 0, amounts to a starts-with test.
    EXPECT_EQ(what.rfind("unregistered class - ddd", 0), 0u);
    // Details cut off entirely leave the buffer terminated.
    archive_exception both(archive_exception::input_stream_error, detail.c_str(), "tail");
    // "input stream error-" takes 19 characters and the first detail fills the other 108, so
    // nothing of "tail" fits. strlen also shows that the terminator is in place.
    EXPECT_EQ(std::strlen(both.what()), 127u);
}

TEST(ArchiveException, CopiesCarryCodeAndText) {
    archive_exception e(archive_exception::pointer_conflict);
    archive_exception copy(e);
    EXPECT_STREQ(copy.what(), "pointer conflict");
    EXPECT_EQ(copy.code, archive_exception::pointer_conflict);
    // Compares the two pointers, not the texts: a copy that pointed into the original's buffer
    // would dangle once the original is destroyed.
    EXPECT_NE(copy.what(), e.what());  // its own buffer
}

// Only the tag mismatch appends its detail; the other codes ignore it, and an unknown code falls
// back to "programming error".
TEST(XmlArchiveException, ReadsAsCodeOneWithTheXmlText) {
    struct Case {
        int code;
        char const* e1;
        char const* want;
    };
    const Case cases[] = {
        {0, "x", "unrecognized XML syntax"},
        {1, "item", "XML start/end tag mismatch - item"},
        {1, nullptr, "XML start/end tag mismatch"},
        {2, "anything", "Invalid XML tag name"},
        {3, nullptr, "programming error"},
    };
    for (auto const& c : cases) {
        xml_archive_exception e(static_cast<xml_archive_exception::exception_code>(c.code), c.e1);
        EXPECT_STREQ(e.what(), c.want) << "code " << c.code;
        // Read through the base type, as a handler for archive_exception would see it: the XML
        // code is hidden behind the general one, and the text carries the specifics.
        archive_exception const& base = e;
        EXPECT_EQ(base.code, archive_exception::unknown_derived_exception);
        xml_archive_exception copy(e);
        EXPECT_STREQ(copy.what(), c.want);
    }
}

// The handler takes a reference to the base, so the message composed for the XML type must arrive
// intact.
TEST(XmlArchiveException, IsCaughtAsArchiveException) {
    try {
        throw xml_archive_exception(xml_archive_exception::xml_tag_mismatch, "x");
    } catch (archive_exception const& e) {
        EXPECT_STREQ(e.what(), "XML start/end tag mismatch - x");
        return;
    }
    FAIL() << "not caught";
}

// The texts are compared letter by letter, unusual spellings included. Codes 5 and 7 are both
// outside the known ones and share the fallback.
TEST(DataflowException, AnswersByCode) {
    struct Case {
        int code;
        char const* want;
    };
    const Case cases[] = {
        {0, "attempt to encode a value > 6 bits"},
        {1, "attempt to decode a value not in base64 char set"},
        {2, "invalid xml escape_sequence"},
        {3, "cannot invoke iterator comparison now"},
        {4, "invalid multbyte/wide char conversion"},
        {5, "unknown exception code"},
        {7, "unknown exception code"},
    };
    for (auto const& c : cases) {
        dataflow_exception e(static_cast<dataflow_exception::exception_code>(c.code));
        EXPECT_STREQ(e.what(), c.want) << "code " << c.code;
    }
    // Binding to a const reference keeps the temporary alive for the cast below. The null result
    // shows that a handler for archive_exception does not catch conversion errors; callers need
    // one for dataflow_exception or std::exception.
    std::exception const& base = dataflow_exception(dataflow_exception::invalid_conversion);
    EXPECT_EQ(dynamic_cast<archive_exception const*>(&base), nullptr);
}

}  // namespace
