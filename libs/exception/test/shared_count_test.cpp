/*
 * Exercises the reference count beneath shared_ptr, first directly and then through shared_ptr and
 * rethrown exceptions. A block starts with one owner; the last release() calls dispose(), and
 * destroy() follows once no weak holder is left. The recording and counting blocks report these
 * calls to objects owned by the test, which can still be read after the block has deleted itself.
 * The threaded tests join their workers before they check the totals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <quelm/exception/detail/shared_count.hpp>
#include <quelm/exception/shared_ptr.hpp>
#include <quelm/exception/wrapexcept.hpp>

using quelm::detail::sp_counted_base;
using quelm::detail::sp_counted_impl_p;
using quelm::detail::sp_counted_impl_pd;

namespace {

// Records the order of dispose and destroy.
struct recording_block final : sp_counted_base {
    explicit recording_block(std::string& log) : log(log) {}
    void dispose() noexcept override { log += "dispose;"; }
    void destroy() noexcept override {
        log += "destroy;";
        delete this;
    }
    void* get_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_local_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_untyped_deleter() noexcept override { return nullptr; }
    std::string& log;
};

// Counts both calls with atomics, because the release that triggers them could come on another
// thread than the one that checks.
struct counting_block final : sp_counted_base {
    counting_block(std::atomic<int>& disposed, std::atomic<int>& destroyed)
        : disposed(disposed), destroyed(destroyed) {}
    void dispose() noexcept override {
        EXPECT_EQ(destroyed.load(), 0) << "destroy before dispose";
        disposed.fetch_add(1);
    }
    void destroy() noexcept override {
        destroyed.fetch_add(1);
        delete this;
    }
    void* get_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_local_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_untyped_deleter() noexcept override { return nullptr; }
    std::atomic<int>& disposed;
    std::atomic<int>& destroyed;
};

// Lets a block or shared_ptr hold the address of a local variable, which must not be deleted.
struct null_deleter {
    void operator()(void const*) const noexcept {}
};

}  // namespace

// One initial owner plus two add_ref() calls make three, so the log must stay empty until the
// third release().
TEST(SharedCount, LastReleaseDisposesThenDestroys) {
    std::string log;
    auto* block = new recording_block(log);
    block->add_ref();
    block->add_ref();
    block->release();
    block->release();
    EXPECT_EQ(log, "") << "two of three owners gone";
    block->release();
    EXPECT_EQ(log, "dispose;destroy;");
}

TEST(SharedCount, WeakHolderKeepsTheBlockAfterDispose) {
    std::string log;
    auto* block = new recording_block(log);
    block->weak_add_ref();
    block->release();
    EXPECT_EQ(log, "dispose;");
    // Reading use_count() is valid here only because the weak reference still holds off destroy().
    EXPECT_EQ(block->use_count(), 0);
    block->weak_release();
    EXPECT_EQ(log, "dispose;destroy;");
}

TEST(SharedCount, DeleterQueries) {
    int value = 0;
    // A block made from a bare pointer stores no deleter, so both queries give null.
    sp_counted_base* plain = new sp_counted_impl_p<int>(new int(1));
    EXPECT_EQ(plain->get_deleter(typeid(null_deleter)), nullptr);
    EXPECT_EQ(plain->get_untyped_deleter(), nullptr);
    plain->release();
    sp_counted_base* with_deleter = new sp_counted_impl_pd<int*, null_deleter>(&value, null_deleter());
    void* deleter = with_deleter->get_deleter(typeid(null_deleter));
    EXPECT_NE(deleter, nullptr);
    EXPECT_EQ(with_deleter->get_untyped_deleter(), deleter);
    // The lookup matches on type: the block holds a null_deleter, so asking for int finds nothing.
    EXPECT_EQ(with_deleter->get_deleter(typeid(int)), nullptr);
    EXPECT_EQ(with_deleter->get_local_deleter(typeid(null_deleter)), nullptr);
    with_deleter->release();
    quelm::shared_ptr<int> p(&value, null_deleter());
    EXPECT_NE(quelm::get_deleter<null_deleter>(p), nullptr);
    EXPECT_EQ(quelm::get_deleter<std::default_delete<int>>(p), nullptr);
}

TEST(SharedCount, ConcurrentOwnersDisposeAndDestroyOnce) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> disposed{0}, destroyed{0};
        auto* block = new counting_block(disposed, destroyed);
        constexpr int threads = 8, copies = 200;
        // Hands out 8 * 200 = 1600 references before a thread starts, 1601 with the initial one.
        // Each pass of a worker adds one and releases two, a net loss of one, so the workers
        // together drop 1600 and one owner is left for the release after the join.
        for (int i = 0; i < threads * copies; ++i) block->add_ref();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < copies; ++i) {
                    block->add_ref();
                    block->release();
                    block->release();
                }
            });
        for (auto& w : workers) w.join();
        EXPECT_EQ(disposed.load(), 0);
        block->release();
        EXPECT_EQ(disposed.load(), 1);
        EXPECT_EQ(destroyed.load(), 1);
    }
}

TEST(SharedPtr, CopiesShareOneObject) {
    // Static because a local class cannot use the automatic variables of its enclosing function.
    static int alive = 0;
    struct tracked {
        tracked() { ++alive; }
        ~tracked() { --alive; }
    };
    {
        quelm::shared_ptr<tracked> a(new tracked);
        auto b = a;
        EXPECT_EQ(a.use_count(), 2);
        a.reset();
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(b.use_count(), 1);
    }
    EXPECT_EQ(alive, 0);
}

// Copies of one exception rethrown on several threads share its error
// information; its count must stay exact.
TEST(ErrorInfoSharing, ConcurrentRethrowsKeepTheCount) {
    struct tag_n;
    using info_n = quelm::error_info<tag_n, int>;
    std::unique_ptr<quelm::exception_detail::clone_base const> prototype;
    try {
        throw quelm::wrapexcept<std::runtime_error>(std::runtime_error("shared")) << info_n(1);
    } catch (quelm::exception_detail::clone_base const& e) {
        prototype.reset(e.clone());
    }
    std::vector<std::thread> workers;
    std::atomic<int> seen{0};
    // Eight threads rethrow the same prototype 500 times each. Every rethrown copy takes and drops
    // a reference to the one set of information, so 4000 such pairs, overlapping between threads,
    // test the count.
    for (int t = 0; t < 8; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                try {
                    prototype->rethrow();
                } catch (quelm::exception const& e) {
                    if (*quelm::get_error_info<info_n>(e) == 1) seen.fetch_add(1);
                }
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(seen.load(), 8 * 500);
    auto const& exception = dynamic_cast<quelm::exception const&>(*prototype);
    // A count that had slipped low would have freed the information while the prototype still
    // refers to it.
    EXPECT_EQ(*quelm::get_error_info<info_n>(exception), 1);
}
