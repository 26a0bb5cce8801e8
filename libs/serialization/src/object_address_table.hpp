#pragma once

// The output archive's set of tracked objects: (address, class id) -> object
// id, an open-addressing hash table (linear probing, power-of-two size, at
// most half full). One probe sequence per saved object, no allocation per
// entry.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <quelm/serialization/basic_archive.hpp>

namespace quelm::archive::detail {

class object_address_table {
public:
    std::size_t size() const noexcept { return m_size; }

    // The id stored for (address, class id), inserting `next_id` when absent;
    // second is true when it was inserted.
    std::pair<object_id_type, bool> find_or_insert(std::uintptr_t address, class_id_type class_id,
                                                   object_id_type next_id) {
        if (2 * (m_size + 1) > m_slots.size()) grow();
        std::size_t const mask = m_slots.size() - 1;
        for (std::size_t i = hash(address, class_id) & mask;; i = (i + 1) & mask) {
            slot& s = m_slots[i];
            if (!s.used) {
                s = slot{address, next_id, class_id, true};
                ++m_size;
                return {next_id, true};
            }
            if (s.address == address && s.class_id == class_id) return {s.id, false};
        }
    }

private:
    struct slot {
        std::uintptr_t address = 0;
        object_id_type id;
        class_id_type class_id;
        bool used = false;
    };

    static std::size_t hash(std::uintptr_t address, class_id_type class_id) noexcept {
        std::uint64_t x = std::uint64_t(address) ^ (std::uint64_t(std::uint16_t(class_id)) << 48);
        x ^= x >> 33;  // a full 64-bit finaliser: probes start at the low bits
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }

    void grow() {
        std::vector<slot> old(m_slots.empty() ? 64 : 2 * m_slots.size());
        old.swap(m_slots);
        std::size_t const mask = m_slots.size() - 1;
        for (slot const& s : old) {
            if (!s.used) continue;
            std::size_t i = hash(s.address, s.class_id) & mask;
            while (m_slots[i].used) i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }

    std::vector<slot> m_slots;
    std::size_t m_size = 0;
};

}  // namespace quelm::archive::detail
