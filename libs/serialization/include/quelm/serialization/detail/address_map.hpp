#pragma once

// address_map<V>: a map from object addresses (never null) to values, for
// the bookkeeping that loading does once per object. Open addressing in one
// array: no allocation per entry. Entries are found by address only; an
// insertion may move every value, so a pointer from try_emplace is good
// until the next insertion.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quelm::archive::detail {

template <class V>
class address_map {
public:
    // The value of `key` and true when it was absent (then value-initialised).
    std::pair<V*, bool> try_emplace(void const* key) {
        if ((m_used + 1) * 4 > m_slots.size() * 3) grow();
        std::size_t const mask = m_slots.size() - 1;
        std::size_t i = hash(key) & mask;
        slot* reuse = nullptr;
        for (;; i = (i + 1) & mask) {
            slot& s = m_slots[i];
            if (s.key == key) return {&s.value, false};
            if (s.key == erased() && !reuse) reuse = &s;
            if (!s.key) {
                slot& target = reuse ? *reuse : s;
                if (!reuse) ++m_used;
                target.key = key;
                target.value = V();
                ++m_size;
                return {&target.value, true};
            }
        }
    }
    // Removes `key`; false when it was absent.
    bool erase(void const* key) {
        slot* s = find_slot(key);
        if (!s) return false;
        s->key = erased();
        s->value = V();
        --m_size;
        return true;
    }
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // Calls f(key, value) for every entry.
    template <class F>
    void for_each(F&& f) const {
        for (slot const& s : m_slots)
            if (s.key && s.key != erased()) f(s.key, s.value);
    }
    void clear() {
        m_slots.clear();
        m_used = m_size = 0;
    }

private:
    struct slot {
        void const* key = nullptr;
        V value{};
    };

    static void const* erased() {
        static char const mark = 0;
        return &mark;
    }
    // Fibonacci hashing: the top bits of the product, as many as the table
    // needs.
    std::size_t hash(void const* key) const {
        auto const a = std::uint64_t(reinterpret_cast<std::uintptr_t>(key));
        return std::size_t((a * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    slot* find_slot(void const* key) {
        if (m_slots.empty()) return nullptr;
        std::size_t const mask = m_slots.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            slot& s = m_slots[i];
            if (s.key == key) return &s;
            if (!s.key) return nullptr;
        }
    }
    void grow() {
        std::vector<slot> old = std::move(m_slots);
        std::size_t capacity = 16;
        unsigned shift = 60;
        while (capacity * 3 < (m_size + 1) * 8) {  // at most 3/8 full after
            capacity *= 2;
            --shift;
        }
        m_slots = std::vector<slot>(capacity);
        m_shift = shift;
        m_used = m_size = 0;
        for (slot& s : old) {
            if (!s.key || s.key == erased()) continue;
            *try_emplace(s.key).first = std::move(s.value);
        }
    }

    std::vector<slot> m_slots;
    std::size_t m_used = 0;  // entries and erased marks
    std::size_t m_size = 0;
    unsigned m_shift = 63;
};

}  // namespace quelm::archive::detail
