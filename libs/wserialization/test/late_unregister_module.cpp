// Loaded with dlopen by the serialization library's late-unregister driver:
// the wide library's maps are then destroyed before the driver's last
// destructor erases the serializers that prepare() entered into them.

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>

#include "test_records.hpp"

namespace {

struct fake_serializer : quelm::archive::detail::basic_serializer {
    explicit fake_serializer(quelm::serialization::extended_type_info const& eti)
        : basic_serializer(eti) {}
};

template <class Archive>
using map = quelm::archive::detail::archive_serializer_map<Archive>;

test_records::no_rtti_record* record;
fake_serializer* serializer;

}  // namespace

extern "C" __attribute__((visibility("default"))) void prepare() {
    using namespace quelm::archive;
    record = new test_records::no_rtti_record("late.wide");
    serializer = new fake_serializer(*record);
    map<text_wiarchive>::insert(serializer);
    map<binary_woarchive>::insert(serializer);
    map<xml_wiarchive>::insert(serializer);
}

extern "C" __attribute__((visibility("default"))) void late_unregister() {
    using namespace quelm::archive;
    map<text_wiarchive>::erase(serializer);
    map<binary_woarchive>::erase(serializer);
    map<xml_wiarchive>::erase(serializer);
    delete serializer;
    delete record;
}
