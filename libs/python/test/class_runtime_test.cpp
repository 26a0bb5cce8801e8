// The class runtime below the header layer: holder placement, life support,
// the input iterator, override lookup and the class builder's errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "python_test_support.hpp"

namespace quelm::python {
namespace {

using testing::error_from;
using testing::namespace_with;

// Counts destructions, to show each holder is destroyed with its instance.
int holders_destroyed = 0;

// A holder whose footprint is set by Size. It answers only for its own type and then hands out its
// bytes, an address inside this very holder, so a lookup shows which holder replied.
template <std::size_t Size>
struct sized_holder final : objects::instance_holder {
    unsigned char bytes[Size] = {};
    ~sized_holder() override { ++holders_destroyed; }
    void* query_held(type_info type, bool) override {
        return type == type_id<sized_holder>() ? bytes : nullptr;
    }
};

struct placement_class {};

// Makes a class with the given number of spare bytes for an inline holder. The one type id passed
// is the class itself, so it has no native bases. The id array is a temporary that lives until the
// constructor returns.
object new_class_with_room(std::size_t room) {
    scope_guard none{object()};
    objects::class_base cls("Placement", 1, std::array{type_id<placement_class>()}.data());
    cls.set_instance_size(room);
    return cls;
}

// The order is fixed: get memory, construct the holder in it, then install it. From install on the
// instance owns the holder and destroys it, so callers must not delete the returned pointer.
template <class Holder>
Holder* place(object const& instance, std::size_t alignment) {
    void* memory = objects::instance_holder::allocate(instance.ptr(), objects::inline_storage_offset,
                                                      sizeof(Holder), alignment);
    auto* h = new (memory) Holder;
    h->install(instance.ptr());
    return h;
}

// Tests whether the address falls within the instance's own memory. The 1024 bytes are a loose
// upper bound on the variable part, well above the rooms used with it here.
bool is_inline(object const& instance, void const* p) {
    auto const* base = reinterpret_cast<unsigned char const*>(instance.ptr());
    auto const* q = static_cast<unsigned char const*>(p);
    return q >= base && q < base + Py_TYPE(instance.ptr())->tp_basicsize + 1024;
}

TEST(InstanceHolders, OneInlineThenHeapNewestFirst) {
    // The extra 31 bytes are the most padding that alignment 32 can need, so the first holder fits
    // wherever the instance lies.
    object cls = new_class_with_room(sizeof(sized_holder<16>) + 31);
    holders_destroyed = 0;
    {
        object x = cls();
        auto* first = place<sized_holder<16>>(x, 32);
        auto* second = place<sized_holder<16>>(x, 8);
        auto* third = place<sized_holder<16>>(x, 64);
        EXPECT_TRUE(is_inline(x, first));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 32, 0u);
        EXPECT_FALSE(is_inline(x, second)) << "only one holder lives inline";
        EXPECT_FALSE(is_inline(x, third));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(third) % 64, 0u);
        // Each install puts its holder at the front, so the chain runs third, second, first. All
        // three hold the same type, and the lookup below stops at the newest.
        auto* chain = reinterpret_cast<objects::instance<>*>(x.ptr())->holder_list;
        EXPECT_EQ(chain, third);
        EXPECT_EQ(chain->next(), second);
        EXPECT_EQ(chain->next()->next(), first);
        EXPECT_EQ(objects::find_instance_impl(x.ptr(), type_id<sized_holder<16>>()), third->bytes);
    }
    // Leaving the block drops the last reference to x, which must destroy inline and heap holders
    // alike.
    EXPECT_EQ(holders_destroyed, 3);
}

TEST(InstanceHolders, TooLittleRoomGoesToTheHeap) {
    struct case_ {
        std::size_t room, alignment;
        bool inline_;
    };
    // A holder goes inline only if the room covers its size plus alignment minus one, even when
    // the actual address would need less padding. For alignment 16, size plus 7 goes to the heap
    // and size plus 15 stays inline.
    case_ const cases[] = {
        {0, 8, false},
        {sizeof(sized_holder<8>), 8, false},  // room for the worst alignment padding too
        {sizeof(sized_holder<8>) + 7, 8, true},
        {sizeof(sized_holder<8>) + 7, 16, false},
        {sizeof(sized_holder<8>) + 15, 16, true},
    };
    for (auto const& c : cases) {
        object x = new_class_with_room(c.room)();
        auto* h = place<sized_holder<8>>(x, c.alignment);
        EXPECT_EQ(is_inline(x, h), c.inline_) << "room " << c.room << ", alignment " << c.alignment;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % c.alignment, 0u);
    }
    // Only wrapped instances hold anything.
    EXPECT_EQ(objects::find_instance_impl(object(3).ptr(), type_id<sized_holder<8>>()), nullptr);
}

// Python code can overwrite __instance_size__, so the values tried are negative, not a number, too
// big for a C integer, and merely huge. Creating an instance must still work for each.
TEST(InstanceStorage, ClassDictionarySizeIsReadSafely) {
    object cls = new_class_with_room(0);
    dict ns;
    ns["C"] = cls;
    for (char const* size : {"-5", "'big'", "10**30", "10**9"}) {
        exec((std::string("C.__instance_size__ = ") + size).c_str(), ns, ns);
        object x = cls();
        // Before a holder is installed Py_SIZE is negative. Its magnitude must stay within the
        // storage offset plus 1 MiB (1 << 20), whatever size the class claims.
        EXPECT_LT(Py_SIZE(x.ptr()), 0) << size;
        EXPECT_LE(-Py_SIZE(x.ptr()), static_cast<Py_ssize_t>(objects::inline_storage_offset + (1 << 20)))
            << size;
    }
}

