/*
 * Checks the registries that hold one map of serializers for each archive type, reached through
 * static functions of a class template. A serializer entered for one archive type must be found
 * through that type alone, and the first one entered for a class must stay. The maps outlive the
 * tests while the serializers are locals, so each test erases what it entered before it returns.
 */
#include <gtest/gtest.h>

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_serializer.hpp>
#include <quelm/wserialization/archive_types_fwd.hpp>

#include "test_records.hpp"

namespace {

using quelm::archive::detail::archive_serializer_map;
using quelm::archive::detail::basic_serializer;
using test_records::no_rtti_record;

// Adds nothing to the base but a way to construct it; the type info passed in is what the maps
// look it up by.
struct fake_serializer : basic_serializer {
    explicit fake_serializer(quelm::serialization::extended_type_info const& eti)
        : basic_serializer(eti) {}
};

// Carries the archive types as a pack for deduction; no archive object is ever made.
template <class... Archives>
struct archive_list {};

// Registers one serializer in each map in turn and looks for it in all of
// them: it must be found in its own map only.
template <class... Archives>
void expect_found_only_in_own_map(archive_list<Archives...>) {
    no_rtti_record widget("frame.widget");
    fake_serializer s(widget);
    using find_fn = basic_serializer const* (*)(quelm::serialization::extended_type_info const&);
    using insert_fn = bool (*)(basic_serializer const*);
    using erase_fn = void (*)(basic_serializer const*);
    // The three arrays expand the same pack, so index i means the same archive type in each.
    find_fn const finds[] = {&archive_serializer_map<Archives>::find...};
    insert_fn const inserts[] = {&archive_serializer_map<Archives>::insert...};
    erase_fn const erases[] = {&archive_serializer_map<Archives>::erase...};
    constexpr std::size_t n = sizeof...(Archives);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_TRUE(inserts[i](&s));
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_EQ(finds[j](widget), i == j ? &s : nullptr)
                << "registered in map " << i << ", looked up in map " << j;
        // Without this the entry would still be found in map i during the next rounds, where null
        // is expected.
        erases[i](&s);
        EXPECT_EQ(finds[i](widget), nullptr) << "map " << i;
    }
}

TEST(WideSerializerMaps, EachArchiveTypeHasItsOwnMapApartFromTheNarrowOnes) {
    using namespace quelm::archive;
    expect_found_only_in_own_map(
        archive_list<xml_wiarchive, xml_woarchive, text_wiarchive, text_woarchive,
                     binary_wiarchive, binary_woarchive, polymorphic_xml_wiarchive,
                     polymorphic_xml_woarchive, polymorphic_text_wiarchive,
                     polymorphic_text_woarchive, text_iarchive, text_oarchive, binary_iarchive,
                     binary_oarchive, xml_iarchive, xml_oarchive>());
}

TEST(WideSerializerMaps, KeepTheFirstSerializerOfAClass) {
    using map = archive_serializer_map<quelm::archive::text_wiarchive>;
    // Two separate objects with one key, which the map treats as the same class.
    no_rtti_record gadget("frame.gadget"), gadget_twin("frame.gadget");
    fake_serializer first(gadget), second(gadget_twin);
    EXPECT_TRUE(map::insert(&first));
    // Returns true although the first serializer keeps its place.
    EXPECT_TRUE(map::insert(&second));
    EXPECT_EQ(map::find(gadget_twin), &first);
    // The key matches the entry of `first`, so erasing has to compare the serializer as well.
    map::erase(&second);  // never entered
    EXPECT_EQ(map::find(gadget), &first);
    map::erase(&first);
    EXPECT_EQ(map::find(gadget), nullptr);
}

}  // namespace
