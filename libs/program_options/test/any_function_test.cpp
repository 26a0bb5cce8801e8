// The type-erased value and callable.

#include <quelm/any.hpp>
#include <quelm/function_n.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using quelm::any;
using quelm::any_cast;
using quelm::function_n;

TEST(Any, HoldsOneValueOfAnyType) {
    any empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.type(), typeid(void));
    any b = true;
    EXPECT_EQ(b.type(), typeid(bool));
    ASSERT_NE(any_cast<bool>(&b), nullptr);
    EXPECT_TRUE(*any_cast<bool>(&b));
    // The pointer form reports a type mismatch, or a null argument, by returning null.
    EXPECT_EQ(any_cast<std::string>(&b), nullptr);
    EXPECT_EQ(any_cast<int>(static_cast<any*>(nullptr)), nullptr);
    EXPECT_EQ(sizeof(any), sizeof(void*));
}

TEST(Any, CopiesAreIndependent) {
    any a = std::string("one");
    any b = a;
    *any_cast<std::string>(&b) += " two";
    EXPECT_EQ(*any_cast<std::string>(&a), "one");
    EXPECT_EQ(*any_cast<std::string>(&b), "one two");
    a = b;
    EXPECT_EQ(*any_cast<std::string>(&a), "one two");
    // Assignment may change the held type, here from string to int.
    a = 5;
    EXPECT_EQ(*any_cast<int>(&a), 5);
    a = any();
    EXPECT_TRUE(a.empty());
}

// Counts copies and destructions of a callable.
struct counted {
    static inline int copies = 0;
    static inline int destroyed = 0;
    std::string payload = std::string(40, 'p');  // too big for the buffer
    counted() = default;
    // Declaring this copy constructor suppresses the implicit move constructor, so moving a
    // counted also adds to `copies`. The default constructor is not counted.
    counted(counted const& o) : payload(o.payload) { ++copies; }
    ~counted() { ++destroyed; }
    int operator()(int x) const { return x + static_cast<int>(payload.size()); }
};

TEST(FunctionN, HeapCallableIsCopiedAndDestroyedByItsManager) {
    // The counters are static and shared by the tests that use counted, so they start from zero
    // here. The inner block ends the lives of f, g and h before the final check.
    counted::copies = counted::destroyed = 0;
    {
        // Braces are needed: with parentheses this line would declare a function.
        function_n<int, int> f{counted()};
        int const made = counted::copies;  // the heap copy from the temporary
        function_n<int, int> g(f);
        EXPECT_EQ(counted::copies, made + 1);
        // The payload has 40 characters, so the call returns 2 + 40.
        EXPECT_EQ(f(2), 42);
        EXPECT_EQ(g(2), 42);
        function_n<int, int> h(std::move(g));
        EXPECT_TRUE(g.empty());
        EXPECT_EQ(counted::copies, made + 1);  // a move hands the pointer over
        EXPECT_EQ(h(0), 40);
    }
    // Every object made was destroyed once: the temporary, f's and g's copies.
    EXPECT_EQ(counted::destroyed, counted::copies + 1);
}

TEST(FunctionN, LayoutAndTrivialFlag) {
    EXPECT_EQ(sizeof(function_n<void>), sizeof(void*) + 24);
    int x = 3;
    function_n<int> small([&x] { return x; });  // trivially copyable, in the buffer
    function_n<int, int> heap{counted()};
    std::uintptr_t word_small, word_heap;
    // memcpy reads the first word without breaking the aliasing rules. Its lowest bit is the
    // trivial flag: 1 for the small lambda, 0 for the heap callable.
    std::memcpy(&word_small, &small, sizeof word_small);
    std::memcpy(&word_heap, &heap, sizeof word_heap);
    EXPECT_EQ(word_small & 1, 1u);
    EXPECT_EQ(word_heap & 1, 0u);
    function_n<int> copy = small;
    x = 9;
    // The copied lambda still refers to x, so it returns the new 9 and not 3.
    EXPECT_EQ(copy(), 9);
}

// The manager answers type queries through the buffer record.
TEST(FunctionN, ManagerAnswersTypeQueries) {
    using quelm::function_detail::function_buffer;
    using table = quelm::function_detail::operation_table<int, int>;
    function_n<int, int> f{counted()};
    std::uintptr_t word;
    std::memcpy(&word, &f, sizeof word);
    // The flag bit has to be masked off before the word can be used as the table's address. The
    // buffer begins directly after that word.
    auto const* t = reinterpret_cast<table const*>(word & ~std::uintptr_t(1));
    function_buffer const& own = *reinterpret_cast<function_buffer const*>(
        reinterpret_cast<char const*>(&f) + sizeof(void*));
    function_buffer out;
    // Operation 4 writes the type of the stored callable into `out`.
    t->manager(own, out, 4);
    EXPECT_EQ(*out.type.type, typeid(counted));
    EXPECT_FALSE(out.type.const_qualified);
    out.type.type = &typeid(counted);
    // Operation 3 uses `out` both ways: the wanted type goes in, and the callable's address comes
    // back, or null if the type differs. That is why type.type is set again before each such call.
    t->manager(own, out, 3);
    EXPECT_EQ(out.obj_ptr, own.obj_ptr);
    out.type.type = &typeid(int);
    t->manager(own, out, 3);
    EXPECT_EQ(out.obj_ptr, nullptr);
}

TEST(FunctionN, CallingAnEmptyObjectThrows) {
    function_n<std::string, std::string> empty;
    EXPECT_TRUE(empty.empty());
    try {
        empty("x");
        FAIL();
    } catch (quelm::bad_function_call const& e) {
        EXPECT_STREQ(e.what(), "call to empty quelm::function");
        EXPECT_NE(dynamic_cast<quelm::exception const*>(&e), nullptr);
    }
    std::string (*null_function)(std::string) = nullptr;
    // The inner parentheses keep the comma between the template arguments from splitting the
    // macro's argument. A null function pointer gives an empty object, not one that fails when
    // called.
    EXPECT_TRUE((function_n<std::string, std::string>(null_function)).empty());
}

TEST(FunctionN, AssignmentReplacesAndClears) {
    function_n<int, int> f([](int v) { return v * 2; });
    function_n<int, int> g{counted()};
    f = g;
    EXPECT_EQ(f(1), 41);
    // Self-assignment must not destroy the callable before copying it; f(1) is still 1 + 40.
    f = f;
    EXPECT_EQ(f(1), 41);
    f.clear();
    EXPECT_TRUE(f.empty());
    // g kept its own copy, so clearing f does not affect it.
    EXPECT_EQ(g(1), 41);
}

}  // namespace
