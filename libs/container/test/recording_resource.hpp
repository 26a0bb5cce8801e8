#pragma once

// Test upstream: records every call, checks that each block comes back once
// with the size and alignment it was asked for, and can be told to fail.

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <vector>

#include <quelm/container/pmr/memory_resource.hpp>

namespace quelm::container::testing {

class recording_resource : public pmr::memory_resource {
public:
    struct call {
        std::size_t bytes, alignment;
        bool operator==(call const& o) const {
            return bytes == o.bytes && alignment == o.alignment;
        }
    };

    std::vector<call> allocations;
    std::vector<call> deallocations;
    std::size_t fail_after = ~std::size_t{0};  // allocations that may still succeed
    bool mismatch = false;                     // a block came back wrong

    ~recording_resource() override {
        for (auto& [p, c] : live_) ::operator delete(p, std::align_val_t(c.alignment));
    }

    std::size_t live_blocks() const { return live_.size(); }
    std::vector<std::size_t> allocated_sizes() const {
        std::vector<std::size_t> out;
        for (auto const& c : allocations) out.push_back(c.bytes);
        return out;
    }

    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (fail_after == 0) throw std::bad_alloc();
        --fail_after;
        void* p = ::operator new(bytes, std::align_val_t(alignment));
        allocations.push_back({bytes, alignment});
        live_[p] = {bytes, alignment};
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        deallocations.push_back({bytes, alignment});
        auto it = live_.find(p);
        if (it == live_.end() || !(it->second == call{bytes, alignment})) {
            mismatch = true;
            return;
        }
        ::operator delete(p, std::align_val_t(alignment));
        live_.erase(it);
    }
    bool do_is_equal(pmr::memory_resource const& other) const noexcept override {
        return &other == this;
    }

private:
    std::map<void*, call> live_;
};

}  // namespace quelm::container::testing
