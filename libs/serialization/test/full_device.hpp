#pragma once

// An output archive over a file stream on a full device (/dev/full): every
// write the buffer passes on fails. What the archive and the stream report
// must stay an I/O error: archive_exception output_stream_error from the
// archive while it writes, a failed stream after it, and a close() that
// throws nothing but ios_base::failure.

#include <gtest/gtest.h>

#include <exception>
#include <fstream>
#include <ios>
#include <typeinfo>
#include <vector>

#include <quelm/serialization/archive_exception.hpp>
#include <quelm/serialization/nvp.hpp>
#include <quelm/serialization/vector.hpp>

namespace archive_test {

template <class OArchive, class Char>
void expect_full_device_is_an_io_error() {
    // Few items stay in the file buffer until the archive ends; many reach
    // the device while the archive writes. A stream told to throw on
    // failure throws ios_base::failure.
    struct case_ {
        unsigned flags;
        std::size_t items;
        bool throwing;
    } const cases[] = {{0, 4, false},
                       {0, 100000, false},
                       {quelm::archive::no_codecvt, 4, false},
                       {quelm::archive::no_codecvt, 100000, false},
                       {0, 4, true},
                       {0, 100000, true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", " << c.items << " items"
                                        << (c.throwing ? ", throwing stream" : ""));
        std::basic_ofstream<Char> os("/dev/full");
        if (!os.is_open()) GTEST_SKIP() << "no /dev/full";
        if (c.throwing) os.exceptions(std::ios_base::badbit | std::ios_base::failbit);
        try {
            OArchive oa(os, c.flags);
            std::vector<int> const values(c.items, 7);
            oa << quelm::serialization::make_nvp("values", values);
        } catch (quelm::archive::archive_exception const& e) {
            EXPECT_EQ(e.code, quelm::archive::archive_exception::output_stream_error);
        } catch (std::ios_base::failure const&) {
            // See below.
        }
        try {
            os.close();
            EXPECT_TRUE(os.fail());
        } catch (std::ios_base::failure const&) {
            // The throwing stream; or a wide file buffer left with its own
            // conversion (no_codecvt), which cannot convert a binary
            // archive's units: an I/O error too.
        } catch (std::exception const& e) {
            ADD_FAILURE() << "close() threw " << typeid(e).name() << ": " << e.what();
        }
    }
}

}  // namespace archive_test
