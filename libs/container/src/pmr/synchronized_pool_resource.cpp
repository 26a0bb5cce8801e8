/*
 * Puts a critical section around a pool engine so that several threads can share it. Allocation,
 * deallocation and release each hold the section for the whole engine call, including any call the
 * engine makes to upstream. The accessors pass straight through without entering it. The
 * constructors all end in the one that takes options and upstream, which sets up the section.
 */
#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/synchronized_pool_resource.hpp>

namespace quelm::container::pmr {

namespace {

// Leaves the section also when an exception passes.
class section_guard {
public:
    explicit section_guard(win32::CRITICAL_SECTION& section) noexcept : section_(section) {
        win32::EnterCriticalSection(&section_);
    }
    ~section_guard() { win32::LeaveCriticalSection(&section_); }
    // A copy would leave the section a second time for a single entry.
    section_guard(section_guard const&) = delete;
    section_guard& operator=(section_guard const&) = delete;

private:
    win32::CRITICAL_SECTION& section_;
};

// The same values that the engine puts in place of zero options.
constexpr pool_options default_options{32, 4096};

}  // namespace

synchronized_pool_resource::synchronized_pool_resource(pool_options const& options,
                                                       memory_resource* upstream) noexcept
    : m_engine(options, upstream) {
    win32::InitializeCriticalSection(&m_section);
}

// The default resource is read once, here; a later set_default_resource does not affect this
// object.
synchronized_pool_resource::synchronized_pool_resource() noexcept
    : synchronized_pool_resource(default_options, get_default_resource()) {}

synchronized_pool_resource::synchronized_pool_resource(memory_resource* upstream) noexcept
    : synchronized_pool_resource(default_options, upstream) {}

synchronized_pool_resource::synchronized_pool_resource(pool_options const& options) noexcept
    : synchronized_pool_resource(options, get_default_resource()) {}

synchronized_pool_resource::~synchronized_pool_resource() {
    // This body runs before m_engine is destroyed. The engine's destructor then returns its memory
    // without the section, so no other thread may still be using the object.
    win32::DeleteCriticalSection(&m_section);
}

void synchronized_pool_resource::release() {
    section_guard guard(m_section);
    m_engine.release();
}

memory_resource* synchronized_pool_resource::upstream_resource() const noexcept {
    return m_engine.upstream_resource();
}

pool_options synchronized_pool_resource::options() const noexcept {
    return m_engine.options();
}

std::size_t synchronized_pool_resource::pool_count() const noexcept {
    return m_engine.pool_count();
}

std::size_t synchronized_pool_resource::pool_index(std::size_t bytes) const noexcept {
    return m_engine.pool_index(bytes);
}

std::size_t synchronized_pool_resource::pool_next_blocks_per_chunk(std::size_t i) const noexcept {
    return m_engine.pool_next_blocks_per_chunk(i);
}

std::size_t synchronized_pool_resource::pool_block(std::size_t i) const noexcept {
    return m_engine.pool_block(i);
}

// Walks the pool's free list without the section, so it must not run while another thread
// allocates or frees.
std::size_t synchronized_pool_resource::pool_cached_blocks(std::size_t i) const noexcept {
    return m_engine.pool_cached_blocks(i);
}

void* synchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    // If upstream throws inside the engine, the guard still leaves the section, and other threads
    // are not shut out.
    section_guard guard(m_section);
    return m_engine.allocate(bytes, alignment);
}

// Size and alignment must be those of the allocation, since the engine picks the pool or the
// oversized route from them.
void synchronized_pool_resource::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
    section_guard guard(m_section);
    m_engine.deallocate(p, bytes, alignment);
}

bool synchronized_pool_resource::do_is_equal(memory_resource const& other) const noexcept {
    // Equal only to itself: a block belongs to the lists of the engine it came from and cannot go
    // back through another object.
    return &other == this;
}

}  // namespace quelm::container::pmr