TEST(LifeSupport, PatientLivesAsLongAsTheNurse) {
    dict ns = namespace_with(
        "import weakref\n"
        "class Thing: pass\n"
        "nurse, patient = Thing(), Thing()\n"
        "watch = weakref.ref(patient)\n");
    object nurse = ns["nurse"];
    // None as the nurse, or an object nursing itself, needs no tie: the call just returns its
    // first argument.
    EXPECT_EQ(objects::make_nurse_and_patient(Py_None, nurse.ptr()), Py_None);
    EXPECT_EQ(objects::make_nurse_and_patient(nurse.ptr(), nurse.ptr()), nurse.ptr());
    ASSERT_NE(objects::make_nurse_and_patient(nurse.ptr(), object(ns["patient"]).ptr()), nullptr);
    // This drops the last ordinary reference to the patient, so only the tie to the nurse can keep
    // it alive now.
    exec("del patient", ns, ns);
    EXPECT_FALSE(eval("watch() is None", ns, ns));
    // Both the C++ reference and the one in the namespace must go before the nurse can die and
    // release the patient.
    nurse = object();
    exec("del nurse\nimport gc; gc.collect()", ns, ns);
    EXPECT_TRUE(eval("watch() is None", ns, ns));
    // A nurse that takes no weak references gives the Python error.
    EXPECT_EQ(objects::make_nurse_and_patient(object(5).ptr(), Py_None), nullptr);
    EXPECT_EQ(testing::take_error().rfind("TypeError", 0), 0u);
}

TEST(InputIterator, LiveIteratorsEqualEachOtherNotTheEnd) {
    objects::stl_input_iterator_impl end;
    objects::stl_input_iterator_impl empty(list{});
    EXPECT_TRUE(empty.equal(end));
    objects::stl_input_iterator_impl one(eval("[7]"));
    objects::stl_input_iterator_impl other(eval("[8, 9]"));
    EXPECT_FALSE(one.equal(end));
    // Equality compares only whether each iterator is at its end, not the position or the
    // sequence, so iterators over different lists are equal while both have items left.
    EXPECT_TRUE(one.equal(other));
    EXPECT_EQ(PyLong_AsLong(one.current().get()), 7);
    one.increment();
    EXPECT_TRUE(one.equal(end));
    EXPECT_EQ(error_from([] { objects::stl_input_iterator_impl bad(object(3)); }),
              "AttributeError: 'int' object has no attribute '__iter__'");
}

struct overridable : detail::wrapper_base {};

TEST(Overrides, OwnMethodsOnlyCount) {
    dict ns = namespace_with(
        "class Base:\n"
        "    def f(self): return 'base'\n"
        "class Same(Base): pass\n"
        "class Own(Base):\n"
        "    def f(self): return 'own'\n"
        "class Broken(Base):\n"
        "    @property\n"
        "    def f(self): raise KeyError('f')\n"
        "plain, own, broken, attr = Same(), Own(), Broken(), Same()\n"
        "attr.f = 42\n");
    // Base plays the part of the native class: its own f is the default and not an override.
    auto* base = reinterpret_cast<PyTypeObject*>(object(ns["Base"]).ptr());
    struct case_ {
        char const* instance;
        char const* name;
        char const* want;
    };
    // The inherited f is Base's function and doesn't count; a redefined f does. The 42 set on the
    // instance isn't a method, so it is returned as found. A missing g means no override.
    case_ const cases[] = {
        {"plain", "f", "None"},
        {"own", "f", "'own'"},
        {"attr", "f", "42"},
        {"plain", "g", "None"},
    };
    for (auto const& c : cases) {
        overridable w;
        object owner = ns[c.instance];
        w.set_wrapper_owner(owner.ptr());
        object found = w.get_override(c.name, base);
        std::string got = found.is_none() ? "None"
                          : PyCallable_Check(found.ptr()) ? testing::repr(found())
                                                          : testing::repr(found);
        EXPECT_EQ(got, c.want) << c.instance << "." << c.name;
    }
    // Without an owner the lookup ends at once, as for an object created from C++.
    overridable not_from_python;
    EXPECT_TRUE(not_from_python.get_override("f", base).is_none());
    // The property raises KeyError, and only AttributeError may be read as "no override", so the
    // error must reach the caller.
    overridable broken;
    object owner = ns["broken"];
    broken.set_wrapper_owner(owner.ptr());
    EXPECT_EQ(error_from([&] { broken.get_override("f", base); }), "KeyError: 'f'");
}

struct builder_class {};

TEST(ClassBase, StaticMethodsAndNoInit) {
    scope_guard none{object()};
    objects::class_base cls("Builder", 1, std::array{type_id<builder_class>()}.data(), "doc");
    dict ns;
    ns["C"] = cls;
    exec("C.twice = lambda x: 2 * x\nC.number = 3", ns, ns);
    cls.make_method_static("twice");
    // The lambda takes one parameter. Unless it were static, the instance would be passed as well
    // and the call would fail; as a static method it gives 2 * 4 = 8.
    EXPECT_EQ(PyLong_AsLong(eval("C().twice(4)", ns, ns).ptr()), 8);
    EXPECT_EQ(error_from([&] { cls.make_method_static("number"); }),
              "TypeError: staticmethod expects callable object; got an object of type int, which "
              "is not callable");
    // Must follow the call above that creates an instance, since from here on C() raises.
    cls.def_no_init();
    EXPECT_EQ(error_from([&] { eval("C()", ns, ns); }),
              "RuntimeError: This class cannot be instantiated from Python");
    EXPECT_EQ(objects::registered_class_object(type_id<builder_class>()).get(),
              reinterpret_cast<PyTypeObject*>(cls.ptr()));
}

}  // namespace
}  // namespace quelm::python
