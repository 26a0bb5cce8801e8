// The type records and their two registries, with records made by the tests
// (the registries are process-wide; every key here is unique to its test).

#include <gtest/gtest.h>

#include <typeinfo>

#include <quelm/serialization/extended_type_info.hpp>

namespace {

using quelm::serialization::extended_type_info;
using quelm::serialization::no_rtti_system::extended_type_info_no_rtti_0;
using quelm::serialization::typeid_system::extended_type_info_typeid_0;

// Construction alone enters nothing in the key registry: a test calls do_register() itself, and so
// decides which of two equal keys comes first.
struct no_rtti_record : extended_type_info_no_rtti_0 {
    explicit no_rtti_record(char const* key) : extended_type_info_no_rtti_0(key) {}
    // Takes the record out before its memory goes, so the process-wide registry keeps no pointer
    // to a test's local variable. Tests that already called unregister() reach it a second time
    // here, so a repeated call has to be harmless.
    ~no_rtti_record() override { unregister(); }
    void do_register() { key_register(); }
    void unregister() { key_unregister(); }
    char const* debug_name() const override { return get_key(); }
    void* construct_object(unsigned, ...) const override { return nullptr; }
    void destroy_object(void const*) const override {}
};

// Enters itself by type and then by key as soon as it is built, and leaves in the reverse order.
// Tests pass a null key when only the lookup by type matters.
struct typeid_record : extended_type_info_typeid_0 {
    typeid_record(std::type_info const& ti, char const* key) : extended_type_info_typeid_0(key) {
        type_register(ti);
        key_register();
    }
    ~typeid_record() override { unregister(); }
    void unregister() {
        key_unregister();
        type_unregister();
    }
    char const* debug_name() const override { return "typeid_record"; }
    void* construct_object(unsigned, ...) const override { return nullptr; }
    void destroy_object(void const*) const override {}
};

struct alpha {};
struct beta {};

// Both records carry the same key, so registration order decides: find() gives first, then second
// once first has left, then null when neither remains.
TEST(KeyRegistry, EqualKeysFindTheFirstRegisteredThenTheOther) {
    no_rtti_record first("eti.equal"), second("eti.equal");
    first.do_register();
    second.do_register();
    EXPECT_EQ(extended_type_info::find("eti.equal"), &first);
    first.unregister();
    EXPECT_EQ(extended_type_info::find("eti.equal"), &second);
    second.unregister();
    EXPECT_EQ(extended_type_info::find("eti.equal"), nullptr);
}

// Both calls on a record with a null key must be harmless, and looking up a null key must give
// null as well.
TEST(KeyRegistry, RecordWithoutKeyIsNeverEntered) {
    no_rtti_record keyless(nullptr);
    keyless.do_register();
    keyless.unregister();
    EXPECT_EQ(extended_type_info::find("eti.absent"), nullptr);
    EXPECT_EQ(extended_type_info::find(nullptr), nullptr);
}

// b shares its key with a and was entered later. Removal that went by key text alone could take a
// out too, so a must still be found after b leaves.
TEST(KeyRegistry, UnregisterRemovesOnlyThatRecord) {
    no_rtti_record a("eti.only"), b("eti.only"), other("eti.other");
    a.do_register();
    b.do_register();
    other.do_register();
    b.unregister();
    EXPECT_EQ(extended_type_info::find("eti.only"), &a);
    EXPECT_EQ(extended_type_info::find("eti.other"), &other);
    a.unregister();
    other.unregister();
}

// Removal by type differs from removal by key: from_one never unregisters itself, yet the lookup
// gives null once from_two, a record of the same type, has left. The destructors later unregister
// both again.
TEST(TypeidRegistry, UnregisteringOneRecordRemovesEveryEquivalent) {
    typeid_record from_one(typeid(alpha), nullptr), from_two(typeid(alpha), nullptr);
    EXPECT_EQ(from_one.get_extended_type_info(typeid(alpha)), &from_one);
    from_two.unregister();
    EXPECT_EQ(from_one.get_extended_type_info(typeid(alpha)), nullptr);
    EXPECT_EQ(from_two.get_typeid(), nullptr);
}

// The record that get_extended_type_info() is called on does not limit the search: a finds b and b
// finds a. No record was made for int, so that lookup gives null.
TEST(TypeidRegistry, FindsByTypeAcrossRecords) {
    typeid_record a(typeid(alpha), "eti.alpha"), b(typeid(beta), nullptr);
    EXPECT_EQ(a.get_extended_type_info(typeid(beta)), &b);
    EXPECT_EQ(b.get_extended_type_info(typeid(alpha)), &a);
    EXPECT_EQ(a.get_extended_type_info(typeid(int)), nullptr);
    EXPECT_EQ(extended_type_info::find("eti.alpha"), &a);
}

TEST(Comparison, TypeidRecordsSortBeforeNoRttiRecordsAndValuesCompare) {
    // The keys run against the expected order: "zzz" sorts after "aaa", so t < n can hold only if
    // the kind of record is compared before the key.
    typeid_record t(typeid(alpha), "zzz");
    typeid_record t_again(typeid(alpha), nullptr);
    no_rtti_record n("aaa"), n_twin("aaa"), keyless(nullptr);
    EXPECT_TRUE(t < n);
    EXPECT_FALSE(n < t);
    EXPECT_TRUE(t == t_again);  // the same type from two "modules"
    EXPECT_FALSE(t < t_again);
    EXPECT_FALSE(t_again < t);
    EXPECT_TRUE(n == n_twin);
    EXPECT_FALSE(n < n_twin);
    EXPECT_FALSE(n_twin < n);
    EXPECT_FALSE(t == n);
    // A keyless no-rtti record orders first and equals only itself.
    EXPECT_TRUE(keyless < n);
    EXPECT_FALSE(n < keyless);
    EXPECT_FALSE(keyless == n);
    EXPECT_TRUE(keyless == keyless);
}

TEST(TypeidArg, DebugNameDropsOneLeadingStar) {
    quelm::serialization::typeid_system::extended_type_info_typeid_arg arg(typeid(alpha));
    // The expected text comes from type_info itself, so the test does not depend on how a compiler
    // spells the name.
    EXPECT_STREQ(arg.debug_name(), typeid(alpha).name());
    EXPECT_EQ(arg.construct_object(0), nullptr);
}

}  // namespace
