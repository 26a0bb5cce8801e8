/*
 * Forwards a polymorphic memory resource to the pool engine it holds as a member: allocation,
 * release and the pool queries go straight to m_engine with their arguments unchanged. The shorter
 * constructors fill in what is missing and delegate to the one taking both options and upstream,
 * so the engine is set up in a single place. No lock is taken here, so threads sharing one object
 * must serialise their calls themselves.
 */
#include <quelm/container/pmr/global_resource.hpp>
#include <quelm/container/pmr/unsynchronized_pool_resource.hpp>

namespace quelm::container::pmr {

namespace {

// Used by the two constructors that receive no options.
constexpr pool_options default_options{32, 4096};

}  // namespace

unsynchronized_pool_resource::unsynchronized_pool_resource(pool_options const& options,
                                                           memory_resource* upstream) noexcept
    : m_engine(options, upstream) {}

// The default resource is looked up once, while the object is constructed.
unsynchronized_pool_resource::unsynchronized_pool_resource() noexcept
    : unsynchronized_pool_resource(default_options, get_default_resource()) {}

unsynchronized_pool_resource::unsynchronized_pool_resource(memory_resource* upstream) noexcept
    : unsynchronized_pool_resource(default_options, upstream) {}

unsynchronized_pool_resource::unsynchronized_pool_resource(pool_options const& options) noexcept
    : unsynchronized_pool_resource(options, get_default_resource()) {}

// The body is empty because m_engine's own destructor runs after it.
unsynchronized_pool_resource::~unsynchronized_pool_resource() {}

void unsynchronized_pool_resource::release() {
    m_engine.release();
}

memory_resource* unsynchronized_pool_resource::upstream_resource() const noexcept {
    return m_engine.upstream_resource();
}

pool_options unsynchronized_pool_resource::options() const noexcept {
    return m_engine.options();
}

std::size_t unsynchronized_pool_resource::pool_count() const noexcept {
    return m_engine.pool_count();
}

std::size_t unsynchronized_pool_resource::pool_index(std::size_t bytes) const noexcept {
    return m_engine.pool_index(bytes);
}

std::size_t unsynchronized_pool_resource::pool_next_blocks_per_chunk(std::size_t i) const noexcept {
    return m_engine.pool_next_blocks_per_chunk(i);
}

std::size_t unsynchronized_pool_resource::pool_block(std::size_t i) const noexcept {
    return m_engine.pool_block(i);
}

std::size_t unsynchronized_pool_resource::pool_cached_blocks(std::size_t i) const noexcept {
    return m_engine.pool_cached_blocks(i);
}

void* unsynchronized_pool_resource::do_allocate(std::size_t bytes, std::size_t alignment) {
    return m_engine.allocate(bytes, alignment);
}

void unsynchronized_pool_resource::do_deallocate(void* p, std::size_t bytes,
                                                 std::size_t alignment) {
    m_engine.deallocate(p, bytes, alignment);
}

// Equality is identity: two resources with the same options and upstream still compare unequal,
// since each has its own engine and a block must go back to the one that served it.
bool unsynchronized_pool_resource::do_is_equal(memory_resource const& other) const noexcept {
    return &other == this;
}

}  // namespace quelm::container::pmr
