// The serialization library's round-trip suite through the wide text and
// binary archives.

#include <quelm/wserialization/binary_wiarchive.hpp>
#include <quelm/wserialization/binary_woarchive.hpp>
#include <quelm/wserialization/text_wiarchive.hpp>
#include <quelm/wserialization/text_woarchive.hpp>

#include "round_trip_suite.hpp"

QUELM_CLASS_EXPORT_IMPLEMENT(rt::circle)
QUELM_CLASS_EXPORT_IMPLEMENT(rt::square)

namespace rt {

using namespace quelm::archive;
using wide_formats = ::testing::Types<formats<text_woarchive, text_wiarchive, wchar_t>,
                                      formats<binary_woarchive, binary_wiarchive, wchar_t>>;
INSTANTIATE_TYPED_TEST_SUITE_P(Wide, RoundTrip, wide_formats);

}  // namespace rt

namespace {

template <class F>
class WideRoundTrip : public ::testing::Test {};
TYPED_TEST_SUITE(WideRoundTrip, rt::wide_formats);

// Bytes from 0x80 on in a narrow string, characters of every UTF-8 length
// in a wide one, and binary blocks of odd and even sizes between items.
TYPED_TEST(WideRoundTrip, KeepsNonAsciiTextAndBlocksOfEverySize) {
    std::string const bytes = "\xC3\xA9\xFF";
    std::wstring const wide = L"\u00E9\u4E00\U0001F600";
    std::vector<unsigned char> block(9);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(0xF7 - i);

    std::wostringstream out;
    {
        typename TypeParam::oarchive oa(out);
        oa << bytes << wide;
        for (std::size_t n = 0; n <= block.size(); ++n) {
            oa.save_binary(block.data(), n);
            oa << int(n);
        }
    }
    std::wistringstream in(out.str());
    typename TypeParam::iarchive ia(in);
    std::string b;
    std::wstring w;
    ia >> b >> w;
    EXPECT_EQ(b, bytes);
    EXPECT_EQ(w, wide);
    for (std::size_t n = 0; n <= block.size(); ++n) {
        std::vector<unsigned char> back(n);
        int marker = -1;
        ia.load_binary(back.data(), n);
        ia >> marker;
        EXPECT_TRUE(std::equal(back.begin(), back.end(), block.begin())) << n << " bytes";
        EXPECT_EQ(marker, int(n)) << "after " << n << " bytes";
    }
}

}  // namespace
