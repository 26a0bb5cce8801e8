// The new/delete and null singletons and the default-resource holder. All
// three are constant-initialised: they exist before any code of the library
// runs, whatever the order of static initialisation.

#include <atomic>
#include <new>

#include <quelm/container/pmr/global_resource.hpp>

namespace quelm::container::pmr {

namespace {

// Up to this alignment plain operator new is enough; above it the aligned overload is used.
constexpr std::size_t plain_alignment = 16;

class new_delete_resource_imp final : public memory_resource {
public:
    constexpr new_delete_resource_imp() noexcept = default;
    ~new_delete_resource_imp() override {}

    // The alignment alone picks the form of operator new, and do_deallocate repeats the same test.
    // Memory from the aligned form must go to the aligned delete, so a caller has to pass the same
    // alignment both times.
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (alignment <= plain_alignment) return ::operator new(bytes);
        return ::operator new(bytes, std::align_val_t(alignment));
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        if (alignment <= plain_alignment)
            ::operator delete(p, bytes);
        else
            ::operator delete(p, bytes, std::align_val_t(alignment));
    }
    bool do_is_equal(memory_resource const& other) const noexcept override {
        return &other == this;
    }
};

class null_memory_resource_imp final : public memory_resource {
public:
    constexpr null_memory_resource_imp() noexcept = default;
    ~null_memory_resource_imp() override {}

    // Throws even for zero bytes, so there is never anything for do_deallocate to give back.
    void* do_allocate(std::size_t, std::size_t) override { throw std::bad_alloc(); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(memory_resource const& other) const noexcept override {
        return &other == this;
    }
};

new_delete_resource_imp new_delete_instance;
null_memory_resource_imp null_instance;
// Never null: it starts at the new/delete singleton, and set_default_resource swaps null for that
// singleton.
std::atomic<memory_resource*> default_holder{&new_delete_instance};

}  // namespace

memory_resource* new_delete_resource() noexcept {
    return &new_delete_instance;
}

memory_resource* null_memory_resource() noexcept {
    return &null_instance;
}

memory_resource* get_default_resource() noexcept {
    return default_holder.load(std::memory_order_acquire);
}

memory_resource* set_default_resource(memory_resource* r) noexcept {
    // Returns the previous default so that a caller can restore it. The release half pairs with
    // the acquire load in get_default_resource, so a thread that sees the new pointer also sees
    // the resource as set up before the call.
    return default_holder.exchange(r ? r : &new_delete_instance, std::memory_order_acq_rel);
}

}  // namespace quelm::container::pmr
