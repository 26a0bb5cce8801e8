/*
 * Checks the per-archive registry that maps a class's type record to its serializer. Lookup goes
 * by the record's key, so a twin record finds the entry, whereas erasing goes by the serializer's
 * address. The registries outlive a test, so entries made in them are erased before the local
 * serializers go away.
 */
#include <gtest/gtest.h>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/serialization/basic_serializer_map.hpp>

#include "test_records.hpp"

namespace {

using quelm::archive::detail::archive_serializer_map;
using quelm::archive::detail::basic_serializer;
using test_records::no_rtti_record;

struct fake_serializer : basic_serializer {
    explicit fake_serializer(quelm::serialization::extended_type_info const& eti)
        : basic_serializer(eti) {}
};

using text_map = archive_serializer_map<quelm::archive::text_oarchive>;
using binary_map = archive_serializer_map<quelm::archive::binary_oarchive>;

TEST(SerializerMap, KeepsTheFirstSerializerOfAClass) {
    // Two distinct records with one key, as when two modules export the same class.
    no_rtti_record widget("map.widget"), widget_twin("map.widget"), other("map.other");
    fake_serializer first(widget), second(widget_twin), unrelated(other);
    EXPECT_TRUE(text_map::insert(&first));
    // A second serializer for a known key is reported as success, yet the first stays in place.
    EXPECT_TRUE(text_map::insert(&second));
    EXPECT_EQ(text_map::find(widget_twin), &first);
    EXPECT_EQ(text_map::find(other), nullptr);

    text_map::erase(&second);  // not entered: nothing changes
    text_map::erase(&unrelated);
    EXPECT_EQ(text_map::find(widget), &first);
    text_map::erase(&first);
    EXPECT_EQ(text_map::find(widget), nullptr);
}

TEST(SerializerMap, ArchiveTypesHaveIndependentMaps) {
    no_rtti_record gadget("map.gadget");
    fake_serializer s(gadget);
    text_map::insert(&s);
    EXPECT_EQ(text_map::find(gadget), &s);
    EXPECT_EQ(binary_map::find(gadget), nullptr);
    // The map would otherwise keep a pointer to a local object.
    text_map::erase(&s);
}

TEST(SerializerMap, EraseComparesPointersNotRecords) {
    quelm::archive::detail::basic_serializer_map map;
    auto* record = new no_rtti_record("map.gone");
    fake_serializer s(*record);
    map.insert(&s);
    EXPECT_EQ(map.find(*record), &s);
    delete record;  // erase must not read the record
    map.erase(&s);
    // A fresh record with the same key replaces the deleted one for the lookup.
    no_rtti_record probe("map.gone");
    EXPECT_EQ(map.find(probe), nullptr);
}

}  // namespace
