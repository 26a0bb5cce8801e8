// The round-trip suite (round_trip_suite.hpp) through the text, binary and
// XML archives.

#include <quelm/serialization/binary_iarchive.hpp>
#include <quelm/serialization/binary_oarchive.hpp>
#include <quelm/serialization/text_iarchive.hpp>
#include <quelm/serialization/text_oarchive.hpp>
#include <quelm/serialization/xml_iarchive.hpp>
#include <quelm/serialization/xml_oarchive.hpp>

#include "round_trip_suite.hpp"

// Runs the type-parameterized RoundTrip suite once for each of three output and input archive
// pairs, with rt::circle and rt::square registered for export first, at global scope.
QUELM_CLASS_EXPORT_IMPLEMENT(rt::circle)
QUELM_CLASS_EXPORT_IMPLEMENT(rt::square)

namespace rt {

using namespace quelm::archive;
using narrow_formats = ::testing::Types<formats<text_oarchive, text_iarchive>,
                                        formats<binary_oarchive, binary_iarchive>,
                                        formats<xml_oarchive, xml_iarchive, char, true>>;
// The prefix Narrow goes into the generated test names, so it must differ from the prefix of
// another RoundTrip instantiation.
INSTANTIATE_TYPED_TEST_SUITE_P(Narrow, RoundTrip, narrow_formats);

}  // namespace rt
