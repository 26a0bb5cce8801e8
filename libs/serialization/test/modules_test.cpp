// One class exported from two shared objects: both type records exist, one
// serializer serves the class, and either module loads what the other saved.

#include <gtest/gtest.h>

#include "module_widget.hpp"

namespace {

using quelm::archive::recording_oarchive;
using quelm::archive::detail::archive_serializer_map;
using quelm::serialization::extended_type_info;

TEST(Modules, ClassExportedFromTwoModulesRegistersOnce) {
    auto a = modules::module_a();
    auto b = modules::module_b();
    ASSERT_NE(a.pointer_oserializer(), b.pointer_oserializer());

    extended_type_info const* record = extended_type_info::find("modules::widget");
    ASSERT_NE(record, nullptr);
    using quelm::archive::detail::basic_serializer;
    basic_serializer const* registered = archive_serializer_map<recording_oarchive>::find(*record);
    basic_serializer const* from_a = a.pointer_oserializer();
    basic_serializer const* from_b = b.pointer_oserializer();
    EXPECT_TRUE(registered == from_a || registered == from_b);

    auto saved_by_a = a.save_widget(3, 4);
    auto saved_by_b = b.save_widget(5, 6);
    EXPECT_EQ(b.load_widget(saved_by_a), std::make_pair(3, 4));
    EXPECT_EQ(a.load_widget(saved_by_b), std::make_pair(5, 6));
}

}  // namespace
