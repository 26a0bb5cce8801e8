/*
 * Checks that a writer and a reader agree on element names: expect_names_read_back writes the
 * value 1 under each row's name, compares acceptance with the row, and reads back what was
 * accepted.
 */
#pragma once

// Element names through a pair of XML archives: each is either refused by
// the writer with invalid_xml_tag_name or written and read back.

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/nvp.hpp>

namespace archive_test {

struct name_row {
    char const* name;
    bool written;
};

template <class OArchive, class IArchive, class Char>
void expect_names_read_back(std::initializer_list<name_row> rows, unsigned flags) {
    for (name_row const& r : rows) {
        // Printed with escapes, because names may hold bytes that are not text.
        SCOPED_TRACE(testing::PrintToString(std::string(r.name)));
        int v = 1;
        std::basic_ostringstream<Char> out;
        bool written = true;
        try {
            // The archive is destroyed when the try block ends, so the document is complete before
            // out.str() hands it to the reader.
            OArchive oa(out, flags);
            oa << quelm::serialization::make_nvp(r.name, v);
        } catch (quelm::archive::xml_archive_exception const& e) {
            EXPECT_STREQ(e.what(), "Invalid XML tag name");
            written = false;
        }
        EXPECT_EQ(written, r.written);
        if (!written) continue;
        int back = 0;
        std::basic_istringstream<Char> in(out.str());
        EXPECT_NO_THROW({
            IArchive ia(in, flags);
            ia >> quelm::serialization::make_nvp(r.name, back);
        });
        EXPECT_EQ(back, 1);
    }
}

}  // namespace archive_test
