#pragma once

// The input archive's table of tracked objects, indexed by object id, in
// fixed blocks of entries: growing it never moves an entry (nor copies the
// entries made so far), and no block is large enough for the allocator to
// map it afresh from the system, so the memory of one load is reused by the
// next instead of being faulted in again page by page.

#include <cstddef>
#include <memory>
#include <vector>

namespace quelm::archive::detail {

template <class Entry>
class block_table {
public:
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    Entry& operator[](std::size_t i) noexcept { return m_blocks[i / block_size]->items[i % block_size]; }
    Entry const& operator[](std::size_t i) const noexcept {
        return m_blocks[i / block_size]->items[i % block_size];
    }

    // Makes room for one more entry, so that the next push_back cannot fail.
    void reserve_one() {
        if (m_size < m_blocks.size() * block_size) return;
        if (m_blocks.size() == m_blocks.capacity())
            m_blocks.reserve(m_blocks.empty() ? 16 : 2 * m_blocks.size());
        m_blocks.push_back(std::make_unique<block>());
    }
    // Appends `e` where reserve_one made room.
    void push_reserved(Entry e) noexcept { (*this)[m_size++] = std::move(e); }
    void push_back(Entry e) {
        reserve_one();
        push_reserved(std::move(e));
    }

private:
    static constexpr std::size_t block_size = 256;
    struct block {
        Entry items[block_size];
    };
    std::vector<std::unique_ptr<block>> m_blocks;
    std::size_t m_size = 0;
};

}  // namespace quelm::archive::detail
