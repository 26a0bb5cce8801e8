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
