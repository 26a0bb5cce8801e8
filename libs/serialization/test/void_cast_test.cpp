/*
 * Tests the lookup that converts untyped pointers between derived and base types described by
 * run-time records. Casters for direct relations are entered into a shared registry, which joins
 * them into shortcuts for pairs several steps apart; void_upcast and void_downcast then find a
 * pair by its two records. Since the registry outlives a test, the tests with hand-made casters
 * take out what they entered, and record names differ from test to test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include <quelm/serialization/base_object.hpp>
#include <quelm/serialization/void_cast.hpp>

#include "test_records.hpp"

namespace {

using quelm::serialization::void_downcast;
using quelm::serialization::void_upcast;
using test_records::fixed_caster;
using test_records::no_rtti_record;

// Only addresses are compared and the bytes are not read. Starting in the middle keeps p plus or
// minus the differences used below inside the array.
char buffer[256];
char const* const p = buffer + 128;

TEST(VoidCast, ChainOfFourInEveryOrderGivesTheSameCasters) {
    // d -> c -> b -> a with differences 1, 2, 4: every connected pair
    // converts by the sum along the chain, whatever the registration order.
    no_rtti_record a("vc.a"), b("vc.b"), c("vc.c"), d("vc.d");
    std::array<no_rtti_record const*, 4> chain{&d, &c, &b, &a};
    // Powers of two give each run of neighbouring steps its own sum (1, 2, 4, 3, 6, 7), so a
    // shortcut joined from the wrong steps cannot pass by chance.
    std::array<std::ptrdiff_t, 3> const differences{1, 2, 4};
    std::array<int, 3> order{0, 1, 2};
    int orders = 0;
    do {
        std::array<fixed_caster, 3> casters{fixed_caster(d, c, 1), fixed_caster(c, b, 2),
                                            fixed_caster(b, a, 4)};
        for (int i : order) casters[i].enter();
        std::string label = std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]);
        for (int from = 0; from < 4; ++from) {
            for (int to = 0; to < 4; ++to) {
                std::ptrdiff_t sum = 0;
                for (int k = from; k < to; ++k) sum += differences[k];
                void const* up = void_upcast(*chain[from], *chain[to], p);
                void const* down = void_downcast(*chain[from], *chain[to], p);
                // From 0 to 2 (d to b) the sum is 1 + 2 = 3, so up gives p - 3 and down p + 3.
                // Equal indexes give p itself, and a pair named base first gives null.
                if (from <= to) {
                    EXPECT_EQ(up, p - sum) << label << " up " << from << "->" << to;
                    EXPECT_EQ(down, p + sum) << label << " down " << from << "->" << to;
                } else {
                    EXPECT_EQ(up, nullptr) << label << " reverse " << from << "->" << to;
                    EXPECT_EQ(down, nullptr) << label << " reverse " << from << "->" << to;
                }
            }
        }
        ++orders;
        // Leaving in the same order removes every shortcut with its parent.
        for (int i : order) casters[i].leave();
        // These pairs are connected only by shortcuts. One left behind could answer in the next
        // round and hide an order that fails to build it.
        EXPECT_EQ(void_upcast(d, a, p), nullptr) << label;
        EXPECT_EQ(void_upcast(d, b, p), nullptr) << label;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 6);
}

// All 24 orders of a four-class chain registered as four relations: a
// diamond-free tree d->c, c->b, b->a, plus e->d.
TEST(VoidCast, FourRelationsInAll24Orders) {
    no_rtti_record a("vc4.a"), b("vc4.b"), c("vc4.c"), d("vc4.d"), e("vc4.e");
    std::array<no_rtti_record const*, 5> chain{&e, &d, &c, &b, &a};
    std::array<int, 4> order{0, 1, 2, 3};
    do {
        std::array<fixed_caster, 4> casters{fixed_caster(e, d, 1), fixed_caster(d, c, 2),
                                            fixed_caster(c, b, 4), fixed_caster(b, a, 8)};
        for (int i : order) casters[i].enter();
        for (int from = 0; from < 5; ++from)
            for (int to = from; to < 5; ++to) {
                std::ptrdiff_t sum = 0;
                for (int k = from; k < to; ++k) sum += std::ptrdiff_t(1) << k;
                EXPECT_EQ(void_upcast(*chain[from], *chain[to], p), p - sum) << from << "->" << to;
            }
        // Casters leave in reverse order of entry here. Order must then be restored, because
        // next_permutation continues from it: left at 3, 2, 1, 0 after the first round, it would
        // end the loop at once.
        std::reverse(order.begin(), order.end());
        for (int i : order) casters[i].leave();
        std::reverse(order.begin(), order.end());
        EXPECT_EQ(void_upcast(e, a, p), nullptr);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST(VoidCast, EqualRecordsConvertUnchangedAndUnconnectedPairsGiveNull) {
    no_rtti_record x("vc.x"), x_twin("vc.x"), y("vc.y");
    // The twin is a separate object with the same key, so records are matched by what they compare
    // equal to, not by address, and no caster is needed.
    EXPECT_EQ(void_upcast(x, x_twin, p), p);
    EXPECT_EQ(void_downcast(x, x, p), p);
    EXPECT_EQ(void_upcast(x, y, p), nullptr);
}

TEST(VoidCast, DuplicateRelationKeepsTheFirstCaster) {
    no_rtti_record d("vcdup.d"), b("vcdup.b");
    fixed_caster first(d, b, 8), second(d, b, 16);
    first.enter();
    second.enter();
    EXPECT_EQ(void_upcast(d, b, p), p - 8);
    second.leave();  // not the entry in the registry: nothing changes
    EXPECT_EQ(void_upcast(d, b, p), p - 8);
    first.leave();
    EXPECT_EQ(void_upcast(d, b, p), nullptr);
}

TEST(VoidCast, UnregisteringRemovesOnlyTheShortcutsItsRegistrationMade) {
    no_rtti_record a("vcown.a"), b("vcown.b"), d("vcown.d");
    fixed_caster d_b(d, b, 1), b_a(b, a, 2);
    d_b.enter();
    b_a.enter();  // makes the shortcut d -> a on its own behalf
    // The shortcut belongs to b_a, whose entry completed the path, so it survives this call and
    // still converts by 1 + 2 = 3.
    d_b.leave();
    EXPECT_EQ(void_upcast(d, b, p), nullptr);
    EXPECT_EQ(void_upcast(d, a, p), p - 3);
    b_a.leave();
    EXPECT_EQ(void_upcast(d, a, p), nullptr);
}

// C++ has no static_cast from a virtual base down to a derived class. The way back needs
// dynamic_cast, which in turn needs the virtual destructor that makes va polymorphic.
struct va {
    virtual ~va() = default;
    int a = 1;
};
struct vb : virtual va {
    int b = 2;
};
struct vc : vb {
    int c = 3;
};
struct vd : vc, virtual va {
    int d = 4;
};

TEST(VoidCast, ShortcutOverAVirtualBaseConvertsThroughTheRegisteredPath) {
    quelm::serialization::void_cast_register<vb, va>();
    quelm::serialization::void_cast_register<vc, vb>();
    quelm::serialization::void_cast_register<vd, vc>();
    auto const& ti_a = quelm::serialization::type_info_of<va>();
    auto const& ti_d = quelm::serialization::type_info_of<vd>();
    vd object;
    void const* up = void_upcast(ti_d, ti_a, static_cast<void const*>(&object));
    EXPECT_EQ(up, static_cast<va const*>(&object));
    // The cast to va must come before the one to void: the va part may lie at another address than
    // the object, and a void pointer no longer knows which part it names.
    void const* down = void_downcast(ti_d, ti_a, static_cast<void const*>(static_cast<va const*>(&object)));
    EXPECT_EQ(down, static_cast<void const*>(&object));
    EXPECT_EQ(static_cast<va const*>(up)->a, 1);
}

}  // namespace
