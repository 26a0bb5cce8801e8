// The cast graph: searches through up- and downcasts, the result cache, and
// rows of distances that stay right as classes are registered later.
// The graph is process-wide and only grows: every test uses types of its own.

#include <gtest/gtest.h>

#include <quelm/python/object/inheritance.hpp>

namespace {

namespace objects = quelm::python::objects;
using quelm::python::type_id;

// Counts the casts run, so that cache hits show.
int casts_run = 0;

template <class D, class B>
void* up(void* p) {
    ++casts_run;
    return static_cast<B*>(static_cast<D*>(p));
}
template <class B, class D>
void* down(void* p) {
    ++casts_run;
    return dynamic_cast<D*>(static_cast<B*>(p));
}
void* refuse(void*) {
    ++casts_run;
    return nullptr;
}
template <class T>
objects::dynamic_id_t dynamic_id(void* p) {
    T* x = static_cast<T*>(p);
    return {dynamic_cast<void*>(x), quelm::python::type_info(typeid(*x))};
}

struct a1 {
    virtual ~a1() = default;
    int a = 1;
};
struct b1 {
    virtual ~b1() = default;
    int b = 2;
};
struct c1 : a1, b1 {};  // b1 sits at a non-zero offset

TEST(CastGraph, UpcastsAdjustTheAddressAndAreCached) {
    objects::add_cast(type_id<c1>(), type_id<a1>(), &up<c1, a1>, false);
    objects::add_cast(type_id<c1>(), type_id<b1>(), &up<c1, b1>, false);
    c1 x;
    casts_run = 0;
    EXPECT_EQ(objects::find_static_type(&x, type_id<c1>(), type_id<b1>()), static_cast<b1*>(&x));
    int after_search = casts_run;
    EXPECT_GT(after_search, 0);
    EXPECT_EQ(objects::find_static_type(&x, type_id<c1>(), type_id<b1>()), static_cast<b1*>(&x));
    EXPECT_EQ(casts_run, after_search) << "the second search is a cache hit";
    EXPECT_EQ(objects::find_static_type(&x, type_id<c1>(), type_id<c1>()), &x);
    // Downcasts are not in the static graph; an unknown type finds nothing.
    EXPECT_EQ(objects::find_static_type(static_cast<b1*>(&x), type_id<b1>(), type_id<c1>()), nullptr);
    EXPECT_EQ(objects::find_static_type(&x, type_id<c1>(), type_id<int>()), nullptr);
}

struct p2 {
    virtual ~p2() = default;
};
struct q2 : p2 {
    int q = 7;
};
struct r2 : p2 {};

TEST(CastGraph, DynamicSearchFollowsDowncastsAndDropsRefusedBranches) {
    objects::add_cast(type_id<q2>(), type_id<p2>(), &up<q2, p2>, false);
    objects::add_cast(type_id<p2>(), type_id<q2>(), &down<p2, q2>, true);
    objects::add_cast(type_id<r2>(), type_id<p2>(), &up<r2, p2>, false);
    objects::add_cast(type_id<p2>(), type_id<r2>(), &refuse, true);
    objects::register_dynamic_id_aux(type_id<p2>(), &dynamic_id<p2>);
    q2 q;
    p2* as_base = &q;
    EXPECT_EQ(objects::find_dynamic_type(as_base, type_id<p2>(), type_id<q2>()), &q);
    EXPECT_EQ(objects::find_dynamic_type(as_base, type_id<p2>(), type_id<r2>()), nullptr);
    p2 plain;
    EXPECT_EQ(objects::find_dynamic_type(&plain, type_id<p2>(), type_id<q2>()), nullptr)
        << "an object of the source type itself uses the upcast graph only";
    r2 r;
    EXPECT_EQ(objects::find_dynamic_type(static_cast<p2*>(&r), type_id<p2>(), type_id<r2>()), nullptr)
        << "a downcast that returns null drops its branch";
}

// A diamond through virtual bases: the offset of the top depends on the
// most-derived object, and downcasts must go through dynamic_cast.
struct top3 {
    virtual ~top3() = default;
    int t = 0;
};
struct left3 : virtual top3 {
    int l = 0;
};
struct right3 : virtual top3 {
    int r = 0;
};
struct bottom3 : left3, right3 {
    int b = 0;
};

TEST(CastGraph, DiamondUpDownAndAcross) {
    objects::add_cast(type_id<left3>(), type_id<top3>(), &up<left3, top3>, false);
    objects::add_cast(type_id<right3>(), type_id<top3>(), &up<right3, top3>, false);
    objects::add_cast(type_id<bottom3>(), type_id<left3>(), &up<bottom3, left3>, false);
    objects::add_cast(type_id<bottom3>(), type_id<right3>(), &up<bottom3, right3>, false);
    objects::add_cast(type_id<top3>(), type_id<left3>(), &down<top3, left3>, true);
    objects::add_cast(type_id<top3>(), type_id<right3>(), &down<top3, right3>, true);
    objects::add_cast(type_id<left3>(), type_id<bottom3>(), &down<left3, bottom3>, true);
    objects::add_cast(type_id<right3>(), type_id<bottom3>(), &down<right3, bottom3>, true);
    objects::register_dynamic_id_aux(type_id<left3>(), &dynamic_id<left3>);
    objects::register_dynamic_id_aux(type_id<right3>(), &dynamic_id<right3>);
    bottom3 x;
    EXPECT_EQ(objects::find_static_type(&x, type_id<bottom3>(), type_id<top3>()),
              static_cast<top3*>(&x));
    left3* l = &x;
    EXPECT_EQ(objects::find_dynamic_type(l, type_id<left3>(), type_id<right3>()),
              static_cast<right3*>(&x))
        << "across the diamond: down to bottom, up the other side";
    right3 lone;
    EXPECT_EQ(objects::find_dynamic_type(&lone, type_id<right3>(), type_id<left3>()), nullptr);
}

struct s4 {
    int s = 0;
};
struct t4 {
    int t = 0;
};
struct u4 : s4, t4 {};

TEST(CastGraph, EdgeBetweenKnownTypesMakesAnUnreachablePairReachable) {
    // Both types have vertices, and the pair is searched (and found
    // unreachable) before the edge that joins them exists.
    objects::add_cast(type_id<u4>(), type_id<s4>(), &up<u4, s4>, false);
    u4 x;
    t4* as_t = &x;
    EXPECT_EQ(objects::find_static_type(&x, type_id<u4>(), type_id<s4>()), static_cast<s4*>(&x));
    objects::add_cast(type_id<t4>(), type_id<u4>(), &up<u4, s4>, false);  // gives t4 a vertex
    EXPECT_EQ(objects::find_static_type(&x, type_id<u4>(), type_id<t4>()), nullptr);
    objects::add_cast(type_id<u4>(), type_id<t4>(), &up<u4, t4>, false);
    EXPECT_EQ(objects::find_static_type(&x, type_id<u4>(), type_id<t4>()), as_t)
        << "a row of distances computed before the edge must not hide it";
}

}  // namespace
