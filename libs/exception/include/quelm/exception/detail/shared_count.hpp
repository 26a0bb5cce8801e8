#pragma once

// The counted control block behind shared ownership, and its two kinds: one
// that owns a plain pointer and one that owns a pointer and a deleter.

#include <atomic>
#include <cstdint>
#include <typeinfo>

#include <quelm/exception/config.hpp>

namespace quelm::detail {

// Use count: owners; the owned object lives while it is above 0. Weak count:
// 1 on behalf of all owners together plus one per weak holder; the block
// lives while it is above 0. Both change by sequentially consistent atomic
// read-modify-writes, so owners on different threads may copy and drop
// concurrently; dispose and destroy each run once, on the thread whose
// decrement reached 0.
class QUELM_SYMBOL_VISIBLE sp_counted_base {
public:
    sp_counted_base() noexcept = default;
    sp_counted_base(sp_counted_base const&) = delete;
    sp_counted_base& operator=(sp_counted_base const&) = delete;

    virtual ~sp_counted_base() noexcept {}
    // Destroys the owned object.
    virtual void dispose() noexcept = 0;
    // Frees the block.
    virtual void destroy() noexcept { delete this; }
    virtual void* get_deleter(std::type_info const& type) noexcept = 0;
    virtual void* get_local_deleter(std::type_info const& type) noexcept = 0;
    virtual void* get_untyped_deleter() noexcept = 0;

    void add_ref() noexcept { use_count_.fetch_add(1, std::memory_order_seq_cst); }

    void release() noexcept {
        if (use_count_.fetch_sub(1, std::memory_order_seq_cst) == 1) {
            dispose();
            weak_release();
        }
    }

    void weak_add_ref() noexcept { weak_count_.fetch_add(1, std::memory_order_seq_cst); }

    void weak_release() noexcept {
        if (weak_count_.fetch_sub(1, std::memory_order_seq_cst) == 1) destroy();
    }

    std::int32_t use_count() const noexcept { return use_count_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> use_count_{1};
    std::atomic<std::int32_t> weak_count_{1};
};

template <class X>
class sp_counted_impl_p final : public sp_counted_base {
public:
    explicit sp_counted_impl_p(X* owned) noexcept : owned_(owned) {}

    void dispose() noexcept override { delete owned_; }
    void* get_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_local_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_untyped_deleter() noexcept override { return nullptr; }

private:
    X* owned_;
};

template <class P, class D>
class sp_counted_impl_pd final : public sp_counted_base {
public:
    sp_counted_impl_pd(P owned, D const& deleter) noexcept : owned_(owned), deleter_(deleter) {}

    void dispose() noexcept override { deleter_(owned_); }
    void* get_deleter(std::type_info const& type) noexcept override {
        return type == typeid(D) ? static_cast<void*>(&deleter_) : nullptr;
    }
    void* get_local_deleter(std::type_info const&) noexcept override { return nullptr; }
    void* get_untyped_deleter() noexcept override { return &deleter_; }

private:
    P owned_;
    D deleter_;
};

}  // namespace quelm::detail
