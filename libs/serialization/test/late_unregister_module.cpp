// Loaded with dlopen by late_unregister_main after that program's own
// statics were made: this library's registries are then destroyed before
// the program's last destructor runs, which unregisters what prepare() made.

#include <quelm/serialization/archive_serializer_map.hpp>
#include <quelm/serialization/archive_types_fwd.hpp>
#include <quelm/serialization/basic_serializer.hpp>

#include "test_records.hpp"

namespace {

// Enters both registries on construction. Leaving them is a separate call, so that
// late_unregister() can make it at a chosen moment.
struct typeid_record : quelm::serialization::typeid_system::extended_type_info_typeid_0 {
    typeid_record() : extended_type_info_typeid_0("late.typeid") {
        type_register(typeid(typeid_record));
        key_register();
    }
    void unregister() {
        key_unregister();
        type_unregister();
    }
    char const* debug_name() const override { return "late"; }
    void* construct_object(unsigned, ...) const override { return nullptr; }
    void destroy_object(void const*) const override {}
};

struct fake_serializer : quelm::archive::detail::basic_serializer {
    explicit fake_serializer(quelm::serialization::extended_type_info const& eti)
        : basic_serializer(eti) {}
};

using text_map = quelm::archive::detail::archive_serializer_map<quelm::archive::text_oarchive>;

// Plain pointers, because static objects would be destroyed by the module's own exit handling.
// These stay alive until late_unregister() deletes them.
typeid_record* record;
test_records::no_rtti_record* derived;
test_records::no_rtti_record* middle;
test_records::no_rtti_record* base;
test_records::fixed_caster* derived_middle;
test_records::fixed_caster* middle_base;
fake_serializer* serializer;

}  // namespace

// The records come first, since the casters and the serializer are built from references to them.
// The two casters form a chain from derived over middle to base, which is what gives the registry
// a shortcut to add.
extern "C" __attribute__((visibility("default"))) void prepare() {
    record = new typeid_record();
    derived = new test_records::no_rtti_record("late.derived");
    middle = new test_records::no_rtti_record("late.middle");
    base = new test_records::no_rtti_record("late.base");
    derived_middle = new test_records::fixed_caster(*derived, *middle, 4);
    middle_base = new test_records::fixed_caster(*middle, *base, 8);
    derived_middle->enter();
    middle_base->enter();  // leaves a shortcut in the registry
    serializer = new fake_serializer(*record);
    text_map::insert(serializer);
}

// Everything is taken out of the registries before anything is deleted, so no call here works on a
// freed object. The serializer and the casters are then deleted before the records they were built
// from. prepare() must have run, since the pointers are null until then.
extern "C" __attribute__((visibility("default"))) void late_unregister() {
    text_map::erase(serializer);
    record->unregister();
    derived_middle->leave();
    middle_base->leave();
    delete serializer;
    delete derived_middle;
    delete middle_base;
    delete record;
    delete derived;
    delete middle;
    delete base;
}
